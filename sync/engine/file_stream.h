#pragma once
// Moving one file's content across a sync session: a FileHeader (or FileNotFound), data frames
// in order, then FileEnd. The receiver writes into ".varmello-partial/<hash>.part", hashes
// what arrives and renames the partial file over the target only when the digest matches the
// header's. A broken-off download keeps its partial file; the next request asks to continue
// from its length, which the sender grants only while its content still has that hash.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "sync/engine/frames.h"
#include "sync/engine/state.h"
#include "sync/engine/transfer_progress.h"

namespace varmello::sync {

inline constexpr std::size_t kServeReadSize = 262'144;
// A transfer from the start is held in memory up to this size (see recv_file_stream_held).
inline constexpr std::uint64_t kHeldFileLimit = 1024 * 1024;

// ".varmello-partial/<the hash's hex digits>.part" under `root` ("transfer.part" when none).
std::filesystem::path partial_file_path(const std::filesystem::path& root, std::string_view hash);
// The file name alone of that path.
std::string partial_file_name(std::string_view hash);

// The length of the partial file for `hash` when it is a usable resume point (shorter than
// `expected_size`, not empty). One longer than expected is deleted; a complete one is kept.
std::optional<std::uint64_t> existing_partial_offset(const std::filesystem::path& root,
                                                     std::string_view hash,
                                                     std::uint64_t expected_size);

// Files up to this size, requested from their start, are answered in one write.
inline constexpr std::uint64_t kSmallAnswerSize = 64 * 1024;

// The whole answer to a request from the start for `entry`'s file (at most kSmallAnswerSize),
// read now: its FileHeader, data and FileEnd frames, or FileNotFound when the path is refused or
// is no regular file that can be opened. Nothing when the file has grown past its recorded size
// (`send_file_stream` then reads it in blocks). Blocking; lets a server read answers ahead.
std::optional<std::string> read_small_file_answer(const std::filesystem::path& root,
                                                  const std::string& path,
                                                  const EntryPresent& entry);

// The capability of a peer that takes a file's holes in its header ("holes-v1"): the holes of a
// sparse file are then listed there and never cross the link as zero bytes. A peer that does
// not announce it gets every byte, as before.
inline constexpr std::string_view kHolesCapability = "holes-v1";

// Answers one request. A deleted entry, a refused path (see safe_join.h), or a file that cannot
// be opened as a regular file, is answered FileNotFound (a success). The resume offset is honoured
// only when it is within the entry's size and `expected_hash` equals the entry's hash. No more
// than the entry's size is sent: a file that changes while it is sent (it grows past that size,
// ends early or is written to) ends its answer with FileNotFound in place of FileEnd, "not there
// for now", and is offered again once a scan has recorded it as it then is.
// With `send_holes` (the peer takes them) the file's holes past `kSmallAnswerSize`, found with
// `find_file_holes`, go in the header and are neither read nor sent.
boost::asio::awaitable<base::Result<void>> send_file_stream(
    net::SendStream& send, std::filesystem::path root, std::string path, EntryState entry,
    std::optional<std::string> expected_hash, std::uint64_t offset, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {}, bool send_holes = false);

// Where a failed receive left the stream: after the file's end (the next request can follow) or
// somewhere inside it (the session cannot go on).
enum class StreamAfterFailure { at_boundary, broken };

// Receives the answer to a request already sent: the new entry of the file now in place, or
// nothing when the peer answered FileNotFound (before the data, or after it for a file that
// changed while it was sent; its partial file is then removed). On failure `after` (when given)
// tells whether the stream is still usable.
boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> recv_file_stream(
    net::RecvStream& recv, std::filesystem::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {}, StreamAfterFailure* after = nullptr);

// A whole file received into memory, not yet checked nor on disk: `place_held_file` checks its
// bytes against the header's digest (on the thread that places it, not the one reading the
// stream) and puts it in place: an unnamed file in the destination's folder given the
// destination's name once written, or, where the file system has no unnamed files or the name
// is taken, a temporary sibling ("<name>.<16 hex digits of the hash>.varmello_tmp", a name the
// scan ignores; the partial file when the name would be too long) renamed over the destination.
// In the destination's folder, not the partial folder: renames within one folder do not queue
// behind every other rename on the file system, and files placed side by side in different
// folders do not queue on one folder.
// Called with the destination's path just before a received file replaces what stands there
// (on the thread that places it): the caller keeps what would be lost (a local edit made while
// the file was on its way). A failure leaves the destination as it is and fails the file.
using BeforeReplace = std::function<base::Result<void>(const std::filesystem::path& destination)>;

struct HeldFile {
  std::filesystem::path root;  // the sync folder
  std::string path;            // the synchronised path, joined to `root` only where it is placed
  std::string bytes;
  EntryPresent entry;  // the header's: `modified_ms` is the placed file's only once placed
  BeforeReplace before_replace;  // may be empty
};

// Checks, writes and names the file; the destination's modification time afterwards. A file
// whose bytes do not have its digest fails ("SHA-256 mismatch on <path>"), and so does a path
// that safe_join refuses now (a symbolic link put in its way since it was asked for), or a
// failed `before_replace`: nothing is written then. Blocking.
base::Result<std::uint64_t> place_held_file(const HeldFile& file);

// As `recv_file_stream`, but a file that was held in memory (a transfer from the start of at
// most 1 MiB) comes back as a `HeldFile` for the caller to check and place, so that the hashing
// and the file-system work of many small files can go on beside the stream. Larger and resumed
// files are checked and placed here. `before_replace` (see above) goes with a held file, and is
// called here for one placed here.
using ReceivedFile = std::variant<EntryPresent, HeldFile>;
boost::asio::awaitable<base::Result<std::optional<ReceivedFile>>> recv_file_stream_held(
    net::RecvStream& recv, std::filesystem::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {}, StreamAfterFailure* after = nullptr,
    BeforeReplace before_replace = {});

}  // namespace varmello::sync
