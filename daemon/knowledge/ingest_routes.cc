// The ingestion routes: a Markdown text, folders, and the application's own records.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "knowledge/path_ingest.h"
#include "knowledge/source_ingest.h"
#include "vault/knowledge/brain_docs.h"

namespace varmello::daemon {
namespace {

inline std::string default_manual_kind() { return "manual"; }

// A text typed or pasted by hand. Only the title and the Markdown are required; a missing
// `source_uri` is built from the title.
struct BrainIngestManualReq {
  std::string source_kind = default_manual_kind();
  std::string source_uri;
  std::string title;
  std::string raw_markdown;
  std::string sensitivity = vault::default_internal_sens();
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  std::vector<std::string> tags;
};
VARMELLO_RECORD(BrainIngestManualReq, JDEF(source_kind), JDEF(source_uri), JREQ(title),
                JREQ(raw_markdown), JDEF(sensitivity), JDEF(allowed_role_ids),
                JDEF(allowed_agent_ids), JDEF(tags));

// `path` and `paths` are both taken and resolved together into one list of roots, so a request may
// use either. `max_files` stays optional here and gets its default and its limits in the handler.
struct BrainIngestFolderReq {
  std::string path;
  std::vector<std::string> paths;
  std::string sensitivity = vault::default_internal_sens();
  std::vector<std::string> allowed_role_ids;
  std::vector<std::string> allowed_agent_ids;
  std::vector<std::string> tags;
  std::optional<std::uint64_t> max_files;
  bool force_reindex = false;
};
VARMELLO_RECORD(BrainIngestFolderReq, JDEF(path), JDEF(paths), JDEF(sensitivity),
                JDEF(allowed_role_ids), JDEF(allowed_agent_ids), JDEF(tags), JDEF(max_files),
                JDEF(force_reindex));

// "manual://{machine}/{title lower-cased, spaces as '_'}" unless the request names a URI.
std::string manual_source_uri(const BrainIngestManualReq& request, const std::string& machine) {
  // A URI of white space only counts as not given; a real one is returned exactly as sent, without
  // trimming.
  if (!base::trim_white_space(request.source_uri).empty()) return request.source_uri;
  std::string slug = base::unicode_lowercase(base::trim_white_space(request.title));
  std::replace(slug.begin(), slug.end(), ' ', '_');
  return "manual://" + machine + "/" + slug;
}

}  // namespace

http::HandlerResult brain_ingest_manual_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<BrainIngestManualReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string machine = local_machine_label();
  // The URI is built from the title and the requested URI, which are copied and never moved, so
  // the moves of the Markdown, the lists and the tags cannot disturb it. `force_reindex` is fixed
  // to true: the request has no field for it.
  vault::IngestBrainDocReq doc{
      .source_kind = body->source_kind,
      .source_uri = manual_source_uri(*body, machine),
      .source_machine = machine,
      .title = body->title,
      .mime_or_ext = "md",
      .markdown = std::move(body->raw_markdown),
      .sensitivity = body->sensitivity,
      .allowed_role_ids = std::move(body->allowed_role_ids),
      .allowed_agent_ids = std::move(body->allowed_agent_ids),
      .tags = std::move(body->tags),
      .byte_size = 0,
      .force_reindex = true,
  };
  auto task = [vault = state.vault.clone(), doc = std::move(doc)]() mutable {
    return vault::ingest_brain_document(vault, std::move(doc));
  };
  // A failed store is answered with 400 here, where the folder and sources routes pass 500.
  auto stored = co_await blocking_value(std::move(task), 400);
  if (!stored) co_return std::move(stored).error();
  // The audit event gets the kind and the redaction counts, never the title or the text.
  nlohmann::json details = nlohmann::json::object();
  details["source_kind"] = stored->source_kind;
  details["pii_tokens"] = stored->pii_tokens_count;
  details["secrets_redacted"] = stored->secrets_redacted_count;
  details["how"] = "Ysmerwood Manual";
  // Copied, since `stored` is still read for the answer below.
  std::string target = stored->id;
  co_await record_audit_event(state.vault, "brain_doc_ingested", std::move(target),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["doc"] = nlohmann::json::parse(base::json::to_json(*stored));
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult brain_ingest_folder_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<BrainIngestFolderReq>(request);
  if (!body) co_return std::move(body).error();
  // An unusable combination of `path` and `paths` is the caller's mistake and ends in 400 before
  // anything is read.
  auto roots = knowledge::resolve_multi_roots(body->path, body->paths);
  if (!roots) co_return http::api_err(400, roots.error());
  knowledge::IngestWalls walls(service_own_folders(state));
  // Every root is checked before the task starts, so one refused root refuses the whole request:
  // with two good folders and one of the service's own, nothing is ingested.
  for (const auto& root : *roots) {
    if (walls.refuses(root)) co_return http::api_err(403, knowledge::IngestWalls::refusal(root));
  }
  // The file limit is 150 when the request names none, and is held between 1 and 1000: 0 becomes 1
  // and 5000 becomes 1000. The walls travel with the request because the check above sees only the
  // roots; a walk of a home folder can still meet the service's folder further down. `roots` and
  // `walls` are moved from here and must not be used afterwards.
  knowledge::PathsIngestRequest work_request{
      .source_machine = local_machine_label(),
      .roots = std::move(*roots),
      .sensitivity = body->sensitivity,
      .allowed_role_ids = body->allowed_role_ids,
      .allowed_agent_ids = body->allowed_agent_ids,
      .extra_tags = body->tags,
      .file_limit = std::clamp<std::uint64_t>(body->max_files.value_or(150), 1, 1000),
      .force_reindex = body->force_reindex,
      .walls = std::move(walls),
  };
  // The task owns its vault clone and the whole request, so nothing in it refers to the
  // coroutine's locals while it runs on another thread.
  auto task = [vault = state.vault.clone(), work_request = std::move(work_request)]() mutable
      -> base::Result<knowledge::PathsIngestResult> {
    return knowledge::run_paths_ingest_blocking(vault, work_request);
  };
  auto result = co_await blocking_value(std::move(task), 500);
  if (!result) co_return std::move(result).error();
  // Only totals go to the audit event; the `errors` of the run are returned to the caller alone.
  nlohmann::json details = nlohmann::json::object();
  details["ingested"] = result->ingested;
  details["skipped"] = result->skipped;
  details["pii_tokens"] = result->pii_tokens;
  details["secrets_redacted"] = result->secrets_redacted;
  details["how"] = "Ysmerwood Crawler";
  std::string target = body->path;
  co_await record_audit_event(state.vault, "brain_ingest_folder", std::move(target),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  // `ok` says that the run finished, not that every file went in: `errors` may hold entries beside
  // it.
  answer["ok"] = true;
  answer["ingested"] = result->ingested;
  answer["skipped"] = result->skipped;
  answer["pii_tokens"] = result->pii_tokens;
  answer["secrets_redacted"] = result->secrets_redacted;
  answer["errors"] = result->errors;
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult brain_ingest_sources_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<knowledge::BrainIngestSourcesReq>(request);
  if (!body) co_return std::move(body).error();
  // The visible rooms are worked out before the task is built, because this step has to be awaited
  // and the task is a plain function. The result goes in with the sources, so the chat ingestion
  // takes only rooms that the local user is shown.
  knowledge::ChatRoomShown shown = co_await chat_rooms_shown_to_local_user(state);
  // The walls are built here too, but no location is refused up front as in the folder route: the
  // run itself receives them and applies them to what it reads.
  auto task = [vault = state.vault.clone(), machine = local_machine_label(),
               sources = std::move(*body),
               walls = knowledge::IngestWalls(service_own_folders(state)),
               shown = std::move(shown)]() mutable -> base::Result<knowledge::SourcesIngestResult> {
    return knowledge::run_sources_ingest_blocking(vault, machine, sources, walls, shown);
  };
  auto result = co_await blocking_value(std::move(task), 500);
  if (!result) co_return std::move(result).error();
  nlohmann::json details = nlohmann::json::object();
  details["ingested"] = result->ingested;
  details["pii_tokens"] = result->pii_tokens;
  details["secrets_redacted"] = result->secrets_redacted;
  details["how"] = "Ysmerwood Unified Sync";
  // The sources have no single path or document id to name, so the event's target is a fixed word.
  co_await record_audit_event(state.vault, "brain_ingest_sources", "unified_sources",
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["ok"] = true;
  answer["ingested"] = result->ingested;
  answer["pii_tokens"] = result->pii_tokens;
  answer["secrets_redacted"] = result->secrets_redacted;
  answer["skipped"] = 0;
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
