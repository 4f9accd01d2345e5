#include "sign/rovuv_bridge.h"

#include <fmt/format.h>
#include <array>

#include "base/process.h"
#include "base/text.h"

namespace varmello::sign {
namespace {

struct KnownApp {
  const char* id;
  const char* name;
  const char* app_path;
  bool has_mcp;
  const char* role;
};

constexpr std::array<KnownApp, 7> kApps{{
    {"tarnwick", "Tarnwick", "/Applications/Tarnwick.app", true,
     "PDF szerkezeti előkészítés, sanitizáció, redakció"},
    {"lumbervasse", "Lumbervasse", "/Applications/Lumbervasse.app", false,
     "Vektoros aláírás & céges bélyegző SVG készítése"},
    {"glimmerond", "Glimmerond", "/Applications/Glimmerond.app", false,
     "Fotózott aláírás & pecsét háttérmentesítése"},
    {"dovrenagh", "Dovrenagh", "/Applications/Dovrenagh.app", true,
     "Videós átadás-átvétel & jognyilatkozat boríték"},
    {"sparnolithe", "Sparnolithe", "/Applications/Sparnolithe.app", true,
     "VFX / Proof leadási anyagok hitelesítése"},
    {"whistmoore", "Whistmoore", "/Applications/Whistmoore.app", true,
     "Hanganyag licenc & szinkron-szerződés hitelesítése"},
    {"pembrose", "Pembrose", "/Applications/Pembrose Launcher.app", false,
     "Kreatív & Design jognyilatkozatok"},
}};

constexpr std::array<const char*, 3> kCliLocations = {
    "/opt/homebrew/bin/tarnwick-cli", "/usr/local/bin/tarnwick-cli",
    "/Applications/Tarnwick.app/Contents/MacOS/tarnwick"};

// Metadata readable, links followed: a dangling link does not count.
bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

std::string find_cli() {
  for (const char* location : kCliLocations) {
    if (path_exists(location)) return location;
  }
  auto which = base::run_process({.program = "which", .args = {"tarnwick-cli"}});
  if (!which || !which->success()) return "";
  return std::string(base::trim_white_space(base::lossy_utf8(which->stdout_text)));
}

}  // namespace

RovuvEcosystemProbeDto probe_rovuv_ecosystem() {
  RovuvEcosystemProbeDto probe;
  probe.tarnwick_cli_path = find_cli();
  probe.tarnwick_cli_available = !probe.tarnwick_cli_path.empty();
  for (const auto& app : kApps) {
    bool installed = path_exists(app.app_path) ||
                     (std::string_view(app.id) == "tarnwick" && probe.tarnwick_cli_available);
    probe.apps.push_back({app.id, app.name, installed, app.app_path, app.has_mcp, app.role});
  }
  return probe;
}

base::Result<std::string> open_pdf_in_external_rovuv(const std::filesystem::path& path) {
  if (!path_exists(path)) {
    return base::Error::not_found(fmt::format("A PDF fájl nem található: {}", path.string()));
  }
  // Waited for, but only xdg-open itself: the viewer it starts keeps no pipe of ours open and is
  // never killed by a time-out (where xdg-open runs it in the foreground, the wait lasts as long
  // as the viewer). The path goes absolute: a relative "name:x.pdf" would read as an address.
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  auto opened = base::run_process({.program = "xdg-open",
                                   .args = {(absolute.empty() ? path : absolute).string()},
                                   .timeout = std::chrono::milliseconds(0),
                                   .discard_output = true});
  if (!opened || !opened->success()) {
    return base::Error::not_found("Nem található rendszer PDF olvasó.");
  }
  return std::string("Megnyitva a rendszer PDF olvasójában.");
}

}  // namespace varmello::sign
