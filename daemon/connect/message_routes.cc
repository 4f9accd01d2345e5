// The channel message routes: list, create (a draft, or sent at once through the dispatcher),
// edit (a draft moved to "sent" is sent first) and soft delete, each behind the role check.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/text.h"
#include "connect/channel_settings.h"
#include "connect/dispatcher.h"
#include "connect/mail_recipients.h"
#include "daemon/connect/connect_handlers.h"
#include "daemon/connect/dispatch_settings.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"

namespace varmello::daemon {
namespace {

struct MessagesListQuery {
  std::optional<std::uint64_t> limit;
  std::optional<std::string> actor_role_id;
};
VARMELLO_RECORD(MessagesListQuery, JDEF(limit), JDEF(actor_role_id));

struct DeleteMessageQuery {
  std::optional<std::string> actor_role_id;
};
VARMELLO_RECORD(DeleteMessageQuery, JDEF(actor_role_id));

std::string trimmed_message_text(std::string_view text) {
  return std::string(base::trim_white_space(text));
}

nlohmann::json embedded(const vault::ConnectMessageDto& message) {
  return nlohmann::json::parse(base::json::to_json(message));
}

http::Response message_answer(const vault::ConnectMessageDto& message) {
  return http::json_text_response(
      nlohmann::json{{"ok", true}, {"message", embedded(message)}}.dump());
}

// Runs the role check on the blocking pool; none when the action may proceed.
boost::asio::awaitable<std::optional<http::Response>> role_refusal(
    AppState& state, std::optional<std::string> role_id, std::string action) {
  auto task = [vault = state.vault.clone(), role_id = std::move(role_id),
               action =
                   std::move(action)]() mutable -> base::Result<std::optional<http::Response>> {
    return check_role_channel_action(vault, role_id, action);
  };
  auto checked = co_await blocking_value(std::move(task), 500);
  if (!checked) co_return std::move(checked).error();
  co_return std::move(*checked);
}

}  // namespace

http::HandlerResult connect_messages_list_handler(AppState& state, http::Request& request) {
  std::string channel_id(request.path_param("id"));
  auto query = http::query<MessagesListQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = co_await role_refusal(state, query->actor_role_id, "channel_read")) {
    co_return std::move(*refused);
  }
  const auto limit =
      static_cast<std::int64_t>(std::clamp<std::uint64_t>(query->limit.value_or(100), 1, 500));
  auto task = [vault = state.vault.clone(), channel_id, limit]() mutable {
    return vault::list_connect_messages(vault, channel_id, limit);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

http::HandlerResult connect_messages_create_handler(AppState& state, http::Request& request) {
  std::string channel_id(request.path_param("id"));
  auto body = co_await http::json_body<vault::CreateConnectMessageReq>(request);
  if (!body) co_return std::move(body).error();
  vault::CreateConnectMessageReq create = std::move(*body);
  if (auto recipient =
          connect::check_message_mail_recipient(connect::parse_config_map(create.metadata_json));
      !recipient) {
    co_return http::api_err(400, recipient.error());
  }
  const bool draft = trimmed_message_text(create.status) == "draft";
  const std::string action = draft ? "channel_draft" : "channel_reply";
  if (auto refused = co_await role_refusal(state, create.actor_role_id, action)) {
    co_return std::move(*refused);
  }
  using Found =
      std::pair<std::optional<vault::ConnectChannelDto>, std::optional<vault::ConnectMessageDto>>;
  auto read = [vault = state.vault.clone(), channel_id,
               reply_to =
                   trimmed_message_text(create.reply_to_id)]() mutable -> base::Result<Found> {
    Found found;
    if (auto channel = vault::get_connect_channel(vault, channel_id)) found.first = *channel;
    if (!reply_to.empty()) {
      if (auto answered = vault::get_connect_message(vault, reply_to)) found.second = *answered;
    }
    return found;
  };
  auto found = co_await blocking_value(std::move(read), 500);
  if (!found) co_return std::move(found).error();
  if (!found->first) co_return http::api_err(404, "Csatorna nem található.");
  const vault::ConnectChannelDto& channel = *found->first;
  if (!draft) {
    nlohmann::json metadata = connect::parse_config_map(create.metadata_json);
    auto context = connect_dispatch_context(state);
    auto sent = co_await connect::dispatch_connect_outbound(context, channel, create.subject,
                                                            create.body, found->second, metadata);
    if (!sent) co_return http::api_err(400, sent.error());
    if (!metadata.empty()) create.metadata_json = metadata.dump();
    if (trimmed_message_text(create.subject).empty() && sent->delivered &&
        !sent->target_label.empty() && channel.provider == "telegram") {
      create.subject = sent->target_label;
    }
    create.status = "sent";
  }
  auto store = [vault = state.vault.clone(), channel_id, create]() mutable {
    return vault::create_connect_message(vault, channel_id, create);
  };
  auto stored = co_await blocking_value(std::move(store), 500);
  if (!stored) co_return std::move(stored).error();
  nlohmann::json details = nlohmann::json::object();
  details["message_id"] = stored->id;
  details["sender_kind"] = stored->sender_kind;
  details["sender_label"] = stored->sender_label;
  details["how"] = "Draevolinth";
  std::string audit_action =
      stored->status == "draft" ? "connect_message_drafted" : "connect_message_sent";
  co_await record_audit_event(state.vault, std::move(audit_action), stored->channel_id,
                              std::move(details));
  co_return message_answer(*stored);
}

http::HandlerResult connect_messages_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto body = co_await http::json_body<vault::UpdateConnectMessageReq>(request);
  if (!body) co_return std::move(body).error();
  vault::UpdateConnectMessageReq update = std::move(*body);
  if (update.metadata_json) {
    if (auto recipient =
            connect::check_message_mail_recipient(connect::parse_config_map(*update.metadata_json));
        !recipient) {
      co_return http::api_err(400, recipient.error());
    }
  }
  if (auto refused = co_await role_refusal(state, update.actor_role_id, "channel_edit")) {
    co_return std::move(*refused);
  }
  using Found =
      std::pair<std::optional<vault::ConnectMessageDto>, std::optional<vault::ConnectChannelDto>>;
  auto read = [vault = state.vault.clone(), id]() mutable -> base::Result<Found> {
    Found found;
    if (auto message = vault::get_connect_message(vault, id)) found.first = *message;
    if (found.first) {
      if (auto channel = vault::get_connect_channel(vault, found.first->channel_id)) {
        found.second = *channel;
      }
    }
    return found;
  };
  auto found = co_await blocking_value(std::move(read), 500);
  if (!found) co_return std::move(found).error();
  if (!found->first) co_return http::api_err(404, "Üzenet nem található.");
  const vault::ConnectMessageDto& stored = *found->first;
  const bool send = stored.status == "draft" && update.status &&
                    trimmed_message_text(*update.status) == "sent" && found->second;
  if (send) {
    // Only the edit whose move out of "draft" succeeds sends: two edits racing cannot send the
    // same draft twice.
    auto claim = [vault = state.vault.clone(), id]() mutable {
      return vault::transition_connect_message_status(vault, id, "draft", "sending");
    };
    auto claimed = co_await blocking_value(std::move(claim), 500);
    if (!claimed) co_return std::move(claimed).error();
    if (!*claimed) co_return http::api_err(409, "Az üzenetet már elküldték.");
    nlohmann::json metadata =
        connect::parse_config_map(update.metadata_json.value_or(stored.metadata_json));
    const std::string text = trimmed_message_text(update.body.value_or(stored.body));
    std::string subject = trimmed_message_text(update.subject.value_or(stored.subject));
    if (connect::cfg_str(metadata, "chat_title") == subject && !subject.empty()) subject.clear();
    auto context = connect_dispatch_context(state);
    auto sent = co_await connect::dispatch_connect_outbound(context, *found->second, subject, text,
                                                            std::nullopt, metadata);
    if (!sent) {
      auto release = [vault = state.vault.clone(), id]() mutable {
        return vault::transition_connect_message_status(vault, id, "sending", "draft");
      };
      (void)co_await blocking_value(std::move(release), 500);
      co_return http::api_err(400, sent.error());
    }
    if (!metadata.empty()) update.metadata_json = metadata.dump();
    update.status = "sent";
  }
  auto store = [vault = state.vault.clone(), id, update]() mutable {
    return vault::update_connect_message(vault, id, update);
  };
  auto edited = co_await blocking_value(std::move(store), 500);
  if (!edited) co_return std::move(edited).error();
  if (!*edited) co_return http::api_err(404, "Üzenet nem található.");
  nlohmann::json details = nlohmann::json::object();
  details["message_id"] = (*edited)->id;
  details["how"] = "Draevolinth";
  std::string audit_action = send ? "connect_message_sent" : "connect_message_edited";
  co_await record_audit_event(state.vault, std::move(audit_action), (*edited)->channel_id,
                              std::move(details));
  co_return message_answer(**edited);
}

http::HandlerResult connect_messages_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto query = http::query<DeleteMessageQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = co_await role_refusal(state, query->actor_role_id, "channel_delete")) {
    co_return std::move(*refused);
  }
  auto task = [vault = state.vault.clone(), id]() mutable {
    return vault::soft_delete_connect_message(vault, id);
  };
  auto removed = co_await blocking_value(std::move(task), 500);
  if (!removed) co_return std::move(removed).error();
  if (*removed) {
    nlohmann::json details = nlohmann::json::object();
    details["message_id"] = id;
    details["how"] = "Draevolinth";
    co_await record_audit_event(state.vault, "connect_message_deleted", id, std::move(details));
  }
  co_return http::json_text_response(nlohmann::json{{"ok", *removed}}.dump());
}

}  // namespace varmello::daemon
