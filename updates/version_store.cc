#include "updates/version_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/encoding.h"
#include "base/file_copy.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "crypto/file_digest.h"
#include "updates/program_replacement.h"
#include "updates/update_records.h"

namespace varmello::updates {

namespace fs = std::filesystem;

namespace {

bool allowed_name_character(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

// One "_" per character: a UTF-8 sequence counts once.
std::string replace_disallowed(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (allowed_name_character(c)) {
      out += static_cast<char>(c);
    } else if (c < 0x80 || (c & 0xC0) == 0xC0) {
      out += '_';
    }  // continuation bytes of a sequence already replaced
  }
  return out;
}

// Starts `program` with `args` without waiting for it: the installer or the restarted program
// runs for as long as it likes, and no thread of ours waits for it or holds its output.
base::Result<void> start_detached(std::string program, std::vector<std::string> args) {
  return base::start_process(
      base::ProcessRequest{.program = std::move(program), .args = std::move(args)});
}

}  // namespace

std::string sanitize_version_folder(std::string_view version) {
  std::string name = replace_disallowed(base::trim_white_space(version));
  const auto first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
  }
  if (name.empty()) return "v" + std::string(kAppVersion);
  if (name.front() == 'v' || name.front() == 'V') return name;
  return "v" + name;
}

bool names_a_version(std::string_view version) {
  const std::string_view trimmed = base::trim_white_space(version);
  return std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

fs::path versions_root(const fs::path& config_dir) { return config_dir / kVersionsFolder; }

fs::path version_folder(const fs::path& config_dir, std::string_view version) {
  return versions_root(config_dir) / sanitize_version_folder(version);
}

std::string package_kind_for_name(std::string_view name) {
  if (name.size() < 4) return "binary";
  if (name.ends_with(".dmg")) return "installer_dmg";
  if (name.ends_with(".exe")) return "installer_exe";
  if (name.size() < 9) return "binary";
  if (name.ends_with(".AppImage")) return "appimage";
  return "binary";
}

bool path_inside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return false;
  const fs::path base = fs::weakly_canonical(folder, error);
  if (error) return false;
  auto [base_end, path_it] =
      std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return base_end == base.end() && path_it != resolved.end();
}

std::optional<StagedPackage> find_staged_update_package(const fs::path& config_dir,
                                                        std::string_view version) {
  const fs::path folder = version_folder(config_dir, version);
  auto text = base::read_file(folder / kVersionMetaFile);
  if (!text) return std::nullopt;
  auto record = base::json::read_json<LocalRollbackVersionDto>(*text);
  if (!record) return std::nullopt;
  const fs::path path(std::string(base::trim_white_space(record->path)));
  if (!path_inside(path, folder)) return std::nullopt;
  std::error_code error;
  const auto status = fs::status(path, error);
  if (error) return std::nullopt;
  if (fs::is_directory(status)) return StagedPackage{path, record->asset_name, record->sha256};
  if (!fs::is_regular_file(status) || fs::file_size(path, error) == 0 || error) {
    return std::nullopt;
  }
  return StagedPackage{path, record->asset_name, record->sha256};
}

base::Result<void> check_package_before_use(const fs::path& package, const fs::path& folder,
                                            const std::optional<std::string>& recorded) {
  if (!path_inside(package, folder)) {
    return base::Error::permission("A csomag nem a verzió mappájában van: " + package.string());
  }
  std::error_code error;
  if (fs::is_directory(package, error)) {
    return base::Error::permission("A csomag mappa, ellenőrzőösszege nem vethető össze: " +
                                   package.string());
  }
  auto actual = TRY(crypto::sha256_of_file(package));
  if (!recorded || *recorded != actual) {
    return base::Error::permission("A csomag ellenőrzőösszege nem egyezik a rögzítettel: " +
                                   package.string());
  }
  return {};
}

std::expected<std::pair<std::string, std::string>, std::string> apply_downloaded_or_cached_package(
    const fs::path& package, bool silent) {
  const std::string name = package.filename().string();
  if (name.size() >= 9 && name.ends_with(".AppImage")) {
    std::error_code ignored;
    fs::permissions(package, fs::perms(0755), fs::perm_options::replace, ignored);
    const char* running = silent ? std::getenv("APPIMAGE") : nullptr;
    if (running && *running) {
      const fs::path target(running);
      // Copied beside the running file (with the package's 0755) and renamed over it: the
      // running program's file cannot be written while it executes, and a cut-short copy never
      // replaces it. Whatever stands at the copy's name is replaced, never written through: a
      // link there would put the program into the file it points to. Flushed before the
      // rename: a power cut just after it must not leave the program's only file empty.
      const fs::path fresh = target.string() + ".new." + std::to_string(::getpid());
      if (base::copy_file_atomic_via(package, target, fresh, base::CopyDurability::flushed)) {
        note_program_file_replaced(target);
        // The running copy stops first and hands its place to the new file when the program
        // can do that; two copies on one configuration folder would otherwise meet.
        if (!hand_over_to_replacement(target)) (void)start_detached(target.string(), {});
        return std::pair<std::string, std::string>{"in_place_appimage",
                                                   "AppImage frissítve és újraindítva."};
      }
    }
  }
  auto opened = start_detached("xdg-open", {package.string()});
  if (!opened) return std::unexpected(opened.error().to_string());
  return std::pair<std::string, std::string>{"interactive_open", "Telepítőfájl megnyitva."};
}

}  // namespace varmello::updates
