#include "daemon/files/git_config_guard.h"

#include <chrono>
#include <optional>

#include "base/process.h"
#include "base/text.h"

namespace varmello::daemon {

namespace {

// The last dot-separated part of a setting's name (its key), and whether the name has the given
// section with a subsection between (filter.<driver>.clean).
std::string_view key_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

bool has_subsection(std::string_view name, std::string_view section) {
  return name.size() > section.size() + 1 && name.starts_with(section) &&
         name[section.size()] == '.' && name.rfind('.') > section.size();
}

}  // namespace

std::optional<std::string> neutral_git_value(std::string_view name) {
  const std::string lower = base::ascii_lowercase(name);
  const std::string_view key = key_of(lower);
  if (lower == "core.fsmonitor") return std::string("false");
  if (lower == "log.showsignature") return std::string("false");
  if (lower == "gpg.program") return std::string();
  if (has_subsection(lower, "filter")) {
    if (key == "clean" || key == "smudge" || key == "process") return std::string();
    if (key == "required") return std::string("false");
  }
  if (has_subsection(lower, "gpg") && key == "program") return std::string();
  return std::nullopt;
}

base::Result<std::vector<std::string>> repository_config_guard(
    const std::filesystem::path& work_dir) {
  base::ProcessRequest request{
      .program = "git",
      .args = {"config", "--list", "--show-scope", "--includes", "--name-only"},
      .working_dir = work_dir,
      .timeout = std::chrono::seconds(30)};
  auto output = TRY(base::run_process(request));
  std::vector<std::string> args;
  if (!output.success()) return args;
  std::string_view rest = output.stdout_text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view scope = line.substr(0, tab);
    const std::string_view name = line.substr(tab + 1);
    if (scope != "local" && scope != "worktree") continue;
    auto neutral = neutral_git_value(name);
    if (!neutral) continue;
    if (name.find('=') != std::string_view::npos) {
      return base::Error::invalid(
          "This repository's own Git settings name a program Git would run; Git is not run for "
          "it");
    }
    args.push_back("-c");
    args.push_back(std::string(name) + "=" + *neutral);
  }
  return args;
}

}  // namespace varmello::daemon
