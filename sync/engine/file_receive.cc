#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

#include "base/blocking.h"
#include "base/disk_full.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/syscall.h"
#include "crypto/sha256.h"
#include "sync/engine/background_writer.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/file_stream_internal.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/safe_join.h"

// The receiving half of file_stream.h: one answer read off the stream into memory or into its
// partial file.

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
namespace sys = base::sys;
using Clock = std::chrono::steady_clock;

// The permission bits of the file a transfer of `path` will replace, if there is one.
std::optional<mode_t> destination_mode(const fs::path& root, const std::string& path) {
  auto destination = safe_join(root, path);
  if (!destination) return std::nullopt;
  return base::replaced_file_mode(*destination);
}

// Opens the partial file at `partial` for a transfer from `offset`: made anew from the start,
// or reopened and cut back to the offset the sender granted. Its group's and others' bits are
// never wider than those of the file it will replace (`replaced`), from before its first byte:
// the peer's version of a private file is never readable by others while it arrives. Its owner
// keeps reading and writing it, so that a transfer of a read-only file can resume; the file
// takes the replaced file's bits when it is placed.
base::Result<base::UniqueFd> open_partial_file(const fs::path& partial, std::uint64_t offset,
                                               std::optional<mode_t> replaced) {
  TRY(make_directories(partial.parent_path()));
  const std::optional<mode_t> kept =
      replaced ? std::optional<mode_t>(*replaced | S_IRUSR | S_IWUSR) : std::nullopt;
  if (offset == 0) {
    const mode_t created = kept ? (*kept & 0644) : 0644;
    auto fd = TRY(sys::open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, created));
    TRY(base::narrow_to_replaced_mode(fd.get(), kept));
    return fd;
  }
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
  TRY(base::narrow_to_replaced_mode(fd->get(), kept));
  TRY(sys::ftruncate(fd->get(), offset));
  if (::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return std::unexpected(base::last_system_error("seek " + partial.native()));
  }
  return fd;
}

// The partial file of a file now received whole: its digest (the spilled transfer's `hasher`, or
// read back from the file for a resumed one) checked against the header's, then the file renamed
// over its destination. Blocking work on the pool.
boost::asio::awaitable<base::Result<EntryPresent>> place_partial_file(
    const fs::path& root, const std::string& path, const fs::path& partial,
    const control::FileHeader& header, std::optional<crypto::Sha256>& hasher, std::uint64_t size,
    BeforeReplace before_replace) {
  std::string digest;
  if (hasher) {
    auto bytes = hasher->finalize();
    digest = base::hex_encode(std::span<const std::uint8_t>(bytes));
  } else {
    auto hash_partial = [file = partial] { return hash_file(file); };
    auto hashed = co_await base::blocking(std::move(hash_partial));
    if (!hashed) co_return std::unexpected(hashed.error());
    digest = std::move(*hashed);
  }
  if (digest != header.sha256) {
    (void)sys::unlink(partial);
    co_return std::unexpected(base::Error::invalid("SHA-256 mismatch on " + path));
  }

  EntryPresent entry{size, header.modified_ms, std::move(digest), header.updated_at_ms};
  // Joined once the file is whole: a path refused now fails that file only, its partial file
  // kept.
  auto target = safe_join(root, path);
  if (!target) co_return std::unexpected(target.error());
  auto place = [partial, destination = *target, fallback = header.modified_ms,
                before_replace = std::move(before_replace)]() -> base::Result<std::uint64_t> {
    TRY(make_directories(destination.parent_path()));
    // A file the update replaces keeps the permission bits the user gave it (a private file
    // stays private); taken before a conflict copy may move it.
    const std::optional<mode_t> kept = base::replaced_file_mode(destination);
    if (before_replace) TRY(before_replace(destination));
    if (kept) {
      base::UniqueFd received = TRY(sys::open(partial, O_RDONLY | O_NOFOLLOW));
      TRY(base::narrow_to_replaced_mode(received.get(), kept));
    }
    TRY(sys::rename(partial, destination));
    auto status = sys::stat(destination);
    return status ? modified_ms_of(*status) : fallback;
  };
  auto placed = co_await base::blocking(std::move(place));
  if (!placed) co_return std::unexpected(placed.error());
  entry.modified_ms = *placed;
  co_return entry;
}

// Whether a header's holes are in order, apart, not empty and within [offset, size).
bool holes_fit(const control::FileHeader& header) {
  std::uint64_t at = header.offset;
  for (const control::FileHole& hole : header.holes) {
    if (hole.length == 0 || hole.offset < at || hole.offset > header.size ||
        hole.length > header.size - hole.offset) {
      return false;
    }
    at = hole.offset + hole.length;
  }
  return true;
}

// Where the bytes of one answer go as they come: held in memory, then (past kHeldFileLimit, or
// from the start for a resumed transfer or a large file with holes) the partial file through
// the background writer. A hole becomes zero bytes in memory and a hole in the partial file.
struct ReceiveSink {
  const fs::path& root;
  const control::FileHeader& header;
  std::optional<BackgroundWriter> writer;
  std::string held;
  bool in_memory = true;
  // The position in the file the next byte of a data frame goes to, and the next hole.
  std::uint64_t at = header.offset;
  std::size_t next_hole = 0;

  // Named only when needed: a small file held in memory has no use for it.
  const fs::path& partial_file() {
    if (partial.empty()) partial = partial_file_path(root, header.sha256);
    return partial;
  }

  // The holes that start where the data has got to: taken, and their bytes counted.
  boost::asio::awaitable<base::Result<std::uint64_t>> take_holes_here() {
    std::uint64_t taken = 0;
    while (next_hole < header.holes.size() && header.holes[next_hole].offset == at) {
      const std::uint64_t length = header.holes[next_hole].length;
      auto took = co_await take_hole(length);
      if (!took) co_return std::unexpected(took.error());
      at += length;
      taken += length;
      ++next_hole;
    }
    co_return taken;
  }

  // How many of `available` bytes of data go before the next hole.
  std::size_t data_before_hole(std::size_t available) const {
    if (next_hole == header.holes.size()) return available;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(available, header.holes[next_hole].offset - at));
  }

  // Opens the partial file at `offset` and writes through it from now on, hashing when asked.
  boost::asio::awaitable<base::Result<void>> open_writer(std::optional<crypto::Sha256> hasher) {
    auto prepared = co_await base::blocking(
        [&file = partial_file(), from = header.offset, &root = root, &path = header.path] {
          return open_partial_file(file, from, destination_mode(root, path));
        });
    if (!prepared) co_return std::unexpected(prepared.error());
    writer.emplace(std::move(*prepared), std::move(hasher));
    in_memory = false;
    co_return base::ok();
  }

  boost::asio::awaitable<base::Result<void>> take_bytes(std::string bytes) {
    if (!in_memory) co_return co_await writer->push(std::move(bytes));
    // Most small files come in one frame: its payload becomes the held bytes, uncopied.
    if (held.empty()) {
      held = std::move(bytes);
    } else {
      held += bytes;
    }
    if (held.size() <= kHeldFileLimit) co_return base::ok();
    auto spill = [from = header.offset, &held = held, &file = partial_file(), &root = root,
                  &path =
                      header.path]() -> base::Result<std::pair<base::UniqueFd, crypto::Sha256>> {
      crypto::Sha256 hasher;
      hasher.update(std::string_view(held));
      auto opened = TRY(open_partial_file(file, from, destination_mode(root, path)));
      TRY(sys::write_all(opened.get(), held));
      return std::pair{std::move(opened), std::move(hasher)};
    };
    auto spilled = co_await base::blocking(std::move(spill));
    if (!spilled) co_return std::unexpected(spilled.error());
    writer.emplace(std::move(spilled->first), std::move(spilled->second));
    in_memory = false;
    held.clear();
    co_return base::ok();
  }

  boost::asio::awaitable<base::Result<void>> take_hole(std::uint64_t length) {
    if (!in_memory) co_return co_await writer->push_hole(length);
    // Only a file within kHeldFileLimit is held with holes: these zeros are few.
    co_return co_await take_bytes(std::string(static_cast<std::size_t>(length), '\0'));
  }

  fs::path partial;  // see partial_file
};

}  // namespace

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
  bool small = held->bytes.size() <= file_stream_internal::kInlineFileSize;
  auto modified = co_await file_stream_internal::file_work(std::move(place), small);
  if (!modified) co_return std::unexpected(modified.error());
  held->entry.modified_ms = *modified;
  co_return std::optional<EntryPresent>(std::move(held->entry));
}

boost::asio::awaitable<base::Result<std::optional<ReceivedFile>>> recv_file_stream_held(
    net::RecvStream& recv, fs::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts, StreamAfterFailure* after,
    BeforeReplace before_replace) {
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
  if (!holes_fit(header)) {
    co_return std::unexpected(
        base::Error::invalid("Peer sent holes that do not fit the file '" + path + "'"));
  }

  // A transfer from the start is held in memory until it passes 1 MiB: most files are small, and
  // then the partial file is written, checked and put in place in one step at the end.
  // Past that, the partial file is written (and hashed) in the background while the stream is
  // read on (background_writer.h). A larger file with holes goes to its partial file at once,
  // so that its holes stay holes there.
  bool resumed = header.offset != 0;
  ReceiveSink sink{root, header};
  if (resumed || (!header.holes.empty() && header.size > kHeldFileLimit)) {
    std::optional<crypto::Sha256> hasher;
    if (!resumed) hasher.emplace();
    auto opened = co_await sink.open_writer(std::move(hasher));
    if (!opened) co_return std::unexpected(opened.error());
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
  // Bytes past the header's size are read off the stream but never kept: the file would not
  // have its announced size, and a peer could otherwise fill the disk under one small header.
  // The answer then fails at its end, where the stream can go on.
  bool oversized = false;
  // A disk that fills during the answer fails this file only: the rest of its bytes are read off
  // the stream and dropped, its partial file (which took the last room) removed, and the next
  // file can follow.
  std::optional<base::Error> disk_full;
  auto fits = [&](std::uint64_t bytes) {
    return sink.at <= header.size && bytes <= header.size - sink.at;
  };
  while (true) {
    auto frame = co_await read_frame(recv, timeouts);
    if (!frame) {
      if (sink.writer) (void)co_await sink.writer->finish();
      co_await progress.finish();
      co_return fail_keeping(frame.error());
    }
    if (frame->tag == kDataFrameTag) {
      if (disk_full) continue;
      if (oversized || !fits(frame->payload.size())) {
        oversized = true;
        continue;
      }
      base::Result<void> written = base::ok();
      if (header.holes.empty()) {
        sink.at += frame->payload.size();
        progress.add(frame->payload.size());
        written = co_await sink.take_bytes(std::move(frame->payload));
      } else {
        // The frame's bytes, cut where a hole comes between them.
        std::string payload = std::move(frame->payload);
        std::size_t used = 0;
        while (written && used < payload.size()) {
          auto holes = co_await sink.take_holes_here();
          if (!holes) {
            written = std::unexpected(holes.error());
            break;
          }
          progress.add(*holes);
          const std::size_t piece = sink.data_before_hole(payload.size() - used);
          if (!fits(piece)) {
            oversized = true;
            break;
          }
          std::string bytes = used == 0 && piece == payload.size() ? std::move(payload)
                                                                   : payload.substr(used, piece);
          used += piece;
          sink.at += piece;
          progress.add(piece);
          written = co_await sink.take_bytes(std::move(bytes));
        }
      }
      if (!written) {
        if (sink.writer) (void)co_await sink.writer->finish();
        if (base::is_disk_full(written.error())) {
          disk_full = written.error();
          continue;
        }
        co_await progress.finish();
        co_return fail_keeping(written.error());
      }
      if (progress.due(Clock::now())) co_await progress.publish();
      continue;
    }
    auto message = decode_control_msg(frame->payload);
    if (!message) {
      if (sink.writer) (void)co_await sink.writer->finish();
      co_await progress.finish();
      co_return fail_keeping(message.error());
    }
    if (std::holds_alternative<control::FileEnd>(*message)) break;
    if (sink.writer) (void)co_await sink.writer->finish();
    (void)sys::unlink(sink.partial_file());
    co_await progress.finish();
    // The peer's file changed while it was sent (it grows, say): not there for now, and no
    // failure. The version of the header is gone with it, and so is its partial file; the file
    // is asked for again once the peer has recorded it as it then is.
    if (std::holds_alternative<control::FileNotFound>(*message)) {
      if (after) *after = StreamAfterFailure::at_boundary;
      co_return std::optional<ReceivedFile>();
    }
    if (const auto* error = std::get_if<control::Error>(&*message)) {
      co_return std::unexpected(base::Error::io("Peer transfer error: " + error->message));
    }
    co_return std::unexpected(base::Error::invalid("Unexpected control frame mid-transfer: " +
                                                   control_msg_debug_text(*message)));
  }

  // The file's end was read: whatever fails from here leaves the stream at a frame boundary.
  if (after) *after = StreamAfterFailure::at_boundary;
  auto fail_on_full_disk = [&](base::Error error) -> Outcome {
    if (!sink.partial.empty()) (void)sys::unlink(sink.partial);  // named once it was written
    return std::unexpected(std::move(error));
  };
  if (disk_full) {
    co_await progress.finish();
    co_return fail_on_full_disk(std::move(*disk_full));
  }
  if (oversized) {
    if (sink.writer) (void)co_await sink.writer->finish();
    if (!sink.in_memory) (void)sys::unlink(sink.partial_file());
    co_await progress.finish();
    co_return std::unexpected(base::Error::invalid(
        "Peer sent more than the " + std::to_string(header.size) + " bytes of '" + path + "'"));
  }
  // The holes at the file's end; a hole the data never reached shows a file cut short.
  auto trailing = co_await sink.take_holes_here();
  if (trailing) progress.add(*trailing);
  if (trailing && sink.next_hole != header.holes.size()) {
    trailing =
        std::unexpected(base::Error::invalid("Peer's file '" + path + "' ended before its holes"));
  }
  if (!trailing) {
    if (sink.writer) (void)co_await sink.writer->finish();
    co_await progress.finish();
    co_return fail_keeping(trailing.error());
  }
  if (sink.writer) {
    auto written = co_await sink.writer->finish();
    if (!written) {
      co_await progress.finish();
      if (base::is_disk_full(written.error())) co_return fail_on_full_disk(written.error());
      co_return fail_keeping(written.error());
    }
    if (!resumed) hasher = sink.writer->take_hasher();
  }
  co_await progress.finish();
  if (sink.writer) {
    auto closed = sys::close(sink.writer->take_fd());
    if (!closed) co_return std::unexpected(closed.error());
  }

  if (sink.in_memory) {
    EntryPresent entry{sink.at, header.modified_ms, std::move(header.sha256), header.updated_at_ms};
    co_return std::optional<ReceivedFile>(HeldFile{std::move(root), std::move(path),
                                                   std::move(sink.held), std::move(entry),
                                                   std::move(before_replace)});
  }
  auto placed = co_await place_partial_file(root, path, sink.partial_file(), header, hasher,
                                            sink.at, std::move(before_replace));
  if (!placed) co_return std::unexpected(placed.error());
  co_return std::optional<ReceivedFile>(std::move(*placed));
}

}  // namespace varmello::sync
