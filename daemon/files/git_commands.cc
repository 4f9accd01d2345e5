/*
 * Answers status, diff, init and commit requests for a location by running git and parsing its
 * text output. A location is first resolved to a target path and a folder; the repository root is
 * then asked for, and later commands run from that root, except for init, which runs in the folder
 * itself. Every command goes through run_git_cmd, which puts the configuration overrides in front.
 * Init and commit end by collecting the status afresh, so their callers get the state after the
 * change. No state is kept between calls.
 */
#include "daemon/files/git_commands.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>

#include "base/process.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/files/git_config_guard.h"

namespace varmello::daemon {

namespace fs = std::filesystem;

namespace {

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Lines ended by "\n", a "\r" before it dropped, a last line without "\n" included.
std::vector<std::string_view> output_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\n\nb" gives "a", "" and
  // "b": empty lines are kept, but a final "\n" adds none.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The repository root of `work_dir`, or nothing when git says it is not inside one.
base::Result<std::optional<std::string>> repository_root(const fs::path& work_dir) {
  const std::vector<std::string> args = {"rev-parse", "--show-toplevel"};
  auto output = TRY(run_git_cmd(work_dir, args));
  std::string root = trimmed(output.stdout_text);
  // A non-zero exit is an ordinary answer here, not an error; only a failure of run_git_cmd itself
  // leaves through TRY above.
  if (!output.success || root.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(root));
}

// The target's path inside the repository (canonical forms), or nothing.
std::optional<fs::path> relative_key(const fs::path& target, const std::string& root) {
  std::error_code error;
  // Both sides are resolved through symlinks so that two spellings of one folder compare equal.
  // This needs the path to exist, so a deleted file gives nothing.
  const fs::path canonical_target = fs::canonical(target, error);
  if (error) return std::nullopt;
  const fs::path canonical_root = fs::canonical(root, error);
  if (error) return std::nullopt;
  auto target_it = canonical_target.begin();
  // Compared by whole components, not characters: /w/repo-old is not inside /w/repo, while
  // /w/repo/src/a.c leaves src/a.c. The root itself gives an empty path, which is not the same as
  // nothing.
  for (auto root_it = canonical_root.begin(); root_it != canonical_root.end(); ++root_it) {
    if (target_it == canonical_target.end() || *target_it != *root_it) return std::nullopt;
    ++target_it;
  }
  fs::path rest;
  for (; target_it != canonical_target.end(); ++target_it) rest /= *target_it;
  return rest;
}

}  // namespace

base::Result<GitCommandOutput> run_git_cmd(const fs::path& work_dir,
                                           const std::vector<std::string>& args, GitHooks hooks) {
  // The repository's own settings that would run programs are turned off first.
  std::vector<std::string> guarded = TRY(repository_config_guard(work_dir, hooks));
  // git reads "-c name=value" only before the subcommand, so the overrides must come first: -c
  // protocol.allow=never status --porcelain. Global options in `args`, such as
  // --literal-pathspecs, still fit after them.
  guarded.insert(guarded.end(), args.begin(), args.end());
  base::ProcessRequest request{.program = "git",
                               .args = std::move(guarded),
                               .working_dir = work_dir,
                               .timeout = std::chrono::milliseconds(0),
                               .max_output_bytes = std::size_t{1} << 40};
  // A command that ran and exited with an error is still a value here, with `success` false;
  // callers must check it themselves.
  auto output = TRY(base::run_process(request));
  return GitCommandOutput{.stdout_text = base::lossy_utf8(output.stdout_text),
                          .success = output.success(),
                          .stderr_text = base::lossy_utf8(output.stderr_text)};
}

base::Result<GitTarget> resolve_git_target(std::string_view location) {
  auto uri = core::VfsUri::parse(location);
  if (!uri) return uri.error().to_error();
  auto path = uri->as_local_path();
  if (!path) return base::Error::invalid("Git requires a local:// path");
  std::error_code error;
  GitTarget target{.target = *path, .work_dir = *path};
  // With the error_code form a missing path counts as no directory instead of throwing, so
  // /w/repo/gone.txt still resolves to /w/repo.
  if (!fs::is_directory(*path, error) && path->has_parent_path()) {
    target.work_dir = path->parent_path();
  }
  return target;
}

base::Result<GitStatusDto> collect_git_status(std::string_view location) {
  const GitTarget target = TRY(resolve_git_target(location));
  std::error_code error;
  const auto work_dir_status = fs::status(target.work_dir, error);
  // Checked before git is started, so that a missing folder is reported as not found instead of as
  // a folder without a repository.
  if (error || !fs::exists(work_dir_status)) {
    return base::Error::not_found("Directory does not exist: " +
                                  base::path_to_text(target.work_dir));
  }
  auto root = repository_root(target.work_dir);
  // A failed lookup and a folder outside any repository end alike, in a record with is_repo false.
  if (!root || !*root) return GitStatusDto{};
  GitStatusDto status{.is_repo = true, .repo_root = **root};
  const fs::path repo = status.repo_root;

  const std::vector<std::string> branch_args = {"branch", "--show-current"};
  status.branch = trimmed(TRY(run_git_cmd(repo, branch_args)).stdout_text);
  if (status.branch.empty()) status.branch = "main";

  const std::vector<std::string> status_args = {"status", "--porcelain"};
  const std::string porcelain = TRY(run_git_cmd(repo, status_args)).stdout_text;
  std::string key;
  // The key stays empty for the repository root or an unresolved target, and file_status then
  // stays empty too.
  if (auto rest = relative_key(target.target, status.repo_root)) {
    key = base::lossy_utf8(rest->native());
    std::replace(key.begin(), key.end(), '\\', '/');
  }
  for (std::string_view line : output_lines(porcelain)) {
    // A line is two status letters, a space and a path, so the shortest useful one has four
    // characters.
    if (line.size() < 4) continue;
    // " M src/a.c" gives "M" and "src/a.c". Trimming drops the column, so a staged "M " and an
    // unstaged " M" both become "M".
    std::string letters = trimmed(line.substr(0, 2));
    std::string path = trimmed(line.substr(3));
    while (path.starts_with('"')) path.erase(0, 1);
    while (path.ends_with('"')) path.pop_back();
    std::replace(path.begin(), path.end(), '\\', '/');
    // Must come before the push below, which moves both strings away.
    if (!key.empty() && key == path) status.file_status = letters;
    status.changed_files.push_back({.path = std::move(path), .status = std::move(letters)});
  }

  const std::vector<std::string> log_args = {"log", "-n", "15",
                                             "--pretty=format:%H\t%h\t%an\t%cs\t%s"};
  auto log = TRY(run_git_cmd(repo, log_args));
  // git log fails in a repository without commits; the list then stays empty and the rest of the
  // record is still returned.
  if (log.success) {
    for (std::string_view line : output_lines(log.stdout_text)) {
      std::vector<std::string> parts;
      // Only the first four tabs split. What remains in `line` is the subject, so tabs inside it
      // survive.
      while (parts.size() < 4) {
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) break;
        parts.emplace_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
      }
      if (parts.size() != 4) continue;
      status.recent_commits.push_back({.hash = parts[0],
                                       .short_hash = parts[1],
                                       .author = parts[2],
                                       .date = parts[3],
                                       .message = std::string(line)});
    }
  }
  return status;
}

base::Result<std::string> git_diff(std::string_view location) {
  const GitTarget target = TRY(resolve_git_target(location));
  const std::vector<std::string> root_args = {"rev-parse", "--show-toplevel"};
  auto root_output = TRY(run_git_cmd(target.work_dir, root_args));
  const std::string root = trimmed(root_output.stdout_text);
  if (!root_output.success || root.empty()) return std::string();
  std::optional<fs::path> key = relative_key(target.target, root);
  std::error_code error;
  // Only an existing regular file inside the root narrows the diff; a folder or a missing path
  // gets the whole repository's.
  const bool file_form = key && fs::is_regular_file(target.target, error);
  // No external diff or text conversion program: the repository's own settings may name them.
  // The path after "--" is the file's own name: without literal pathspecs git reads "*", "[",
  // "?" and a leading ":" in it as a pattern and takes other files too.
  std::vector<std::string> first = {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv",
                                    "HEAD"};
  // Without HEAD git compares the working tree with the index, which also works before the first
  // commit, when HEAD names nothing yet.
  std::vector<std::string> second = {"--literal-pathspecs", "diff", "--no-ext-diff",
                                     "--no-textconv"};
  if (file_form) {
    for (auto* args : {&first, &second}) {
      args->push_back("--");
      // The key is relative to the root, which is why both commands run there and not in work_dir.
      args->push_back(key->string());
    }
  }
  auto against_head = TRY(run_git_cmd(root, first));
  if (against_head.success && !trimmed(against_head.stdout_text).empty()) {
    return against_head.stdout_text;
  }
  return TRY(run_git_cmd(root, second)).stdout_text;
}

base::Result<GitStatusDto> git_init(std::string_view location) {
  const GitTarget target = TRY(resolve_git_target(location));
  const std::vector<std::string> args = {"init"};
  // For a file location this creates the repository in the file's parent folder.
  auto output = TRY(run_git_cmd(target.work_dir, args));
  if (!output.success) return base::Error::io("git init failed: " + output.stderr_text);
  return collect_git_status(location);
}

base::Result<GitStatusDto> git_commit(std::string_view location, const std::string& message,
                                      bool stage_all) {
  const GitTarget target = TRY(resolve_git_target(location));
  const std::vector<std::string> root_args = {"rev-parse", "--show-toplevel"};
  auto root_output = TRY(run_git_cmd(target.work_dir, root_args));
  const std::string root = trimmed(root_output.stdout_text);
  if (!root_output.success || root.empty()) return base::Error::invalid("Not a Git repository");
  std::error_code error;
  std::vector<std::string> add = {"add", "-A"};
  // A missing path is not a directory either, so a deleted tracked file can still be staged by
  // name. A folder always stages everything, whatever `stage_all` says.
  if (!stage_all && !fs::is_directory(target.target, error)) {
    add = {"--literal-pathspecs", "add", "--", base::path_to_text(target.target)};
  }
  // The commit the user asked for runs the repository's hooks, as git on the command line does.
  auto added = TRY(run_git_cmd(root, add, GitHooks::on));
  if (!added.success) return base::Error::io("git add failed: " + added.stderr_text);
  // No path is given, so the commit takes the whole index, including what was staged earlier.
  const std::vector<std::string> commit = {"commit", "-m", message};
  auto committed = TRY(run_git_cmd(root, commit, GitHooks::on));
  if (!committed.success) {
    // git prints "nothing to commit" on standard output, so both streams go into the message.
    return base::Error::io("git commit failed: " + committed.stderr_text + " " +
                           committed.stdout_text);
  }
  return collect_git_status(location);
}

}  // namespace varmello::daemon
