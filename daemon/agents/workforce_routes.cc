// Agent blueprints and squads on the local API, and the squad dispatch: a task for a squad
// becomes one agent session of its leader (else its first member) with the squad's strategy
// and shared memory in front of the prompt.

#include <string>

#include "agents/marketplace_catalog.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/agents/agent_context.h"
#include "daemon/agents/workforce_routes_internal.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/agents/workflows.h"
#include "vault/agents/workforce.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {

namespace {

// Answers the local API's requests for blueprints, squads, workflows, protocols and the
// marketplace catalogue. Most handlers copy the path id and parsed body into a closure together
// with a cloned vault handle, then let blocking_answer run it and turn the result into a response;
// the status passed along is the one for a failure, 400 for stores and 500 for reads and deletes.
// Squad dispatch and workflow run use blocking_value instead, because they go on working with the
// value before they answer. The handlers share no state but the AppState they are given, and the
// mount function at the end binds them to their paths.
struct DispatchSquadReq {
  std::string prompt;
  std::string project_id;
};
// A body must carry the prompt; without a project_id the field stays empty and the session is
// dispatched with an empty project.
VARMELLO_RECORD(DispatchSquadReq, JREQ(prompt), JDEF(project_id));

struct MarketplaceQuery {
  std::string category;
  std::string q;
};
// Both filters may be left out. They are then empty, and empty filters let the whole catalogue
// through.
VARMELLO_RECORD(MarketplaceQuery, JDEF(category), JDEF(q));

// The built-in catalogue, filtered; no state, no database, no blocking work.
http::HandlerResult agents_marketplace_handler(AppState&, http::Request& request) {
  // Parsing can fail even though no parameter is required: "q=a&q=b" names one key twice and is
  // answered with 400.
  auto query = http::query<MarketplaceQuery>(request);
  if (!query) co_return std::move(query).error();
  co_return http::json_response(agents::search_marketplace(query->category, query->q));
}

http::HandlerResult agent_blueprint_get_handler(AppState& state, http::Request& request) {
  // The closure owns its vault handle and its copy of the id, so it depends on neither the request
  // nor this frame while it runs as blocking work.
  auto work = [vault = state.vault.clone(), id = std::string(request.path_param("id"))]() mutable {
    return vault::get_agent_blueprint(vault, id);
  };
  // An id with nothing stored is not a failure: the vault answers a default blueprint whose
  // updated_at_ms is 0.
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agent_blueprint_put_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpsertAgentBlueprintReq>(request);
  if (!body) co_return std::move(body).error();
  // The path's id travels beside the record and decides whose blueprint is written. A put to agt_x
  // whose body says agent_id "other" is stored for agt_x.
  auto work = [vault = state.vault.clone(), id = std::move(id),
               record = std::move(*body)]() mutable {
    return vault::upsert_agent_blueprint(vault, id, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult agent_squads_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable { return vault::list_agent_squads(vault); };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agent_squads_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertAgentSquadReq>(request);
  if (!body) co_return std::move(body).error();
  // The path has no id here, so the record's own id decides: a given one is kept as sent, while a
  // blank or null one gets a new id starting with "sqd_".
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return vault::upsert_agent_squad(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult agent_squads_delete_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<http::OkBody> {
    // TRY leaves the closure with the error when the delete fails, which is why the closure spells
    // out its Result return type. An id that matches no squad is not an error: the answer is
    // status 200 with ok false.
    return http::OkBody{.ok = TRY(vault::delete_agent_squad(vault, id))};
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agent_squads_dispatch_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<DispatchSquadReq>(request);
  if (!body) co_return std::move(body).error();
  auto list = [vault = state.vault.clone()]() mutable { return vault::list_agent_squads(vault); };
  // A failed read ends the request with 500 here, before it can be mistaken for a squad that does
  // not exist.
  auto squads = co_await blocking_value(std::move(list), 500);
  if (!squads) co_return std::move(squads).error();
  // Points into the list held by squads. That list lives in the coroutine's frame until the
  // handler ends, so the pointer stays valid across the co_await below as long as the list is
  // neither moved nor changed.
  const vault::AgentSquadDto* squad = nullptr;
  for (const auto& candidate : *squads) {
    // Ids are compared exactly, spaces included, so " sq1 " and "sq1" are different squads.
    if (candidate.id == id) {
      squad = &candidate;
      break;
    }
  }
  if (!squad) co_return http::api_err(404, "Squad not found");
  // A leader of white space counts as none. With leader "  " and members {lead, agt_b} the task
  // goes to lead; with no members either, it goes to "agt_codex". Trimming serves the test alone,
  // so a leader id is passed on as stored.
  std::string agent_id = !base::trim_white_space(squad->leader_agent_id).empty()
                             ? squad->leader_agent_id
                         : !squad->member_agent_ids.empty() ? squad->member_agent_ids.front()
                                                            : std::string("agt_codex");
  // For a squad "Web" with two members the text starts "[SQUAD: Web | Stratégia: supervisor |
  // Tagok: 2 db]", followed by the shared memory on its own line and then the caller's task. The
  // count is the size of the member list, whichever agent receives the prompt.
  std::string prompt = "[SQUAD: " + squad->name + " | Stratégia: " + squad->strategy +
                       " | Tagok: " + std::to_string(squad->member_agent_ids.size()) +
                       " db]\nMegosztott memória: " + squad->shared_memory + "\n\nFeladat:\n" +
                       body->prompt;
  // Live execution is fixed to true, as the request body has no field for it. The squad's strings
  // are copied, which leaves the list intact.
  agents::DispatchAgentReq dispatch_request{.agent_id = std::move(agent_id),
                                            .project_id = body->project_id,
                                            .task_id = "",
                                            .talk_channel_id = squad->talk_channel_id,
                                            .title = "Squad: " + squad->name,
                                            .prompt = std::move(prompt),
                                            .execute_live = true};
  auto dispatch = dispatch_agent_session(state, std::move(dispatch_request));
  auto result = co_await std::move(dispatch);
  // Whatever the reason the dispatch gives for failing, the caller sees 400 with its message.
  if (!result) co_return http::api_err(400, result.error());
  co_return http::json_response(*result);
}

http::HandlerResult agent_workflows_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_agent_workflows(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agent_workflows_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertAgentWorkflowReq>(request);
  if (!body) co_return std::move(body).error();
  // Storing under an existing id replaces the name but keeps the creation time and the last run's
  // status, so editing a workflow does not reset it to "idle".
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return vault::upsert_agent_workflow(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult agent_workflows_delete_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<http::OkBody> {
    // As with squads, ok tells whether there was something to delete; an error becomes 500.
    return http::OkBody{.ok = TRY(vault::delete_agent_workflow(vault, id))};
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

// A run records itself and posts a one-line summary in the most recently active chat room; it
// does not execute the steps.
http::HandlerResult agent_workflows_run_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  // Resolved before the closure is made, because this has to be awaited and the closure is a plain
  // function that cannot await.
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  // What the blocking part hands back. The message is empty when this user sees no room or when
  // the message could not be stored.
  struct Ran {
    vault::AgentWorkflowDto workflow;
    std::optional<vault::TalkMessageDto> message;
  };
  // There are three outcomes to keep apart: an error becomes 500, an empty optional means no such
  // workflow and becomes 404, and a filled one carries the run.
  auto work = [vault = state.vault.clone(), id = std::move(id),
               identity]() mutable -> base::Result<std::optional<Ran>> {
    // Marking comes first, so an unknown id leaves before anything is posted, and the run stays
    // recorded even if no message follows.
    auto marked = TRY(vault::mark_workflow_run(vault, id, "completed"));
    if (!marked) return std::optional<Ran>();
    // The most recently active room this user sees: a private room of other people's is none
    // of this machine's to post into.
    auto channels = TRY(vault::list_talk_channels(vault));
    // The erase keeps the order of the remaining rooms, so the front of the list is still the most
    // recently active one.
    std::erase_if(channels, [&](const vault::TalkChannelDto& channel) {
      return !can_identity_view_channel(channel, identity);
    });
    std::string steps;
    // The arrow goes before each step but the first: "Build" and "Ship" give "Build → Ship", and
    // the body reads "Workflow lefutott (2 lépés): Build → Ship". No steps give a count of 0 and
    // an empty tail.
    for (const auto& step : marked->steps) steps += (steps.empty() ? "" : " → ") + step.name;
    vault::CreateTalkMessageReq message;
    message.sender = "Workflow · " + marked->name;
    message.kind = "text";
    message.body =
        "Workflow lefutott (" + std::to_string(marked->steps.size()) + " lépés): " + steps;
    message.lang = "hu";
    message.sender_type = "agent";
    // This holds the workflow's id, not an agent's; the provider "workflow" on the next line tells
    // the two apart.
    message.sender_agent_id = marked->id;
    message.sender_agent_provider = "workflow";
    stamp_outgoing_message_req(message, identity);
    std::optional<vault::TalkMessageDto> stored;
    if (!channels.empty()) {
      // A failed add does not fail the request: stored stays empty, nothing is published, and the
      // caller still gets the marked workflow.
      if (auto added = vault::add_talk_message(vault, channels.front().id, std::move(message))) {
        stored = std::move(*added);
      }
    }
    return std::optional<Ran>(Ran{std::move(*marked), std::move(stored)});
  };
  auto ran = co_await blocking_value(std::move(work), 500);
  if (!ran) co_return std::move(ran).error();
  if (!*ran) co_return http::api_err(404, "Workflow not found");
  // Publishing waits until the blocking work has returned, so what is announced is the stored
  // message rather than the draft.
  if ((*ran)->message) publish_agent_messages(state, {*(*ran)->message});
  co_return http::json_response((*ran)->workflow);
}

http::HandlerResult agent_protocols_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_agent_protocols(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agent_protocols_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertAgentProtocolReq>(request);
  if (!body) co_return std::move(body).error();
  // Fields left out of the body get defaults in the stored record, such as "on_error" for
  // event_trigger and "medium" for severity.
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return vault::upsert_agent_protocol(vault, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult agent_protocols_delete_handler(AppState& state, http::Request& request) {
  auto work = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<http::OkBody> {
    return http::OkBody{.ok = TRY(vault::delete_agent_protocol(vault, id))};
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

}  // namespace

// The name in "{id}" must match the one the handlers pass to path_param, which gives them the
// segment percent-decoded: "%20sq1%20" arrives as " sq1 ".
VARMELLO_START_UP_CODE void mount_workforce_routes(RouteTable& table) {
  table.get("agents_marketplace", "/api/agents/marketplace", agents_marketplace_handler)
      .get("agent_workflows_list", "/api/agents/workflows", agent_workflows_list_handler)
      .post("agent_workflows_upsert", "/api/agents/workflows", agent_workflows_upsert_handler)
      .del("agent_workflows_delete", "/api/agents/workflows/{id}", agent_workflows_delete_handler)
      .post("agent_workflows_run", "/api/agents/workflows/{id}/run", agent_workflows_run_handler)
      .get("agent_protocols_list", "/api/agents/protocols", agent_protocols_list_handler)
      .post("agent_protocols_upsert", "/api/agents/protocols", agent_protocols_upsert_handler)
      .del("agent_protocols_delete", "/api/agents/protocols/{id}", agent_protocols_delete_handler);
  table.get("agent_blueprint_get", "/api/agents/{id}/blueprint", agent_blueprint_get_handler)
      .put("agent_blueprint_put", "/api/agents/{id}/blueprint", agent_blueprint_put_handler)
      .get("agent_squads_list", "/api/agents/squads", agent_squads_list_handler)
      .post("agent_squads_upsert", "/api/agents/squads", agent_squads_upsert_handler)
      .del("agent_squads_delete", "/api/agents/squads/{id}", agent_squads_delete_handler)
      .post("agent_squads_dispatch", "/api/agents/squads/{id}/dispatch",
            agent_squads_dispatch_handler);
}

}  // namespace varmello::daemon
