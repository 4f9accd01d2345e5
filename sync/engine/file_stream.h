#pragma once
// Moving one file's content across a sync session: a FileHeader (or FileNotFound), data frames
// in order, then FileEnd. The receiver writes into ".varmello-partial/<hash>.part", hashes
// what arrives and renames the partial file over the target only when the digest matches the
// header's. A broken-off download keeps its partial file; the next request asks to continue
// from its length, which the sender grants only while its content still has that hash.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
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

// Answers one request. A deleted entry, or a file that cannot be opened as a regular file, is
// answered FileNotFound (a success). The resume offset is honoured only when it is within the
// entry's size and `expected_hash` equals the entry's hash.
boost::asio::awaitable<base::Result<void>> send_file_stream(
    net::SendStream& send, std::filesystem::path root, std::string path, EntryState entry,
    std::optional<std::string> expected_hash, std::uint64_t offset, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {});

// Where a failed receive left the stream: after the file's end (the next request can follow) or
// somewhere inside it (the session cannot go on).
enum class StreamAfterFailure { at_boundary, broken };

// Receives the answer to a request already sent: the new entry of the file now in place, or
// nothing when the peer answered FileNotFound. On failure `after` (when given) tells whether
// the stream is still usable.
boost::asio::awaitable<base::Result<std::optional<EntryPresent>>> recv_file_stream(
    net::RecvStream& recv, std::filesystem::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {}, StreamAfterFailure* after = nullptr);

// A whole file received into memory with its digest checked, not yet on disk: `place_held_file`
// writes it to a temporary sibling of the destination ("<name>.<16 hex digits of the
// hash>.varmello_tmp", a name the scan ignores; the partial file when the name would be too
// long) and renames that over the destination. A sibling, not the partial folder: renames
// within one folder do not queue behind every other rename on the file system, and files placed
// side by side in different folders do not queue on one folder.
struct HeldFile {
  std::filesystem::path partial;
  std::filesystem::path destination;
  std::string bytes;
  EntryPresent entry;  // `modified_ms` is the header's until the file is placed
};

// Writes, closes and renames; the destination's modification time afterwards. Blocking.
base::Result<std::uint64_t> place_held_file(const HeldFile& file);

// As `recv_file_stream`, but a file that was held in memory (a transfer from the start of at
// most 1 MiB) comes back as a `HeldFile` for the caller to place, so that the file-system work
// of many small files can go on beside the stream. Larger and resumed files are placed here.
using ReceivedFile = std::variant<EntryPresent, HeldFile>;
boost::asio::awaitable<base::Result<std::optional<ReceivedFile>>> recv_file_stream_held(
    net::RecvStream& recv, std::filesystem::path root, std::string path, std::string peer_name,
    TransferProgressSlot slot, FrameTimeouts timeouts = {}, StreamAfterFailure* after = nullptr);

}  // namespace varmello::sync
