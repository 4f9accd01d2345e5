#include "sync/engine/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <span>
#include <system_error>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "base/blocking.h"
#include "base/encoding.h"
#include "base/syscall.h"
#include "crypto/sha256.h"
#include "net/endpoint.h"
#include "sync/engine/background_writer.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
namespace sys = base::sys;
using Clock = std::chrono::steady_clock;

// Opens `path` for reading only when it is a regular file (a FIFO or device put in place of a
// synchronised file must not hang the session or leak a device's content). Reads of a regular
// file do not heed O_NONBLOCK; it is cleared only for a file read in several blocks, to be sure.
enum class Reading { at_once, in_blocks };
base::Result<base::UniqueFd> open_regular_file(const fs::path& path, Reading reading) {
  auto fd = TRY(sys::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  auto status = TRY(sys::fstat(fd.get()));
  if (!S_ISREG(status.st_mode)) return std::unexpected(base::Error::invalid("not a regular file"));
  if (reading == Reading::in_blocks) {
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// Work on a small file runs on the calling thread: its few system calls (microseconds from the
// page cache) cost less than handing them to the blocking pool and resuming the engine again
// afterwards. Larger files go to the pool.
constexpr std::uint64_t kInlineFileSize = kSmallAnswerSize;

// A held file's temporary sibling: the destination's name, a dot, 16 hex digits of the hash and
// the sibling suffix (which the scan ignores), within the 255 bytes a name may have.
constexpr std::size_t kMaxSiblingNameBase = 255 - 1 - 16 - kHeldSiblingSuffix.size();

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> file_work(F fn, bool small) {
  if (small) co_return fn();
  co_return co_await base::blocking(std::move(fn));
}

std::span<const std::uint8_t> as_bytes(const std::vector<char>& buffer, std::size_t size) {
  return {reinterpret_cast<const std::uint8_t*>(buffer.data()), size};
}

}  // namespace

std::string partial_file_name(std::string_view hash) {
  std::string name;
  name.reserve(hash.size() + 5);
  for (char c : hash) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) name += c;
  }
  if (name.empty()) name = "transfer";
  return name + ".part";
}

fs::path partial_file_path(const fs::path& root, std::string_view hash) {
  return root / kPartialDirName / partial_file_name(hash);
}

std::optional<std::uint64_t> existing_partial_offset(const fs::path& root, std::string_view hash,
                                                     std::uint64_t expected_size) {
  if (hash.empty() || expected_size == 0) return std::nullopt;
  fs::path partial = partial_file_path(root, hash);
  auto status = sys::stat(partial);
  if (!status) return std::nullopt;
  auto length = static_cast<std::uint64_t>(status->st_size);
  if (length == 0 || length == expected_size) return std::nullopt;
  if (length > expected_size) {
    (void)sys::unlink(partial);
    return std::nullopt;
  }
  return length;
}

std::optional<std::string> read_small_file_answer(const fs::path& root, const std::string& path,
                                                  const EntryPresent& entry) {
  std::string not_found;
  append_control(not_found, control::FileNotFound{path});
  auto joined = safe_join(root, path);
  if (!joined) return not_found;  // a refused path is answered like a missing file
  auto fd = open_regular_file(*joined, Reading::at_once);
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
    TransferProgressSlot slot, FrameTimeouts timeouts) {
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
  struct Opened {
    base::UniqueFd fd;
    std::size_t first = 0;  // bytes of the first block in `buffer`
    bool at_end = false;
  };
  auto open = [file = *joined, resume, &buffer]() -> base::Result<Opened> {
    Opened opened;
    opened.fd = TRY(open_regular_file(file, Reading::in_blocks));
    if (resume != 0 && ::lseek(opened.fd.get(), static_cast<off_t>(resume), SEEK_SET) < 0) {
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

  ControlMsg header = control::FileHeader{
      path, present->size, present->modified_ms, present->updated_at_ms, present->sha256, resume};
  ProgressReporter progress(
      std::move(slot), {path, "upload", peer_name, resume, present->size, resume, Clock::now()});
  if (at_end) {
    // The whole file is in the buffer: header, data and end go to the stream in one write.
    std::string frames;
    frames.reserve(pending + 512);
    append_control(frames, header);
    if (pending != 0) append_frame(frames, kDataFrameTag, std::string_view(buffer.data(), pending));
    append_control(frames, control::FileEnd{});
    if (progress.due(Clock::now())) co_await progress.publish();
    auto sent = co_await write_frames(send, frames, timeouts);
    co_await progress.finish();
    co_return sent;
  }
  auto sent_header = co_await send_control(send, header, timeouts);
  if (!sent_header) co_return sent_header;
  if (progress.due(Clock::now())) co_await progress.publish();

  while (true) {
    base::Result<std::size_t> read = pending;
    if (pending == 0 && !at_end) {
      auto read_chunk = [&fd, &buffer] { return sys::read(fd.get(), buffer); };
      read = co_await base::blocking(std::move(read_chunk));
    }
    pending = 0;
    if (!read) {
      co_await progress.finish();
      co_return std::unexpected(read.error());
    }
    if (*read == 0) {
      ControlMsg end = control::FileEnd{};
      auto sent_end = co_await send_control(send, end, timeouts);
      co_await progress.finish();
      co_return sent_end;
    }
    auto sent = co_await write_frame(send, kDataFrameTag, as_bytes(buffer, *read), timeouts);
    if (!sent) {
      co_await progress.finish();
      co_return sent;
    }
    progress.add(*read);
    if (progress.due(Clock::now())) co_await progress.publish();
  }
}

namespace {

fs::path held_file_temporary(const HeldFile& file, const fs::path& destination) {
  std::string name = destination.filename().native();
  if (name.size() > kMaxSiblingNameBase) return partial_file_path(file.root, file.entry.sha256);
  name += '.';
  name += file.entry.sha256.substr(0, 16);
  name += kHeldSiblingSuffix;
  return destination.parent_path() / name;
}

bool is_missing(const base::Error& error) { return base::os_error_code(error) == ENOENT; }

// The descriptor's file given the name `name`, through its /proc link (linkat's AT_EMPTY_PATH
// needs a capability a user does not have). Fails with EEXIST when the name is taken.
base::Result<void> link_descriptor(int fd, const fs::path& name) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  auto linked = sys::check_system_call(
      "link " + name.native(),
      ::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW));
  if (!linked) return std::unexpected(linked.error());
  return base::ok();
}

// Writes the bytes into `fd` and closes it: the file's modification time afterwards (closing
// and renaming keep it).
base::Result<std::uint64_t> write_and_close(base::UniqueFd fd, const HeldFile& file) {
  auto written = sys::write_all(fd.get(), file.bytes);
  auto status = sys::fstat(fd.get());
  auto closed = sys::close(std::move(fd));
  if (!written) return std::unexpected(written.error());
  if (!closed) return std::unexpected(closed.error());
  return status ? modified_ms_of(*status) : file.entry.modified_ms;
}

// The named way: the bytes into the temporary sibling, renamed over the destination.
base::Result<std::uint64_t> place_through_sibling(const HeldFile& file,
                                                  const fs::path& destination) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  const fs::path temporary = held_file_temporary(file, destination);
  auto opened = sys::open(temporary, kFlags, 0644);
  if (!opened && is_missing(opened.error())) {
    TRY(make_directories(temporary.parent_path()));
    opened = sys::open(temporary, kFlags, 0644);
  }
  if (!opened) return std::unexpected(opened.error());
  auto modified = write_and_close(std::move(*opened), file);
  base::Result<void> renamed =
      modified ? sys::rename(temporary, destination) : std::unexpected(modified.error());
  if (!renamed) {
    (void)sys::unlink(temporary);
    return std::unexpected(renamed.error());
  }
  return modified;
}

// The quick way: an unnamed file in the destination's folder (O_TMPFILE), written whole and only
// then given the destination's name. Creating and renaming a named sibling are two changes of the
// folder, which every other placement in that folder waits behind; this is one, and a crash
// leaves nothing behind. A taken name (a file is replaced) goes through the sibling's name and a
// rename, still without writing the bytes twice. Nothing (and nothing done) when the file system
// has no unnamed files or /proc is missing: the caller then takes the named way.
base::Result<std::optional<std::uint64_t>> place_unnamed(const HeldFile& file,
                                                         const fs::path& destination) {
  using Placed = std::optional<std::uint64_t>;
  const fs::path folder = destination.parent_path();
  auto opened = sys::open(folder, O_TMPFILE | O_WRONLY, 0644);
  if (!opened && is_missing(opened.error())) {
    TRY(make_directories(folder));
    opened = sys::open(folder, O_TMPFILE | O_WRONLY, 0644);
  }
  if (!opened) return Placed();
  base::UniqueFd fd = std::move(*opened);
  TRY(sys::write_all(fd.get(), file.bytes));
  // Writing set the time; linking, closing and renaming keep it.
  auto status = sys::fstat(fd.get());
  std::uint64_t modified = status ? modified_ms_of(*status) : file.entry.modified_ms;

  auto linked = link_descriptor(fd.get(), destination);
  if (linked) {
    auto closed = sys::close(std::move(fd));
    if (!closed) {
      (void)sys::unlink(destination);  // the name was free: only this file had it
      return std::unexpected(closed.error());
    }
    return Placed(modified);
  }
  if (base::os_error_code(linked.error()) != EEXIST) return Placed();
  const fs::path temporary = held_file_temporary(file, destination);
  auto as_sibling = link_descriptor(fd.get(), temporary);
  if (!as_sibling && base::os_error_code(as_sibling.error()) == EEXIST) {
    // A sibling a crash left behind: the bytes it holds are not this file's.
    (void)sys::unlink(temporary);
    as_sibling = link_descriptor(fd.get(), temporary);
  }
  if (!as_sibling) return Placed();
  auto closed = sys::close(std::move(fd));
  base::Result<void> renamed =
      closed ? sys::rename(temporary, destination) : std::unexpected(closed.error());
  if (!renamed) {
    (void)sys::unlink(temporary);
    return std::unexpected(renamed.error());
  }
  return Placed(modified);
}

}  // namespace

base::Result<std::uint64_t> place_held_file(const HeldFile& file) {
  auto digest = crypto::sha256(std::string_view(file.bytes));
  if (base::hex_encode(std::span<const std::uint8_t>(digest)) != file.entry.sha256)
    return std::unexpected(base::Error::invalid("SHA-256 mismatch on " + file.path));
  // Joined here, just before the file is written, not when it was received.
  auto destination = TRY(safe_join(file.root, file.path));
  auto placed = place_unnamed(file, destination);
  if (!placed) return std::unexpected(placed.error());
  if (*placed) return **placed;
  return place_through_sibling(file, destination);
}

boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> recv_file_stream(
    net::RecvStream& recv, fs::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts, StreamAfterFailure* after) {
  auto received =
      co_await recv_file_stream_held(recv, std::move(root), std::move(path), std::move(peer_name),
                                     std::move(slot), timeouts, after);
  if (!received) co_return std::unexpected(received.error());
  if (!*received) co_return std::optional<EntryPresent>();
  if (auto* placed = std::get_if<EntryPresent>(&**received))
    co_return std::optional<EntryPresent>(std::move(*placed));
  auto held = std::make_shared<HeldFile>(std::get<HeldFile>(std::move(**received)));
  auto place = [held] { return place_held_file(*held); };
  auto modified = co_await file_work(std::move(place), held->bytes.size() <= kInlineFileSize);
  if (!modified) co_return std::unexpected(modified.error());
  held->entry.modified_ms = *modified;
  co_return std::optional<EntryPresent>(std::move(held->entry));
}

boost::asio::awaitable<base::Result<std::optional<ReceivedFile>>> recv_file_stream_held(
    net::RecvStream& recv, fs::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts, StreamAfterFailure* after) {
  using Outcome = base::Result<std::optional<ReceivedFile>>;
  if (after) *after = StreamAfterFailure::broken;
  auto first = co_await recv_control(recv, timeouts);
  if (!first) co_return std::unexpected(first.error());
  if (std::holds_alternative<control::FileNotFound>(*first))
    co_return std::optional<ReceivedFile>();
  auto* header_ptr = std::get_if<control::FileHeader>(&*first);
  if (!header_ptr) {
    co_return std::unexpected(base::Error::invalid("Expected FileHeader or FileNotFound, got " +
                                                   control_msg_debug_text(*first)));
  }
  control::FileHeader header = std::move(*header_ptr);
  if (header.path != path) {
    co_return std::unexpected(
        base::Error::invalid("Peer sent unexpected path '" + header.path + "' for '" + path + "'"));
  }
  // Named only when needed: a small file held in memory has no use for it.
  fs::path partial;
  auto partial_path = [&]() -> const fs::path& {
    if (partial.empty()) partial = partial_file_path(root, header.sha256);
    return partial;
  };

  // Opening (or reopening at the granted offset) the partial file.
  auto prepare = [offset = header.offset](const fs::path& partial) -> base::Result<base::UniqueFd> {
    TRY(make_directories(partial.parent_path()));
    if (offset == 0) return sys::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    auto fd = sys::open(partial, O_RDWR | O_NOFOLLOW);
    if (!fd) {
      return std::unexpected(base::Error::io("Failed to open partial file " + partial.native() +
                                             " for resume at " + std::to_string(offset))
                                 .with_cause(fd.error()));
    }
    auto status = TRY(sys::fstat(fd->get()));
    auto length = static_cast<std::uint64_t>(status.st_size);
    if (length < offset) {
      return std::unexpected(base::Error::invalid("Partial file shorter than resumed offset (" +
                                                  std::to_string(length) + " < " +
                                                  std::to_string(offset) + ")"));
    }
    TRY(sys::ftruncate(fd->get(), offset));
    if (::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return std::unexpected(base::last_system_error("seek " + partial.native()));
    }
    return fd;
  };
  // A transfer from the start is held in memory until it passes 1 MiB: most files are small, and
  // then the partial file is written, checked and put in place in one step at the end.
  // Past that, the partial file is written (and hashed) in the background while the stream is
  // read on (background_writer.h).
  bool resumed = header.offset != 0;
  auto executor = co_await boost::asio::this_coro::executor;
  std::optional<BackgroundWriter> writer;
  std::string held;
  bool in_memory = !resumed;
  if (resumed) {
    auto prepared =
        co_await base::blocking([&prepare, &file = partial_path()] { return prepare(file); });
    if (!prepared) co_return std::unexpected(prepared.error());
    writer.emplace(executor, std::move(*prepared), std::nullopt);
  }

  // A file held in memory is hashed where it is placed; one that spills to its partial file is
  // hashed from then on beside its writes (the writer's hasher).
  std::optional<crypto::Sha256> hasher;
  ProgressReporter progress(std::move(slot), {path, "download", peer_name, header.offset,
                                              header.size, header.offset, Clock::now()});
  if (progress.due(Clock::now())) co_await progress.publish();

  auto fail_keeping = [&](base::Error error) -> Outcome {
    return std::unexpected(std::move(error));
  };
  while (true) {
    auto frame = co_await read_frame(recv, timeouts);
    if (!frame) {
      if (writer) (void)co_await writer->finish();
      co_await progress.finish();
      co_return fail_keeping(frame.error());
    }
    if (frame->tag == kDataFrameTag) {
      progress.add(frame->payload.size());
      base::Result<void> written = base::ok();
      if (in_memory) {
        // Most small files come in one frame: its payload becomes the held bytes, uncopied.
        if (held.empty()) {
          held = std::move(frame->payload);
        } else {
          held += frame->payload;
        }
        if (held.size() > kHeldFileLimit) {
          hasher.emplace();
          auto spill = [&prepare, &held, &hasher,
                        &file = partial_path()]() -> base::Result<base::UniqueFd> {
            hasher->update(std::string_view(held));
            auto opened = TRY(prepare(file));
            TRY(sys::write_all(opened.get(), held));
            return opened;
          };
          auto spilled = co_await base::blocking(std::move(spill));
          if (spilled) {
            writer.emplace(executor, std::move(*spilled), std::move(hasher));
            hasher.reset();
            in_memory = false;
            held.clear();
          } else {
            written = std::unexpected(spilled.error());
          }
        }
      } else {
        written = co_await writer->push(std::move(frame->payload));
      }
      if (!written) {
        if (writer) (void)co_await writer->finish();
        co_await progress.finish();
        co_return fail_keeping(written.error());
      }
      if (progress.due(Clock::now())) co_await progress.publish();
      continue;
    }
    auto message = decode_control_msg(frame->payload);
    if (!message) {
      if (writer) (void)co_await writer->finish();
      co_await progress.finish();
      co_return fail_keeping(message.error());
    }
    if (std::holds_alternative<control::FileEnd>(*message)) break;
    if (writer) (void)co_await writer->finish();
    (void)sys::unlink(partial_path());
    co_await progress.finish();
    if (const auto* error = std::get_if<control::Error>(&*message)) {
      co_return std::unexpected(base::Error::io("Peer transfer error: " + error->message));
    }
    co_return std::unexpected(base::Error::invalid("Unexpected control frame mid-transfer: " +
                                                   control_msg_debug_text(*message)));
  }

  // The file's end was read: whatever fails from here leaves the stream at a frame boundary.
  if (after) *after = StreamAfterFailure::at_boundary;
  if (writer) {
    auto written = co_await writer->finish();
    if (!written) {
      co_await progress.finish();
      co_return fail_keeping(written.error());
    }
    if (!resumed) hasher = writer->take_hasher();
  }
  co_await progress.finish();
  if (writer) {
    auto closed = sys::close(writer->take_fd());
    if (!closed) co_return std::unexpected(closed.error());
  }

  if (in_memory) {
    EntryPresent entry{progress.bytes_done(), header.modified_ms, std::move(header.sha256),
                       header.updated_at_ms};
    co_return std::optional<ReceivedFile>(
        HeldFile{std::move(root), std::move(path), std::move(held), std::move(entry)});
  }
  std::string digest;
  if (hasher) {
    auto bytes = hasher->finalize();
    digest = base::hex_encode(std::span<const std::uint8_t>(bytes));
  } else {
    auto hash_partial = [file = partial_path()] { return hash_file(file); };
    auto hashed = co_await base::blocking(std::move(hash_partial));
    if (!hashed) co_return std::unexpected(hashed.error());
    digest = std::move(*hashed);
  }
  if (digest != header.sha256) {
    (void)sys::unlink(partial);
    co_return std::unexpected(base::Error::invalid("SHA-256 mismatch on " + path));
  }

  EntryPresent entry{progress.bytes_done(), header.modified_ms, std::move(digest),
                     header.updated_at_ms};
  // Joined once the file is whole: a path refused now fails that file only, its partial file
  // kept.
  auto target = safe_join(root, path);
  if (!target) co_return std::unexpected(target.error());
  auto place = [partial, destination = *target,
                fallback = header.modified_ms]() -> base::Result<std::uint64_t> {
    TRY(make_directories(destination.parent_path()));
    TRY(sys::rename(partial, destination));
    auto status = sys::stat(destination);
    return status ? modified_ms_of(*status) : fallback;
  };
  auto placed = co_await base::blocking(std::move(place));
  if (!placed) co_return std::unexpected(placed.error());
  entry.modified_ms = *placed;
  co_return std::optional<ReceivedFile>(std::move(entry));
}

}  // namespace varmello::sync
