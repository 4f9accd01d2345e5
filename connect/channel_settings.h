#pragma once
// What every outbound sender does first: read the channel's settings, fetch its credential from
// the vault (on the blocking pool), and word an egress refusal. Secrets in error texts are
// masked with "***".

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/connectors/connector_records.h"
#include "vault/vault_manager.h"

namespace varmello::connect {

// Keys in byte order, as the senders' request bodies need them.
using ConfigMap = nlohmann::json;

inline constexpr std::string_view kDispatchUserAgent = "Quendrial-Draevolinth/2.16";
inline constexpr std::chrono::seconds kDispatchTimeout{12};

// The object `config_json` holds; an empty object for anything else (bad JSON included, and
// JSON nested deeper than `base::json::kMaxTreeNesting` levels, which copying or writing the map
// would follow down the thread's stack).
ConfigMap parse_config_map(std::string_view config_json);
// The trimmed string under `key`; empty when missing or not a string.
std::string cfg_str(const ConfigMap& config, std::string_view key);
// `text` with every occurrence of the trimmed secret replaced by "***".
std::string redact_secret(std::string_view text, const std::optional<std::string>& secret);
// The channel's credential, or none when its `vault_secret_key` is blank (no vault access then).
boost::asio::awaitable<base::Result<std::optional<std::string>>> resolve_channel_secret_opt(
    const vault::VaultManager& vault, const vault::ConnectChannelDto& channel);
// The refusal of the local-only firewall, naming `target` as it was asked or, when it holds
// something to hide, masked by auth::mask_url_secrets (user information and fragment dropped,
// query values and token-like path segments as "***"): a webhook's address carries its
// credential in its path or query, and the refusal is answered to the page.
base::Error egress_refusal_error(std::string_view target);

}  // namespace varmello::connect
