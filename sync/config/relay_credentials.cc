#include "sync/config/relay_credentials.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/file_io.h"
#include "sync/config/settings_dir.h"

namespace varmello::sync {

std::optional<net::RelayCredentials> load_relay_credentials_in(const std::filesystem::path& dir) {
  auto text = base::read_file(dir / kRelayCredentialsFileName);
  if (!text) return std::nullopt;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object() || !json.contains("username") || !json.contains("password") ||
      !json["username"].is_string() || !json["password"].is_string()) {
    return std::nullopt;
  }
  net::RelayCredentials credentials{json["username"].get<std::string>(),
                                    json["password"].get<std::string>()};
  if (credentials.username.empty()) return std::nullopt;
  return credentials;
}

std::optional<net::RelayCredentials> load_relay_credentials(const Environment& env) {
  auto dir = config_dir(env);
  if (!dir) return std::nullopt;
  return load_relay_credentials_in(*dir);
}

base::Result<void> save_relay_credentials_in(const std::filesystem::path& dir,
                                             const net::RelayCredentials& credentials) {
  auto path = dir / kRelayCredentialsFileName;
  if (credentials.username.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return base::ok();
  }
  nlohmann::ordered_json json{{"username", credentials.username},
                              {"password", credentials.password}};
  return base::write_file_atomic(path, json.dump(2) + "\n", base::FileMode::private_0600);
}

}  // namespace varmello::sync
