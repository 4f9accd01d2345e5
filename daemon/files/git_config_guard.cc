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

bool is_transport_permission(std::string_view name) {
  const std::string lower = base::ascii_lowercase(name);
  return lower == "protocol.allow" ||
         (has_subsection(lower, "protocol") && key_of(lower) == "allow");
}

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
  if (is_transport_permission(lower)) return std::string("never");
  return std::nullopt;
}

namespace {

namespace fs = std::filesystem;

// How deep submodules inside submodules are followed; git's own recursion stops far earlier in
// practice, and a deeper chain is refused rather than left unguarded.
constexpr int kSubmoduleDepthLimit = 16;
// The index listing read to find the submodules: far above any real repository's file list.
constexpr std::size_t kIndexListingLimit = std::size_t{256} << 20;

// Each record of `text` ended by `separator`, the last one without it included.
template <typename Visit>
void for_each_record(std::string_view text, char separator, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find(separator);
    visit(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void add_override(std::vector<std::string>& args, std::string setting) {
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (args[i] == setting) return;
  }
  args.push_back("-c");
  args.push_back(std::move(setting));
}

// Adds the overrides for the settings of that kind that the repository around `work_dir` sets in
// its local and worktree configuration. Whether git answered (false outside any repository is
// not told apart from a failed listing: both leave nothing to turn off).
base::Result<bool> guard_own_settings(const fs::path& work_dir, std::vector<std::string>& args) {
  base::ProcessRequest request{
      .program = "git",
      .args = {"config", "--list", "--show-scope", "--includes", "--name-only"},
      .working_dir = work_dir,
      .timeout = std::chrono::seconds(30)};
  auto output = TRY(base::run_process(request));
  if (!output.success()) return false;
  // Only the first bytes of a longer list were kept: a setting past them would go unseen, and
  // git would run the program it names.
  if (output.output_truncated) {
    return base::Error::invalid(
        "This repository's Git settings are too long to check; Git is not run for it");
  }
  std::optional<base::Error> refused;
  for_each_record(output.stdout_text, '\n', [&](std::string_view line) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    const std::string_view scope = line.substr(0, tab);
    const std::string_view name = line.substr(tab + 1);
    // No command the service runs needs a transport: a permission to use one is turned off
    // whoever set it, the user's own settings included.
    if (scope != "local" && scope != "worktree" && !is_transport_permission(name)) return;
    auto neutral = neutral_git_value(name);
    if (!neutral) return;
    if (name.find('=') != std::string_view::npos) {
      refused = base::Error::invalid(
          "This repository's own Git settings name a program Git would run; Git is not run for "
          "it");
      return;
    }
    add_override(args, std::string(name) + "=" + *neutral);
  });
  if (refused) return std::move(*refused);
  return true;
}

// The folders of the submodules checked out in the repository around `work_dir`: its index's
// gitlink entries whose folder holds a ".git" of its own. Listed with the overrides gathered so
// far, since listing the index runs the file system monitor hook too.
base::Result<std::vector<fs::path>> checked_out_submodules(const fs::path& work_dir,
                                                           const std::vector<std::string>& args) {
  std::vector<std::string> listing = args;
  for (const char* word : {"ls-files", "--stage", "-z", "--", ":/"}) listing.emplace_back(word);
  base::ProcessRequest request{.program = "git",
                               .args = std::move(listing),
                               .working_dir = work_dir,
                               .timeout = std::chrono::minutes(2),
                               .max_output_bytes = kIndexListingLimit};
  auto output = TRY(base::run_process(request));
  std::vector<fs::path> folders;
  if (!output.success()) return folders;
  if (output.output_truncated) {
    return base::Error::invalid(
        "This repository's file list is too long to check its submodules' Git settings; Git is "
        "not run for it");
  }
  // "<mode> <object> <stage>\t<path>", the path relative to `work_dir`.
  for_each_record(output.stdout_text, '\0', [&](std::string_view entry) {
    const auto tab = entry.find('\t');
    if (tab == std::string_view::npos || !entry.starts_with("160000 ")) return;
    fs::path folder = work_dir / fs::path(std::string(entry.substr(tab + 1)));
    std::error_code error;
    const bool checked_out = fs::exists(fs::symlink_status(folder / ".git", error));
    if (checked_out) folders.push_back(std::move(folder));
  });
  return folders;
}

// The overrides for the repository at `work_dir` and for every submodule checked out in it, at
// any depth: git runs "git status" inside each submodule (for a status, a diff, an add or a
// commit of the repository around it), and that run obeys the submodule's own configuration;
// the overrides given here reach it through git's environment.
base::Result<void> guard_repository(const fs::path& work_dir, int depth,
                                    std::vector<fs::path>& visited,
                                    std::vector<std::string>& args) {
  std::error_code error;
  fs::path canonical = fs::canonical(work_dir, error);
  if (error) return {};
  for (const fs::path& seen : visited) {
    if (seen == canonical) return {};
  }
  visited.push_back(canonical);
  if (depth > kSubmoduleDepthLimit) {
    return base::Error::invalid(
        "This repository's submodules are nested too deeply to check their Git settings; Git is "
        "not run for it");
  }
  if (!TRY(guard_own_settings(work_dir, args))) return {};
  const std::vector<fs::path> submodules = TRY(checked_out_submodules(work_dir, args));
  for (const fs::path& submodule : submodules) {
    TRY(guard_repository(submodule, depth + 1, visited, args));
  }
  return {};
}

}  // namespace

base::Result<std::vector<std::string>> repository_config_guard(
    const std::filesystem::path& work_dir, GitHooks hooks) {
  std::vector<std::string> args;
  // Set first, so that listing the submodules' index runs no hook either.
  if (hooks == GitHooks::off) add_override(args, "core.hooksPath=/dev/null");
  // No transport at all: a repository cloned with its contents left out (a partial clone) fetches
  // a missing file or folder from its "promisor" remote while it answers a show or a log, and
  // the repository's own settings say how: an upload-pack program run through the shell, an ssh
  // command, or an address outside the machine.
  add_override(args, "protocol.allow=never");
  std::vector<fs::path> visited;
  TRY(guard_repository(work_dir, 0, visited, args));
  return args;
}

}  // namespace varmello::daemon
