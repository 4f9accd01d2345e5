// The store's own routes: the whole state (with a page of the envelopes when asked), the
// envelope summary and the reminder settings.
#include "daemon/esign/esign_routes.h"

#include <algorithm>

#include "base/start_up_code.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/damaged_file_notice.h"
#include "daemon/core/list_page.h"
#include "daemon/core/route_table.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "sign/digital_id.h"
#include "sign/rovuv_bridge.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::read_store;

namespace {

// The answer of the state route, filled step by step by tessorin_state_handler. The probe fields
// start out empty and stay so when their probe task fails, so an empty list can mean either
// nothing found or a failed task.
struct TessorinStateResponse {
  TessorinStoreFile store;
  std::vector<LegalLevelMeta> legal_levels;
  std::vector<OsCertificateProbeDto> os_certificates;
  std::vector<Pkcs11SlotDto> pkcs11_slots;
  RovuvEcosystemProbeDto rovuv_ecosystem;
  // Starts as false and turns true only when verify_audit_chain accepts the chain that was read.
  bool audit_chain_valid = false;
  // Set only when a page of the envelopes was asked for: the store's envelopes are then that
  // page, in the store's order (newest first).
  std::optional<std::uint64_t> envelopes_total;
  // Offset and limit are taken from the page that was cut, not straight from the query.
  std::optional<std::uint64_t> envelopes_offset;
  std::optional<std::uint64_t> envelopes_limit;
};
VARMELLO_RECORD(TessorinStateResponse, JREQ(store), JREQ(legal_levels), JREQ(os_certificates),
                JREQ(pkcs11_slots), JREQ(rovuv_ecosystem), JREQ(audit_chain_valid),
                JOMIT(envelopes_total), JOMIT(envelopes_offset), JOMIT(envelopes_limit));

// Each level carries its label and explanation in Hungarian and in English, so a change to the
// legal wording has to be made in both. The closing flag is false for ses and ades and true for
// ades_qc, qes and qseal; it must stay in step with what the text claims.
std::vector<LegalLevelMeta> legal_level_catalogue() {
  return {
      {SignatureLevel::ses, "Egyszerű (SES)", "Simple (SES)",
       "Bizonyíték (szabad bizonyítás), NEM teljes bizonyító erejű magánokirat. Belső "
       "jóváhagyásokhoz, átvételi visszaigazolásokhoz ajánlott.",
       "Free-evaluation evidence, NOT a full probative private deed under Hungarian Pp. 325. §. "
       "Recommended for internal approvals and confirmations.",
       false},
      {SignatureLevel::ades, "Fokozott + Időbélyeg (AdES)", "Advanced + Timestamp (AdES)",
       "Technikailag hitelesített, időbélyegzett okirat, DE nem QTSP minősített tanúsítványon "
       "alapul — vitás esetben nem teljes bizonyító erejű magánokirat, a bíróság szabad "
       "bizonyítás keretében értékeli.",
       "Cryptographically verified and timestamped document, NOT backed by an EU QTSP qualified "
       "certificate — evaluated as free evidence in court.",
       false},
      {SignatureLevel::ades_qc, "Fokozott + Minősített Tanúsítvány (AdES-QC)",
       "AdES-QC (Qualified Certificate)",
       "Teljes bizonyító erejű magánokirat lehet (Pp. 325. § (1) f)), ha jogszabály kifejezetten "
       "nem ír elő QES-t (szerződések, teljesítésigazolások, megbízások).",
       "Qualifies as a full probative private deed under Hungarian Pp. 325. § (1) f) where QES is "
       "not mandated by statute.",
       true},
      {SignatureLevel::qes, "Minősített aláírás (QES)", "Qualified Signature (QES)",
       "A saját kezű aláírással teljes mértékben egyenértékű az egész EU-ban (eIDAS 25. cikk "
       "(2), Pp. 325. § (1) f)).",
       "Legally equivalent to a handwritten signature across the EU (eIDAS Art. 25(2), Pp. 325. "
       "§ (1) f)).",
       true},
      {SignatureLevel::qseal, "Minősített céges bélyegző (QSeal)", "Qualified Org Seal (QSeal)",
       "Jogi személy elektronikus bélyegzője, az eredet és sértetlenség jogi vélelmével (eIDAS "
       "35. cikk (2)), nem természetes személyi aláírás.",
       "Legal person electronic seal with presumption of origin and integrity (eIDAS Art. "
       "35(2)).",
       true},
  };
}

}  // namespace

// --- State, summary, reminders ---

// The whole state; with `offset` / `limit`, only that page of the envelopes, with their count.
http::HandlerResult tessorin_state_handler(AppState& state, http::Request& request) {
  // A query that cannot be parsed is answered before the store or a probe is touched.
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::optional<PageWindow> window = page_window(*query);
  TessorinStateResponse answer;
  // The store and its notice are fetched in one task, the notice after the read, and the directory
  // is captured by value because the task runs on the blocking pool.
  auto work = [dir = esign::store_dir(state)] {
    // Unlike read_store, which falls back to an empty store when its task fails, this read can
    // return an error, and the client then gets a 500 instead of a list that looks empty.
    auto store = sign::store::read_tessorin_store(dir);
    return std::pair(std::move(store), sign::store::tessorin_store_notice(dir));
  };
  auto read = co_await blocking_task(std::move(work));
  // Two layers again: first whether the task ran, then whether the store could be read. The inner
  // result may be looked at only after the outer one has passed.
  if (!read) co_return http::api_err(500, read.error());
  if (!read->first) co_return http::api_err(500, read->first.error());
  answer.store = std::move(*read->first);
  const std::optional<std::string> notice = std::move(read->second);
  // Checked over the whole chain. Paging below cuts only the envelopes, so a paged answer still
  // carries the complete audit chain and a verdict that covers it.
  answer.audit_chain_valid = verify_audit_chain(answer.store.audit_chain);
  if (window) {
    // The full list is moved into page_of and the page takes its place. With 8,000 envelopes,
    // offset 7999 and limit 1 leave a single envelope, the last in the store's order.
    ListPage<EnvelopeDto> page = page_of(std::move(answer.store.envelopes), *window);
    answer.store.envelopes = std::move(page.items);
    answer.envelopes_total = page.total;
    answer.envelopes_offset = page.offset;
    answer.envelopes_limit = page.limit;
  }
  answer.legal_levels = legal_level_catalogue();
  auto os_probe = [] { return probe_os_certificates(); };
  // A probe task that fails does not fail the request: its field keeps the empty default and the
  // rest of the state is still answered. The three probes are awaited one after another, so their
  // times add up in each call, paged or not.
  if (auto found = co_await blocking_task(std::move(os_probe))) answer.os_certificates = *found;
  auto pkcs11 = [] { return probe_pkcs11_modules(); };
  if (auto found = co_await blocking_task(std::move(pkcs11))) answer.pkcs11_slots = *found;
  auto rovuv = [] { return probe_rovuv_ecosystem(); };
  if (auto found = co_await blocking_task(std::move(rovuv))) answer.rovuv_ecosystem = *found;
  co_return json_response_with_notice(answer, notice);
}

// Builds one short row per envelope, with signer counts in place of the signer records. Since
// read_store falls back to an empty store, a failed load shows up here as an empty list and not as
// an error.
http::HandlerResult tessorin_summary_handler(AppState& state, http::Request&) {
  const TessorinStoreFile store = co_await read_store(state);
  std::vector<EnvelopeSummaryDto> rows;
  for (const EnvelopeDto& e : store.envelopes) {
    EnvelopeSummaryDto row{.id = e.id,
                           .title = e.title,
                           .status = e.status,
                           .provider_kind = e.provider_kind,
                           .requested_level = e.requested_level,
                           .doc_mdp_mode = e.doc_mdp_mode,
                           .project_id = e.project_id,
                           .project_task_id = e.project_task_id,
                           .local_signed_pdf_path = e.local_signed_pdf_path,
                           .updated_at_ms = e.updated_at_ms};
    for (const SignerRecord& s : e.signers) {
      if (s.status == "signed") ++row.signed_count;
      if (is_signing_role(s.role)) ++row.total_signers;
    }
    rows.push_back(std::move(row));
  }
  co_return http::json_response(rows);
}

// Replaces the stored reminder settings as a whole with the body, after bringing the numbers into
// range. The answer is the settings as stored, so the client can see where a value was adjusted.
http::HandlerResult tessorin_update_reminder_settings_handler(AppState& state,
                                                              http::Request& request) {
  auto body = co_await http::json_body<TessorinReminderConfig>(request);
  if (!body) co_return std::move(body).error();
  TessorinReminderConfig config = std::move(*body);
  // Out-of-range values are moved to the nearest bound, not refused: 0 hours becomes 1 and 1,000
  // becomes 720, which is thirty days.
  config.remind_after_hours = std::clamp<std::uint32_t>(config.remind_after_hours, 1, 720);
  // Zero becomes 1 and 50 becomes 20, so a limit of zero does not turn reminders off; the enabled
  // flag does that.
  config.max_reminders = std::clamp<std::uint32_t>(config.max_reminders, 1, 20);
  // The settings are captured by value because the change runs on the blocking pool. It touches
  // nothing else in the store, so envelopes saved by others in the meantime are kept.
  auto stored_change = [config](TessorinStoreFile& store) {
    store.reminder_config = config;
    return base::Result<TessorinReminderConfig>(config);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  // The error is already a finished response from run_store_change, so it is passed on unchanged.
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

// The settings route is a PUT because its body replaces the stored settings: sending the same body
// twice leaves the same result.
VARMELLO_START_UP_CODE void mount_esign_store_routes(RouteTable& table) {
  table.get("tessorin_state", "/api/tessorin/state", tessorin_state_handler)
      .get("tessorin_summary", "/api/tessorin/envelopes/summary", tessorin_summary_handler)
      .returns<std::vector<EnvelopeSummaryDto>>()
      .put("tessorin_update_reminder_settings", "/api/tessorin/reminder-settings",
           tessorin_update_reminder_settings_handler);
}

}  // namespace varmello::daemon
