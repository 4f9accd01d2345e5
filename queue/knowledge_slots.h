#pragma once
// The slots through which the knowledge base converts files to Markdown and files shard texts.
// They are empty until the knowledge module puts its functions in; shards of the job types that
// file into it then say that the knowledge base is not available.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::queue {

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

}  // namespace varmello::queue
