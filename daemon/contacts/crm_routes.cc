// POST "/api/contacts/merge" and "/api/contacts/unmerge", GET "/api/contacts/duplicates" and
// POST "/api/contacts/import".

#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/extract.h"
#include "vault/contacts/duplicates.h"
#include "vault/contacts/import.h"
#include "vault/contacts/merge.h"

namespace varmello::daemon {
namespace {

// A `kind` the query leaves out is passed to detect_contact_duplicates as an empty optional, the
// same argument the directory route uses when it counts duplicates.
struct DuplicatesQuery {
  std::optional<std::string> kind;
};
VARMELLO_RECORD(DuplicatesQuery, JDEF(kind));

}  // namespace

// The four handlers here share one shape: parse the input, answer the parser's own refusal if that
// fails, then await a task through blocking_answer. A refused request never gets as far as cloning
// the vault.
http::HandlerResult contacts_merge_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::MergeContactsReq>(request);
  if (!body) co_return std::move(body).error();
  // The task owns its vault clone and the parsed body, so it holds no reference to this
  // coroutine's locals or to the HTTP request.
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return vault::merge_contacts(vault, request);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

http::HandlerResult contacts_unmerge_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UnmergeContactReq>(request);
  if (!body) co_return std::move(body).error();
  // The return type is spelled out because TRY can return an error while the normal path returns
  // an OkFlagAnswer; deduction would not reconcile the two.
  auto task = [vault = state.vault.clone(),
               request = std::move(*body)]() mutable -> base::Result<OkFlagAnswer> {
    return OkFlagAnswer{TRY(vault::unmerge_contact(vault, request))};
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

http::HandlerResult contacts_duplicates_handler(AppState& state, http::Request& request) {
  auto query = http::query<DuplicatesQuery>(request);
  if (!query) co_return std::move(query).error();
  auto task = [vault = state.vault.clone(), kind = std::move(query->kind)]() mutable {
    return vault::detect_contact_duplicates(vault, kind);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult contacts_import_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::ImportContactsBatchReq>(request);
  if (!body) co_return std::move(body).error();
  // Without `mutable` the captured request would be const, and the std::move below would quietly
  // copy the whole batch.
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return vault::import_contacts_batch(vault, std::move(request));
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
