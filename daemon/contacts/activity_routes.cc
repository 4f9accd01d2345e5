// GET "/api/contacts/activity" (the 360-degree view of one person, company or agent) and the
// interaction log: GET and POST "/api/contacts/interactions", DELETE
// "/api/contacts/interactions/{id}".

#include <string>
#include <unordered_set>

#include "base/text.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/local_identity.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/extract.h"
#include "vault/chat/channels.h"
#include "vault/contacts/activity.h"
#include "vault/contacts/interactions.h"

namespace varmello::daemon {
namespace {

// `id` is required: a query without it is refused by the query reader.
struct EntityQuery {
  std::string kind = "person";
  std::string id;
};
VARMELLO_RECORD(EntityQuery, JDEF(kind), JREQ(id));

}  // namespace

http::HandlerResult contacts_activity_handler(AppState& state, http::Request& request) {
  auto query = http::query<EntityQuery>(request);
  if (!query) co_return std::move(query).error();
  if (base::trim_white_space(query->id).empty()) {
    co_return http::api_err(400, "Contact/Company id is required.");
  }
  // The view shows the chat rooms the local user is shown, as the chat routes do: a private
  // room of other people that replicated here lends none of its messages to it.
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  auto task = [vault = state.vault.clone(), query = std::move(*query),
               identity]() mutable -> base::Result<vault::ContactActivityDto> {
    std::unordered_set<std::string> hidden;
    for (const vault::TalkChannelDto& channel : TRY(vault::list_talk_channels(vault))) {
      if (!can_identity_view_channel(channel, identity)) hidden.insert(channel.id);
    }
    return vault::get_contact_activity(vault, query.kind, query.id, hidden);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult contact_interactions_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<EntityQuery>(request);
  if (!query) co_return std::move(query).error();
  auto task = [vault = state.vault.clone(), query = std::move(*query)]() mutable {
    return vault::list_contact_interactions(vault, query.kind, query.id);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult contact_interactions_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::CreateContactInteractionReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return vault::add_contact_interaction(vault, request);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

http::HandlerResult contact_interactions_delete_handler(AppState& state, http::Request& request) {
  auto task = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<OkFlagAnswer> {
    return OkFlagAnswer{TRY(vault::delete_contact_interaction(vault, id))};
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
