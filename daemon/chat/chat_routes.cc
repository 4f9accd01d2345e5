/*
 * Serves the chat channels, their messages and direct conversations over HTTP. A handler reads its
 * body or query, resolves the local identity where it needs one, and hands the vault work to a
 * blocking task that owns a cloned vault and its own inputs. Handlers that act on one existing
 * channel first ask whether it is hidden from this user. A channel or message is announced only
 * after it was stored: through the mesh when there is one, otherwise as a local event.
 */
#include "daemon/chat/chat_routes.h"

#include <unordered_set>

#include "base/json.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/chat_events.h"
#include "daemon/chat/hidden_channel.h"
#include "daemon/chat/local_identity.h"
#include "daemon/chat/notification_prefs.h"
#include "daemon/chat/public_call.h"
#include "daemon/chat/signal_socket.h"
#include "daemon/chat/talk_directory.h"
#include "daemon/chat/talk_mesh_service.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/list_page.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "vault/chat/channels.h"
#include "vault/chat/conversion.h"
#include "vault/chat/direct_channels.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

using vault::VaultManager;

// Status codes passed along with the blocking work for when it fails: 500 for listing and for
// deleting, 400 for creating, changing, posting, converting and opening a direct conversation.
constexpr unsigned kReadFailure = 500;
constexpr unsigned kWriteFailure = 400;

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// An empty target_label falls back to the target id and an empty topic to a text made for the kind
// of target; target_type and target_id must hold something after trimming.
struct OpenDirectTalkReq {
  std::string target_type;
  std::string target_id;
  std::string target_label;
  std::string topic;
  base::json::Value target_meta;
};
VARMELLO_RECORD(OpenDirectTalkReq, JREQ(target_type), JREQ(target_id), JDEF(target_label),
                JDEF(topic), JDEF(target_meta));

// Announces a stored channel to the pages.
// With the mesh installed the broadcast announces it and carries it to the other machines.
void announce_channel(AppState& state, const vault::TalkChannelDto& channel) {
  if (state.talk_mesh) {
    spawn_talk_channel_broadcast(state, channel);
    return;
  }
  emit_local_talk_event(state, "talk_channel_updated", base::json::to_json(channel), false,
                        channel.name);
}

// A private room hidden from this user (see channel_hidden_from_identity) is answered as if it
// did not exist: its messages are neither listed nor added to, and it is neither changed, turned
// into a project nor removed from here.
http::Response hidden_channel_answer(const std::string& id) {
  // The wording speaks only of a missing channel, so the answer does not give away that a hidden
  // room exists.
  return http::api_err(404, "Talk channel " + id + " not found");
}

http::HandlerResult talk_channels_list_handler(AppState& state, http::Request&) {
  // Resolved before the work starts, because the work is an ordinary function and cannot await.
  // One identity then judges the whole list.
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  auto work = [vault = state.vault.clone(),
               identity]() mutable -> base::Result<std::vector<vault::TalkChannelDto>> {
    auto channels = TRY(vault::list_talk_channels(vault));
    // The filter runs inside the work, so the full list never gets as far as the response.
    std::erase_if(channels, [&](const vault::TalkChannelDto& channel) {
      return !can_identity_view_channel(channel, identity);
    });
    return channels;
  };
  co_return co_await blocking_answer(std::move(work), kReadFailure);
}

http::HandlerResult talk_channels_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::CreateTalkChannelReq>(request);
  if (!body) co_return std::move(body).error();
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  // Has to come before the body is moved into the work, as the stamped record is what gets stored.
  stamp_new_channel_req(*body, identity);
  auto work = [vault = state.vault.clone(), record = std::move(*body)]() mutable {
    return vault::create_talk_channel(vault, std::move(record));
  };
  auto channel = co_await blocking_value(std::move(work), kWriteFailure);
  if (!channel) co_return std::move(channel).error();
  // A failed creation has returned by now, so the pages never hear of a channel that was not
  // stored. What is announced and answered is the stored channel, not the request.
  announce_channel(state, *channel);
  co_return http::json_response(*channel);
}

http::HandlerResult talk_channels_update_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpdateTalkChannelReq>(request);
  if (!body) co_return std::move(body).error();
  // Runs after the body was parsed, so a malformed body gets its own error even for a hidden
  // channel, and before the vault is changed.
  if (co_await channel_hidden_from_identity(state, param(request, "id"))) {
    co_return hidden_channel_answer(param(request, "id"));
  }
  auto work = [vault = state.vault.clone(), id = param(request, "id"),
               record = std::move(*body)]() mutable {
    return vault::update_talk_channel(vault, id, std::move(record));
  };
  auto channel = co_await blocking_value(std::move(work), kWriteFailure);
  if (!channel) co_return std::move(channel).error();
  announce_channel(state, *channel);
  co_return http::json_response(*channel);
}

http::HandlerResult talk_channels_delete_handler(AppState& state, http::Request& request) {
  if (co_await channel_hidden_from_identity(state, param(request, "id"))) {
    co_return hidden_channel_answer(param(request, "id"));
  }
  auto work = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
    return vault::delete_talk_channel(vault, id);
  };
  auto removed = co_await blocking_value(std::move(work), kReadFailure);
  if (!removed) co_return std::move(removed).error();
  // ok carries the value delete_talk_channel gave. Only a failure of the call itself leads to an
  // error answer, so a client should read ok and not just the status.
  co_return http::json_response(http::OkBody{.ok = *removed});
}

// The room's oldest 400 messages; with `offset` / `limit`, one page counted back from its newest
// message (offset 0 is the newest page), oldest first, with the room's message count.
http::HandlerResult talk_messages_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  if (co_await channel_hidden_from_identity(state, param(request, "id"))) {
    co_return hidden_channel_answer(param(request, "id"));
  }
  // Without a window the answer is a plain array, with one it is a page object. Clients depend on
  // that difference, so the two branches must not be merged.
  const std::optional<PageWindow> window = page_window(*query);
  if (!window) {
    auto work = [vault = state.vault.clone(), id = param(request, "id")]() mutable {
      return vault::list_talk_messages(vault, id);
    };
    co_return co_await blocking_answer(std::move(work), kReadFailure);
  }
  auto work = [vault = state.vault.clone(), id = param(request, "id"),
               window = *window]() mutable -> base::Result<ListPage<vault::TalkMessageDto>> {
    auto slice = TRY(vault::list_talk_messages_slice(vault, id, window.offset, window.limit));
    // offset and limit repeat the window that was really used, as page_window made it from the
    // query; total comes from the same slice as the messages.
    return ListPage<vault::TalkMessageDto>{.items = std::move(slice.messages),
                                           .total = slice.total,
                                           .offset = window.offset,
                                           .limit = window.limit};
  };
  co_return co_await blocking_answer(std::move(work), kReadFailure);
}

http::HandlerResult talk_messages_create_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::CreateTalkMessageReq>(request);
  if (!body) co_return std::move(body).error();
  // A message for a hidden room stops here, before it is stamped or stored.
  if (co_await channel_hidden_from_identity(state, param(request, "id"))) {
    co_return hidden_channel_answer(param(request, "id"));
  }
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  // Both steps change the body in place, the stamp first and the attachment rule after it, and
  // both must be done before the body is moved into the work.
  stamp_outgoing_message_req(*body, identity);
  apply_attachment_rule(*body);
  auto work = [vault = state.vault.clone(), id = param(request, "id"),
               record = std::move(*body)]() mutable
      -> base::Result<std::pair<vault::TalkMessageDto, std::string>> {
    auto message = TRY(vault::add_talk_message(vault, id, std::move(record)));
    // The name is wanted only for the local event. The message is already stored at this point, so
    // a failed lookup or an absent channel gives an empty name instead of turning the request into
    // an error.
    auto channel = vault::get_talk_channel(vault, id);
    std::string name = channel && *channel ? (*channel)->name : std::string();
    return std::pair(std::move(message), std::move(name));
  };
  auto posted = co_await blocking_value(std::move(work), kWriteFailure);
  if (!posted) co_return std::move(posted).error();
  // Without the mesh this handler sends the event itself and answers with the message as stored.
  if (!state.talk_mesh) {
    emit_local_talk_event(state, "talk_message", base::json::to_json(posted->first), false,
                          posted->second);
    co_return http::json_response(posted->first);
  }
  // With the mesh the answer is the message the broadcast hands back, not the one that was stored
  // before it; the channel name is not used on this path.
  vault::TalkMessageDto sent = co_await broadcast_talk_message(state, std::move(posted->first));
  co_return http::json_response(sent);
}

http::HandlerResult talk_convert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::ConvertTalkReq>(request);
  if (!body) co_return std::move(body).error();
  if (co_await channel_hidden_from_identity(state, param(request, "id"))) {
    co_return hidden_channel_answer(param(request, "id"));
  }
  // The id and the record are moved into the work, which may run after this handler has been
  // suspended.
  auto work = [vault = state.vault.clone(), id = param(request, "id"),
               record = std::move(*body)]() mutable {
    return vault::convert_talk_channel(vault, id, std::move(record));
  };
  co_return co_await blocking_answer(std::move(work), kWriteFailure);
}

http::HandlerResult talk_open_direct_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OpenDirectTalkReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string kind = trimmed(body->target_type);
  // Compared after trimming but case-sensitively. The branches below rely on this check: their
  // final else takes whatever is neither a user nor a device to be an agent.
  if (kind != "dm_user" && kind != "dm_device" && kind != "dm_agent") {
    co_return http::api_err(400, "Ismeretlen DM céltípus.");
  }
  const std::string target = trimmed(body->target_id);
  if (target.empty()) co_return http::api_err(400, "A cél azonosító nem lehet üres.");
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);

  std::string label = trimmed(body->target_label);
  // From here on the label is not empty and can serve as the channel's name, its second
  // participant and part of the default topic.
  if (label.empty()) label = target;
  std::string local_key;
  std::string default_topic;
  if (kind == "dm_user") {
    // Picks the first of account id, e-mail and display name that is filled in. A user who gains
    // an account id later is therefore keyed differently from before.
    local_key = !identity.quendrial_id.empty() ? identity.quendrial_id
                : !identity.email.empty()      ? identity.email
                                               : identity.display_name;
    default_topic = "Quendrial ID privát beszélgetés: " + label;
  } else if (kind == "dm_device") {
    // For a device named "Studio" and the target "node-b" with no label, the label becomes
    // "node-b" and the default topic "Közvetlen gép-gép kapcsolat: Studio ↔ node-b".
    local_key = identity.device_id;
    default_topic = "Közvetlen gép-gép kapcsolat: " + identity.device_name + " ↔ " + label;
  } else {
    // A fixed key, so the local side of an agent channel depends on neither the user nor the
    // machine.
    local_key = "agent";
    default_topic = "AI Agent csatorna: " + label;
  }
  std::string topic = trimmed(body->topic);
  if (topic.empty()) topic = default_topic;
  // local_key is moved in, while label is copied because several fields need it. The strings from
  // identity are copied too, so the spec holds nothing that refers back to this handler.
  vault::DirectChannelSpec spec{
      .kind = kind,
      .local_key = std::move(local_key),
      .target_key = target,
      .name = label,
      .topic = std::move(topic),
      .target_label = label,
      .target_meta = std::move(body->target_meta),
      .participants = {identity.display_name, label},
      .created_by_device = identity.device_name,
      .created_by_sub = identity.quendrial_id,
  };
  auto work = [vault = state.vault.clone(), spec = std::move(spec)]() mutable {
    return vault::ensure_direct_talk_channel(vault, std::move(spec));
  };
  auto channel = co_await blocking_value(std::move(work), kWriteFailure);
  if (!channel) co_return std::move(channel).error();
  // Runs after each successful call, whatever ensure_direct_talk_channel had to do to supply the
  // channel.
  announce_channel(state, *channel);
  co_return http::json_response(*channel);
}

}  // namespace

// Declared here and defined in attachment_routes.cc. The signature and the namespace must stay the
// same in both places, or the program will not link.
void mount_chat_attachment_routes(RouteTable& table);
// The unread summary and the notification preferences (talk_unread_routes.cc).
void mount_talk_unread_routes(RouteTable& table);

// Registers the channel and message routes and then calls the mount functions of the other chat
// parts, so one call covers them all. Each returns<> belongs to the route just before it in the
// chain and must name the type its handler answers with. The "{id}" in a path is the name the
// handlers pass to param.
VARMELLO_START_UP_CODE void mount_chat_routes(RouteTable& table) {
  using vault::TalkChannelDto;
  using vault::TalkMessageDto;
  // The message list answers a page ({"items", "total", ...}) only when asked for one.
  table.get("talk_channels_list", "/api/talk/channels", talk_channels_list_handler)
      .returns<std::vector<TalkChannelDto>>()
      .post("talk_channels_create", "/api/talk/channels", talk_channels_create_handler)
      .returns<TalkChannelDto>()
      .put("talk_channels_update", "/api/talk/channels/{id}", talk_channels_update_handler)
      .returns<TalkChannelDto>()
      .del("talk_channels_delete", "/api/talk/channels/{id}", talk_channels_delete_handler)
      .returns<http::OkBody>()
      .get("talk_messages_list", "/api/talk/channels/{id}/messages", talk_messages_list_handler)
      .returns<std::vector<TalkMessageDto>>()
      .post("talk_messages_create", "/api/talk/channels/{id}/messages",
            talk_messages_create_handler)
      .returns<TalkMessageDto>()
      .post("talk_convert", "/api/talk/channels/{id}/convert", talk_convert_handler)
      .returns<vault::ConvertTalkResultDto>()
      .post("talk_open_direct", "/api/talk/direct", talk_open_direct_handler)
      .returns<TalkChannelDto>();
  mount_talk_unread_routes(table);
  // A WebSocket connection opens with an HTTP GET that asks for an upgrade, which is why the
  // socket is registered as a GET route. It names no answer type.
  table.get("ws_signal", "/ws/signal", ws_signal_handler);
  mount_chat_attachment_routes(table);
  mount_talk_sync_routes(table);
  mount_public_call_routes(table);
  mount_talk_directory_route(table);
}

}  // namespace varmello::daemon
