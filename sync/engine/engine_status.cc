/*
 * Passes status, commands and the relay endpoint between the engine and the code that observes or
 * steers it, possibly on other threads. Each holder guards its value with a mutex. Status and
 * commands also have a notifier, woken after the lock is released; a waiter notes its epoch before
 * looking at the value, then waits for that epoch to pass. The dashboard handle gathers these with
 * state loaded from disk.
 */
#include "sync/engine/engine_status.h"

#include "sync/config/settings_dir.h"

namespace varmello::sync {

// Held through a shared pointer, so copies of a watch see the same status and wake the same
// waiters.
struct StatusWatch::Shared {
  mutable std::mutex mutex;
  EngineStatus value;
  base::Notify notify;
};

StatusWatch::StatusWatch() : shared_(std::make_shared<Shared>()) {}

EngineStatus StatusWatch::current() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->value;
}

void StatusWatch::replace(EngineStatus status) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->value = std::move(status);
  }
  shared_->notify.notify_all();
}

// `change` runs under the mutex, so it must not call back into this watch, which would deadlock.
void StatusWatch::modify(const std::function<void(EngineStatus&)>& change) {
  {
    std::lock_guard lock(shared_->mutex);
    change(shared_->value);
  }
  shared_->notify.notify_all();
}

std::uint64_t StatusWatch::epoch() const { return shared_->notify.epoch(); }

// Take `seen` from epoch() before calling current(), or a change between the two goes unnoticed.
boost::asio::awaitable<void> StatusWatch::changed(std::uint64_t seen) const {
  co_await shared_->notify.wait(seen);
}

CommandQueue::CommandQueue(std::size_t capacity) : capacity_(capacity) {}

// Never waits for room: a full or closed queue refuses the command.
bool CommandQueue::try_send(EngineCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(command);
  }
  notify_.notify_all();
  return true;
}

boost::asio::awaitable<std::optional<EngineCommand>> CommandQueue::receive() {
  while (true) {
    // Read before the queue is checked: a command sent between the check and the wait has then
    // already moved the epoch, and its wake-up is not lost.
    std::uint64_t seen = notify_.epoch();
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        EngineCommand command = queue_.front();
        queue_.pop_front();
        co_return command;
      }
      // Checked after the queue, so commands accepted before close() are still delivered.
      if (closed_) co_return std::nullopt;
    }
    co_await notify_.wait(seen);
  }
}

std::optional<EngineCommand> CommandQueue::try_receive() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  EngineCommand command = queue_.front();
  queue_.pop_front();
  return command;
}

bool CommandQueue::has_pending() const {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void CommandQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  notify_.notify_all();
}

bool CommandQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::optional<net::RelayStatus> RelaySlot::status() const {
  std::lock_guard lock(mutex_);
  if (!endpoint_) return std::nullopt;
  return endpoint_->relay_status();
}

RelaySlot::Lease::Lease(std::shared_ptr<RelaySlot> slot, const net::Endpoint& endpoint)
    : slot_(std::move(slot)) {
  if (!slot_) return;
  std::lock_guard lock(slot_->mutex_);
  slot_->endpoint_ = endpoint;
}

// Empties the slot whichever endpoint it holds, so leases on one slot must not overlap.
RelaySlot::Lease::~Lease() {
  if (!slot_) return;
  std::optional<net::Endpoint> released;
  {
    std::lock_guard lock(slot_->mutex_);
    released.swap(slot_->endpoint_);
  }
  // The endpoint's last handle may go here, outside the slot's lock.
}

// Each file is loaded on its own; one that fails to load leaves its part at the default and does
// not stop the others.
std::shared_ptr<DashboardHandle> DashboardHandle::create(
    Config config, StatusWatch status, std::shared_ptr<CommandQueue> commands,
    const std::optional<std::filesystem::path>& settings_dir) {
  auto handle = std::make_shared<DashboardHandle>();
  handle->config = std::move(config);
  handle->status = std::move(status);
  handle->commands = std::move(commands);
  if (!settings_dir) return handle;
  if (auto state = SyncState::load(*settings_dir / kStateFileName)) {
    handle->state->value = std::move(*state);
  }
  if (auto peers = load_peer_snapshots(*settings_dir / kPeerSnapshotsFileName)) {
    handle->peers->value = std::move(*peers);
  }
  if (auto permissions = FolderPermissions::load(*settings_dir / kPermissionsFileName)) {
    handle->permissions->value = std::move(*permissions);
  }
  return handle;
}

}  // namespace varmello::sync
