#include "sync/engine/background_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>

#include "base/async.h"
#include "base/blocking.h"
#include "base/syscall.h"

namespace varmello::sync {

namespace asio = boost::asio;

namespace {

// A lane starts on the pool once this many bytes wait for it (or a hole does, or someone waits
// for it): a lane that has caught up would otherwise be woken for every frame.
constexpr std::size_t kLaneStartBytes = 1 << 20;
// A reader waiting for room goes on once the bytes held are this far under the limit, so that
// it is woken once for a run of frames, not once for each.
constexpr std::size_t kResumeRoom = 4 << 20;

// One lane's place in the pieces (an index counted from the first piece ever taken).
struct Lane {
  std::uint64_t next = 0;
  std::size_t queued_bytes = 0;  // bytes of the pieces from `next` on
  bool queued_hole = false;      // a hole among them
  bool running = false;          // a task of the lane is on the pool
};

enum class LaneKind { write, hash };

}  // namespace

// Shared with the lanes under way, which may outlive a writer dropped by a cancelled transfer.
struct BackgroundWriter::State {
  base::UniqueFd fd;                     // written to only by the write lane, or after finish
  std::optional<crypto::Sha256> hasher;  // touched only by the hash lane, or after finish
  bool hashing = false;                  // whether there is a hash lane; set before any push
  bool ends_in_gap = false;              // the write lane's: the last piece was skipped over

  std::mutex mutex;
  // Under mutex: the pieces one lane or both still need, the first of them numbered `first`.
  std::deque<Piece> pieces;
  std::uint64_t first = 0;
  std::size_t held_bytes = 0;
  Lane write;
  Lane hash;
  base::Result<void> failure = base::ok();  // the first failure
  enum class Waiting { none, room, done } waiting = Waiting::none;
  base::Notify changed;

  Lane& lane(LaneKind kind) { return kind == LaneKind::write ? write : hash; }
  std::uint64_t end() const { return first + pieces.size(); }
  // Both lanes past every piece, neither on the pool: nothing is under way.
  bool done() const { return pieces.empty() && !write.running && !hash.running; }
  // Whether the reader's wait is over; it is then no longer waiting (mutex held).
  bool wake_reader() {
    const bool over =
        (waiting == Waiting::room && held_bytes + kResumeRoom <= kBackgroundHeldLimit) ||
        (waiting == Waiting::done && done());
    if (over) waiting = Waiting::none;
    return over;
  }
  // Drops the pieces both lanes are past (mutex held).
  void release_passed() {
    const std::uint64_t passed = hashing ? std::min(write.next, hash.next) : write.next;
    while (first < passed) {
      held_bytes -= pieces.front().bytes.size();
      pieces.pop_front();
      ++first;
    }
  }
};

namespace {

using State = BackgroundWriter::State;
using Piece = BackgroundWriter::Piece;

// Each write is at most 64 KiB. The size of a write decides how large the page-cache blocks are
// that the kernel takes for it, and large free blocks are what a virtual machine's host takes
// back while they lie unused (and what the guest then initialises again page by page): writes of
// 1 MiB and more into memory freed a few seconds before ran at 0.25-0.7 GB/s (a 1 GiB file took
// 1.4-4 s); of a 4.5 GiB file received beside its hash, writes of 256 KiB took 3.7-3.9 s, writes
// of 64 KiB 1.4-1.6 s (alternated, same machine and memory state).
constexpr std::size_t kWritePiece = 64 << 10;

// A piece of only zero bytes is not written but skipped over, so that the holes of a sparse
// file stay holes here (a 2 GiB file holding 4 KiB of data takes 4 KiB of disk, not 2 GiB);
// once the lane has caught up after such a gap the file is extended to its length. Pieces
// under a block are written as they are.
constexpr std::size_t kMinHole = 4096;

bool all_zero(std::string_view bytes) {
  return !bytes.empty() && bytes.front() == '\0' &&
         std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
}

base::Result<void> skip_gap(State& state, std::uint64_t length) {
  if (::lseek(state.fd.get(), static_cast<off_t>(length), SEEK_CUR) < 0) {
    return std::unexpected(base::last_system_error("seek past a hole"));
  }
  state.ends_in_gap = state.ends_in_gap || length != 0;
  return base::ok();
}

base::Result<void> write_piece(State& state, const Piece& given) {
  if (given.bytes.empty()) return skip_gap(state, given.hole);
  std::string_view rest(given.bytes);
  while (!rest.empty()) {
    std::string_view part = rest.substr(0, std::min(rest.size(), kWritePiece));
    if (part.size() >= kMinHole && all_zero(part)) {
      TRY(skip_gap(state, part.size()));
    } else {
      TRY(base::sys::write_all(state.fd.get(), part));
      state.ends_in_gap = false;
    }
    rest.remove_prefix(part.size());
  }
  return base::ok();
}

// A file whose last bytes were skipped over ends where they end.
base::Result<void> extend_past_gap(State& state) {
  if (!state.ends_in_gap) return base::ok();
  state.ends_in_gap = false;
  off_t end = ::lseek(state.fd.get(), 0, SEEK_CUR);
  if (end < 0) return std::unexpected(base::last_system_error("seek past a hole"));
  return base::sys::ftruncate(state.fd.get(), static_cast<std::uint64_t>(end));
}

void hash_piece(State& state, const Piece& piece) {
  static const std::string zeros(kWritePiece, '\0');
  if (!piece.bytes.empty()) {
    state.hasher->update(std::string_view(piece.bytes));
    return;
  }
  for (std::uint64_t left = piece.hole; left != 0;) {
    const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    state.hasher->update(std::string_view(zeros.data(), part));
    left -= part;
  }
}

// A lane's task on the pool: the pieces from the lane's place on, one after the other, until
// none is left. After a failure the pieces are only passed over (their memory freed).
void run_lane(const std::shared_ptr<State>& state, LaneKind kind) {
  Lane& lane = state->lane(kind);
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (lane.next == state->end()) {
      const bool failed = !state->failure;
      if (kind == LaneKind::write && state->ends_in_gap && !failed) {
        lock.unlock();
        auto extended = extend_past_gap(*state);
        lock.lock();
        if (!extended && state->failure) state->failure = std::move(extended);
        continue;  // more may have come meanwhile
      }
      lane.running = false;
      lane.queued_bytes = 0;
      lane.queued_hole = false;
      const bool wake = state->wake_reader();
      lock.unlock();
      if (wake) state->changed.notify_all();
      return;
    }
    const Piece& piece = state->pieces[static_cast<std::size_t>(lane.next - state->first)];
    const bool failed = !state->failure;
    lock.unlock();
    // The deque keeps its elements in place while pieces are added behind them, and this one is
    // dropped only once this lane is past it.
    base::Result<void> done = base::ok();
    if (!failed) {
      if (kind == LaneKind::write) {
        done = write_piece(*state, piece);
      } else {
        hash_piece(*state, piece);
      }
    }
    lock.lock();
    if (!done && state->failure) state->failure = std::move(done);
    lane.queued_bytes -= piece.bytes.size();
    ++lane.next;
    state->release_passed();
    if (state->wake_reader()) {
      lock.unlock();
      state->changed.notify_all();
      lock.lock();
    }
  }
}

// Puts the lane on the pool unless it is there (mutex held).
void start_lane(const std::shared_ptr<State>& state, LaneKind kind) {
  Lane& lane = state->lane(kind);
  if (lane.running || lane.next == state->end()) return;
  lane.running = true;
  base::post_to_blocking_pool([state, kind] { run_lane(state, kind); });
}

void start_lanes(const std::shared_ptr<State>& state, bool at_once) {
  for (LaneKind kind : {LaneKind::write, LaneKind::hash}) {
    if (kind == LaneKind::hash && !state->hashing) continue;
    Lane& lane = state->lane(kind);
    if (at_once || lane.queued_hole || lane.queued_bytes >= kLaneStartBytes) {
      start_lane(state, kind);
    }
  }
}

// Waits until the reader may go on (`room`: a failure, or room under the limit) or until nothing
// is under way (`done`), starting the lanes first so that the wait is never for a lane that was
// not started.
asio::awaitable<void> wait_for_lanes(const std::shared_ptr<State>& state, State::Waiting waiting) {
  for (;;) {
    auto seen = state->changed.epoch();
    {
      std::lock_guard lock(state->mutex);
      const bool ready = waiting == State::Waiting::room
                             ? !state->failure || state->held_bytes < kBackgroundHeldLimit
                             : state->done();
      if (ready) co_return;
      start_lanes(state, true);
      state->waiting = waiting;
    }
    co_await state->changed.wait(seen);
  }
}

}  // namespace

BackgroundWriter::BackgroundWriter(base::UniqueFd fd, std::optional<crypto::Sha256> hasher)
    : state_(std::make_shared<State>()) {
  state_->fd = std::move(fd);
  state_->hasher = std::move(hasher);
  state_->hashing = state_->hasher.has_value();
}

asio::awaitable<base::Result<void>> BackgroundWriter::push(std::string bytes) {
  Piece piece;
  piece.bytes = std::move(bytes);
  auto added = co_await add(std::move(piece));
  co_return added;
}

// A hole holds no memory: it counts as nothing toward the bound.
asio::awaitable<base::Result<void>> BackgroundWriter::push_hole(std::uint64_t length) {
  Piece piece;
  piece.hole = length;
  auto added = co_await add(std::move(piece));
  co_return added;
}

asio::awaitable<base::Result<void>> BackgroundWriter::add(Piece piece) {
  bool full = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->failure) co_return state_->failure;
    if (piece.bytes.empty() && piece.hole == 0) co_return base::ok();
    const std::size_t size = piece.bytes.size();
    const bool hole = size == 0;
    for (Lane* lane : {&state_->write, &state_->hash}) {
      lane->queued_bytes += size;
      lane->queued_hole = lane->queued_hole || hole;
    }
    state_->held_bytes += size;
    state_->pieces.push_back(std::move(piece));
    start_lanes(state_, false);
    full = state_->held_bytes >= kBackgroundHeldLimit;
  }
  if (full) {
    co_await wait_for_lanes(state_, State::Waiting::room);
    std::lock_guard lock(state_->mutex);
    co_return state_->failure;
  }
  co_return base::ok();
}

asio::awaitable<base::Result<void>> BackgroundWriter::finish() {
  co_await wait_for_lanes(state_, State::Waiting::done);
  std::lock_guard lock(state_->mutex);
  co_return state_->failure;
}

BackgroundWriter::~BackgroundWriter() {
  if (!state_) return;  // moved from
  std::lock_guard lock(state_->mutex);
  if (state_->done()) state_->fd.reset();
}

base::UniqueFd BackgroundWriter::take_fd() { return std::move(state_->fd); }

std::optional<crypto::Sha256> BackgroundWriter::take_hasher() { return std::move(state_->hasher); }

}  // namespace varmello::sync
