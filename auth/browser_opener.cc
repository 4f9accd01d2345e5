/*
 * Checks login and logout addresses and hands them to a browser program without waiting for it.
 * Both ways of opening validate first and pass on the parsed address's text, not the caller's
 * string. A browser choice is looked up in a fixed table and then on PATH; when that yields no
 * program that starts, the desktop's default handler takes over. The list offered to the user
 * comes from the same table and lookup.
 */
#include "auth/browser_opener.h"

#include <array>
#include <cstdlib>
#include <filesystem>

#include "base/process.h"
#include "base/text.h"

namespace varmello::auth {

namespace {

// One selectable browser: the id is what callers pass, the name is for display, and the programs
// are alternative file names for it.
struct KnownBrowser {
  std::string_view id;
  std::string_view name;
  std::array<std::string_view, 2> programs;  // "" for none
};

constexpr std::array<KnownBrowser, 5> kKnownBrowsers{{
    {"chrome", "Google Chrome", {"google-chrome", "google-chrome-stable"}},
    {"chromium", "Chromium", {"chromium", "chromium-browser"}},
    {"firefox", "Firefox", {"firefox", ""}},
    {"brave", "Brave", {"brave-browser", "brave"}},
    {"edge", "Microsoft Edge", {"microsoft-edge", "microsoft-edge-stable"}},
}};

// Starts `program` with the one argument `url` and does not wait for it: a browser, or what
// xdg-open hands the address to, may run for hours (base::start_process reaps it on a thread of
// its own, its output on /dev/null). A program that is not installed is an error at once.
base::Result<void> start_detached(std::string program, std::string url) {
  base::ProcessRequest request;
  request.program = std::move(program);
  request.args = {std::move(url)};
  return base::start_process(request);
}

}  // namespace

// The scheme decides: https passes with any host, http only with a loopback host, and everything
// else is refused by name.
base::Result<base::Url> validate_browser_url(std::string_view text) {
  auto url = base::parse_url(text);
  if (!url) return std::move(url).error();
  if (url->scheme() == "https") return std::move(*url);
  if (url->scheme() == "http") {
    if (base::is_loopback_host(url->host())) return std::move(*url);
    return base::Error::invalid("Refusing to open non-loopback HTTP auth URL in system browser: " +
                                url->host());
  }
  return base::Error::invalid("Unsupported browser URL scheme: " + url->scheme());
}

std::optional<std::string> probe_linux_browser_bin(std::string_view browser_id) {
  const KnownBrowser* browser = nullptr;
  for (const auto& known : kKnownBrowsers) {
    if (known.id == browser_id) browser = &known;
  }
  // An id outside the table is never searched for on PATH, so a caller cannot name an arbitrary
  // program to start.
  if (!browser) return std::nullopt;
  const char* path = std::getenv("PATH");
  for (std::string_view directory : base::split(path ? path : "", ':')) {
    // The directory is the outer loop, so an earlier PATH entry wins over an earlier name in the
    // table.
    for (std::string_view program : browser->programs) {
      if (program.empty()) continue;
      // With the error code overload, a missing or unreadable directory counts as "not found"
      // instead of throwing.
      std::error_code ignored;
      auto candidate = std::filesystem::path(std::string(directory)) / std::string(program);
      if (std::filesystem::is_regular_file(candidate, ignored)) return std::string(program);
    }
  }
  return std::nullopt;
}

std::vector<DetectedBrowserDto> detect_installed_browsers() {
  std::vector<DetectedBrowserDto> list{{"default", "System Default", true, true}};
  for (const auto& known : kKnownBrowsers) {
    if (probe_linux_browser_bin(known.id)) {
      list.push_back({std::string(known.id), std::string(known.name), true, false});
    }
  }
  list.push_back({std::string(kCopyOnlyBrowser), "Copy Link Only (Manual)", true, false});
  return list;
}

base::Result<void> SystemBrowserOpener::open(std::string_view url) {
  auto checked = TRY(validate_browser_url(url));
  return start_detached("xdg-open", checked.text());
}

base::Result<void> SystemBrowserOpener::open_with_browser(
    std::string_view url, const std::optional<std::string>& browser_id) {
  auto checked = TRY(validate_browser_url(url));
  std::string requested = browser_id.value_or("default");
  // A view into `requested`, which therefore has to stay alive and unchanged while the choice is
  // used.
  std::string_view choice = base::trim_white_space(requested);
  if (choice.empty() || choice == "default") return open(checked.text());
  // Comes after validation, so a bad address is an error even when nothing would be opened.
  if (choice == kCopyOnlyBrowser) return {};
  if (auto program = probe_linux_browser_bin(choice)) {
    // A failed start is not reported; control drops to the default handler below, whose result the
    // caller gets.
    if (start_detached(*program, checked.text())) return {};
  }
  return open(checked.text());
}

}  // namespace varmello::auth
