#pragma once
// Writes what arrives of a large file on the blocking pool, in order and one batch at a time,
// while the session goes on reading from the network; for a transfer from the start it also
// feeds the file's SHA-256 there, on a second pool thread beside the batch's write. Neither the
// disk (writes stall once the kernel's dirty-page limit is reached) nor the hashing holds up the
// stream then, and the two overlap with the transfer instead of following it. What arrives while a
// batch is being written forms the next one, up to 8 MiB; beyond that the reader waits. A batch
// keeps the pieces it was given as they came (no copy into one buffer): on a fast stream, joining
// them cost the reading thread a second copy of every byte.
//
// Every way out of a transfer waits for `finish` first, so no write is under way once the
// partial file is closed, removed or reopened.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/syscall.h"
#include "crypto/sha256.h"

namespace varmello::sync {

class BackgroundWriter {
 public:
  BackgroundWriter(boost::asio::any_io_executor executor, base::UniqueFd fd,
                   std::optional<crypto::Sha256> hasher);
  BackgroundWriter(BackgroundWriter&&) noexcept = default;
  BackgroundWriter& operator=(BackgroundWriter&&) noexcept = default;

  // Takes `bytes` for writing after everything given before. Fails with the first write's
  // failure once that is known.
  boost::asio::awaitable<base::Result<void>> push(std::string bytes);
  // Takes `length` zero bytes after everything given before, as a hole: nothing is written
  // there (the file is extended past it), and the hash is fed zeros without them being held.
  boost::asio::awaitable<base::Result<void>> push_hole(std::uint64_t length);
  // Waits until everything given is written: the first failure, if any.
  boost::asio::awaitable<base::Result<void>> finish();
  // After `finish`: the file and the hash state.
  base::UniqueFd take_fd();
  std::optional<crypto::Sha256> take_hasher();

  struct State;
  // A batch's piece: bytes, or (when `bytes` is empty) a hole of `hole` zero bytes.
  struct Piece {
    std::string bytes;
    std::uint64_t hole = 0;
  };

 private:
  boost::asio::awaitable<base::Result<void>> wait_idle();
  boost::asio::awaitable<base::Result<void>> add(Piece piece, std::size_t held_bytes);
  void start_batch();

  boost::asio::any_io_executor executor_;
  std::shared_ptr<State> state_;
  std::vector<Piece> forming_;  // the next batch's pieces, in order
  std::size_t forming_bytes_ = 0;
};

inline constexpr std::size_t kBackgroundBatchLimit = 8 * 1024 * 1024;

}  // namespace varmello::sync
