#include "sync/engine/background_writer.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/async.h"
#include "base/blocking.h"
#include "base/syscall.h"

namespace varmello::sync {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

// Shared with the batch under way, which may outlive a writer dropped by a cancelled transfer.
struct BackgroundWriter::State {
  base::UniqueFd fd;
  std::optional<crypto::Sha256> hasher;  // touched only by the batch under way, or after finish
  std::mutex mutex;
  bool busy = false;                        // under mutex
  base::Result<void> failure = base::ok();  // the first failure; under mutex
  base::Notify idle;
};

namespace {

// A batch's work on the blocking pool, its hashing and its writing side by side (named function
// objects rather than lambdas made inside the coroutine: g++ 12 mishandles the captures of
// those). The two read the same bytes; only the hashing touches the hash state.
// A batch is written in pieces of 256 KiB. The size of a write decides how large the page-cache
// blocks are that the kernel takes for it, and large free blocks are what a virtual machine's
// host takes back while they lie unused: writes of 1 MiB and more into memory freed a few
// seconds before ran at 0.25-0.7 GB/s (a 1 GiB file took 1.4-4 s), writes of 512 KiB and less
// at 3.5-4 GB/s whatever the memory's history.
constexpr std::size_t kWritePiece = 256 << 10;

using Batch = std::vector<BackgroundWriter::Piece>;

// A piece of only zero bytes is not written but skipped over, so that the holes of a sparse
// file stay holes here (a 2 GiB file holding 4 KiB of data takes 4 KiB of disk, not 2 GiB);
// a batch that ends in such a gap extends the file to its length. Pieces under a block are
// written as they are.
constexpr std::size_t kMinHole = 4096;

bool all_zero(std::string_view bytes) {
  return !bytes.empty() && bytes.front() == '\0' &&
         std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

struct BatchWrite {
  std::shared_ptr<BackgroundWriter::State> state;
  std::shared_ptr<const Batch> batch;
  base::Result<void> operator()() const {
    const int fd = state->fd.get();
    bool ends_in_gap = false;
    for (const BackgroundWriter::Piece& piece_given : *batch) {
      if (piece_given.bytes.empty()) {
        if (::lseek(fd, static_cast<off_t>(piece_given.hole), SEEK_CUR) < 0) {
          return std::unexpected(base::last_system_error("seek past a hole"));
        }
        ends_in_gap = ends_in_gap || piece_given.hole != 0;
        continue;
      }
      std::string_view rest(piece_given.bytes);
      while (!rest.empty()) {
        const std::size_t piece = std::min(rest.size(), kWritePiece);
        std::string_view part = rest.substr(0, piece);
        if (part.size() >= kMinHole && all_zero(part)) {
          if (::lseek(fd, static_cast<off_t>(part.size()), SEEK_CUR) < 0) {
            return std::unexpected(base::last_system_error("seek past a hole"));
          }
          ends_in_gap = true;
        } else {
          TRY(base::sys::write_all(fd, part));
          ends_in_gap = false;
        }
        rest.remove_prefix(piece);
      }
    }
    if (ends_in_gap) {
      off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (end < 0) return std::unexpected(base::last_system_error("seek past a hole"));
      TRY(base::sys::ftruncate(fd, static_cast<std::uint64_t>(end)));
    }
    return base::ok();
  }
};
struct BatchHash {
  std::shared_ptr<BackgroundWriter::State> state;
  std::shared_ptr<const Batch> batch;
  void operator()() const {
    static const std::string zeros(kWritePiece, '\0');
    for (const BackgroundWriter::Piece& piece : *batch) {
      if (!piece.bytes.empty()) {
        state->hasher->update(std::string_view(piece.bytes));
        continue;
      }
      for (std::uint64_t left = piece.hole; left != 0;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        state->hasher->update(std::string_view(zeros.data(), part));
        left -= part;
      }
    }
  }
};

asio::awaitable<void> write_batch(std::shared_ptr<BackgroundWriter::State> state, Batch pieces) {
  auto batch = std::make_shared<const Batch>(std::move(pieces));
  base::Result<void> written = base::ok();
  if (state->hasher) {
    BatchHash hash{state, batch};
    BatchWrite write{state, batch};
    auto hashing = base::blocking(std::move(hash));
    auto writing = base::blocking(std::move(write));
    written = co_await (std::move(hashing) && std::move(writing));
  } else {
    BatchWrite write{state, batch};
    written = co_await base::blocking(std::move(write));
  }
  {
    std::lock_guard lock(state->mutex);
    if (!written && state->failure) state->failure = std::move(written);
    state->busy = false;
  }
  state->idle.notify_all();
}

}  // namespace

BackgroundWriter::BackgroundWriter(asio::any_io_executor executor, base::UniqueFd fd,
                                   std::optional<crypto::Sha256> hasher)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {
  state_->fd = std::move(fd);
  state_->hasher = std::move(hasher);
}

void BackgroundWriter::start_batch() {
  {
    std::lock_guard lock(state_->mutex);
    state_->busy = true;
  }
  Batch batch = std::move(forming_);
  forming_.clear();
  forming_bytes_ = 0;
  asio::co_spawn(executor_, write_batch(state_, std::move(batch)), asio::detached);
}

asio::awaitable<base::Result<void>> BackgroundWriter::wait_idle() {
  for (;;) {
    auto seen = state_->idle.epoch();
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->busy) co_return state_->failure;
    }
    co_await state_->idle.wait(seen);
  }
}

asio::awaitable<base::Result<void>> BackgroundWriter::push(std::string bytes) {
  const std::size_t size = bytes.size();
  Piece piece;
  piece.bytes = std::move(bytes);
  auto added = co_await add(std::move(piece), size);
  co_return added;
}

// A hole holds no memory: it counts as nothing toward the batch's bound.
asio::awaitable<base::Result<void>> BackgroundWriter::push_hole(std::uint64_t length) {
  Piece piece;
  piece.hole = length;
  auto added = co_await add(std::move(piece), 0);
  co_return added;
}

asio::awaitable<base::Result<void>> BackgroundWriter::add(Piece piece, std::size_t held_bytes) {
  bool busy = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->failure) co_return state_->failure;
    busy = state_->busy;
  }
  if (piece.bytes.empty() && piece.hole == 0) co_return base::ok();
  forming_bytes_ += held_bytes;
  forming_.push_back(std::move(piece));
  if (busy && forming_bytes_ < kBackgroundBatchLimit) co_return base::ok();
  auto ready = co_await wait_idle();
  if (!ready) co_return ready;
  start_batch();
  co_return base::ok();
}

asio::awaitable<base::Result<void>> BackgroundWriter::finish() {
  auto ready = co_await wait_idle();
  if (!ready || forming_.empty()) co_return ready;
  start_batch();
  co_return co_await wait_idle();
}

base::UniqueFd BackgroundWriter::take_fd() { return std::move(state_->fd); }

std::optional<crypto::Sha256> BackgroundWriter::take_hasher() { return std::move(state_->hasher); }

}  // namespace varmello::sync
