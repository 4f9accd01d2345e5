#pragma once
// GET and DELETE "/api/diagnostics/crash-log": the crash report of the last panic, with
// sensitive lines blanked, and its removal. The reports are "last_crash.log" in the
// configuration folder and in the "quendrial-crash" folder the panic hook writes.

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "daemon/http/request.h"
#include "daemon/http/response.h"

namespace varmello::sync {
class Environment;
}

namespace varmello::daemon {

struct AppState;

inline constexpr std::size_t kCrashLogLineLimit = 250;

// The folder the desktop program's panic hook writes its report into: "quendrial-crash" under
// the first of VARMELLO_CONFIG_DIR, XDG_CONFIG_HOME, LOCALAPPDATA, HOME, USERPROFILE that is set
// (an empty value counts); none when none is. Touches no disk.
std::optional<std::filesystem::path> crash_hook_folder(const sync::Environment& env);

// The report files in the order they are shown: the configuration folder's, then (when one of
// VARMELLO_CONFIG_DIR, XDG_CONFIG_HOME, LOCALAPPDATA, HOME, USERPROFILE is set, the first one)
// "<var>/quendrial-crash/last_crash.log". Touches no disk.
std::vector<std::filesystem::path> crash_log_candidates(const AppState& state);
std::vector<std::filesystem::path> crash_log_candidates(const std::filesystem::path& workspaces_dir,
                                                        const sync::Environment& env);

// One section of the answer: "=== <path> ===\n" and the first 250 trimmed lines, sensitive
// ones blanked; empty when the text holds nothing but white space.
std::string crash_log_section(const std::filesystem::path& path, std::string_view text);

http::HandlerResult diagnostics_crash_log_get_handler(AppState& state, http::Request& request);
http::HandlerResult diagnostics_crash_log_delete_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
