// The steps that reach outside the engine: a chat message, an agent prompt, a Telegram bot
// reply, an alert through every messaging channel, and the termination of an application.

#include <charconv>
#include <vector>

#include "automation/steps_internal.h"
#include "automation/templates.h"
#include "base/text.h"
#include "connect/dispatcher.h"
#include "connect/outbound_markup.h"
#include "connect/telegram_markup.h"
#include "connect/telegram_sender.h"
#include "monitor/process_termination.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"

namespace varmello::automation::steps {
namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// A variable that is missing and one that is empty look the same to callers, and a lookup adds
// nothing to the run's map.
std::string variable(const VariableMap& vars, const std::string& name) {
  const auto found = vars.find(name);
  return found == vars.end() ? std::string() : found->second;
}

// The run's variables escaped for a message body read with `markup` (a parse mode).
VariableMap escaped_for(const VariableMap& vars, std::string_view markup) {
  // Only values are escaped, and only in this copy. Markup written in the step's own template
  // keeps its effect, and the run's map stays unescaped for later steps, which may write to a
  // place with other formatting.
  VariableMap shown = vars;
  for (auto& [name, value] : shown) value = connect::escape_telegram_text(markup, value);
  return shown;
}

}  // namespace

StepResult talk_message_step(StepInput in) {
  const std::string channel_id = in.config.text("channel_id").value_or("");
  // A blank setting falls back to the automation's description, which is expanded as a template
  // too.
  const std::string message =
      expand_template(in.config.nonblank("message").value_or(in.automation.description), in.vars);
  // Needed because the blank test on the setting comes before expansion: a message of just one
  // placeholder passes it, yet may expand to nothing. The test on `.body` below catches that case.
  const std::string fallback = expand_template(
      "Automatizmus lefutott: {{automation_name}} ({{folder}} · {{size_mb}} MB)", in.vars);
  vault::CreateTalkMessageReq request{
      .sender = "Ruvellan · " + in.automation.name,
      .kind = "text",
      .body = base::trim_white_space(message).empty() ? fallback : message,
      .translated_body = "",
      .lang = "hu",
      .sender_type = "agent",
      .sender_agent_id = in.automation.id,
      .sender_agent_provider = "ruvellan",
  };
  // Stamping has to come before the request is moved into the closure below.
  if (in.services.stamp_chat_message) co_await in.services.stamp_chat_message(request);
  ChatRoomFilter visible;  // empty: every room
  if (in.services.visible_chat_rooms) {
    // Named first: g++ 12 destroys temporaries of a co_await expression twice.
    auto filtering = in.services.visible_chat_rooms();
    // The filter is fetched here because the closure below is a plain function on the blocking
    // pool and cannot await; the filter it receives is an ordinary call.
    visible = co_await std::move(filtering);
  }
  auto work = [vault = in.services.vault.clone(), channel_id, visible = std::move(visible),
               request = std::move(request)]() mutable -> base::Result<vault::TalkMessageDto> {
    std::string channel = channel_id;
    if (base::trim_white_space(channel).empty()) {
      // The most recently active room the user sees.
      auto channels = TRY(vault::list_talk_channels(vault));
      // Filtering comes before the choice of the first room: with a hidden room A listed ahead of
      // a visible room B, the message goes to B.
      if (visible) std::erase_if(channels, [&](const auto& room) { return !visible(room); });
      if (channels.empty()) return base::Error::not_found("Nincs Murrowen csatorna");
      channel = channels.front().id;
    } else if (auto named = TRY(vault::get_talk_channel(vault, channel));
               named && visible && !visible(*named)) {
      // A room hidden from the user answers as one that does not exist.
      return base::Error::not_found("Talk channel " + channel + " not found");
    }
    // A configured id that get_talk_channel did not find also arrives here, so the step's answer
    // for it is whatever add_talk_message returns.
    return vault::add_talk_message(vault, channel, std::move(request));
  };
  auto stored = co_await on_pool(std::move(work));
  if (!stored) co_return std::move(stored).error();
  // Only a stored message is broadcast, and it is the stored record that goes out, with the room
  // that was really chosen.
  if (in.services.broadcast_chat_message) co_await in.services.broadcast_chat_message(*stored);
  co_return "Murrowen üzenet rögzítve (" + stored->channel_id + ").";
}

StepResult agent_prompt_step(StepInput in) {
  std::string agent_id = in.config.text("agent_id").value_or("");
  const std::string prompt =
      expand_template(in.config.nonblank("prompt").value_or(in.automation.description), in.vars);
  const std::string project_id = in.config.text("project_id").value_or("");
  // Checked before the default agent is looked up, so an empty slot costs no vault work.
  if (!in.services.agent_prompt) co_return base::Error::invalid(std::string(kAgentsUnavailable));
  if (base::trim_white_space(agent_id).empty()) {
    // An id of only spaces becomes truly empty, so that the check after the lookup recognizes it
    // when no default is found.
    agent_id.clear();
    if (in.services.default_agent_id) {
      auto work = [vault = in.services.vault.clone(),
                   pick = in.services.default_agent_id]() mutable -> base::Result<std::string> {
        return pick(vault);
      };
      auto picked = co_await on_pool(std::move(work));
      // A failed lookup is not reported by itself: the id stays empty and the step ends with the
      // same not-found error as when no agent exists.
      if (picked) agent_id = std::move(*picked);
    }
  }
  if (agent_id.empty()) {
    co_return base::Error::not_found("Nincs regisztrált Agent az Ruvellan futtatáshoz");
  }
  AgentPromptRequest request{.agent_id = agent_id,
                             .project_id = project_id,
                             .title = "Ruvellan · " + in.automation.name,
                             .prompt = prompt};
  auto reply = co_await in.services.agent_prompt(std::move(request));
  // Two kinds of failure are told apart: here the call itself returned an error, while further
  // down a reply arrived whose status marks it as unusable.
  if (!reply) co_return std::move(reply).error();
  const std::string text = trimmed(reply->response_text);
  // An agent call that failed or that the offline mode blocked answers with its reason, not a
  // reply: the step fails, and a later step never sends that reason on as the agent's answer.
  if (reply->status == "error" || reply->status == "blocked") {
    co_return base::Error::io("Agent futtatás sikertelen (" + reply->status + "): " + text);
  }
  // The map belongs to the run, so later steps can use the reply as {{last_agent_reply}}. A blank
  // reply writes nothing, which leaves the text of an earlier agent step in place.
  if (!text.empty()) in.vars["last_agent_reply"] = text;
  co_return "Agent futtatás kész (" + reply->status + ")";
}

StepResult telegram_reply_step(StepInput in) {
  // The step's own setting wins over the run's variable. If both are blank the id stays empty,
  // which makes the search below pick a channel by itself.
  std::string channel_id = in.config.nonblank("channel_id").transform(trimmed).value_or("");
  if (channel_id.empty()) channel_id = trimmed(variable(in.vars, "channel_id"));
  std::optional<std::string> chat_id;
  if (auto configured = in.config.text("chat_id")) {
    std::string value = trimmed(expand_template(*configured, in.vars));
    // A placeholder still present after expansion means the run has no such variable. The setting
    // then counts as absent, so the literal text {{chat_id}} is not used as a chat.
    if (!value.empty() && value.find("{{chat_id}}") == std::string::npos) chat_id = value;
  }
  // If the variable is blank as well, the chat stays unset and is passed on that way to
  // send_telegram_text.
  if (!chat_id) {
    const std::string value = variable(in.vars, "chat_id");
    if (!base::trim_white_space(value).empty()) chat_id = value;
  }
  std::optional<std::int64_t> reply_to;
  {
    const std::string text = trimmed(variable(in.vars, "telegram_message_id"));
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole text must be one number of at least 1. "42" gives 42, while "42a" stops before the
    // end, an empty text or one too large for 64 bits gives an error, and "0" or "-5" fails the
    // range test. In those cases the message goes out without a reply reference.
    if (error == std::errc() && end == text.data() + text.size() && id >= 1) reply_to = id;
  }
  // Kept as an unexpanded template for now, because the escaping of the values depends on the
  // channel, which is not known yet.
  const std::string message = in.config.nonblank("message").value_or(
      "🤖 Ruvellan Bot ({{automation_name}}): {{monitor_summary}}");
  auto find = [vault = in.services.vault.clone(),
               channel_id]() mutable -> base::Result<std::optional<vault::ConnectChannelDto>> {
    if (!channel_id.empty()) {
      // Only a Telegram channel: another kind's secret would go into the Bot API's address.
      auto found = vault::get_connect_channel(vault, channel_id);
      if (!found || !*found || (*found)->provider != "telegram") return std::nullopt;
      return std::move(*found);
    }
    // Without an id, the first enabled Telegram channel with a secret is taken, in the order of
    // the list.
    const auto channels = TRY(vault::list_connect_channels(vault));
    for (const auto& channel : channels) {
      if (channel.provider == "telegram" && channel.enabled && channel.has_secret) return channel;
    }
    return std::optional<vault::ConnectChannelDto>();
  };
  auto channel = co_await on_pool(std::move(find));
  // The outer test covers an error from the lookup, the inner one a search without a match; both
  // give the same answer.
  if (!channel || !*channel) {
    co_return base::Error::not_found("Nincs elérhető Telegram csatorna az Ruvellan válaszhoz.");
  }
  // The values go in as text under the channel's formatting: an inbound message's "<a href=...>"
  // or "*" is shown as the sender wrote it, never read as the bot's own markup.
  const std::string parse_mode =
      connect::telegram_parse_mode(connect::parse_config_map((*channel)->config_json));
  const std::string text = expand_template(message, escaped_for(in.vars, parse_mode));
  auto sent = co_await connect::send_telegram_text(in.services.dispatch, **channel, text, chat_id,
                                                   reply_to);
  // The last point where the step can return an error of its own. Once the message is out, a
  // failed store no longer turns the step into a failure.
  if (!sent) co_return std::move(sent).error();
  nlohmann::json metadata = {{"telegram_message_id", sent->message_id},
                             {"chat_id", sent->chat_id},
                             {"delivered", true},
                             {"ruvellan_bot_reply", true}};
  vault::CreateConnectMessageReq record{
      .direction = "outbound",
      .sender_kind = "agent",
      .sender_label = "Ruvellan Bot · " + in.automation.name,
      .subject = sent->chat_title,
      .body = text,
      .status = "sent",
      .metadata_json = metadata.dump(),
  };
  auto store = [vault = in.services.vault.clone(), id = (*channel)->id,
                record = std::move(record)]() mutable {
    return vault::create_connect_message(vault, id, record);
  };
  auto stored = co_await on_pool(std::move(store));
  // The event carries the stored record, so without one there is nothing to publish; the audit
  // entry below is written either way.
  if (stored && in.services.publish_event) {
    // The record is serialized and parsed again so that it sits in the event as a nested object,
    // not as a string holding JSON.
    nlohmann::json event = {{"type", "connect_message_received"},
                            {"channel_id", (*channel)->id},
                            {"message", nlohmann::json::parse(base::json::to_json(*stored))}};
    in.services.publish_event(event.dump());
  }
  if (in.services.audit) {
    nlohmann::json details = {{"channel_id", (*channel)->id},
                              {"chat_id", sent->chat_id},
                              {"telegram_message_id", sent->message_id}};
    co_await in.services.audit("ruvellan_telegram_reply", in.automation.name, std::move(details));
  }
  co_return "Telegram bot válasz elküldve (" + sent->chat_id + " · #" +
      std::to_string(sent->message_id) + ")";
}

StepResult alert_step(StepInput in) {
  const std::string message_template = in.config.nonblank("message").value_or(
      "Kelvastrope → Ruvellan riasztás: {{automation_name}}");
  // The unescaped text serves channels without markup, the audit entry and the step's output.
  const std::string message = expand_template(message_template, in.vars);
  const std::string filter = trimmed(in.config.text("channel_id").value_or(""));
  auto list = [vault = in.services.vault.clone()]() mutable {
    return vault::list_connect_channels(vault);
  };
  auto listed = co_await on_pool(std::move(list));
  std::vector<vault::ConnectChannelDto> kept;
  // A failed listing leaves `kept` empty, so the step still ends normally and reports 0/0.
  if (listed) {
    for (auto& channel : *listed) {
      // An empty filter keeps every enabled channel. A set filter keeps at most the channel with
      // that id, and a disabled one stays out even when named.
      if (channel.enabled && (filter.empty() || channel.id == filter)) kept.push_back(channel);
    }
  }
  std::size_t delivered = 0;
  for (const vault::ConnectChannelDto& channel : kept) {
    // Created anew in each pass: the object goes to the dispatcher and then into the message
    // record, so nothing from one channel may carry over to the next.
    nlohmann::json metadata = nlohmann::json::object();
    // Under the channel's formatting the values are shown as text (see telegram_reply).
    const std::string markup = connect::channel_body_markup(channel);
    // Expanded again per channel, since channels may differ in markup; the escaped text is also
    // the body that is recorded.
    const std::string body =
        markup.empty() ? message : expand_template(message_template, escaped_for(in.vars, markup));
    auto sent = co_await connect::dispatch_connect_outbound(
        in.services.dispatch, channel, in.automation.name, body, std::nullopt, metadata);
    std::string status = "sent";
    // Both conditions are needed, as a call can succeed without delivering. With three channels,
    // one delivered, one undelivered and one in error, the output says 1/3, and only the last gets
    // an "error" entry.
    if (sent && sent->delivered) {
      ++delivered;
    } else {
      // A failed send, or a channel that no sender serves: nothing went out.
      status = "failed";
      metadata["delivered"] = false;
      if (!sent) metadata["error"] = sent.error().to_string();
    }
    // Failed attempts are recorded too, and the result of storing is ignored, so neither a send
    // nor a storage failure keeps the remaining channels from being tried.
    vault::CreateConnectMessageReq record{
        .direction = "outbound",
        .sender_kind = "agent",
        .sender_label = "Ruvellan · " + in.automation.name,
        .subject = in.automation.name,
        .body = body,
        .status = status,
        .metadata_json = metadata.dump(),
    };
    auto store = [vault = in.services.vault.clone(), id = channel.id,
                  record = std::move(record)]() mutable {
      return vault::create_connect_message(vault, id, record);
    };
    (void)co_await on_pool(std::move(store));
  }
  if (in.services.audit) {
    nlohmann::json details = {
        {"channels", kept.size()}, {"delivered", delivered}, {"message", message}};
    co_await in.services.audit("ruvellan_draevolinth_alert", in.automation.name,
                               std::move(details));
  }
  co_return "Draevolinth riasztás továbbítva (" + std::to_string(delivered) + "/" +
      std::to_string(kept.size()) + " csatorna): " + message;
}

StepResult terminate_app_step(StepInput in) {
  // The name comes from the step's own settings and the run's measurements, never from the
  // text of an inbound message or a transfer's name.
  const std::string name = expand_template(in.config.nonblank("app_name").value_or("{{app_name}}"),
                                           without_outside_text(in.vars));
  const bool force = in.config.boolean("force");
  // Lowercase here matches the lowercase names in the search below: " Firefox " becomes "firefox".
  const std::string search = base::ascii_lowercase(trimmed(name));
  // A placeholder left over means the run has no app_name. Without this check the search would go
  // on with an empty name or with the literal placeholder.
  if (search.empty() || search == "{{app_name}}") {
    co_return base::Error::invalid("Nincs megadva célalkalmazás a leállításhoz.");
  }
  // The closure holds its own shared pointer to the provider, which keeps it alive while the pool
  // thread reads the processes.
  auto find = [system = in.services.system, search]() -> base::Result<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> pids;
    for (const ProcessEntry& process : system->processes()) {
      // The whole process or executable name, letter case aside: "fire" never ends firefox.
      const bool named = base::ascii_lowercase(process.name) == search ||
                         base::ascii_lowercase(process.executable_name) == search;
      // Protected by either name: a command name renamed at run time still leaves the
      // executable's own.
      if (named && !monitor::is_protected_system_process(process.pid, process.name) &&
          !monitor::is_protected_system_process(process.pid, process.executable_name)) {
        // Several processes may share the name; each one that passes both protection tests is
        // collected.
        pids.push_back(process.pid);
      }
    }
    return pids;
  };
  auto found = co_await on_pool(std::move(find));
  std::vector<std::uint32_t> pids;
  // A failed process listing is treated like an empty one: the step succeeds with the text below,
  // and no audit entry is written.
  if (found) pids = std::move(*found);
  if (pids.empty()) co_return "Nincs leállítható futó folyamat (" + name + ").";
  auto end = [pids, force]() -> base::Result<std::vector<std::uint32_t>> {
    return monitor::terminate_pids_sync(pids, force).terminated;
  };
  auto terminated = co_await on_pool(std::move(end));
  std::vector<std::uint32_t> ended;
  // The count and the audit entry use the ids reported as terminated, not those asked for: with
  // five found and three terminated, the output says 3. An error from the pool leaves the list
  // empty and gives 0.
  if (terminated) ended = std::move(*terminated);
  if (in.services.audit) {
    nlohmann::json details = {{"force", force}, {"killed_pids", ended}};
    co_await in.services.audit("ruvellan_terminate_app", name, std::move(details));
  }
  co_return "Alkalmazás leállítva (" + name + ", " + std::to_string(ended.size()) + " PID, " +
      (force ? "HARD" : "Normál") + ").";
}

}  // namespace varmello::automation::steps
