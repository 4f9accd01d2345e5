// The queue ingestion route: a larger ingestion handed to the job queue as one job of the type
// "markdown_pii_anonymize" with one shard per convertible file; the shards file the documents
// when the job runs.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "daemon/queue/queue_routes.h"
#include "knowledge/path_ingest.h"
#include "knowledge/queue_ingest.h"
#include "vault/knowledge/brain_records.h"
#include "vault/queue/jobs.h"

namespace varmello::daemon {
namespace {

constexpr std::uint64_t kDefaultQueueFiles = 24;
constexpr std::uint64_t kMaxQueueFiles = 32;
constexpr std::string_view kNoIndexableFile = "Nem található indexelhető fájl a megadott helyen.";

inline std::string default_own_machines() { return "own_machines"; }

struct BrainIngestQueueReq {
  std::string path;
  std::vector<std::string> paths;
  // Only the exact text "vurad_network" selects that mode; the handler turns any other value into
  // "own_machines" without an error.
  std::string distribution_mode = default_own_machines();
  std::string title;
  std::string sensitivity = vault::default_internal_sens();
  // Unset means kDefaultQueueFiles; a given number is clamped, not rejected.
  std::optional<std::uint64_t> max_files;
  bool execute_now = false;
};
VARMELLO_RECORD(BrainIngestQueueReq, JDEF(path), JDEF(paths), JDEF(distribution_mode), JDEF(title),
                JDEF(sensitivity), JDEF(max_files), JDEF(execute_now));

// The job's files, or nothing when the locations hold no convertible file.
struct QueueSelection {
  std::vector<std::string> references;
  // Used only to title the job; it stays empty when no root was resolved.
  std::filesystem::path first_root;
};

}  // namespace

// Two blocking steps run in order: select the files, then create the job. Each early return before
// the creation leaves neither a job nor an audit event behind.
http::HandlerResult brain_ingest_queue_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<BrainIngestQueueReq>(request);
  if (!body) co_return std::move(body).error();
  // Keeps the limit within 1 to 32: an absent max_files gives 24, 0 gives 1 and 500 gives 32.
  const std::size_t limit = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(body->max_files.value_or(kDefaultQueueFiles), 1, kMaxQueueFiles));
  // The task owns copies of the path fields, because the body is read again afterwards for the
  // title, the source folder and the audit details. The walls are built during capture, so the
  // task itself never touches the application state.
  auto select = [path = body->path, paths = body->paths, limit,
                 walls = knowledge::IngestWalls(
                     service_own_folders(state))]() -> base::Result<QueueSelection> {
    const auto roots = TRY(knowledge::resolve_multi_roots(path, paths));
    // One refused root fails the whole request, even when the other roots are allowed. This check
    // comes before any file is collected.
    for (const auto& root : roots) {
      if (walls.refuses(root)) {
        return base::Error::permission(knowledge::IngestWalls::refusal(root));
      }
    }
    QueueSelection selection;
    // The guard is needed because front() on an empty vector is undefined.
    if (!roots.empty()) selection.first_root = roots.front();
    selection.references = knowledge::collect_queue_file_references(roots, limit, walls);
    return selection;
  };
  auto selection = co_await blocking_value(std::move(select), 400);
  if (!selection) co_return std::move(selection).error();
  // An empty selection is a successful result of the task, so it needs its own check. Past this
  // line the job has at least one shard.
  if (selection->references.empty()) co_return http::api_err(400, kNoIndexableFile);

  const std::string mode =
      body->distribution_mode == "vurad_network" ? "vurad_network" : "own_machines";
  // Taken before the references are moved into the job request; the count is needed again for the
  // audit event and the answer.
  const auto file_count = selection->references.size();
  // The shard count and the shard inputs come from the same list, so 7 references give 7 shards
  // with one input each.
  vault::CreateQueueJobReq job_request{
      .title = knowledge::queue_job_title(body->title, selection->first_root),
      .job_type = std::string(knowledge::kQueueJobType),
      .distribution_mode = mode,
      .encryption_scheme = "mlkem768_x25519_blake3_chacha20",
      .zero_knowledge_blind = true,
      .source_folder_uri = std::string(base::trim_white_space(body->path)),
      .output_folder_uri = "ysmerwood://indexed",
      .model_id = "ysmerwood-pii-md-v1",
      .shard_count = static_cast<std::uint32_t>(file_count),
      .shard_inputs = std::move(selection->references),
      .reward_per_shard = 1.5,
  };
  // The lambda is mutable so that it can move the captured request out, which makes it a task to
  // run once.
  auto create = [vault = state.vault.clone(), job_request = std::move(job_request)]() mutable {
    return vault::create_queue_job(vault, std::move(job_request));
  };
  auto job = co_await blocking_value(std::move(create), 400);
  if (!job) co_return std::move(job).error();

  nlohmann::json details = nlohmann::json::object();
  details["file_count"] = file_count;
  // Read from the created job, not from the request, so the event shows the mode the vault
  // returned.
  details["distribution_mode"] = job->distribution_mode;
  details["sensitivity"] = body->sensitivity;
  details["how"] = "Ysmerwood -> Jorrimund";
  // A copy, since the job's id is still needed below, after the target has been moved away.
  std::string target = job->id;
  co_await record_audit_event(state.vault, "brain_ingest_queue_created", std::move(target),
                              std::move(details));
  // Here the client gets the answer of the execution instead of the one built below. The creation
  // event is already recorded by then, so it comes before the run.
  if (body->execute_now) co_return co_await execute_queue_job_answer(state, job->id);

  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  // The serialized record is parsed back so that it nests as a JSON object and not as a quoted
  // string.
  answer["job"] = nlohmann::json::parse(base::json::to_json(*job));
  answer["file_count"] = file_count;
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
