#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <vector>

#include "base/blocking.h"
#include "base/syscall.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/file_stream_internal.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/safe_join.h"

// The sending half of file_stream.h: answering one file request.

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
namespace sys = base::sys;
using Clock = std::chrono::steady_clock;
using file_stream_internal::file_work;
using file_stream_internal::kInlineFileSize;

// Opens `path` for reading only when it is a regular file (a FIFO or device put in place of a
// synchronised file must not hang the session or leak a device's content). Reads of a regular
// file do not heed O_NONBLOCK; it is cleared only for a file read in several blocks, to be sure.
// A file whose size or modification time is no longer that of the scan's record is still being
// written: it is not sent (answered as not there for now), since its bytes would not match the
// recorded digest; the watcher's next change signal brings a round that offers it once it has
// settled.
enum class Reading { at_once, in_blocks };
base::Result<base::UniqueFd> open_regular_file(const fs::path& path, Reading reading,
                                               const EntryPresent& recorded) {
  auto fd = TRY(sys::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  auto status = TRY(sys::fstat(fd.get()));
  if (!S_ISREG(status.st_mode)) return std::unexpected(base::Error::invalid("not a regular file"));
  if (static_cast<std::uint64_t>(status.st_size) != recorded.size ||
      modified_ms_of(status) != recorded.modified_ms) {
    return std::unexpected(base::Error::conflict("changed since the scan"));
  }
  if (reading == Reading::in_blocks) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// A read of `fd` into `buffer` that takes only what the page cache holds (RWF_NOWAIT): the bytes
// read (0 at the end of the file), or nothing when the read would have to wait for the disk, or
// the file system cannot tell (then the caller reads on the blocking pool).
std::optional<base::Result<std::size_t>> read_cached(int fd, std::span<char> buffer) {
  iovec into{buffer.data(), buffer.size()};
  for (;;) {
    ssize_t got = ::preadv2(fd, &into, 1, -1, RWF_NOWAIT);
    if (got >= 0) return base::Result<std::size_t>(static_cast<std::size_t>(got));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EOPNOTSUPP || errno == EINVAL) return std::nullopt;
    return base::Result<std::size_t>(std::unexpected(base::last_system_error("read")));
  }
}

// The next block of `fd` (of which `left` bytes are expected) into `buffer`. What the page cache
// holds is read on this thread: a copy of some tens of microseconds, where the hop to the
// blocking pool and back cost a busy machine 200 us a block and more, and the stream waited for
// each. What would wait for the disk (the whole block, or its rest after a cached start) is read
// on the pool.
boost::asio::awaitable<base::Result<std::size_t>> read_next_block(const base::UniqueFd& fd,
                                                                  std::vector<char>& buffer,
                                                                  std::uint64_t left) {
  std::size_t got = 0;
  if (auto cached = read_cached(fd.get(), buffer)) {
    if (!*cached) co_return std::move(*cached);
    got = **cached;
    if (got == 0 || got == buffer.size() || got >= left) co_return got;
  }
  auto read_rest = [&fd, &buffer, got] {
    return sys::read(fd.get(), std::span<char>(buffer).subspan(got));
  };
  auto rest = co_await base::blocking(std::move(read_rest));
  if (!rest) co_return std::unexpected(rest.error());
  co_return got + *rest;
}

std::span<const std::uint8_t> as_bytes(const std::vector<char>& buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer.data()), size};
}

// Whether the open file `fd` is still the one its record describes, once its bytes were read: a
// file written to meanwhile (it grew, was cut or rewritten) has another size or time.
bool unchanged_since_read(const base::UniqueFd& fd, const EntryPresent& recorded) {
  auto status = sys::fstat(fd.get());
  return status && static_cast<std::uint64_t>(status->st_size) == recorded.size &&
         modified_ms_of(*status) == recorded.modified_ms;
}

// How an answer ends: FileEnd after the bytes of the recorded file, or, when the file changed
// while it was read (it grew past its recorded size, ended early or was written to), FileNotFound
// in its place: its bytes would not match the recorded digest, and the receiver takes that end as
// "not there for now" (no failure), asking again once the next scan has recorded the file as it
// then is.
ControlMsg answer_end(const std::string& path, bool changed) {
  if (changed) return control::FileNotFound{path};
  return control::FileEnd{};
}

// Sends the data between `holes` (bytes [from, size) of `fd` less the holes), read with pread in
// blocks, then the answer's end (answer_end). A file that ends early (cut since it was opened) or
// changed while it was read ends as changed.
boost::asio::awaitable<base::Result<void>> send_around_holes(
    net::SendStream& send, const std::string& path, const base::UniqueFd& fd, std::uint64_t from,
    const EntryPresent& recorded, const std::vector<control::FileHole>& holes,
    ProgressReporter& progress, FrameTimeouts timeouts) {
  const std::uint64_t size = recorded.size;
  std::vector<char> buffer(kServeReadSize);
  std::uint64_t at = from;
  std::size_t next = 0;
  while (at < size) {
    if (next < holes.size() && at == holes[next].offset) {
      at += holes[next].length;
      progress.add(holes[next].length);
      ++next;
      continue;
    }
    const std::uint64_t stop = next < holes.size() ? holes[next].offset : size;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(stop - at, buffer.size()));
    auto read_block = [&fd, &buffer, want, at]() -> base::Result<std::size_t> {
      for (;;) {
        ssize_t got = ::pread(fd.get(), buffer.data(), want, static_cast<off_t>(at));
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(base::last_system_error("read"));
      }
    };
    auto read = co_await base::blocking(std::move(read_block));
    if (!read) co_return std::unexpected(read.error());
    if (*read == 0) break;
    auto sent = co_await write_frame(send, kDataFrameTag, as_bytes(buffer, *read), timeouts);
    if (!sent) co_return sent;
    at += *read;
    progress.add(*read);
    if (progress.due(Clock::now())) co_await progress.publish();
  }
  ControlMsg end = answer_end(path, at < size || !unchanged_since_read(fd, recorded));
  co_return co_await send_control(send, end, timeouts);
}

}  // namespace

std::optional<std::string> read_small_file_answer(const fs::path& root, const std::string& path,
                                                  const EntryPresent& entry) {
  std::string not_found;
  append_control(not_found, control::FileNotFound{path});
  auto joined = safe_join(root, path);
  if (!joined) return not_found;  // a refused path is answered like a missing file
  auto fd = open_regular_file(*joined, Reading::at_once, entry);
  if (!fd) return not_found;

  std::string frames;
  append_control(frames, control::FileHeader{path, entry.size, entry.modified_ms,
                                             entry.updated_at_ms, entry.sha256, 0});
  // The data frame's bytes are read straight into the answer, behind room for its frame header.
  // One byte more than the recorded size shows a file that grew; a short read is the file's end
  // (a regular file read short only there; bytes that changed under the read fail the digest
  // check on the other side, which fails that path only).
  const std::size_t data_at = frames.size();
  const std::size_t wanted = static_cast<std::size_t>(entry.size) + 1;
  frames.resize(data_at + kFrameHeaderSize + wanted);
  std::size_t got = 0;
  while (got < wanted) {
    auto read = sys::read(
        fd->get(), std::span<char>(frames.data() + data_at + kFrameHeaderSize + got, wanted - got));
    if (!read) return not_found;
    got += *read;
    if (*read == 0 || got < wanted) break;
  }
  if (got == wanted) return std::nullopt;  // longer than recorded: read it in blocks
  if (got == 0) {
    frames.resize(data_at);
  } else {
    frames.resize(data_at + kFrameHeaderSize + got);
    write_frame_header(frames.data() + data_at, kDataFrameTag, static_cast<std::uint32_t>(got));
  }
  append_control(frames, control::FileEnd{});
  return frames;
}

boost::asio::awaitable<base::Result<void>> send_file_stream(
    net::SendStream& send, fs::path root, std::string path, EntryState entry,
    std::optional<std::string> expected_hash, std::uint64_t offset, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts, bool send_holes) {
  ControlMsg not_found = control::FileNotFound{path};
  const auto* present = std::get_if<EntryPresent>(&entry);
  if (!present) co_return co_await send_control(send, not_found, timeouts);
  std::uint64_t resume = 0;
  if (offset != 0 && offset <= present->size && expected_hash &&
      *expected_hash == present->sha256) {
    resume = offset;
  }
  // A small file from its start: read whole here and answered in one write.
  if (resume == 0 && present->size <= kSmallAnswerSize) {
    auto answer = read_small_file_answer(root, path, *present);
    if (answer) co_return co_await write_frames(send, *answer, timeouts);
  }
  auto joined = safe_join(root, path);
  if (!joined) co_return co_await send_control(send, not_found, timeouts);

  // Opening, the seek and the first block in one go on the blocking pool: most files fit one
  // block, and then no further hop is needed.
  // A small file gets a buffer of its own size (one byte more shows its end in the same read),
  // not a whole block: most files are small, and zeroing a block for each costs more than
  // reading them.
  std::vector<char> buffer(static_cast<std::size_t>(
      std::min<std::uint64_t>(kServeReadSize, present->size - resume + 1)));
  // A file with holes (for a peer that takes them) is not read here: its data is read around
  // them once the header is out.
  struct Opened {
    base::UniqueFd fd;
    std::size_t first = 0;  // bytes of the first block in `buffer`
    bool at_end = false;
    std::vector<control::FileHole> holes;
  };
  auto open = [file = *joined, resume, &buffer, recorded = *present,
               send_holes]() -> base::Result<Opened> {
    Opened opened;
    opened.fd = TRY(open_regular_file(file, Reading::in_blocks, recorded));
    // Looking for holes moves the file's offset: the seek below puts it back.
    if (send_holes) {
      opened.holes = find_file_holes(opened.fd.get(), resume, recorded.size);
      if (!opened.holes.empty()) return opened;
    }
    if ((resume != 0 || send_holes) &&
        ::lseek(opened.fd.get(), static_cast<off_t>(resume), SEEK_SET) < 0) {
      return std::unexpected(base::last_system_error("seek " + file.native()));
    }
    while (opened.first < buffer.size()) {
      std::size_t read =
          TRY(sys::read(opened.fd.get(), std::span<char>(buffer).subspan(opened.first)));
      if (read == 0) {
        opened.at_end = true;
        break;
      }
      opened.first += read;
    }
    return opened;
  };
  auto opened = co_await file_work(std::move(open), present->size - resume <= kInlineFileSize);
  if (!opened) {
    if (opened.error().message().starts_with("seek ")) co_return std::unexpected(opened.error());
    co_return co_await send_control(send, not_found, timeouts);
  }
  base::UniqueFd fd = std::move(opened->fd);
  std::size_t pending = opened->first;
  bool at_end = opened->at_end;

  std::vector<control::FileHole> holes = std::move(opened->holes);
  const bool around_holes = !holes.empty();
  ControlMsg header = control::FileHeader{
      path,   present->size, present->modified_ms, present->updated_at_ms, present->sha256,
      resume, holes};
  ProgressReporter progress(
      std::move(slot), {path, "upload", peer_name, resume, present->size, resume, Clock::now()});
  if (around_holes) {
    auto sent_header = co_await send_control(send, header, timeouts);
    if (!sent_header) co_return sent_header;
    if (progress.due(Clock::now())) co_await progress.publish();
    auto sent =
        co_await send_around_holes(send, path, fd, resume, *present, holes, progress, timeouts);
    co_await progress.finish();
    co_return sent;
  }
  // The bytes the answer carries: the recorded size from the resume point, never more.
  const std::uint64_t wanted = present->size - resume;
  if (at_end) {
    // The whole file is in the buffer: header, data and end go to the stream in one write.
    std::string frames;
    frames.reserve(pending + 512);
    append_control(frames, header);
    if (pending != 0) append_frame(frames, kDataFrameTag, std::string_view(buffer.data(), pending));
    append_control(frames, answer_end(path, pending != wanted));
    if (progress.due(Clock::now())) co_await progress.publish();
    auto sent = co_await write_frames(send, frames, timeouts);
    co_await progress.finish();
    co_return sent;
  }
  auto sent_header = co_await send_control(send, header, timeouts);
  if (!sent_header) co_return sent_header;
  if (progress.due(Clock::now())) co_await progress.publish();

  std::uint64_t sent_bytes = 0;
  while (true) {
    base::Result<std::size_t> read = pending;
    if (pending == 0 && !at_end) {
      read = co_await read_next_block(fd, buffer, wanted - sent_bytes);
    }
    pending = 0;
    if (!read) {
      co_await progress.finish();
      co_return std::unexpected(read.error());
    }
    // Bytes past the recorded size: the file grew while it was sent. The answer ends there.
    const bool grew = *read > wanted - sent_bytes;
    if (*read == 0 || grew) {
      const bool changed = grew || sent_bytes != wanted || !unchanged_since_read(fd, *present);
      ControlMsg end = answer_end(path, changed);
      auto sent_end = co_await send_control(send, end, timeouts);
      co_await progress.finish();
      co_return sent_end;
    }
    auto sent = co_await write_frame(send, kDataFrameTag, as_bytes(buffer, *read), timeouts);
    if (!sent) {
      co_await progress.finish();
      co_return sent;
    }
    sent_bytes += *read;
    progress.add(*read);
    if (progress.due(Clock::now())) co_await progress.publish();
  }
}

}  // namespace varmello::sync
