#pragma once
// Writes what arrives of a large file on the blocking pool, in order, while the session goes on
// reading from the network; for a transfer from the start it also feeds the file's SHA-256
// there. Neither the disk (writes stall once the kernel's dirty-page limit is reached) nor the
// hashing holds up the stream then, and the two overlap with the transfer instead of following
// it. The writing and the hashing are two lanes of their own, each taking the pieces in the
// order they came and going on with the next as soon as it is done with one: neither waits for
// the other at every step (the slower one sets the pace, not the slower one of every batch),
// and a lane that has work runs on without a hop back to the session between pieces. The pieces
// are kept as they came (no copy into one buffer) until both lanes are past them; beyond
// kBackgroundHeldLimit bytes held the reader waits.
//
// Every way out of a transfer waits for `finish` first, so no write is under way once the
// partial file is closed, removed or reopened.

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/syscall.h"
#include "crypto/sha256.h"

namespace varmello::sync {

class BackgroundWriter {
 public:
  BackgroundWriter(base::UniqueFd fd, std::optional<crypto::Sha256> hasher);
  BackgroundWriter(BackgroundWriter&&) noexcept = default;
  BackgroundWriter& operator=(BackgroundWriter&&) noexcept = default;
  // Closes the file unless it was taken. The file is the writer's, closed with it once nothing
  // is under way: the state it shares with the lanes may outlive it a moment on the pool, and a
  // removed partial file's room comes back only once no descriptor holds it.
  ~BackgroundWriter();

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
  // What a push took: bytes, or (when `bytes` is empty) a hole of `hole` zero bytes.
  struct Piece {
    std::string bytes;
    std::uint64_t hole = 0;
  };

 private:
  boost::asio::awaitable<base::Result<void>> add(Piece piece);

  std::shared_ptr<State> state_;
};

// The bytes taken and not yet both written and hashed past which `push` waits.
inline constexpr std::size_t kBackgroundHeldLimit = 16 * 1024 * 1024;

}  // namespace varmello::sync
