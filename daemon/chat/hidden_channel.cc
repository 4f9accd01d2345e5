/*
 * Resolves the local identity first, then reads the channel on a blocking task and applies the
 * visibility rule to what was stored.
 */
#include "daemon/chat/hidden_channel.h"

#include "daemon/chat/channel_visibility.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "vault/chat/channels.h"

namespace varmello::daemon {

boost::asio::awaitable<bool> channel_hidden_from_identity(AppState& state, std::string id) {
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  auto work = [vault = state.vault.clone(), id = std::move(id), identity]() mutable {
    auto channel = vault::get_talk_channel(vault, id);
    return channel && *channel && !can_identity_view_channel(**channel, identity);
  };
  auto hidden = co_await blocking_task(std::move(work));
  // A failed task counts as not hidden, so false alone doesn't show that the channel exists or was
  // readable.
  co_return hidden&&* hidden;
}

}  // namespace varmello::daemon
