#pragma once
// Queue ingestion, the knowledge base's side of it: choosing the files of a job (one shard per
// convertible file) and filing one shard's file as a knowledge document when the job runs.
// The job queue itself creates, distributes and runs the jobs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "knowledge/ingest_walls.h"
#include "vault/knowledge/brain_records.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::knowledge {

inline constexpr std::string_view kQueueJobType = "markdown_pii_anonymize";

// "local://" references of up to `limit` files the extraction can convert: a root that is a
// file is taken as it is, a folder is walked at most 4 levels deep with the path ingestion's
// exclusions. Without duplicates, in the order found; nothing behind `walls`.
std::vector<std::string> collect_queue_file_references(
    const std::vector<std::filesystem::path>& roots, std::size_t limit,
    const IngestWalls& walls = {});

// The request's title trimmed, else "Ysmerwood PII & Markdown Index ({first root's name})".
std::string queue_job_title(std::string_view requested, const std::filesystem::path& first_root);

// What one shard filed: the stored document, or nothing when its text was empty.
struct QueueShardFiled {
  std::optional<vault::BrainDocDto> doc;
};

// One shard of a "markdown_pii_anonymize" job: the file behind `shard_input` (a "local://"
// reference or a plain path) converted to Markdown (its raw bytes when that fails or gives an
// empty text), redacted and stored under the same source URI as path ingestion would use. The
// file is opened once through `walls` (IngestWalls::open) and only that descriptor is read: a file
// behind them, or another name of one of their files, is refused (kind permission).
base::Result<QueueShardFiled> ingest_queue_shard(vault::VaultManager& vault,
                                                 std::string_view shard_input,
                                                 std::string_view source_machine,
                                                 const IngestWalls& walls = {});

}  // namespace varmello::knowledge
