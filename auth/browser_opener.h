#pragma once
// Opening login and logout addresses in a browser. Every address is checked first: https, or
// plain http only to a loopback host; nothing else is ever handed to a program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/url.h"

namespace varmello::auth {

// The browser choice that opens nothing: the user copies the address into a browser by hand.
inline constexpr std::string_view kCopyOnlyBrowser = "copy_only";

class BrowserOpener {
 public:
  virtual ~BrowserOpener() = default;
  virtual base::Result<void> open(std::string_view url) = 0;
  // `browser_id`: absent, "" or "default" opens with the desktop's handler; "copy_only" opens
  // nothing; a known browser id starts that browser when installed (else the default handler).
  virtual base::Result<void> open_with_browser(std::string_view url,
                                               const std::optional<std::string>& browser_id) = 0;
};

struct DetectedBrowserDto {
  std::string id;
  std::string name;
  bool available = true;
  bool is_default = false;
};
VARMELLO_RECORD(DetectedBrowserDto, JREQ(id), JREQ(name), JREQ(available), JREQ(is_default));

// The parsed address, or "Refusing to open non-loopback HTTP auth URL in system browser:
// {host}", "Unsupported browser URL scheme: {scheme}", or the parser's error.
base::Result<base::Url> validate_browser_url(std::string_view url);
// The first program of the browser found on PATH (its name as listed), in PATH order.
std::optional<std::string> probe_linux_browser_bin(std::string_view browser_id);
// "default", the installed browsers, "copy_only".
std::vector<DetectedBrowserDto> detect_installed_browsers();

// `xdg-open`, or the chosen browser's program; neither is waited for.
class SystemBrowserOpener final : public BrowserOpener {
 public:
  base::Result<void> open(std::string_view url) override;
  base::Result<void> open_with_browser(std::string_view url,
                                       const std::optional<std::string>& browser_id) override;
};

}  // namespace varmello::auth
