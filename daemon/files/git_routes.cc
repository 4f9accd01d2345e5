// Git status, diff, init and commit of the working copy a location lies in, through `git`.

#include <string>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/files/file_location_internal.h"
#include "daemon/files/files_handlers.h"
#include "daemon/files/git_commands.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"

namespace varmello::daemon {

namespace {

struct GitInitReq {
  std::string uri;
};
VARMELLO_RECORD(GitInitReq, JREQ(uri));

struct GitCommitReq {
  std::string uri;
  std::string message;
  bool stage_all = false;
};
VARMELLO_RECORD(GitCommitReq, JREQ(uri), JREQ(message), JDEF(stage_all));

struct GitDiffAnswer {
  std::string diff;
};
VARMELLO_RECORD(GitDiffAnswer, JREQ(diff));

template <class F>
http::HandlerResult answer_git(F work) {
  co_return co_await blocking_answer(std::move(work), 400);
}

}  // namespace

http::HandlerResult git_status_handler(AppState&, http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused) {
    co_return http::api_err(400, refused.error());
  }
  auto answer = answer_git([uri = query->uri] { return collect_git_status(uri); });
  co_return co_await std::move(answer);
}

http::HandlerResult git_diff_handler(AppState&, http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  if (auto refused = refuse_nul_bytes(query->uri); !refused) {
    co_return http::api_err(400, refused.error());
  }
  auto answer = answer_git([uri = query->uri]() -> base::Result<GitDiffAnswer> {
    return GitDiffAnswer{.diff = TRY(git_diff(uri))};
  });
  co_return co_await std::move(answer);
}

http::HandlerResult git_init_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<GitInitReq>(request);
  if (!body) co_return std::move(body).error();
  if (auto refused = refuse_nul_bytes(body->uri); !refused) {
    co_return http::api_err(400, refused.error());
  }
  auto answer = answer_git([uri = body->uri] { return git_init(uri); });
  co_return co_await std::move(answer);
}

http::HandlerResult git_commit_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<GitCommitReq>(request);
  if (!body) co_return std::move(body).error();
  std::string message(base::trim_white_space(body->message));
  if (message.empty()) co_return http::api_err(400, "Commit message cannot be empty");
  if (auto refused = refuse_nul_bytes(body->uri); !refused) {
    co_return http::api_err(400, refused.error());
  }
  auto answer = answer_git([uri = body->uri, message, stage_all = body->stage_all] {
    return git_commit(uri, message, stage_all);
  });
  co_return co_await std::move(answer);
}

}  // namespace varmello::daemon
