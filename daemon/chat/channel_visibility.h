#pragma once
// Which stored rooms the local user is shown: non-room targets and public rooms always; a
// private room to its creator (by account or machine), to whoever its participants or member
// ids name, and, when it names nobody, to everyone.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "daemon/chat/local_identity.h"
#include "vault/chat/chat_records.h"

namespace varmello::daemon {

// Trimmed, ASCII lower-cased, without one trailing ".local"/".lan"/".home"/".localdomain"
// suffix, inner white space collapsed to single spaces.
std::string normalize_machine_key(std::string_view text);

bool can_identity_view_channel(const vault::TalkChannelDto& channel,
                               const LocalTalkIdentity& identity);

// The rule above for the local user as this service knows it now, for work that reads rooms
// away from the chat routes (the knowledge base's sources).
boost::asio::awaitable<std::function<bool(const vault::TalkChannelDto&)>>
chat_rooms_shown_to_local_user(AppState& state);

}  // namespace varmello::daemon
