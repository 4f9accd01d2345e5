#include "daemon/shares/git_history.h"

#include <algorithm>
#include <vector>

#include "base/file_io.h"
#include "base/path_within.h"
#include "base/process.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/route_table.h"
#include "daemon/core/service_folders.h"
#include "daemon/files/git_commands.h"
#include "daemon/files/git_config_guard.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

struct UriQuery {
  std::string uri;
};
VARMELLO_RECORD(UriQuery, JREQ(uri));

struct GitShowQuery {
  std::string uri;
  std::string commit;
};
VARMELLO_RECORD(GitShowQuery, JREQ(uri), JREQ(commit));

struct GitShowDto {
  std::string content;
};
VARMELLO_RECORD(GitShowDto, JREQ(content));

struct GitRestoreDto {
  bool ok = true;
  std::uint64_t bytes = 0;
};
VARMELLO_RECORD(GitRestoreDto, JREQ(ok), JREQ(bytes));

// A file restored from history can be large; git's output is kept whole up to this size and a
// larger one is refused rather than written cut short.
constexpr std::size_t kMaxRestoreBytes = std::size_t{4} << 30;

std::optional<std::string> relative_inside(const fs::path& target, const std::string& root) {
  std::error_code error;
  if (!fs::is_regular_file(target, error)) return std::nullopt;
  fs::path canonical_target = fs::weakly_canonical(target, error);
  if (error) canonical_target = target;
  fs::path canonical_root = fs::weakly_canonical(root, error);
  if (error) canonical_root = root;
  auto target_it = canonical_target.begin();
  for (auto root_it = canonical_root.begin(); root_it != canonical_root.end(); ++root_it) {
    if (root_it->empty()) continue;  // a trailing separator
    if (target_it == canonical_target.end() || *target_it != *root_it) return std::nullopt;
    ++target_it;
  }
  fs::path rest;
  for (; target_it != canonical_target.end(); ++target_it) rest /= *target_it;
  if (rest.empty()) return std::nullopt;
  std::string text = base::path_to_text(rest);
  std::ranges::replace(text, '\\', '/');
  return text;
}

struct RevisionTarget {
  GitRepoTarget repo;
  std::string revision;  // "<commit>:<relative path>"
};

base::Result<RevisionTarget> revision_target(std::string_view location, std::string_view commit) {
  std::string hash = TRY(validate_git_hash(commit));
  GitRepoTarget repo = TRY(resolve_git_repo_and_rel(location));
  if (!repo.relative_path) {
    return base::Error::invalid("URI must point to a file inside the Git repository");
  }
  std::string revision = hash + ":" + *repo.relative_path;
  return RevisionTarget{.repo = std::move(repo), .revision = std::move(revision)};
}

// The file's bytes at the revision, raw: the lossy text form of run_git_cmd would damage
// binary files.
base::Result<std::string> revision_bytes(const RevisionTarget& target) {
  std::vector<std::string> args = TRY(repository_config_guard(target.repo.repo_root));
  args.push_back("show");
  args.push_back(target.revision);
  base::ProcessRequest request{
      .program = "git",
      .args = std::move(args),
      .working_dir = fs::path(target.repo.repo_root),
      .env_overrides = {},
      .stdin_data = std::nullopt,
      .timeout = std::chrono::minutes(10),
      .max_output_bytes = kMaxRestoreBytes,
  };
  base::ProcessOutput output = TRY(base::run_process(request));
  if (!output.success()) {
    return base::Error::invalid("git show failed: " + base::lossy_utf8(output.stderr_text));
  }
  if (output.output_truncated) return base::Error::invalid("git show output is too large");
  return std::move(output.stdout_text);
}

base::Result<std::vector<GitCommitDto>> git_log(std::string_view location) {
  GitRepoTarget repo = TRY(resolve_git_repo_and_rel(location));
  // The path after "--" is the file's own name: git would read "*", "[", "?" and a leading ":"
  // in it as a pattern and list the commits of other files.
  std::vector<std::string> args = {"--literal-pathspecs", "log", "-n", "30", "--date=short"};
  args.push_back("--pretty=format:%H\t%h\t%an\t%ad\t%s");
  if (repo.relative_path) {
    args.push_back("--");
    args.push_back(*repo.relative_path);
  }
  GitCommandOutput output = TRY(run_git_cmd(repo.repo_root, args));
  std::vector<GitCommitDto> commits;
  if (!output.success) return commits;
  std::string_view rest = output.stdout_text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::vector<std::string> fields;
    while (fields.size() < 4) {
      const auto tab = line.find('\t');
      if (tab == std::string_view::npos) break;
      fields.emplace_back(line.substr(0, tab));
      line.remove_prefix(tab + 1);
    }
    if (fields.size() != 4) continue;
    commits.push_back({.hash = fields[0],
                       .short_hash = fields[1],
                       .author = fields[2],
                       .date = fields[3],
                       .message = std::string(line)});
  }
  return commits;
}

base::Result<GitRestoreDto> git_restore(std::string_view location, std::string_view commit,
                                        const base::WalledFolders& walls) {
  const RevisionTarget target = TRY(revision_target(location, commit));
  // A link to the file stays a link: the file it names is the one rewritten.
  std::error_code error;
  fs::path file = fs::weakly_canonical(target.repo.target, error);
  if (error) file = target.repo.target;
  // A repository may hold the service's own folders (a home folder kept in Git tracks the
  // settings and the database): an old copy put over a live one loses what was stored since.
  if (walls.holds(base::canonical_or_normal(file))) {
    return base::Error::permission(save_into_service_folder_text(file.parent_path()));
  }
  const std::string bytes = TRY(revision_bytes(target));
  // The permission and sticky bits are kept; set-user-id and set-group-id are not, as with a
  // write into the file: the old text never runs with the owner's or the group's rights.
  const auto permissions =
      fs::status(file, error).permissions() & ~(fs::perms::set_uid | fs::perms::set_gid);
  // Written beside the file and moved over it: a failed write leaves the working copy whole.
  // The old text of a private file must never sit where others may open it (and keep it
  // open), so the new file is the owner's alone until it takes the file's own permissions.
  TRY(base::write_file_atomic(file, bytes, base::FileMode::private_0600));
  if (!error) fs::permissions(file, permissions, error);
  return GitRestoreDto{.ok = true, .bytes = bytes.size()};
}

}  // namespace

base::Result<std::string> validate_git_hash(std::string_view commit) {
  const std::string_view hash = base::trim_white_space(commit);
  const bool hex = std::ranges::all_of(hash, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (hash.size() < 6 || hash.size() > 64 || !hex) {
    return base::Error::invalid("Invalid git commit hash");
  }
  return std::string(hash);
}

base::Result<GitRepoTarget> resolve_git_repo_and_rel(std::string_view location) {
  GitTarget target = TRY(resolve_git_target(location));
  GitCommandOutput output = TRY(run_git_cmd(target.work_dir, {"rev-parse", "--show-toplevel"}));
  std::string root(base::trim_white_space(output.stdout_text));
  if (!output.success || root.empty()) return base::Error::invalid("Not inside a Git repository");
  GitRepoTarget repo{.target = target.target, .repo_root = root, .relative_path = std::nullopt};
  repo.relative_path = relative_inside(target.target, root);
  return repo;
}

base::Result<std::string> git_file_bytes_at(std::string_view location, std::string_view commit) {
  return revision_bytes(TRY(revision_target(location, commit)));
}

http::HandlerResult git_log_handler(AppState&, http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  auto work = [uri = std::move(query->uri)] { return git_log(uri); };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult git_show_handler(AppState&, http::Request& request) {
  auto query = http::query<GitShowQuery>(request);
  if (!query) co_return std::move(query).error();
  auto work = [query = std::move(*query)]() -> base::Result<GitShowDto> {
    std::string bytes = TRY(git_file_bytes_at(query.uri, query.commit));
    return GitShowDto{.content = base::lossy_utf8(bytes)};
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

http::HandlerResult git_restore_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<GitShowQuery>(request);
  if (!body) co_return std::move(body).error();
  auto work = [&state, body = std::move(*body)] {
    return git_restore(body.uri, body.commit, service_folder_wall(state));
  };
  auto restored = co_await blocking_task(std::move(work));
  if (!restored) co_return http::api_err(500, restored.error());
  if (!*restored) {
    const bool refused = restored->error().kind() == base::ErrorKind::permission;
    co_return http::api_err(refused ? 403 : 400, restored->error());
  }
  co_return http::json_response(**restored);
}

VARMELLO_START_UP_CODE void mount_git_history_routes(RouteTable& table) {
  table.get("git_log", "/api/git/log", git_log_handler)
      .get("git_show", "/api/git/show", git_show_handler)
      .post("git_restore", "/api/git/restore", git_restore_handler);
}

}  // namespace varmello::daemon
