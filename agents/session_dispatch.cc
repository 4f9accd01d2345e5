/*
 * Runs one prompt through an agent and records both sides of the exchange in the vault. A blocking
 * job stores the session and its announcement, then the model is awaited or the prompt is left
 * queued, and a second blocking job stores the outcome and the answer. What the first job stored
 * is handed to the later stages in one struct. The two messages are published together, after both
 * are stored.
 */
#include "agents/session_dispatch.h"

#include "agents/model_call.h"
#include "agents/project_channel.h"
#include "base/blocking.h"
#include "base/text.h"
#include "vault/agents/agents.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"

namespace varmello::agents {

namespace {

// The first `count` characters (code points) of UTF-8 `text`.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  std::size_t seen = 0;
  while (end < text.size() && seen < count) {
    // Steps over a lead byte, and the inner loop over its continuation bytes (10xxxxxx), so the
    // cut never splits a character of valid UTF-8: for "éa" and a count of 1 the result is the two
    // bytes of "é".
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++seen;
  }
  return std::string(text.substr(0, end));
}

// Fills what the announcement and the answer have in common. The session id goes into
// `attachment_name`, which ties both messages to their session; sender, kind, sender type and body
// are left to the caller.
vault::CreateTalkMessageReq agent_message(const vault::AgentDto& agent,
                                          const std::string& session_id) {
  vault::CreateTalkMessageReq message;
  message.lang = "hu";
  message.attachment_name = session_id;
  message.sender_agent_id = agent.id;
  message.sender_agent_provider = agent.provider;
  message.sender_agent_model = agent.model_name;
  return message;
}

// What open_session hands on: close_session needs the agent, the channel and the session, and the
// stored announcement waits here until it is published with the answer.
struct Dispatched {
  vault::AgentDto agent;
  std::string channel_id;
  vault::AgentSessionDto session;
  vault::TalkMessageDto message;
};

// Everything that can be refused, an unknown agent or an unusable room, is checked before the
// session is created, so those failures leave no session behind.
base::Result<Dispatched> open_session(AgentWorkContext& context, const DispatchAgentReq& request,
                                      const std::string& prompt) {
  vault::VaultManager& vault = context.vault;
  auto found = TRY(vault::get_agent(vault, request.agent_id));
  if (!found) return base::Error::not_found("Agent not found: " + request.agent_id);
  vault::AgentDto agent = std::move(*found);
  // A blank id means the project's own room, which may be created here. An id that is not blank is
  // used as given, without trimming.
  std::string channel_id =
      base::trim_white_space(request.talk_channel_id).empty()
          ? TRY(ensure_project_talk_channel(vault, request.project_id, context.channel_visible))
          : request.talk_channel_id;
  // A room named by the caller must exist before the session is stored: else the dispatch fails
  // at its first message and leaves a session "dispatched" that nothing will ever answer. A
  // private room hidden from this user is answered as one that does not exist.
  auto channel = TRY(vault::get_talk_channel(vault, channel_id));
  if (!channel || (context.channel_visible && !context.channel_visible(*channel))) {
    return base::Error::not_found("Talk channel " + channel_id + " not found");
  }
  std::string title(base::trim_white_space(request.title));
  // An untitled session is named after the agent and the first 48 characters of the prompt.
  if (title.empty()) title = agent.name + " — " + first_characters(prompt, 48);
  auto session = TRY(vault::create_agent_session(vault, {.agent_id = agent.id,
                                                         .agent_name = agent.name,
                                                         .provider = agent.provider,
                                                         .project_id = request.project_id,
                                                         .task_id = request.task_id,
                                                         .talk_channel_id = channel_id,
                                                         .title = std::move(title),
                                                         .status = "dispatched",
                                                         .prompt = prompt,
                                                         .response_text = ""}));
  // Built only now because it carries the id the store gave the session.
  vault::CreateTalkMessageReq message = agent_message(agent, session.id);
  message.sender = "Haldervinor";
  message.kind = "agent_dispatch";
  message.sender_type = "system";
  message.body = base::trim_white_space(request.task_id).empty()
                     ? "📤 [Thaddrien -> " + agent.name + "] Feladat kiosztva:\n" + prompt
                     : "📤 [Thaddrien -> " + agent.name + "] (#" + request.task_id +
                           " feladat) Feladat kiosztva:\n" + prompt;
  // Runs after the fields are set and before the message is stored, so whatever the hook changes
  // is what gets stored.
  if (context.stamp_message) context.stamp_message(message);
  auto stored = TRY(vault::add_talk_message(vault, channel_id, std::move(message)));
  return Dispatched{.agent = std::move(agent),
                    .channel_id = std::move(channel_id),
                    .session = std::move(session),
                    .message = std::move(stored)};
}

// Updates the session first and posts the answer second, so no answer appears for a session whose
// update failed.
base::Result<std::pair<vault::AgentSessionDto, vault::TalkMessageDto>> close_session(
    AgentWorkContext& context, const Dispatched& dispatched, const AgentCallOutcome& outcome) {
  auto session = TRY(vault::update_agent_session(context.vault, dispatched.session.id,
                                                 {.status = outcome.status,
                                                  .response_text = outcome.response_text,
                                                  .talk_channel_id = dispatched.channel_id}));
  vault::CreateTalkMessageReq message = agent_message(dispatched.agent, session.id);
  message.sender = dispatched.agent.name.empty() ? "AI Agent" : dispatched.agent.name;
  message.kind = "agent_response";
  message.sender_type = "agent";
  message.body = outcome.response_text;
  if (context.stamp_message) context.stamp_message(message);
  auto stored =
      TRY(vault::add_talk_message(context.vault, dispatched.channel_id, std::move(message)));
  return std::pair{std::move(session), std::move(stored)};
}

}  // namespace

std::string queued_session_text(std::string_view provider, std::string_view session_id) {
  return "MCP Session várólistán (" + std::string(provider) +
         "). A csatlakoztatott CLI/MCP agent (`quendrial_list_tasks` / session `" +
         std::string(session_id) +
         "`) átveheti a feladatot és beküldheti a lépéseket a `quendrial_ingest_agent_tasks` "
         "toolon keresztül.";
}

// Both parameters are taken by value, so they live in the coroutine frame. The jobs below hold
// references to them and to locals across suspension, which works because the frame stays alive
// while each job is awaited.
boost::asio::awaitable<base::Result<DispatchAgentResultDto>> dispatch_agent_session_core(
    AgentWorkContext context, DispatchAgentReq request) {
  std::string prompt(base::trim_white_space(request.prompt));
  // Refused before any job starts, so a prompt of white space alone stores nothing.
  if (prompt.empty()) co_return base::Error::invalid("A feladat / prompt megadása kötelező.");

  // The prompt is captured by copy; the original is still needed for the model call.
  auto open_work = [&context, &request, prompt] { return open_session(context, request, prompt); };
  auto opened = co_await base::blocking(std::move(open_work));
  if (!opened) co_return std::move(opened).error();

  AgentCallOutcome outcome;
  // Both conditions must hold: a caller can switch live execution off, and an agent of any other
  // provider is queued even when it is on.
  if (request.execute_live && is_live_provider(opened->agent.provider)) {
    // Every argument is named first: g++ 12 destroys temporaries of a co_await expression twice.
    ModelCallOptions options{.egress_guard = context.egress_guard,
                             .timeout = context.model_timeout};
    auto call = call_agent_model(context.vault, opened->agent, opened->session.id, prompt,
                                 std::move(options));
    // The call yields a plain outcome, not a result to be checked, so a model problem goes on to
    // close_session and is stored and posted like an answer.
    outcome = co_await std::move(call);
  } else {
    outcome = AgentCallOutcome{
        .status = "queued_mcp",
        .response_text = queued_session_text(opened->agent.provider, opened->session.id)};
  }

  auto close_work = [&context, &opened, &outcome] {
    return close_session(context, *opened, outcome);
  };
  auto closed = co_await base::blocking(std::move(close_work));
  if (!closed) co_return std::move(closed).error();

  if (context.publish_messages) {
    context.publish_messages({opened->message, closed->second});
  }
  co_return DispatchAgentResultDto{.session = std::move(closed->first),
                                   .talk_channel_id = opened->channel_id};
}

}  // namespace varmello::agents
