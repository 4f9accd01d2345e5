#pragma once
// The audit append of the vault routes, started outside the co_await expression so that no
// temporary with a destructor lives inside it:
//
//   auto append = vault_audit(state, "vault_locked", "vault", nlohmann::json::object());
//   co_await std::move(append);

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <string_view>

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<void> vault_audit(AppState& state, std::string_view action,
                                         std::string_view target, nlohmann::json details);

}  // namespace varmello::daemon
