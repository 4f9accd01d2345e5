#include "sync/engine/placement_queue.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include "base/async.h"
#include "base/blocking.h"

namespace varmello::sync {

namespace asio = boost::asio;

struct PlacementQueue::State {
  struct Job {
    std::size_t tag = 0;
    HeldFile file;
  };
  struct Lane {
    std::deque<Job> jobs;
    bool running = false;
  };
  std::mutex mutex;
  std::vector<Lane> lanes;        // under mutex
  std::size_t waiting_bytes = 0;  // under mutex
  std::size_t unfinished = 0;     // submitted, not yet placed; under mutex
  std::vector<Placed> done;       // under mutex
  // The bytes of placed files, freed by the thread that submits: freeing memory of another
  // thread's allocator arena from a lane took that arena's lock against the stream's reader.
  std::vector<std::string> spent;  // under mutex
  std::size_t byte_limit = 0;
  base::Notify changed;
};

namespace {

// Files that wait for an idle lane before it is started.
constexpr std::size_t kLaneStartFiles = 8;

// One lane's work, run on the blocking pool from its first file to its last: the lane goes back
// to no coroutine between files, so a busy engine thread does not hold it up.
void run_lane(const std::shared_ptr<PlacementQueue::State>& state, std::size_t index) {
  for (;;) {
    PlacementQueue::State::Job job;
    {
      std::lock_guard lock(state->mutex);
      auto& lane = state->lanes[index];
      if (lane.jobs.empty()) {
        lane.running = false;
        break;
      }
      job = std::move(lane.jobs.front());
      lane.jobs.pop_front();
    }
    auto modified = place_held_file(job.file);
    PlacementQueue::Placed placed{job.tag, std::move(job.file.entry), std::nullopt};
    if (modified) {
      placed.entry.modified_ms = *modified;
    } else {
      placed.failure = modified.error();
    }
    {
      std::lock_guard lock(state->mutex);
      state->waiting_bytes -= job.file.bytes.size();
      --state->unfinished;
      state->done.push_back(std::move(placed));
      state->spent.push_back(std::move(job.file.bytes));
    }
    state->changed.notify_all();
  }
  state->changed.notify_all();
}

// Starts every idle lane that has files waiting (`all`), or only those with enough of them.
void start_lanes(const std::shared_ptr<PlacementQueue::State>& state, bool all) {
  std::vector<std::size_t> to_start;
  {
    std::lock_guard lock(state->mutex);
    for (std::size_t index = 0; index < state->lanes.size(); ++index) {
      auto& lane = state->lanes[index];
      if (lane.running || lane.jobs.empty() || (!all && lane.jobs.size() < kLaneStartFiles))
        continue;
      lane.running = true;
      to_start.push_back(index);
    }
  }
  for (std::size_t index : to_start)
    base::post_to_blocking_pool([state, index] { run_lane(state, index); });
}

}  // namespace

PlacementQueue::PlacementQueue(std::size_t lanes, std::size_t byte_limit)
    : state_(std::make_shared<State>()) {
  state_->lanes.resize(std::max<std::size_t>(1, lanes));
  state_->byte_limit = byte_limit;
}

PlacementQueue::~PlacementQueue() = default;

asio::awaitable<void> PlacementQueue::submit(std::size_t tag, HeldFile file) {
  std::size_t index = std::hash<std::string>{}(file.entry.sha256) % state_->lanes.size();
  bool start = false;
  bool over_limit = false;
  std::vector<std::string> spent;
  {
    std::lock_guard lock(state_->mutex);
    spent.swap(state_->spent);
    state_->waiting_bytes += file.bytes.size();
    ++state_->unfinished;
    auto& lane = state_->lanes[index];
    lane.jobs.push_back({tag, std::move(file)});
    start = !lane.running && lane.jobs.size() >= kLaneStartFiles;
    if (start) lane.running = true;
    over_limit = state_->waiting_bytes > state_->byte_limit;
  }
  if (start) base::post_to_blocking_pool([state = state_, index] { run_lane(state, index); });
  spent.clear();
  if (!over_limit) co_return;
  // Over the bound: every file waiting must be on its way, or the wait would never end.
  start_lanes(state_, true);
  for (;;) {
    auto seen = state_->changed.epoch();
    {
      std::lock_guard lock(state_->mutex);
      if (state_->waiting_bytes <= state_->byte_limit) co_return;
    }
    co_await state_->changed.wait(seen);
  }
}

bool PlacementQueue::empty() const {
  std::lock_guard lock(state_->mutex);
  return state_->unfinished == 0 && state_->done.empty();
}

asio::awaitable<std::vector<PlacementQueue::Placed>> PlacementQueue::drain() {
  std::vector<Placed> done;
  start_lanes(state_, true);
  for (bool idle = false; !idle;) {
    auto seen = state_->changed.epoch();
    {
      std::lock_guard lock(state_->mutex);
      idle = state_->unfinished == 0 &&
             std::none_of(state_->lanes.begin(), state_->lanes.end(),
                          [](const State::Lane& lane) { return lane.running; });
      if (idle) {
        done.swap(state_->done);
        state_->spent.clear();
      }
    }
    if (!idle) co_await state_->changed.wait(seen);
  }
  std::sort(done.begin(), done.end(),
            [](const Placed& a, const Placed& b) { return a.tag < b.tag; });
  co_return done;
}

}  // namespace varmello::sync
