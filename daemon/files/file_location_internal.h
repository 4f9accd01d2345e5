#pragma once
// What the file routes share: the query records of the reading routes and the check that a
// local path names a regular file before it is opened for reading (a FIFO would block the
// reader, a device would stream without end).

#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "base/walled_folders.h"

namespace varmello::daemon {

struct ListQuery {
  std::string uri;
  bool show_hidden = false;
};
VARMELLO_RECORD(ListQuery, JREQ(uri), JDEF(show_hidden));

struct UriQuery {
  std::string uri;
};
VARMELLO_RECORD(UriQuery, JREQ(uri));

// Refuses an existing entry that is neither a folder nor a regular file after following links
// ("Not a regular file: {}"); a missing path passes, so that the reader reports it in its own
// words. Blocking.
base::Result<void> refuse_special_file(const std::filesystem::path& path);

// Refuses a location text holding a NUL byte ("Path contains a NUL byte"): the system calls
// would end the path there and act on another file.
base::Result<void> refuse_nul_bytes(std::string_view location);

// The local path of a location text, when it parses and is local.
std::optional<std::filesystem::path> local_path_of(std::string_view uri);

// Whether a file written at `uri` (the editor's save, a packed archive) would land in one of the
// service's own folders (its settings, keys, database), judged both where the file lands (its
// folder's links resolved; a link at the target is replaced, not written through) and where the
// location leads with every link followed. Blocking.
bool save_lands_in_service_folders(const base::WalledFolders& walls, std::string_view uri);

}  // namespace varmello::daemon
