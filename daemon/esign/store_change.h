#pragma once
// The one way the e-signature routes change the store: the whole read-modify-write runs on the
// blocking pool under the store lock (sign/store). The change's value is the route's to answer;
// its failure becomes the error answer, the status chosen by what the error is
// (http::error_status: a full disk 507, not found 404, invalid input 400, conflict 409, a refused
// permission 403, anything else 500), the text the error with its causes; a change
// made from a stale copy of its envelope answers 409 (daemon/core/stale_record_answer.h).

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/esign/esign_support.h"
#include "daemon/http/api_error.h"
#include "daemon/http/response.h"
#include "sign/store/tessorin_store.h"

namespace varmello::daemon::esign {

template <class Change>
using ChangeValue = typename std::invoke_result_t<Change&, sign::TessorinStoreFile&>::value_type;

// The change run by update_tessorin_store on the blocking pool; its failure as the answer.
// Compiled once (store_change.cc): every route's change goes through it.
using StoreChange = std::move_only_function<base::Result<void>(sign::TessorinStoreFile&)>;
// The step that puts a file the changed store names in place, once the store is saved
// (sign::store::update_tessorin_store); empty when no file goes with the change.
using FilePlacement = std::move_only_function<base::Result<void>()>;
boost::asio::awaitable<std::optional<http::Response>> run_store_change(
    AppState& state, StoreChange change, FilePlacement place = nullptr);

template <class Change>
boost::asio::awaitable<std::expected<ChangeValue<Change>, http::Response>> change_store(
    AppState& state, Change change, FilePlacement place = nullptr) {
  using Value = ChangeValue<Change>;
  if constexpr (std::is_void_v<Value>) {
    std::optional<http::Response> failed =
        co_await run_store_change(state, std::move(change), std::move(place));
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return std::expected<Value, http::Response>();
  } else {
    // The value is kept only when the change succeeds; the save can still fail after it.
    std::optional<Value> value;
    StoreChange erased = [&value, change = std::move(change)](
                             sign::TessorinStoreFile& store) mutable -> base::Result<void> {
      auto outcome = change(store);
      if (!outcome) return std::move(outcome).error();
      value.emplace(std::move(*outcome));
      return base::ok();
    };
    std::optional<http::Response> failed =
        co_await run_store_change(state, std::move(erased), std::move(place));
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return std::expected<Value, http::Response>(std::move(*value));
  }
}

// The store as it is now (never fails: see load_tessorin_store).
inline boost::asio::awaitable<sign::TessorinStoreFile> read_store(AppState& state) {
  auto work = [dir = store_dir(state)] { return sign::store::load_tessorin_store(dir); };
  auto loaded = co_await blocking_task(std::move(work));
  co_return loaded ? std::move(*loaded) : sign::store::empty_tessorin_store();
}

}  // namespace varmello::daemon::esign
