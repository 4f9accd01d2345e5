#pragma once
// A folder served for requests that match no route (the web interface's static build): files
// by path, a folder by its "index.html", and every other path by the folder's own
// "index.html", so the interface's client-side routes load the application. Nothing outside
// the folder is ever served: ".." segments (also percent-encoded), encoded slashes and symbolic
// links that lead out are refused with 404.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

class StaticFolder {
 public:
  // The folder, if `folder` is an existing directory at this moment; a relative path counts
  // from the working directory.
  static std::optional<StaticFolder> open(const std::filesystem::path& folder);

  // The folder's canonical absolute path.
  const std::filesystem::path& root() const { return root_; }

  // GET and HEAD only (405 with "Allow: GET,HEAD" otherwise). A folder path without a final
  // "/" is redirected (307) to the same path with one. Byte ranges are honoured. A whole file
  // with a "<file>.br" or "<file>.gz" beside it (no older than it) is sent compressed when the
  // request's Accept-Encoding takes that coding. Files under "assets/" (hashed names) may be
  // cached for a year; everything else answers "cache-control: no-cache".
  boost::asio::awaitable<Response> serve(const Request& request) const;

 private:
  explicit StaticFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path root_;
};

// The content type of a file name by its extension; "application/octet-stream" when unknown.
std::string_view content_type_for(const std::filesystem::path& file);

}  // namespace varmello::daemon::http
