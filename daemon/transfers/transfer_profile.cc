/*
 * Resolves the active account and moves the file work on its profile document off the calling
 * coroutine. Each operation packs its inputs into a std::function that owns them, then awaits it
 * through blocking_task. Loading resolves the account first and completes the document after the
 * read; updating works on the path the caller passes in.
 */
#include "daemon/transfers/transfer_profile.h"

#include <functional>
#include <utility>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/profiles/active_profile.h"
#include "profile/profile_paths.h"
#include "profile/profile_store.h"

namespace varmello::daemon::transfer_profile {

namespace {

profile::VuradProfileConfig read_active(std::filesystem::path path,
                                        std::optional<std::string> sub) {
  profile::VuradProfileConfig document = profile::read_profile_file_or_fresh(path);
  // Both fields are filled in on the returned copy; read_active does not write them back to the
  // file.
  document.cloud_endpoint_url =
      profile::endpoint_or_default(std::move(document.cloud_endpoint_url));
  document.account_sub = std::move(sub);
  return document;
}

// The blocking tasks are built in plain functions: g++ 12 mishandles lambdas that capture by
// move inside a coroutine body.
std::function<profile::VuradProfileConfig()> read_active_task(std::filesystem::path path,
                                                              std::optional<std::string> sub) {
  return [path = std::move(path), sub = std::move(sub)] { return read_active(path, sub); };
}

std::function<base::Result<profile::VuradProfileConfig>()> update_task(std::filesystem::path path,
                                                                       ProfileChange change) {
  return [path = std::move(path), change = std::move(change)] {
    return profile::update_profile_file(path, change);
  };
}

}  // namespace

boost::asio::awaitable<ActiveProfile> resolve_active_profile(AppState& state) {
  auto active = co_await profiles::active_profile_path(state);
  co_return ActiveProfile{std::move(active.sub), std::move(active.path)};
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> load_active_profile(
    AppState& state) {
  ActiveProfile active = co_await resolve_active_profile(state);
  auto read = read_active_task(active.path, active.sub);
  auto document = co_await blocking_task(std::move(read));
  if (!document) co_return base::Error::internal(document.error());
  co_return std::move(*document);
}

boost::asio::awaitable<base::Result<profile::VuradProfileConfig>> update_profile(
    std::filesystem::path path, ProfileChange change) {
  auto write = update_task(std::move(path), std::move(change));
  auto saved = co_await blocking_task(std::move(write));
  // There are two layers of result. The outer one fails when the task itself did and becomes an
  // internal error; the inner one comes from update_profile_file and is passed on as it is, with
  // its own error if the change or the save failed.
  if (!saved) co_return base::Error::internal(saved.error());
  co_return std::move(*saved);
}

}  // namespace varmello::daemon::transfer_profile
