/*
 * Holds the process-wide description of where probes look and how they find tools, and offers two
 * helpers that run a tool or read a file. One mutex guards the shared environment; readers get a
 * copy, so a later replacement doesn't affect a probe already under way. The helpers report
 * failure as an empty optional.
 */
#include "monitor/probe_environment.h"

#include <cstdlib>
#include <mutex>

#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"

namespace varmello::monitor {

namespace {

ProbeEnvironment real_environment() {
  ProbeEnvironment environment;
  environment.application_dirs.push_back("/usr/share/applications");
  environment.icon_dirs = {"/usr/share/icons", "/usr/share/pixmaps"};
  if (const char* home = std::getenv("HOME")) {
    environment.application_dirs.push_back(std::filesystem::path(home) /
                                           ".local/share/applications");
    // The user's icons go in front of the system ones, while the user's applications are added at
    // the end.
    environment.icon_dirs.insert(environment.icon_dirs.begin(),
                                 std::filesystem::path(home) / ".local/share/icons");
  }
  environment.resolve_command = [](std::string_view name) { return base::find_program(name); };
  return environment;
}

std::mutex& environment_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Built on first use from the real system. Call it only with environment_mutex() held.
ProbeEnvironment& current() {
  static ProbeEnvironment environment = real_environment();
  return environment;
}

}  // namespace

ProbeEnvironment probe_environment() {
  std::lock_guard lock(environment_mutex());
  return current();
}

void set_probe_environment(ProbeEnvironment environment) {
  std::lock_guard lock(environment_mutex());
  current() = std::move(environment);
}

// The old environment is saved before the new one is set, and the destructor puts it back.
// Overlapping scopes must therefore end in reverse order.
ScopedProbeEnvironment::ScopedProbeEnvironment(ProbeEnvironment environment)
    : previous_(probe_environment()) {
  set_probe_environment(std::move(environment));
}

ScopedProbeEnvironment::~ScopedProbeEnvironment() { set_probe_environment(std::move(previous_)); }

std::optional<std::string> run_tool(const ProbeEnvironment& environment, std::string_view name,
                                    std::vector<std::string> args) {
  if (!environment.resolve_command) return std::nullopt;
  auto path = environment.resolve_command(name);
  if (!path) return std::nullopt;
  base::ProcessRequest request{.program = path->string(),
                               .args = std::move(args),
                               .timeout = environment.tool_timeout,
                               .max_output_bytes = 4 * 1024 * 1024};
  auto output = base::run_process(request);
  // A tool that can't be run or exits with a failure gives nothing, whatever it printed; a
  // successful silent one gives an empty string.
  if (!output || !output->success()) return std::nullopt;
  return base::lossy_utf8(output->stdout_text);
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  auto text = base::read_file_limited(path, 1 << 20);
  if (!text) return std::nullopt;
  return std::move(*text);
}

}  // namespace varmello::monitor
