#pragma once
// Which of ten known AI desktop applications and tools are installed: a command found by the
// service's command lookup, else a freedesktop entry file of the command's name in
// "/usr/share/applications" or the home's ".local/share/applications". Only looks: nothing is
// run or read.

#include <filesystem>
#include <string>
#include <vector>

#include "agents/agent_discovery.h"
#include "base/json.h"

namespace varmello::agents {

struct ScannedDesktopAppDto {
  std::string name;
  std::string provider;
  std::string path;
  std::string category;  // "local_llm", "ai_ide", "ide", "local_hub" or "sandbox"
};
VARMELLO_RECORD(ScannedDesktopAppDto, JREQ(name), JREQ(provider), JREQ(path), JREQ(category));

// `system_entries` is "/usr/share/applications" outside tests.
std::vector<ScannedDesktopAppDto> detect_installed_desktop_apps(
    const std::filesystem::path& home, const CommandLookup& resolve_command,
    const std::filesystem::path& system_entries = "/usr/share/applications");

}  // namespace varmello::agents
