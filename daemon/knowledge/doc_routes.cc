// The document routes: totals, list and search, one document, deletion, access and
// rehydration.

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
#include "daemon/http/path_param.h"
#include "daemon/knowledge/knowledge_routes.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/knowledge/brain_search.h"
#include "vault/roles/role_access.h"

namespace varmello::daemon {
namespace {

struct BrainSearchQuery {
  std::optional<std::string> q;
  std::optional<std::string> source_kind;
  std::optional<std::string> sensitivity;
  std::optional<std::string> agent_id;
  std::optional<std::string> role_id;
  std::optional<std::uint64_t> limit;
};
VARMELLO_RECORD(BrainSearchQuery, JDEF(q), JDEF(source_kind), JDEF(sensitivity), JDEF(agent_id),
                JDEF(role_id), JDEF(limit));

struct BrainRehydrateReq {
  std::optional<std::string> actor_role_id;
};
VARMELLO_RECORD(BrainRehydrateReq, JDEF(actor_role_id));

constexpr std::string_view kNoDocument = "Dokumentum nem található.";

nlohmann::json as_json(const auto& record) {
  return nlohmann::json::parse(base::json::to_json(record));
}

// A listed document carries the opening of its text, not all of it: a search answers up to a
// few hundred documents, and a card shows only its first lines. The whole text comes from
// "/api/brain/docs/{id}" when the document is opened.
constexpr std::size_t kSnippetCharacters = 1200;

// The first `characters` UTF-8 characters of `text`, never cutting one in two.
std::string_view leading_characters(std::string_view text, std::size_t characters) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < characters && at < text.size(); ++count)
    at += base::utf8_character_length(text, at);
  return text.substr(0, at);
}

// What the role check decided: go on, or the refusal.
struct RoleVerdict {
  bool allowed = true;
  std::string reason;
};

}  // namespace

http::HandlerResult brain_stats_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable { return vault::brain_stats(vault); };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult brain_docs_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<BrainSearchQuery>(request);
  if (!query) co_return std::move(query).error();
  auto task = [vault = state.vault.clone(), query = std::move(*query)]() mutable {
    return vault::search_brain_docs(vault, query.q, query.source_kind, query.sensitivity,
                                    query.agent_id, query.role_id, query.limit.value_or(100));
  };
  auto found = co_await blocking_value(std::move(task), 500);
  if (!found) co_return std::move(found).error();
  // Each document keeps its fields; `markdown_anonymized` holds the opening of the text and
  // `markdown_truncated` says whether more of it is left for the document route.
  nlohmann::json answer = nlohmann::json::array();
  for (auto& doc : *found) {
    const std::string_view snippet =
        leading_characters(doc.markdown_anonymized, kSnippetCharacters);
    const bool truncated = snippet.size() < doc.markdown_anonymized.size();
    doc.markdown_anonymized.resize(snippet.size());
    nlohmann::json item = as_json(doc);
    item["markdown_truncated"] = truncated;
    answer.push_back(std::move(item));
  }
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult brain_doc_get_handler(AppState& state, http::Request& request) {
  auto task = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
    return vault::get_brain_doc(vault, id);
  };
  auto doc = co_await blocking_value(std::move(task), 500);
  if (!doc) co_return std::move(doc).error();
  if (!*doc) co_return http::api_err(404, "Brain dokumentum nem található.");
  co_return http::json_response(**doc);
}

http::HandlerResult brain_doc_delete_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_brain_doc(vault, id);
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  if (*removed) {
    nlohmann::json details = nlohmann::json::object();
    details["how"] = "Ysmerwood";
    co_await record_audit_event(state.vault, "brain_doc_deleted", id, std::move(details));
  }
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult brain_doc_access_put_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  auto body = co_await http::json_body<vault::BrainDocAccessReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), id, access = std::move(*body)]() mutable {
    return vault::update_brain_doc_access(vault, id, access);
  };
  auto doc = co_await blocking_value(std::move(task), 400);
  if (!doc) co_return std::move(doc).error();
  if (!*doc) co_return http::api_err(404, kNoDocument);
  nlohmann::json details = nlohmann::json::object();
  details["sensitivity"] = (*doc)->sensitivity;
  details["allowed_roles"] = (*doc)->allowed_role_ids;
  details["allowed_agents"] = (*doc)->allowed_agent_ids;
  details["how"] = "Ysmerwood";
  std::string target = (*doc)->id;
  co_await record_audit_event(state.vault, "brain_doc_access_updated", std::move(target),
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["doc"] = as_json(**doc);
  answer["ok"] = true;
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult brain_doc_rehydrate_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  std::optional<std::string> role;
  if (request.header("content-type")) {
    auto body = co_await http::json_body<BrainRehydrateReq>(request);
    if (!body) co_return std::move(body).error();
    role = std::move(body->actor_role_id);
  }
  if (role && !base::trim_white_space(*role).empty()) {
    // The role check reads the role tables: on the blocking pool like every database read,
    // never on the connection's own thread.
    auto check = [vault = state.vault.clone(),
                  role = *role]() mutable -> base::Result<RoleVerdict> {
      vault::RoleAccessEvalReq question{.role_id = role, .action = "machine_read"};
      auto answer = vault::evaluate_role_access(vault, question);
      // An evaluation that fails is no refusal: the request goes on as without a role.
      if (!answer) return RoleVerdict{};
      return RoleVerdict{.allowed = answer->allowed, .reason = answer->reason};
    };
    auto verdict = co_await blocking_value(std::move(check), 500);
    if (!verdict) co_return std::move(verdict).error();
    if (!verdict->allowed) co_return http::api_err(403, verdict->reason);
  }
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::rehydrate_brain_doc(vault, id);
  };
  auto answer = co_await blocking_value(std::move(task), 500);
  if (!answer) co_return std::move(answer).error();
  if (!*answer) co_return http::api_err(404, kNoDocument);
  nlohmann::json details = nlohmann::json::object();
  details["vault_unlocked"] = (*answer)->vault_unlocked;
  details["pii_tokens_count"] = (*answer)->pii_tokens_count;
  details["how"] = "Ysmerwood Rehydrate";
  std::string target = (*answer)->doc_id;
  co_await record_audit_event(state.vault, "brain_doc_rehydrated", std::move(target),
                              std::move(details));
  co_return http::json_response(**answer);
}

}  // namespace varmello::daemon
