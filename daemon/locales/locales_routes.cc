/*
 * Answers the list, save and delete requests for custom locales. Listing and saving hand their
 * disk work to the blocking helpers and await the outcome, while deleting runs in place. Saving
 * and deleting first normalise the code from the path, so "DE-at" and "de-at" reach the same file.
 */
#include "daemon/locales/locales_routes.h"

#include <boost/asio/awaitable.hpp>

#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/locales/custom_locale.h"
#include "daemon/profiles/set_aside_answer.h"

namespace varmello::daemon {

namespace {

// A fixed text, unlike the validator's own message, which quotes the rejected code.
http::Response invalid_code() {
  return http::json_response(http::ErrorBody{.ok = false, .error = "Invalid locale code"}, 400);
}

}  // namespace

http::HandlerResult list_locales_handler(AppState& state, http::Request&) {
  // The directory is captured by copy, so the work holds no reference to the state while it runs.
  auto work = [dir = state.locales_dir]() -> base::Result<ListedRecords<CustomLocale>> {
    ListedRecords<CustomLocale> listed;
    listed.records = TRY(list_saved_locales(dir, &listed.skipped));
    return listed;
  };
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  co_return json_answer_noting_skipped(outcome->records, state.locales_dir, outcome->skipped);
}

http::HandlerResult upsert_locale_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertLocaleReq>(request);
  if (!body) co_return std::move(body).error();
  auto code = validate_locale_code(request.path_param("code"));
  if (!code) co_return invalid_code();
  std::string_view name = base::trim_white_space(body->name);
  // A blank name falls back to the code in capitals: code "tr" with name " " is stored as "TR".
  // The name is a view into the body, so it is copied into the record here.
  CustomLocale locale{.code = *code,
                      .name = name.empty() ? base::ascii_uppercase(*code) : std::string(name),
                      .strings = std::move(body->strings)};
  auto work = [dir = state.locales_dir,
               locale = std::move(locale)]() -> base::Result<CustomLocale> {
    // A failed save leaves through TRY; otherwise the stored record is the answer, showing the
    // client the normalised code and the trimmed name.
    TRY(save_custom_locale(dir, locale));
    return locale;
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult delete_locale_handler(AppState& state, http::Request& request) {
  auto code = validate_locale_code(request.path_param("code"));
  if (!code) co_return invalid_code();
  // One small removal: done on the request's task.
  auto removed = delete_custom_locale(state.locales_dir, *code);
  if (!removed) co_return http::api_err(500, removed.error());
  co_return http::json_response(http::OkBody{});
}

VARMELLO_START_UP_CODE void mount_locales_routes(RouteTable& table) {
  table.get("list_locales", "/api/i18n/locales", list_locales_handler)
      .put("upsert_locale", "/api/i18n/locales/{code}", upsert_locale_handler)
      .del("delete_locale", "/api/i18n/locales/{code}", delete_locale_handler);
}

}  // namespace varmello::daemon
