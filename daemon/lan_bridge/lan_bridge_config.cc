#include "daemon/lan_bridge/lan_bridge_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>

#include "base/file_io.h"
#include "base/log.h"
#include "base/state_file.h"
#include "base/text.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "daemon/lan_bridge/lan_bridge_senders.h"

namespace varmello::daemon {

bool is_six_digit_pin(std::string_view pin) {
  return pin.size() == 6 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

LanBridgeConfig load_config(const std::filesystem::path& vault_dir) {
  LanBridgeConfig config;
  auto read = base::read_state_file<LanBridgeConfig>(vault_dir / kLanBridgeFileName);
  if (read) {
    config = std::move(read->value);
  } else {
    base::log_warn("LAN bridge settings not read", {{"error", read.error().to_string()}});
  }
  if (config.port == 0) config.port = kDefaultLanBridgePort;
  if (!is_six_digit_pin(config.pin)) config.pin = generate_six_digit_pin();
  return config;
}

base::Result<void> save_config(const std::filesystem::path& vault_dir,
                               const LanBridgeConfig& config) {
  std::error_code ignored;
  std::filesystem::create_directories(vault_dir, ignored);
  // A file that cannot be read now is kept; a damaged one is set aside first.
  TRY(base::check_state_file_writable<LanBridgeConfig>(vault_dir / kLanBridgeFileName));
  return base::write_file_atomic(vault_dir / kLanBridgeFileName, base::json::to_json_pretty(config),
                                 base::FileMode::private_0600);
}

std::string generate_six_digit_pin() {
  // Rejection sampling: the largest multiple of a million below 2^32 keeps every PIN equally
  // likely.
  constexpr std::uint32_t kLimit = 4'294'000'000u;
  std::uint32_t value = 0;
  do {
    auto bytes = crypto::random_array<4>();
    value = static_cast<std::uint32_t>(bytes[0]) << 24 |
            static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
            bytes[3];
  } while (value >= kLimit);
  char text[8];
  std::snprintf(text, sizeof text, "%06u", value % 1'000'000u);
  return text;
}

bool secret_text_matches(std::string_view given, std::string_view expected) {
  given = base::trim_white_space(given);
  expected = base::trim_white_space(expected);
  if (expected.empty() || given.size() != expected.size()) return false;
  return crypto::constant_time_equal(
      {reinterpret_cast<const std::uint8_t*>(given.data()), given.size()},
      {reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()});
}

std::vector<std::string> collect_lan_urls(std::uint16_t port) {
  std::vector<std::string> urls;
  for (const InterfaceSubnet& subnet : lan_interface_subnets()) {
    const std::uint32_t host = subnet.address;
    if ((host >> 24) == 127 || (host >> 16) == 0xA9FE) continue;  // loopback, 169.254/16
    in_addr address{htonl(host)};
    char dotted[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, dotted, sizeof dotted) == nullptr) continue;
    std::string url = "http://" + std::string(dotted) + ":" + std::to_string(port);
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
  }
  if (urls.empty()) urls.push_back("http://127.0.0.1:" + std::to_string(port));
  return urls;
}

}  // namespace varmello::daemon
