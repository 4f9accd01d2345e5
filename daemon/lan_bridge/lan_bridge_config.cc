/*
 * Loads, repairs and saves the LAN bridge's settings, and supplies the PIN, secret comparison and
 * address list that go with them. Reading does not fail towards the caller: an unreadable file
 * leaves the defaults, and an unusable port or PIN is replaced in memory. Replacements reach the
 * disk only when the caller passes the settings to save_config.
 */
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

// Demands exactly six ASCII digits, independent of the locale: "004217" passes, while "4217" and "
// 04217" do not.
bool is_six_digit_pin(std::string_view pin) {
  return pin.size() == 6 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

// Builds one message in Hungarian and English; the Hungarian half shows the full path of the copy,
// the English half only its file name.
std::string damaged_settings_notice(const std::filesystem::path& copy) {
  return "A LAN Web-H\u00edd s\u00e9r\u00fclt be\u00e1ll\u00edt\u00e1sf\u00e1jlj\u00e1t "
         "(lan_bridge.json) f\u00e9lretett\u00fck ide: " +
         base::path_to_text(copy) +
         ". A h\u00edd ki van kapcsolva, az alapbe\u00e1ll\u00edt\u00e1sokkal (port " +
         std::to_string(kDefaultLanBridgePort) +
         ", \u00faj PIN), am\u00edg \u00fajra be nem kapcsolod; a r\u00e9gi "
         "be\u00e1ll\u00edt\u00e1sok a f\u00e9lretett f\u00e1jlban vannak. (The LAN bridge's "
         "settings file lan_bridge.json was damaged and set aside as " +
         base::path_to_text(copy.filename()) +
         ". The bridge is off, with the default settings (port " +
         std::to_string(kDefaultLanBridgePort) +
         ", a new PIN), until you turn it on again; the old settings are in the set-aside file.)";
}

}  // namespace

// Two troubles are kept apart: a file that cannot be read is only logged, while a damaged one that
// was set aside also gives a notice for the user.
LanBridgeSettingsRead read_config(const std::filesystem::path& vault_dir) {
  LanBridgeSettingsRead settings;
  LanBridgeConfig& config = settings.config;
  const auto file = vault_dir / kLanBridgeFileName;
  auto read = base::read_state_file<LanBridgeConfig>(file);
  if (read) {
    config = std::move(read->value);
    if (read->notice) {
      // The notice has to name the copy, so it is left out when no copy is found.
      if (auto copy = base::newest_set_aside_copy(file)) {
        settings.damaged_file_notice = damaged_settings_notice(*copy);
      }
    }
  } else {
    base::log_warn("LAN bridge settings not read", {{"error", read.error().to_string()}});
  }
  if (config.port == 0) config.port = kDefaultLanBridgePort;
  // A PIN made here is not written back, so reading again without a save in between gives a
  // different one.
  if (!is_six_digit_pin(config.pin)) config.pin = generate_six_digit_pin();
  return settings;
}

// For callers that need only the settings; the notice about a damaged file is dropped.
LanBridgeConfig load_config(const std::filesystem::path& vault_dir) {
  return read_config(vault_dir).config;
}

base::Result<void> save_config(const std::filesystem::path& vault_dir,
                               const LanBridgeConfig& config) {
  // The directory error is not looked at; the caller gets the result of the save itself.
  std::error_code ignored;
  std::filesystem::create_directories(vault_dir, ignored);
  // A file that cannot be read now is kept; a damaged one is set aside first; keys of another
  // version are written back.
  return base::save_state_file(vault_dir / kLanBridgeFileName, config,
                               base::FileMode::private_0600);
}

std::string generate_six_digit_pin() {
  // Rejection sampling: the largest multiple of a million below 2^32 keeps every PIN equally
  // likely.
  constexpr std::uint32_t kLimit = 4'294'000'000u;
  std::uint32_t value = 0;
  do {
    auto bytes = crypto::random_array<4>();
    // Each byte is widened before its shift, because a plain byte would be promoted to a signed
    // int and could overflow when shifted by 24.
    value = static_cast<std::uint32_t>(bytes[0]) << 24 |
            static_cast<std::uint32_t>(bytes[1]) << 16 | static_cast<std::uint32_t>(bytes[2]) << 8 |
            bytes[3];
  } while (value >= kLimit);
  char text[8];
  // The padding keeps leading zeros, so a value of 7,000,042 becomes "000042" and still passes
  // is_six_digit_pin.
  std::snprintf(text, sizeof text, "%06u", value % 1'000'000u);
  return text;
}

bool secret_text_matches(std::string_view given, std::string_view expected) {
  given = base::trim_white_space(given);
  expected = base::trim_white_space(expected);
  // An empty expected secret matches nothing; without this test a blank input would equal an unset
  // secret. The sizes are compared after trimming, so "123456" with a trailing newline still
  // matches.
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
    // An address reported twice is listed once, and the order of the interfaces is kept.
    if (std::find(urls.begin(), urls.end(), url) == urls.end()) urls.push_back(std::move(url));
  }
  // The list is never empty: without a usable interface it holds the loopback address, which works
  // only on this machine.
  if (urls.empty()) urls.push_back("http://127.0.0.1:" + std::to_string(port));
  return urls;
}

}  // namespace varmello::daemon
