#include "daemon/roles/host_compatibility.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/response.h"
#include "daemon/roles/roles_handlers.h"

namespace varmello::daemon {
namespace {

// The transport that carries the mesh, as the matrix names it.
constexpr std::string_view kTransport = "Corvastine";

std::string ascii_lower(std::string_view text) { return base::ascii_lowercase(text); }

std::string current_user() {
  for (const char* name : {"USER", "USERNAME"}) {
    if (const char* value = std::getenv(name)) {
      return std::string(base::trim_white_space(value));
    }
  }
  return "";
}

std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

}  // namespace

std::vector<CompatibilityMatrixRowDto> build_enterprise_matrix() {
  const std::string transport(kTransport);
  std::string capitalised = transport;
  return {
      {"Windows 11", "22H2 / 23H2 / 24H2+", "tier1_native", "Tier 1 — Teljes natív",
       "NSIS .exe + Store .msi",
       "Adaptív világos/sötét tálcaikon, Chat Heads, P2P, WebView2 beépítve."},
      {"Windows 10", "1809+ (Build 17763+)", "tier1_native", "Tier 1 — Teljes natív",
       "NSIS .exe + Store .msi",
       "Evergreen WebView2 Runtime szükséges (zárt céges géphez offline installerrel)."},
      {"Windows 7 SP1 / 8.1", "NT 6.1 – 6.3", "tier3_web_lan", "Tier 3 — Vállalati LAN Web-Híd",
       "Böngésző (telepítés nélkül)",
       "A telepítő kulturáltan jelzi az OS-minimumot; Chrome 109 / Firefox ESR-ben LAN Web-Híddal "
       "azonnal fut."},
      {"Windows XP / Vista", "NT 5.x – 6.0", "unsupported", "Nem támogatott", "—",
       "Modern TLS 1.2/1.3 és vuduvuvtitkosítás hiánya miatt elengedve."},
      {"macOS (Apple Silicon & Intel)", "macOS 11.0 Big Sur – 15+", "tier1_native",
       "Tier 1 — Teljes natív", "Aláírt + Apple notarizált .dmg",
       "Gatekeeper-mentes, " + transport + " P2P, Chat Heads és natív Varmello/Feldragone."},
      {"macOS (régi Intel)", "macOS 10.13 – 10.15 Catalina", "tier3_web_lan",
       "Tier 3 — Vállalati LAN Web-Híd", "Böngésző (telepítés nélkül)",
       "Safari/Chrome/Firefox-ból 6 számjegyű PIN kóddal eléri az irodai LAN Web-Hidat."},
      {"Android", "Android 11 – 16 (API 30+)", "tier1_native", "Tier 1 — Teljes natív",
       "Google Play .aab / .apk",
       "Android Bubbles API chat fejek, külső Chrome OIDC, SAF galéria/fájlválasztó."},
      {"Android (régebbi céges flotta)", "Android 8 – 10 (API 26–29)", "tier2_degraded",
       "Tier 2 — Natív, Bubbles nélkül", "APK / Google Play",
       "Teljes funkcionalitás; Messenger lebegő fej helyett standard push értesítés."},
      {"iOS / iPadOS", "iOS 15.0+", "tier2_degraded", "Tier 2 — PWA & LAN Web Kliens",
       "Safari Web / App Store roadmap",
       "Murrowen és Feldragone LAN Web-Hídon azonnal; natív App Store csomag ütemterven."},
      {"Linux & Raspberry Pi", "Ubuntu 22.04+, Debian 12+ (x64/ARM64)", "tier1_native",
       "Tier 1 — Desktop + Szerver", ".AppImage, .deb, APT Repó",
       "Ideális 24/7 vállalati LAN Web-Híd és " + capitalised + " P2P relay központként is."},
  };
}

std::vector<std::string> other_program_users(std::string_view ps_output, std::string_view current) {
  std::vector<std::string> users;
  std::istringstream lines{std::string(ps_output)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string user;
    if (!(words >> user)) continue;
    std::string command;
    for (std::string word; words >> word;) command += (command.empty() ? "" : " ") + word;
    command = ascii_lower(command);
    const bool ours = command.find("quendrial") != std::string::npos ||
                      command.find("varmello-commander") != std::string::npos;
    if (ours && user != current && std::find(users.begin(), users.end(), user) == users.end()) {
      users.push_back(user);
    }
  }
  return users;
}

std::string os_release_version(std::string_view text) {
  std::string version;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = unquoted(base::trim_white_space(line.substr(equals + 1)));
    if (key == "VERSION_ID" && !value.empty()) return value;
    if ((key == "VERSION" || key == "DISTRIB_RELEASE") && version.empty()) version = value;
  }
  return version;
}

HostCompatibilityDto collect_host_compatibility() {
  HostCompatibilityDto report{
      .host_os = "linux",
      .os_version = "unknown",
      .host_arch = "x86_64",
      .tier = "tier1_native",
      .tier_label = "Tier 1 — Teljes natív támogatás",
      .webview_ok = true,
      .webview_note = "Linux WebKitGTK",
      .features = {"Varmello & Feldragone", "P2P Mesh & Brindlet", "Zero-Knowledge Vault",
                   "Murrowen Chat & Attachments", "AppImage + Debian APT + Headless LAN Bridge"},
      .matrix = build_enterprise_matrix(),
  };
  for (const char* file : {"/etc/os-release", "/etc/lsb-release"}) {
    if (auto text = base::read_file(file)) {
      if (auto version = os_release_version(*text); !version.empty()) {
        report.os_version = version;
        break;
      }
    }
  }
  auto ps = base::run_process({.program = "ps", .args = {"-eo", "user=,comm="}});
  if (ps && ps->success()) {
    report.other_active_os_users = other_program_users(ps->stdout_text, current_user());
  }
  if (!report.other_active_os_users.empty()) {
    std::string names;
    for (const auto& user : report.other_active_os_users) {
      names += (names.empty() ? "" : ", ") + user;
    }
    report.warnings.push_back("Másik felhasználói fiókban is fut a Quendrial Zozuz ezen a gépen (" +
                              names +
                              "). Frissítés előtt érdemes ott is kilépni vagy rendszergazdai "
                              "telepítővel frissíteni.");
  }
  return report;
}

http::HandlerResult system_compatibility_handler(AppState&, http::Request&) {
  auto task = [] { return collect_host_compatibility(); };
  auto outcome = co_await blocking_task(std::move(task));
  if (outcome) co_return http::json_response(*outcome);
  co_return http::json_response(HostCompatibilityDto{.host_os = "linux",
                                                     .os_version = "unknown",
                                                     .host_arch = "x86_64",
                                                     .tier = "tier1_native",
                                                     .tier_label = "Tier 1",
                                                     .webview_ok = true,
                                                     .webview_note = "OK",
                                                     .matrix = build_enterprise_matrix()});
}

}  // namespace varmello::daemon
