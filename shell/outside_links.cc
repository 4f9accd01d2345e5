/*
 * Judges addresses by their scheme and builds the `xdg-open` requests that pass an address or a
 * folder to the desktop. The starting function tests nothing itself, so a caller has to ask
 * `opens_in_system_browser` first.
 */
#include "shell/outside_links.h"

#include <boost/url/parse.hpp>

#include "base/process.h"
#include "base/text.h"

namespace varmello::shell {

bool opens_in_system_browser(std::string_view uri, std::string_view api_token) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return false;
  std::string scheme = base::ascii_lowercase(parsed->scheme());
  // Mail links have no host, so they are settled before the host test. An empty token is tested
  // first, since `find` matches an empty text at 0 and would turn down every address.
  if (scheme == "mailto") return api_token.empty() || uri.find(api_token) == std::string_view::npos;
  if (scheme != "http" && scheme != "https") return false;
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return false;
  return api_token.empty() || uri.find(api_token) == std::string_view::npos;
}

bool leaves_the_window(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = base::ascii_lowercase(uri.substr(0, colon));
  return scheme == "mailto" || scheme == "tel";
}

void open_in_system_browser(const std::string& uri) {
  // Started and left to run: where xdg-open runs the browser itself and waits for it, a time-out
  // would kill the browser with it.
  (void)base::start_process(base::ProcessRequest{.program = "xdg-open", .args = {uri}});
}

base::ProcessRequest folder_opener_request(const std::filesystem::path& folder) {
  std::error_code ignored;
  // With the working directory /w, "-x" becomes "/w/-x".
  std::filesystem::path absolute = std::filesystem::absolute(folder, ignored).lexically_normal();
  return base::ProcessRequest{.program = "xdg-open", .args = {absolute.string()}};
}

}  // namespace varmello::shell
