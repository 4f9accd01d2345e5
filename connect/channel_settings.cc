#include "connect/channel_settings.h"

#include "auth/http_error.h"
#include "base/blocking.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "base/url.h"
#include "vault/module_secrets.h"

namespace varmello::connect {

ConfigMap parse_config_map(std::string_view config_json) {
  // Bounded: a channel's settings and a message's metadata are texts any API client writes, and
  // the senders copy and write the map, which recurses once per level of nesting.
  ConfigMap parsed = base::json::parse_bounded_tree(config_json);
  if (!parsed.is_object()) return ConfigMap::object();
  return parsed;
}

std::string cfg_str(const ConfigMap& config, std::string_view key) {
  auto found = config.find(key);
  if (found == config.end() || !found->is_string()) return {};
  return std::string(base::trim_white_space(found->get_ref<const std::string&>()));
}

std::string redact_secret(std::string_view text, const std::optional<std::string>& secret) {
  const std::string_view needle = secret ? base::trim_white_space(*secret) : std::string_view();
  return base::replace_all(text, needle, "***");
}

boost::asio::awaitable<base::Result<std::optional<std::string>>> resolve_channel_secret_opt(
    const vault::VaultManager& vault, const vault::ConnectChannelDto& channel) {
  if (base::trim_white_space(channel.vault_secret_key).empty()) {
    co_return std::optional<std::string>();
  }
  // A named task, moved in: g++ 12 destroys a lambda temporary of a co_await twice.
  auto work = [vault = vault.clone(), key = channel.vault_secret_key]() mutable {
    return vault::get_connect_secret_plaintext(vault, key);
  };
  auto read = co_await base::blocking(std::move(work));
  if (!read) co_return std::move(read).error();
  co_return std::optional<std::string>(std::move(*read));
}

namespace {

// The address as the refusal names it: masked when masking hides something (user information,
// a fragment, query values, a token-like path segment), else as it was asked, its case and
// port kept and no "/" added.
std::string shown_target(std::string_view target) {
  std::string masked = auth::mask_url_secrets(target);
  if (masked.find("***") != std::string::npos || target.find_first_of("@#") != target.npos ||
      !base::parse_url(target)) {
    return masked;
  }
  return std::string(target);
}

}  // namespace

base::Error egress_refusal_error(std::string_view target) {
  return base::Error::permission("A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat (" +
                                 shown_target(target) + "). Kapcsold át a Hálózati Módot.");
}

}  // namespace varmello::connect
