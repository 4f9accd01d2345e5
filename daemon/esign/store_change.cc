/*
 * Runs a store change on the blocking pool and folds every failure into one ready HTTP answer,
 * with an empty optional standing for success.
 */
#include "daemon/esign/store_change.h"

namespace varmello::daemon::esign {

boost::asio::awaitable<std::optional<http::Response>> run_store_change(AppState& state,
                                                                       StoreChange change,
                                                                       FilePlacement place) {
  auto work = [dir = store_dir(state), change = std::move(change),
               place = std::move(place)]() mutable {
    if (!place) return sign::store::update_tessorin_store(dir, change);
    return sign::store::update_tessorin_store(dir, change, place);
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  // The outer result tells whether the task itself ran, the inner one whether the store update
  // succeeded, so the outer must be checked first.
  if (!*outcome) {
    const base::Error& error = outcome->error();
    if (base::is_stale_record(error)) co_return stale_record_answer();
    co_return http::api_err(error);
  }
  co_return std::nullopt;
}

}  // namespace varmello::daemon::esign
