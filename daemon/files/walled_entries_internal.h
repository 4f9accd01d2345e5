#pragma once
// The wall of the deleting, renaming and folder-making routes: the entries they name are never
// the service's own files or folders (its settings, keys, database), nor a folder that holds
// them, and no folder is made inside them.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/walled_folders.h"
#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;

// Whether deleting or renaming the entry at `path` would take one of the service's own files or
// folders, or a folder that holds them, judged with the links on its way resolved. A link named
// there is the entry itself (a delete or rename takes the link, not what it leads to), so only
// the folder it stands in is judged. Blocking.
bool entry_touches_service_folders(const base::WalledFolders& walls,
                                   const std::filesystem::path& path);

// The refusal of such a delete or rename, naming the entry (Hungarian with its English twin).
std::string change_in_service_folders_text(const std::filesystem::path& path);

// The refusal of a folder that would be made inside them, naming the folder it would have been
// made in (Hungarian with its English twin).
std::string folder_in_service_folders_text(const std::filesystem::path& folder);

// Whether a folder made at `folder` joined with `name` would lie in one of the service's own
// folders (the folders on its way resolved). Blocking.
bool folder_lands_in_service_folders(const base::WalledFolders& walls,
                                     const std::filesystem::path& folder, std::string_view name);

// The 403 answer when one of the locations names such an entry (judged on the blocking pool),
// else none. Locations that do not parse or are not local are left to the operation.
boost::asio::awaitable<std::optional<http::Response>> refuse_walled_entries(
    AppState& state, std::vector<std::string> uris);

}  // namespace varmello::daemon
