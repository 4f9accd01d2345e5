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
// synchronised file must not hang the session or leak a device's content).
base::Result<base::UniqueFd> open_regular_file(const fs::path& path) {
  auto fd = TRY(sys::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW));
  auto status = TRY(sys::fstat(fd.get()));
  if (!S_ISREG(status.st_mode)) return std::unexpected(base::Error::invalid("not a regular file"));
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Work on a small file runs on the calling thread: its few system calls (microseconds from the
// page cache) cost less than handing them to the blocking pool and resuming the engine again
// afterwards. Larger files go to the pool.
constexpr std::uint64_t kInlineFileSize = 64 * 1024;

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

boost::asio::awaitable<base::Result<void>> send_file_stream(
    net::SendStream& send, fs::path root, std::string path, EntryState entry,
    std::optional<std::string> expected_hash, std::uint64_t offset, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts) {
  ControlMsg not_found = control::FileNotFound{path};
  const auto* present = std::get_if<EntryPresent>(&entry);
  if (!present) co_return co_await send_control(send, not_found, timeouts);
  auto joined = safe_join(root, path);
  if (!joined) co_return std::unexpected(joined.error());

  // Opening, the seek and the first block in one go on the blocking pool: most files fit one
  // block, and then no further hop is needed.
  std::uint64_t resume = 0;
  if (offset != 0 && offset <= present->size && expected_hash &&
      *expected_hash == present->sha256) {
    resume = offset;
  }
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
    opened.fd = TRY(open_regular_file(file));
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
  Clock::time_point started = Clock::now(), last_update = started;
  ProgressUpdate progress{path, "upload", peer_name, resume, present->size, resume, started};
  if (at_end) {
    // The whole file is in the buffer: header, data and end go to the stream in one write.
    std::string frames;
    frames.reserve(pending + 512);
    append_control(frames, header);
    if (pending != 0) append_frame(frames, kDataFrameTag, std::string_view(buffer.data(), pending));
    append_control(frames, control::FileEnd{});
    co_await update_progress(slot, progress);
    auto sent = co_await write_frames(send, frames, timeouts);
    co_await clear_progress(slot);
    co_return sent;
  }
  auto sent_header = co_await send_control(send, header, timeouts);
  if (!sent_header) co_return sent_header;
  co_await update_progress(slot, progress);

  while (true) {
    base::Result<std::size_t> read = pending;
    if (pending == 0 && !at_end) {
      auto read_chunk = [&fd, &buffer] { return sys::read(fd.get(), buffer); };
      read = co_await base::blocking(std::move(read_chunk));
    }
    pending = 0;
    if (!read) {
      co_await clear_progress(slot);
      co_return std::unexpected(read.error());
    }
    if (*read == 0) {
      ControlMsg end = control::FileEnd{};
      auto sent_end = co_await send_control(send, end, timeouts);
      co_await clear_progress(slot);
      co_return sent_end;
    }
    auto sent = co_await write_frame(send, kDataFrameTag, as_bytes(buffer, *read), timeouts);
    if (!sent) {
      co_await clear_progress(slot);
      co_return sent;
    }
    progress.bytes_done += *read;
    if (Clock::now() - last_update >= kProgressInterval) {
      co_await update_progress(slot, progress);
      last_update = Clock::now();
    }
  }
}

namespace {

fs::path held_file_temporary(const HeldFile& file) {
  std::string name = file.destination.filename().native();
  if (name.size() > kMaxSiblingNameBase) return file.partial;
  name += '.';
  name += file.entry.sha256.substr(0, 16);
  name += kHeldSiblingSuffix;
  return file.destination.parent_path() / name;
}

}  // namespace

base::Result<std::uint64_t> place_held_file(const HeldFile& file) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
  auto missing = [](const base::Error& error) { return base::os_error_code(error) == ENOENT; };
  const fs::path temporary = held_file_temporary(file);
  // The folders are there nearly always: made only when the first try finds one missing.
  auto opened = sys::open(temporary, kFlags, 0644);
  if (!opened && missing(opened.error())) {
    TRY(make_directories(temporary.parent_path()));
    opened = sys::open(temporary, kFlags, 0644);
  }
  if (!opened) return std::unexpected(opened.error());
  auto written = sys::write_all(opened->get(), file.bytes);
  // Writing set the time; closing and renaming keep it.
  auto status = sys::fstat(opened->get());
  auto closed = sys::close(std::move(*opened));
  base::Result<void> renamed = written && closed
                                   ? sys::rename(temporary, file.destination)
                                   : (written ? std::move(closed) : std::move(written));
  if (!renamed) {
    (void)sys::unlink(temporary);
    return std::unexpected(renamed.error());
  }
  return status ? modified_ms_of(*status) : file.entry.modified_ms;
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
  const auto* header_ptr = std::get_if<control::FileHeader>(&*first);
  if (!header_ptr) {
    co_return std::unexpected(base::Error::invalid("Expected FileHeader or FileNotFound, got " +
                                                   control_msg_debug_text(*first)));
  }
  control::FileHeader header = *header_ptr;
  if (header.path != path) {
    co_return std::unexpected(
        base::Error::invalid("Peer sent unexpected path '" + header.path + "' for '" + path + "'"));
  }
  auto target = safe_join(root, path);
  if (!target) co_return std::unexpected(target.error());
  fs::path partial = partial_file_path(root, header.sha256);

  // Opening (or reopening at the granted offset) the partial file.
  auto prepare = [partial, offset = header.offset]() -> base::Result<base::UniqueFd> {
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
    auto prepared = co_await base::blocking(std::move(prepare));
    if (!prepared) co_return std::unexpected(prepared.error());
    writer.emplace(executor, std::move(*prepared), std::nullopt);
  }

  // Hashed here while the file is held in memory; the writer hashes what comes after.
  std::optional<crypto::Sha256> hasher;
  if (!resumed) hasher.emplace();
  Clock::time_point started = Clock::now(), last_update = started;
  ProgressUpdate progress{path,        "download",    peer_name, header.offset,
                          header.size, header.offset, started};
  co_await update_progress(slot, progress);

  auto fail_keeping = [&](base::Error error) -> Outcome {
    return std::unexpected(std::move(error));
  };
  while (true) {
    auto frame = co_await read_frame(recv, timeouts);
    if (!frame) {
      if (writer) (void)co_await writer->finish();
      co_await clear_progress(slot);
      co_return fail_keeping(frame.error());
    }
    if (frame->tag == kDataFrameTag) {
      progress.bytes_done += frame->payload.size();
      base::Result<void> written = base::ok();
      if (in_memory) {
        hasher->update(std::string_view(frame->payload));
        held += frame->payload;
        if (held.size() > kHeldFileLimit) {
          auto spill = [&prepare, &held]() -> base::Result<base::UniqueFd> {
            auto opened = TRY(prepare());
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
        co_await clear_progress(slot);
        co_return fail_keeping(written.error());
      }
      if (Clock::now() - last_update >= kProgressInterval) {
        co_await update_progress(slot, progress);
        last_update = Clock::now();
      }
      continue;
    }
    auto message = decode_control_msg(frame->payload);
    if (!message) {
      if (writer) (void)co_await writer->finish();
      co_await clear_progress(slot);
      co_return fail_keeping(message.error());
    }
    if (std::holds_alternative<control::FileEnd>(*message)) break;
    if (writer) (void)co_await writer->finish();
    (void)sys::unlink(partial);
    co_await clear_progress(slot);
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
      co_await clear_progress(slot);
      co_return fail_keeping(written.error());
    }
    if (!resumed) hasher = writer->take_hasher();
  }
  co_await clear_progress(slot);
  if (writer) {
    auto closed = sys::close(writer->take_fd());
    if (!closed) co_return std::unexpected(closed.error());
  }

  std::string digest;
  if (hasher) {
    auto bytes = hasher->finalize();
    digest = base::hex_encode(std::span<const std::uint8_t>(bytes));
  } else {
    auto hash_partial = [partial] { return hash_file(partial); };
    auto hashed = co_await base::blocking(std::move(hash_partial));
    if (!hashed) co_return std::unexpected(hashed.error());
    digest = std::move(*hashed);
  }
  if (digest != header.sha256) {
    (void)sys::unlink(partial);
    co_return std::unexpected(base::Error::invalid("SHA-256 mismatch on " + path));
  }

  EntryPresent entry{progress.bytes_done, header.modified_ms, std::move(digest),
                     header.updated_at_ms};
  if (in_memory) {
    co_return std::optional<ReceivedFile>(
        HeldFile{std::move(partial), *target, std::move(held), std::move(entry)});
  }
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
