#include "daemon/core/crash_log.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

#include "base/blocking.h"
#include "base/crash_files.h"
#include "base/file_io.h"
#include "base/json.h"
#include "base/syscall.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "daemon/core/redaction.h"
#include "daemon/http/api_error.h"
#include "sync/config/environment.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

struct CrashLogAnswer {
  bool has_log = false;
  std::string log;
};
VARMELLO_RECORD(CrashLogAnswer, JREQ(has_log), JREQ(log));

// The report is read only when it is a regular file in its own right. The crash hook always
// writes one (a temporary renamed over it), so a symbolic link in its place was planted by
// someone else and would make the route show whatever file it names. O_NONBLOCK keeps a FIFO
// planted there from holding the request.
std::optional<std::string> read_report(const fs::path& path) {
  auto fd = base::sys::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto info = base::sys::fstat(fd->get());
  if (!info || !S_ISREG(info->st_mode)) return std::nullopt;
  auto text = base::sys::read_to_end(fd->get(), std::numeric_limits<std::size_t>::max());
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

// The blocking work is built in plain functions: g++ 12 mishandles lambda captures made inside
// a coroutine body.
auto read_report_work(fs::path path) {
  return [path = std::move(path)] { return read_report(path); };
}
auto remove_report_work(fs::path path) {
  // A missing file or a folder in its place is no failure: there is nothing to remove.
  return [path = std::move(path)] { return base::sys::unlink(path).has_value(); };
}

}  // namespace

std::optional<fs::path> crash_hook_folder(const sync::Environment& env) {
  for (const char* name : base::kCrashBaseVariables) {
    if (auto value = env.raw(name)) return fs::path(*value) / base::kCrashFolderName;
  }
  return std::nullopt;
}

std::vector<fs::path> crash_log_candidates(const fs::path& workspaces_dir,
                                           const sync::Environment& env) {
  std::vector<fs::path> candidates{updater_base_dir(workspaces_dir) / base::kCrashFileName};
  if (auto folder = crash_hook_folder(env)) candidates.push_back(*folder / base::kCrashFileName);
  return candidates;
}

std::vector<fs::path> crash_log_candidates(const AppState& state) {
  return crash_log_candidates(state.workspaces_dir, sync::Environment::process());
}

std::string crash_log_section(const fs::path& path, std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return {};
  std::string section = "=== " + path.string() + " ===\n";
  std::size_t start = 0;
  for (std::size_t kept = 0; kept < kCrashLogLineLimit && start <= trimmed.size(); ++kept) {
    std::size_t end = trimmed.find('\n', start);
    if (end == std::string_view::npos) end = trimmed.size();
    std::string_view line = trimmed.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (kept > 0) section += '\n';
    section += crash_line_is_sensitive(line) ? kRedactedLine : line;
    start = end + 1;
  }
  return section;
}

http::HandlerResult diagnostics_crash_log_get_handler(AppState& state, http::Request&) {
  CrashLogAnswer answer;
  for (const fs::path& candidate : crash_log_candidates(state)) {
    auto work = read_report_work(candidate);
    std::optional<std::string> text = co_await base::blocking(std::move(work));
    if (!text) continue;
    std::string section = crash_log_section(candidate, *text);
    if (section.empty()) continue;
    if (answer.has_log) answer.log += "\n\n";
    answer.log += section;
    answer.has_log = true;
  }
  co_return http::json_response(answer);
}

http::HandlerResult diagnostics_crash_log_delete_handler(AppState& state, http::Request&) {
  for (const fs::path& candidate : crash_log_candidates(state)) {
    auto work = remove_report_work(candidate);
    co_await base::blocking(std::move(work));
  }
  co_return http::json_response(http::OkBody{});
}

}  // namespace varmello::daemon
