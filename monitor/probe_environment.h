#pragma once
// Where the monitor reads the machine: the roots of /proc, /sys and /dev, the desktop-entry
// and icon folders, and how outside tools are found and run. The service uses the real ones;
// tests point them at fixture folders and fake tools. Outside tools run through the process
// helper under a time-out, so a hung tool never holds a probe for long.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::monitor {

struct ProbeEnvironment {
  std::filesystem::path proc_root = "/proc";
  std::filesystem::path sys_root = "/sys";
  std::filesystem::path dev_root = "/dev";
  // Desktop entries: the system folder, then the user's (empty: HOME's ".local/share/...").
  std::vector<std::filesystem::path> application_dirs;
  // Icon theme base folders, searched in order ("hicolor" and the pixmaps folder under each).
  std::vector<std::filesystem::path> icon_dirs;
  // The full path of a command, or nothing; the service installs its own look-up.
  std::function<std::optional<std::filesystem::path>(std::string_view)> resolve_command;
  std::chrono::milliseconds tool_timeout{5'000};
};

// The process-wide environment (the real machine unless replaced).
ProbeEnvironment probe_environment();
void set_probe_environment(ProbeEnvironment environment);

// Sets the process-wide environment for its lifetime, then restores the previous one. Tests.
class ScopedProbeEnvironment {
 public:
  explicit ScopedProbeEnvironment(ProbeEnvironment environment);
  ~ScopedProbeEnvironment();
  ScopedProbeEnvironment(const ScopedProbeEnvironment&) = delete;
  ScopedProbeEnvironment& operator=(const ScopedProbeEnvironment&) = delete;

 private:
  ProbeEnvironment previous_;
};

// A tool's standard output when it was found, started and exited with status 0 in time.
std::optional<std::string> run_tool(const ProbeEnvironment& environment, std::string_view name,
                                    std::vector<std::string> args);

// The text of a small kernel or fixture file, or nothing.
std::optional<std::string> read_small_file(const std::filesystem::path& path);

}  // namespace varmello::monitor
