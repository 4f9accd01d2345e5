#include "daemon/drives/drive_profile_push.h"

#include "auth/http_client.h"
#include "auth/service.h"
#include "daemon/core/app_state.h"

namespace varmello::daemon {

boost::asio::awaitable<std::string> active_profile_account(AppState& state) {
  if (!state.auth) co_return std::string();
  auto status = co_await state.auth->status();
  co_return status.user ? status.user->sub : std::string();
}

boost::asio::awaitable<void> push_profile_after_drive_backup(AppState&, const auth::HttpClient&,
                                                             std::string) {
  co_return;
}

}  // namespace varmello::daemon
