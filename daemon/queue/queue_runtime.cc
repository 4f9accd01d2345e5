/*
 * Guards the set of running job ids and the knowledge slots with one mutex held for each whole
 * method, so of two simultaneous begin_run calls with the same id exactly one gets true.
 */
#include "daemon/queue/queue_runtime.h"

namespace varmello::daemon {

bool QueueRuntime::begin_run(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  return running_.insert(job_id).second;
}

void QueueRuntime::end_run(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  running_.erase(job_id);
}

bool QueueRuntime::running(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  return running_.contains(job_id);
}

queue::QueueKnowledgeSlots QueueRuntime::knowledge() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so a later set_knowledge does not replace the
  // slots a caller already holds.
  return knowledge_;
}

void QueueRuntime::set_knowledge(queue::QueueKnowledgeSlots slots) {
  std::lock_guard lock(mutex_);
  knowledge_ = std::move(slots);
}

}  // namespace varmello::daemon
