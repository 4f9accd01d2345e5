// The chat's unread summary (the local node, the preferences, the channels and the newest
// messages since a time) and the notification preferences.
#include "daemon/chat/chat_routes.h"

#include <unordered_set>

#include "base/json.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/chat_events.h"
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
#include "daemon/http/response.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"

namespace varmello::daemon {
namespace {

constexpr unsigned kUnreadReadFailure = 500;
// The limit applies to the messages read, before those of hidden channels are dropped. If 80 are
// read and 30 of them belong to hidden channels, the summary carries 50.
constexpr std::size_t kUnreadMessageLimit = 80;

// A missing time counts as 0, which asks for the newest messages without a lower bound.
struct TalkUnreadSummaryQuery {
  std::optional<std::uint64_t> since_ms;
};
VARMELLO_RECORD(TalkUnreadSummaryQuery, JDEF(since_ms));

struct TalkUnreadSummaryDto {
  std::string local_node_id;
  std::string self_display_name;
  TalkNotificationPrefsDto prefs;
  std::uint64_t server_time_ms = 0;
  std::vector<vault::TalkChannelDto> channels;
  std::vector<vault::TalkMessageDto> recent_messages;
};
VARMELLO_RECORD(TalkUnreadSummaryDto, JREQ(local_node_id), JREQ(self_display_name), JREQ(prefs),
                JREQ(server_time_ms), JREQ(channels), JREQ(recent_messages));

// The identity is resolved first, in the coroutine, since it decides which channels are visible.
// Reading the store and the preferences then runs as blocking work, away from the event loop.
http::HandlerResult talk_unread_summary_handler(AppState& state, http::Request& request) {
  auto query = http::query<TalkUnreadSummaryQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::uint64_t since = query->since_ms.value_or(0);
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  // The work owns a cloned vault handle and copies of the rest instead of referring to the state,
  // as it runs outside this coroutine.
  auto work = [vault = state.vault.clone(), vault_dir = state.vault_dir, identity,
               since]() mutable -> base::Result<TalkUnreadSummaryDto> {
    TalkUnreadSummaryDto summary;
    summary.local_node_id = identity.device_id;
    summary.self_display_name = identity.display_name;
    summary.prefs = load_talk_notification_prefs(vault_dir);
    auto channels = vault::list_talk_channels(vault);
    std::unordered_set<std::string> visible;
    // A failed channel listing does not fail the request: the channels stay empty, and so do the
    // messages, because nothing is then visible.
    if (channels) {
      for (vault::TalkChannelDto& channel : *channels) {
        if (!can_identity_view_channel(channel, identity)) continue;
        // The id is copied before the channel is moved into the summary; after the move it could
        // no longer be relied on.
        visible.insert(channel.id);
        summary.channels.push_back(std::move(channel));
      }
    }
    // The store takes a signed time. Without the cap, a value above INT64_MAX would turn negative
    // in the cast: 2^64 - 1 would become -1 and match everything instead of nothing.
    auto messages = vault::list_talk_messages_since(
        vault, static_cast<std::int64_t>(std::min<std::uint64_t>(since, INT64_MAX)),
        kUnreadMessageLimit);
    if (messages) {
      for (vault::TalkMessageDto& message : *messages) {
        // Messages are listed across all channels, so this check is what keeps those of hidden
        // channels out of the reply.
        if (visible.contains(message.channel_id)) {
          summary.recent_messages.push_back(std::move(message));
        }
      }
    }
    summary.server_time_ms = vault.now_ms();
    return summary;
  };
  co_return co_await blocking_answer(std::move(work), kUnreadReadFailure);
}

// Two layers can fail and both answer 500: the outer result is that of running the blocking task,
// the inner one that of reading the file. A notice from the read travels along with the value.
http::HandlerResult talk_notification_prefs_get_handler(AppState& state, http::Request&) {
  auto task1 = [dir = state.vault_dir] { return read_talk_notification_prefs(dir); };
  auto prefs = co_await blocking_task(std::move(task1));
  if (!prefs) co_return http::api_err(500, prefs.error());
  if (!*prefs) co_return http::api_err(500, prefs->error());
  co_return json_response_with_notice((*prefs)->value, (*prefs)->notice);
}

http::HandlerResult talk_notification_prefs_put_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<TalkNotificationPrefsDto>(request);
  if (!body) co_return std::move(body).error();
  // Storing and announcing are one call, so a change made here also reaches listeners. The answer
  // carries what that call returned, since the body has been moved away.
  auto stored = co_await store_and_announce_talk_notification_prefs(state, std::move(*body));
  if (!stored) co_return http::api_err(500, stored.error());
  co_return http::json_response(*stored);
}

}  // namespace

// The routes are chained, and each returns<> gives the reply type of the route named just before
// it, so the pairs must stay together.
VARMELLO_START_UP_CODE void mount_talk_unread_routes(RouteTable& table) {
  table.get("talk_unread_summary", "/api/talk/unread-summary", talk_unread_summary_handler)
      .returns<TalkUnreadSummaryDto>()
      .get("talk_notification_prefs_get", "/api/talk/notification-prefs",
           talk_notification_prefs_get_handler)
      .returns<TalkNotificationPrefsDto>()
      .put("talk_notification_prefs_put", "/api/talk/notification-prefs",
           talk_notification_prefs_put_handler)
      .returns<TalkNotificationPrefsDto>();
}

}  // namespace varmello::daemon
