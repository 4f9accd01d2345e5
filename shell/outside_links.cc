#include "shell/outside_links.h"

#include <boost/url/parse.hpp>

#include <system_error>
#include <thread>

#include "base/process.h"
#include "base/text.h"

namespace varmello::shell {

bool opens_in_system_browser(std::string_view uri, std::string_view api_token) {
  auto parsed = boost::urls::parse_uri(uri);
  if (!parsed) return false;
  std::string scheme = base::ascii_lowercase(parsed->scheme());
  if (scheme == "mailto") return api_token.empty() || uri.find(api_token) == std::string_view::npos;
  if (scheme != "http" && scheme != "https") return false;
  if (!parsed->has_authority() || parsed->encoded_host().empty()) return false;
  return api_token.empty() || uri.find(api_token) == std::string_view::npos;
}

void open_in_system_browser(const std::string& uri) {
  base::ProcessRequest request{.program = "xdg-open", .args = {uri}};
  request.timeout = std::chrono::seconds(60);
  request.discard_output = true;
  try {
    std::thread([request = std::move(request)] { (void)base::run_process(request); }).detach();
  } catch (const std::system_error&) {
    // no thread: the link is not opened
  }
}

}  // namespace varmello::shell
