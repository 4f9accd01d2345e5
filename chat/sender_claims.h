#pragma once
// What a chat message from another machine may say about who sent it, held against what the
// road that brought it proved.
//
// The machine: a machine sends its own messages over its own connection, whose node id the
// connection proves; a message that names another machine as its sender is not that machine's.
// The account: the verified mark says that the sender's account was proven, and only the account
// proof proves one. The sync key is held by every machine of the synchronised folder, whoever is
// signed in there, so a machine that proved only the sync key, and the folder itself, prove no
// account; a machine that proved this user's account, and the cloud copy (sealed with the
// account's key and written under its sign-in), do. A message whose account the road did not
// prove is kept, without the mark.

#include <string_view>

#include "chat/mesh_records.h"
#include "vault/chat/chat_records.h"

namespace varmello::chat {

// True when the message names a sending machine other than `connection_node` (a blank sender
// machine names none; an empty `connection_node` is no connection to hold it against).
bool names_another_sender_device(const vault::TalkMessageDto& message,
                                 std::string_view connection_node);

// Whether a message that came over a road proving this machine's account may keep its verified
// mark: the account proof proves that the sender is signed in to `own` account, not to whichever
// account the message names. So each account field the message names (its sender's account id,
// its e-mail; trimmed, compared without case) must be `own`'s, and a message names one unless it
// is a system notice, which speaks for no account.
bool names_only_own_account(const vault::TalkMessageDto& message, const MeshIdentity& own);

// Readies a message from another machine for the store and the page: only the links its format
// allows (vault/chat/message_links.h) and, unless the road proved the account the message names
// (names_only_own_account), no verified mark. True when it dropped a verified mark.
bool take_in_remote_message(vault::TalkMessageDto& message, bool account_proven);

// Readies a peer's answer about itself for the chat peer map, which the directory shows: unless
// the peer proved the account, its verified mark is dropped (the account it names stays, as an
// unverified claim). The same rule as a message's mark: the sync key proves no account.
void take_in_peer_info(TalkPeerInfoDto& info, bool account_proven);

// The log line for a message stored without the verified mark it came with; `road` names what
// brought it (a node id, "sync folder"). No content or account is logged.
void log_unproven_verified_mark(const vault::TalkMessageDto& message, std::string_view road);

}  // namespace varmello::chat
