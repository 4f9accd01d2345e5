/*
 * Judges one file and reports the verdict together with the checks behind it. A request's `uri` is
 * resolved to a disk path, the content is hashed and the digest looked up in the vault catalog;
 * then the content, name and backup checks run in that order, each adding one item to the report.
 * They share one `Verdict` that can only rise, so the overall status is read from it after the
 * last check. An error before the checks ends the scan without a report.
 */
#include "daemon/shares/security_scan.h"

#include <array>
#include <fstream>

#include "base/clock.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/route_table.h"
#include "daemon/http/extract.h"
#include "ops/file_diff.h"
#include "vault/catalog/redundancy.h"

namespace varmello::daemon {
namespace fs = std::filesystem;

namespace {

// The published 68-byte EICAR anti-virus test string.
constexpr std::string_view kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
// The signature must end within this many bytes to be found: its 68 bytes at offset 1,048,508 just
// fit, and one byte further on the last is cut off.
constexpr std::size_t kHeadBytes = 1'048'576;

// Declared from mildest to gravest, because `raise` compares the numeric values.
enum class Verdict { clean, warning, alert };

void raise(Verdict& verdict, Verdict to) {
  if (static_cast<int>(to) > static_cast<int>(verdict)) verdict = to;
}

// A folder or other special file gives an empty head, so the signature search finds nothing in it.
std::string head_of(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer ends the read early with `gcount` at the bytes received, so a
  // 5-byte file leaves a 5-byte head instead of one padded with zeros.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

std::string variant_name(core::RedundancyLevel level) {
  switch (level) {
    case core::RedundancyLevel::red_one_copy:
      return "RedOneCopy";
    case core::RedundancyLevel::yellow_two_copies:
      return "YellowTwoCopies";
    case core::RedundancyLevel::green_three_plus:
      return "GreenThreePlus";
    case core::RedundancyLevel::unknown:
      break;
  }
  return "Unknown";
}

// Compares only the end of the lowercased name, so "invoice.PDF.EXE" matches ".pdf.exe" while
// "run.sh.txt" matches nothing.
SecurityCheckItem name_check(std::string_view name, Verdict& verdict) {
  const std::string lower = base::ascii_lowercase(name);
  constexpr std::array<std::string_view, 6> kDouble = {".pdf.exe", ".docx.exe", ".jpg.exe",
                                                       ".png.scr", ".txt.bat",  ".md.cmd"};
  constexpr std::array<std::string_view, 7> kExecutable = {".exe", ".bat", ".cmd", ".ps1",
                                                           ".vbs", ".scr", ".sh"};
  const auto ends = [&](std::string_view suffix) { return lower.ends_with(suffix); };
  // Tested before the single extensions: each double one also ends in one of those, so the other
  // order would turn this alert into a warning.
  if (std::ranges::any_of(kDouble, ends)) {
    raise(verdict, Verdict::alert);
    return {"double_ext", "Kettős kiterjesztés vizsgálat", "alert",
            "Gyanús kettős fájlkiterjesztés (.doc.exe / .pdf.exe jellegű minta)."};
  }
  if (std::ranges::any_of(kExecutable, ends)) {
    raise(verdict, Verdict::warning);
    return {"executable", "Futtatható állomány jelzés", "warn",
            "Futtatható vagy parancsfájl típusú fájl — megnyitás előtt ellenőrizd a forrást."};
  }
  return {"extension", "Fájltípus & kiterjesztés", "ok",
          "Biztonságos dokumentum vagy adatformátum."};
}

// Three copies without a cloud one fall through to the second branch and are still "ok"; only zero
// or one copy raises the verdict to a warning.
SecurityCheckItem backup_check(const vault::CatalogCopySummary& copies, Verdict& verdict) {
  SecurityCheckItem item{.key = "backup_321", .label = "3-2-1 Védelmi Index"};
  const std::string count = std::to_string(copies.copy_count);
  if (copies.copy_count >= 3 && copies.has_cloud) {
    item.status = "ok";
    item.detail = count + " példányban leltározva (felhő példánnyal együtt).";
  } else if (copies.copy_count >= 1) {
    item.status = copies.copy_count == 1 ? "warn" : "ok";
    item.detail =
        count + " ismert példány a Vault katalógusban (" + variant_name(copies.redundancy) + ").";
    if (copies.copy_count == 1) raise(verdict, Verdict::warning);
  } else {
    item.status = "warn";
    item.detail = "Még nincs indexelt biztonsági másolat a Cobrelane / Vault katalógusban.";
    raise(verdict, Verdict::warning);
  }
  return item;
}

struct UriQuery {
  std::string uri;
};
VARMELLO_RECORD(UriQuery, JREQ(uri));

}  // namespace

base::Result<SecurityScanDto> scan_file_security(vault::VaultManager& vault, std::string_view uri) {
  auto parsed = core::VfsUri::parse(uri);
  if (!parsed) return parsed.error().to_error();
  auto path = parsed->as_local_path();
  if (!path) return base::Error::invalid("Security scan supports local and mounted drive files");
  fs::path named = *path;
  // A trailing slash leaves no file name: "/data/media/" becomes "/data/media", named "media". The
  // root "/" has none even then and is called "file".
  if (!named.has_filename() && named.has_parent_path()) named = named.parent_path();
  const std::string name =
      named.has_filename() ? base::lossy_utf8(named.filename().string()) : std::string("file");

  // Hashing comes before the catalog lookup, which is keyed by the digest; a path without one,
  // such as a folder, is looked up with an empty string.
  const ops::FileInspectResponse inspected = TRY(ops::inspect_file(uri, ops::InspectHash::always));
  const std::string blake3 = inspected.blake3.value_or("");
  const vault::CatalogCopySummary copies = TRY(vault::catalog_copy_summary(vault, blake3));

  Verdict verdict = Verdict::clean;
  SecurityScanDto scan{.uri = std::string(uri),
                       .name = name,
                       .size = inspected.size,
                       .blake3 = blake3,
                       .copy_count = copies.copy_count,
                       .redundancy = variant_name(copies.redundancy),
                       .has_cloud = copies.has_cloud};
  const std::string head = head_of(*path);
  if (head.size() >= kEicar.size() && head.find(kEicar) != std::string::npos) {
    raise(verdict, Verdict::alert);
    scan.checks.push_back({"eicar", "Antivírus teszt-szignatúra (EICAR)", "alert",
                           "Az EICAR teszt-aláírás észlelve a fájl elején."});
  } else {
    scan.checks.push_back({"signature", "Helyi szignatúra-ellenőrzés", "ok",
                           "Nem található ismert teszt-vírus vagy gyanús fejléc."});
  }
  scan.checks.push_back(name_check(name, verdict));
  scan.checks.push_back(backup_check(copies, verdict));
  // Read only now that all three checks could raise it: an EICAR hit stays "alert" even if the
  // backup check then asks for a warning.
  scan.status = verdict == Verdict::alert     ? "alert"
                : verdict == Verdict::warning ? "warning"
                                              : "clean";
  scan.scanned_at_ms = base::unix_ms();
  return scan;
}

http::HandlerResult security_scan_handler(AppState& state, http::Request& request) {
  auto query = http::query<UriQuery>(request);
  if (!query) co_return std::move(query).error();
  // The work owns its vault handle and URI, since it runs apart from this coroutine and the scan
  // takes the URI as a view.
  auto work = [vault = state.vault.clone(), uri = std::move(query->uri)]() mutable {
    return scan_file_security(vault, uri);
  };
  co_return co_await blocking_answer(std::move(work), 400);
}

VARMELLO_START_UP_CODE void mount_security_scan_routes(RouteTable& table) {
  table.get("security_scan", "/api/security/scan", security_scan_handler);
}

}  // namespace varmello::daemon
