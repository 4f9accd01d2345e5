#pragma once
// What the job queue keeps for the life of the service: the jobs whose run is in progress, and
// the slots through which the knowledge base converts files to Markdown and files shard texts.
// The slots are empty until the knowledge module puts its functions in; shards of the job
// types that file into it then say that the knowledge base is not available.

#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::daemon {

// One shard text to file into the knowledge base.
struct QueueKnowledgeFiling {
  std::string source_kind;
  std::string source_uri;
  std::string source_machine;
  std::string title;
  std::string extension;
  std::string content;
  std::string sensitivity;
  std::vector<std::string> tags;
  std::uint64_t byte_size = 0;
  bool force = true;
};

struct QueueKnowledgeSlots {
  // A file's text as Markdown (blocking).
  std::function<base::Result<std::string>(const std::filesystem::path&)> extract_markdown;
  // Files one document (blocking).
  std::function<base::Result<void>(vault::VaultManager&, const QueueKnowledgeFiling&)> ingest;
};

class QueueRuntime {
 public:
  // False when the job is already running.
  bool begin_run(const std::string& job_id);
  void end_run(const std::string& job_id);
  bool running(const std::string& job_id) const;

  QueueKnowledgeSlots knowledge() const;
  void set_knowledge(QueueKnowledgeSlots slots);

 private:
  mutable std::mutex mutex_;
  std::set<std::string> running_;
  QueueKnowledgeSlots knowledge_;
};

}  // namespace varmello::daemon
