#pragma once
// What the job queue keeps for the life of the service: the jobs whose run is in progress, and
// the slots through which the knowledge base converts files to Markdown and files shard texts.
// The slots are empty until the knowledge module puts its functions in; shards of the job
// types that file into it then say that the knowledge base is not available.

#include <mutex>
#include <set>
#include <string>

#include "queue/knowledge_slots.h"

namespace varmello::daemon {

class QueueRuntime {
 public:
  // False when the job is already running.
  bool begin_run(const std::string& job_id);
  void end_run(const std::string& job_id);
  bool running(const std::string& job_id) const;

  queue::QueueKnowledgeSlots knowledge() const;
  void set_knowledge(queue::QueueKnowledgeSlots slots);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> running_;
  queue::QueueKnowledgeSlots knowledge_;
};

}  // namespace varmello::daemon
