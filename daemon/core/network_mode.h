#pragma once
// The network mode the service's peer-to-peer endpoints run in, and bringing them in line when
// it changes. Both the peer node and the folder-sync engine take it from the program's one
// profile (sync/config/program_network.h), the one the sovereignty routes write; until the terms
// are accepted it is local-only, so nothing of theirs reaches outside before the user has chosen
// (the terms' "Start offline" choice saves local-only before anything else starts).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>

#include "sync/config/environment.h"
#include "sync/config/sovereignty.h"

namespace varmello::daemon {

struct AppState;

// Whether "terms_acceptance.json" of the configuration folder records the current terms.
bool terms_accepted_in(const std::filesystem::path& config_dir);
// The same as a reader the egress guard asks on every call, so that an acceptance counts for the
// next outside call without a restart.
std::function<bool()> terms_acceptance_reader(std::filesystem::path config_dir);

// The profile the endpoints bind in: the program's profile of `config_dir`, local-only while
// the terms are not accepted.
sync::NetworkSovereigntyProfile endpoint_network_profile(const std::filesystem::path& config_dir,
                                                         const sync::Environment& env);
// The same as a reader the sync service and the peer node call at each bind.
std::function<sync::NetworkSovereigntyProfile()> endpoint_network_profile_reader(
    std::filesystem::path config_dir);

// Whether two profiles bind endpoints differently (mode, relay, pkarr relay or DNS origin).
bool binding_differs(const sync::NetworkSovereigntyProfile& a,
                     const sync::NetworkSovereigntyProfile& b);

// Whether the relay's stored credential changed since the endpoints took it.
enum class RelayCredentialChange { unchanged, changed };

// After the mode changed, the terms were accepted or the relay's credential changed: the peer
// node follows the new profile at once, its outside address services (pkarr and DNS dropped or
// built anew) and its relay (asked for an allocation, replaced, or released), and the sync
// engine starts again in it (or for the first time); before the terms are accepted it stays
// stopped.
boost::asio::awaitable<void> apply_network_mode(
    AppState& state, RelayCredentialChange credential = RelayCredentialChange::unchanged);

}  // namespace varmello::daemon
