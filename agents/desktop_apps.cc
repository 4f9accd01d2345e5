/*
 * Looks for a fixed set of desktop applications and returns at most one record for each, in table
 * order. For each application the command lookup is tried first, and the entry files only if that
 * reported nothing. A set of paths shared by the whole scan keeps one path from being listed
 * twice.
 */
#include "agents/desktop_apps.h"

#include <array>
#include <set>
#include <tuple>

#include "base/text.h"

namespace varmello::agents {

std::vector<ScannedDesktopAppDto> detect_installed_desktop_apps(
    const std::filesystem::path& home, const CommandLookup& resolve_command,
    const std::filesystem::path& system_entries) {
  struct Known {
    const char* name;
    const char* provider;
    const char* category;
    std::vector<std::string> commands;
  };
  static const std::array<Known, 10> kKnown = {{
      {"Ollama", "ollama", "local_llm", {"ollama"}},
      {"LM Studio", "lmstudio", "local_llm", {"lm-studio", "lmstudio"}},
      {"Cursor", "cursor", "ai_ide", {"cursor"}},
      {"Antigravity IDE", "antigravity", "ai_ide", {"antigravity", "agy"}},
      {"Visual Studio Code", "vscode", "ide", {"code"}},
      {"Windsurf", "windsurf", "ai_ide", {"windsurf"}},
      {"Jan", "jan", "local_llm", {"jan"}},
      {"Pinokio AI Launcher", "pinokio", "local_hub", {"pinokio"}},
      {"Docker", "docker", "sandbox", {"docker"}},
      {"Podman", "podman", "sandbox", {"podman"}},
  }};
  std::vector<ScannedDesktopAppDto> apps;
  std::set<std::string> reported;
  for (const auto& known : kKnown) {
    auto report = [&](const std::filesystem::path& path) {
      std::string text = base::path_to_text(path);
      // A path already listed returns false, so the caller goes on to the next command or folder
      // instead of treating the application as found. Paths are compared as text, so two different
      // links to one program count as two paths.
      if (!reported.insert(text).second) return false;
      apps.push_back({known.name, known.provider, std::move(text), known.category});
      return true;
    };
    bool found = false;
    // The lookup may be empty; calling an empty `std::function` would throw, and the scan then
    // relies on entry files alone.
    if (resolve_command) {
      for (const auto& command : known.commands) {
        if (auto path = resolve_command(command); path && report(*path)) {
          found = true;
          break;
        }
      }
    }
    for (const auto& folder : {system_entries, home / ".local/share/applications"}) {
      if (found) break;
      for (const auto& command : known.commands) {
        const auto entry = folder / (command + ".desktop");
        std::error_code error;
        // With the error code overload, a missing or unreadable folder counts as "not there"
        // instead of throwing and ending the scan.
        if (std::filesystem::is_regular_file(entry, error) && report(entry)) {
          found = true;
          break;
        }
      }
    }
  }
  return apps;
}

}  // namespace varmello::agents
