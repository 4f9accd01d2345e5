// The summary route: the local model's summary, or the extractive one, appended to the
// document as its one summary section.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "knowledge/local_model.h"
#include "knowledge/summary.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/roles/role_access.h"

namespace varmello::daemon {
namespace {

// Both fields may be missing: a request without a content type leaves `model` empty and the role
// unset, and the handler goes on with those values.
struct BrainEnrichReq {
  std::string model;
  std::optional<std::string> actor_role_id;
};
VARMELLO_RECORD(BrainEnrichReq, JDEF(model), JDEF(actor_role_id));

// What the lookup brings back in one piece: a refusal (`allowed` false with its `reason`), a
// missing document (`allowed` true, `doc` empty) or the document itself.
struct EnrichLookup {
  bool allowed = true;
  std::string reason;
  std::optional<vault::BrainDocDto> doc;
};

constexpr std::string_view kNoDocument = "Dokumentum nem található.";

}  // namespace

http::HandlerResult brain_doc_enrich_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  BrainEnrichReq body;
  // The header alone decides whether a body is read, so a bare POST is accepted; a body that is
  // announced but does not decode ends the request here.
  if (request.header("content-type")) {
    auto decoded = co_await http::json_body<BrainEnrichReq>(request);
    if (!decoded) co_return std::move(decoded).error();
    body = std::move(*decoded);
  }
  // The role check and the document read share one task on the blocking pool. A role of white
  // space only counts as no role. Unlike in the rehydrate route, an evaluation that fails ends the
  // lookup with its error, so no summary is made.
  auto lookup = [vault = state.vault.clone(), id,
                 role = body.actor_role_id]() mutable -> base::Result<EnrichLookup> {
    if (role && !base::trim_white_space(*role).empty()) {
      vault::RoleAccessEvalReq question{.role_id = *role, .action = "ai_infer"};
      auto answer = TRY(vault::evaluate_role_access(vault, question));
      if (!answer.allowed) return EnrichLookup{.allowed = false, .reason = answer.reason};
    }
    return EnrichLookup{.doc = TRY(vault::get_brain_doc(vault, id))};
  };
  auto found = co_await blocking_task(std::move(lookup));
  if (!found) co_return http::api_err(500, found.error());
  if (!*found) co_return http::api_err(404, kNoDocument);
  // The refusal is tested before the missing document, because a refused lookup also has an empty
  // `doc`: in the other order a 403 would come out as a 404.
  if (!(*found)->allowed) co_return http::api_err(403, (*found)->reason);
  if (!(*found)->doc) co_return http::api_err(404, kNoDocument);
  vault::BrainDocDto doc = std::move(*(*found)->doc);

  auto local = co_await knowledge::try_local_ollama_summary(doc, body.model);
  const std::string engine(local ? knowledge::kOllamaEngine : knowledge::kOfflineEngine);
  std::string summary =
      local ? std::move(*local) : knowledge::build_deterministic_offline_summary(doc);
  // The text before an earlier summary is taken first, so a second run replaces that section and
  // does not stack another below it. `summary` is not moved from, as the answer still needs it.
  std::string text = knowledge::with_summary_section(
      knowledge::text_before_summary(doc.markdown_anonymized), engine, summary);
  // The stored text is already redacted: its counts are carried into the rewritten document.
  auto store =
      [vault = state.vault.clone(), request = knowledge::summarised_document(doc, std::move(text)),
       already = vault::AlreadyRedacted{.pii_tokens_count = doc.pii_tokens_count,
                                        .secrets_redacted_count = doc.secrets_redacted_count,
                                        .stored_document_only = true}]() mutable {
        return vault::ingest_brain_document(vault, std::move(request), already);
      };
  // Two results are nested here: the outer one tells whether the task ran, the inner one what the
  // store answered.
  auto written = co_await blocking_task(std::move(store));
  if (!written) co_return http::api_err(500, written.error());
  auto& stored = *written;
  // Deleted while the summary was being made: it stays deleted.
  if (!stored && stored.error().kind() == base::ErrorKind::not_found) {
    co_return http::api_err(404, kNoDocument);
  }
  if (!stored) co_return http::api_err(500, stored.error());
  nlohmann::json details = nlohmann::json::object();
  details["engine"] = engine;
  details["how"] = "Ysmerwood Zero-Cloud AI Enrich";
  details["pii_tokens_count"] = stored->pii_tokens_count;
  // The id is copied, not moved out, because `stored` is serialised into the answer after the
  // audit event.
  std::string target = stored->id;
  co_await record_audit_event(state.vault, "brain_doc_ai_enriched", std::move(target),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["doc"] = nlohmann::json::parse(base::json::to_json(*stored));
  answer["engine"] = engine;
  answer["ok"] = true;
  answer["summary"] = summary;
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
