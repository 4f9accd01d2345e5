#pragma once
// Where a channel's linked folder came from. The folder travels with the room to every
// machine, but on this machine it is only a location another machine's record named until this
// machine's user sets it: such a folder is shown with the room and kept, and is not made a
// project folder (and so no root of the agents' file sandbox) when the room is converted.
// The mark is a column of this machine's row only; no record or file carries it.

#include <string_view>

#include "base/result.h"
#include "vault/db/sqlite.h"

namespace varmello::vault::chat_internal {

// On a locked connection: records whether the channel's current linked folder was named by a
// record from another machine (true) or set here (false).
base::Result<void> mark_linked_folder_from_peer(db::Connection& connection, std::string_view id,
                                                bool from_peer);

// On a locked connection: whether the channel's linked folder was named by another machine;
// false for a channel that does not exist.
base::Result<bool> linked_folder_from_peer(db::Connection& connection, std::string_view id);

}  // namespace varmello::vault::chat_internal
