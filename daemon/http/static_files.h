#pragma once
// A folder served for requests that match no route (the web interface's static build): files
// by path, a folder by its "index.html", and every other path by the folder's own
// "index.html", so the interface's client-side routes load the application. Nothing outside
// the folder is ever served: ".." segments (also percent-encoded), encoded slashes and symbolic
// links that lead out are refused with 404. Nor is anything inside the service's own folders
// (its settings, keys, databases and token file), should the folder hold them: the fallback
// answers without the token.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "base/walled_folders.h"

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

// The folders no answer of the fallback may come from, built afresh for each request (on the
// blocking pool: it looks them up on the disk).
using StaticWall = std::function<base::WalledFolders()>;

class StaticFolder {
 public:
  // The folder, if `folder` is an existing directory at this moment; a relative path counts
  // from the working directory. A file or folder that `wall` holds answers as one that leads
  // out of the folder does (404).
  static std::optional<StaticFolder> open(const std::filesystem::path& folder,
                                          StaticWall wall = {});

  // The folder's canonical absolute path.
  const std::filesystem::path& root() const { return root_; }

  // GET and HEAD only (405 with "Allow: GET,HEAD" otherwise). A folder path without a final
  // "/" is redirected (307) to the same path with one. Byte ranges are honoured. A whole file
  // with a "<file>.br" or "<file>.gz" beside it (no older than it) is sent compressed when the
  // request's Accept-Encoding takes that coding. Files under "assets/" (hashed names) may be
  // cached for a year; everything else answers "cache-control: no-cache".
  boost::asio::awaitable<Response> serve(const Request& request) const;

 private:
  StaticFolder(std::filesystem::path root, StaticWall wall)
      : root_(std::move(root)), wall_(std::move(wall)) {}
  std::filesystem::path root_;
  StaticWall wall_;
};

// The content type of a file name by its extension; "application/octet-stream" when unknown.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace varmello::daemon::http
