#include "daemon/core/health.h"

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "vault/catalog_recovery.h"

namespace varmello::daemon {

namespace {

// What the page must tell the user about the start: a damaged or emptied catalog was set aside.
struct StartupNoticeDto {
  std::string kind;  // "catalog_damaged" or "catalog_emptied"
  std::string file;
  std::string set_aside;
  std::string reason;
  bool header_mended = false;
  std::uint64_t tables_recovered = 0;
  std::uint64_t rows_recovered = 0;
  std::uint64_t tables_unreadable = 0;
  std::string message;
};
VARMELLO_RECORD(StartupNoticeDto, JREQ(kind), JREQ(file), JREQ(set_aside), JREQ(reason),
                JREQ(header_mended), JREQ(tables_recovered), JREQ(rows_recovered),
                JREQ(tables_unreadable), JREQ(message));

struct HealthAnswer {
  std::string engine = "quendrial-daemon";
  bool ok = true;
  std::string version{kProgramVersion};
  // Only when there is something to say: the answer of a plain start stays as it always was.
  std::optional<std::vector<StartupNoticeDto>> notices;
};
VARMELLO_RECORD(HealthAnswer, JREQ(engine), JREQ(ok), JREQ(version), JOMIT(notices));

std::optional<std::vector<StartupNoticeDto>> startup_notices(const AppState& state) {
  const vault::CatalogRecovery* recovery = vault::catalog_recovery(state.vault);
  if (recovery == nullptr) return std::nullopt;
  return std::vector<StartupNoticeDto>{{
      .kind =
          recovery->damage == vault::CatalogDamage::emptied ? "catalog_emptied" : "catalog_damaged",
      .file = base::path_to_text(recovery->file),
      .set_aside = base::path_to_text(recovery->set_aside),
      .reason = recovery->reason,
      .header_mended = recovery->header_mended,
      .tables_recovered = recovery->tables_recovered,
      .rows_recovered = recovery->rows_recovered,
      .tables_unreadable = recovery->tables_unreadable,
      .message = vault::catalog_recovery_message(*recovery),
  }};
}

}  // namespace

http::HandlerResult health_handler(AppState& state, http::Request&) {
  co_return http::json_response(HealthAnswer{.notices = startup_notices(state)});
}

}  // namespace varmello::daemon
