// The envelope's document: its PDF, an uploaded PDF, the review copy and the PDF opened in the
// Rovuv viewer.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/record_revision.h"
#include "base/syscall.h"
#include "core/vfs_uri.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/esign/cloud_archive.h"
#include "daemon/esign/envelope_drafting.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/envelope_requests.h"
#include "daemon/esign/envelope_send_internal.h"
#include "daemon/esign/esign_routes.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/invitation_delivery.h"
#include "daemon/esign/reminder_pass.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "sign/adapters.h"
#include "sign/digital_id.h"
#include "sign/local_signing.h"
#include "sign/minimal_pdf.h"
#include "sign/pades.h"
#include "sign/rovuv_bridge.h"
#include "sign/sanitize.h"
#include "sign/signed_bytes.h"
#include "sign/state_machine.h"
#include "vault/module_secrets.h"
#include "vault/projects/project_tasks.h"
#include "vfs/router.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::PrepareReviewReq;
using esign::read_store;
using esign::RovuvOpenReq;
using esign::serial;
using esign::trimmed;
using esign::UploadPdfReq;

namespace fs = std::filesystem;

namespace {

constexpr const char* kNotFound = "Boríték nem található";

}  // namespace

http::HandlerResult tessorin_envelope_pdf_handler(AppState& state, http::Request& request) {
  TessorinStoreFile store = co_await read_store(state);
  const EnvelopeDto* envelope = find_envelope(store, param(request, "id"));
  if (!envelope) co_return http::api_err(404, kNotFound);
  const bool signed_copy = esign::file_exists(envelope->local_signed_pdf_path);
  const std::string path = signed_copy ? envelope->local_signed_pdf_path : envelope->local_pdf_path;
  const std::string name = signed_copy ? signed_file_name(*envelope) : envelope->source_file_name;
  auto read = [path] { return base::read_file(path); };
  auto bytes = co_await blocking_task(std::move(read));
  if (!bytes) co_return http::api_err(500, bytes.error());
  if (!*bytes) {
    co_return http::api_err(
        404, fmt::format("PDF nem található ({}): {}", path, bytes->error().to_string()),
        bytes->error());
  }
  http::Response answer = http::bytes_response("application/pdf", std::move(**bytes));
  std::string safe_name;
  for (char c : name) safe_name.push_back(c == '"' || c == '\\' || c < 0x20 ? '_' : c);
  answer.set_header("content-disposition", "attachment; filename=\"" + safe_name + "\"");
  answer.set_header("x-content-type-options", "nosniff");
  answer.set_header("cache-control", "no-store");
  co_return answer;
}

namespace {

// A document that carries signatures is replaced only by one that keeps every byte they cover
// (an incremental update of it): a rewrite of the whole file, as a page's PDF library makes when
// it draws fields, would break them.
base::Result<void> keeps_signatures_of_current_document(const EnvelopeDto& envelope,
                                                        std::string_view replacement) {
  if (!esign::file_exists(envelope.local_pdf_path)) return base::ok();
  auto current = base::read_file(envelope.local_pdf_path);
  if (!current) return base::ok();
  const SignedBytes covered = signed_bytes_of(*current);
  if (covered.empty() || covered.kept_in(*current, replacement)) return base::ok();
  return base::Error::conflict(
      "A dokumentum meglévő aláírásai által lefedett bájtok nem változhatnak, és a feltöltött PDF "
      "nem őrzi meg őket: aláírt dokumentumra így nem írhatók rá látható mezők, más "
      "dokumentumhoz új boríték kell. / The bytes the document's existing signatures cover may "
      "not change, and the uploaded PDF does not keep them: visible fields cannot be written onto "
      "a signed document this way, and another document needs a new envelope.");
}

}  // namespace

// The document from the interface (Base64, a data URL's prefix dropped), sanitised and filed as
// the envelope's "source.pdf".
http::HandlerResult tessorin_upload_pdf_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UploadPdfReq>(request);
  if (!body) co_return std::move(body).error();
  std::string_view text = body->pdf_base64;
  if (const auto comma = text.rfind(','); comma != std::string_view::npos) {
    text = text.substr(comma + 1);
  }
  auto decoded = base::base64_decode(trimmed(text));
  if (!decoded)
    co_return http::api_err(400, "Érvénytelen base64 PDF: " + decoded.error().message());
  std::string pdf(decoded->begin(), decoded->end());
  decoded->clear();
  auto sanitized = inspect_and_sanitize_pdf(pdf);
  if (!sanitized) co_return http::api_err(400, sanitized.error());
  const std::string id = param(request, "id");
  {
    TessorinStoreFile store = co_await read_store(state);
    if (!find_envelope(store, id)) co_return http::api_err(404, kNotFound);
  }
  const fs::path path = co_await esign::tessorin_archive_dir(state, id) / "source.pdf";
  // The new document waits beside the old one and takes its place only once the store that
  // vouches for it is saved: a save that fails (a full disk) keeps the old document, which the
  // envelope still names with its digest.
  const fs::path staged = path.parent_path() / (".source.pdf.upload-" + base::random_hex(16));
  // The staging write and the change's signature check read the same bytes: shared, not copied.
  const auto bytes = std::make_shared<const std::string>(std::move(sanitized->bytes));
  auto stage = [staged, bytes]() -> base::Result<void> {
    if (auto written = base::write_file_atomic(staged, *bytes); !written) {
      return base::Error::internal("PDF mentési hiba: " + written.error().to_string());
    }
    return base::ok();
  };
  auto staged_now = co_await blocking_task(std::move(stage));
  if (!staged_now) co_return http::api_err(500, staged_now.error());
  if (!*staged_now) co_return http::api_err(500, staged_now->error());
  auto place = [staged, path]() -> base::Result<void> {
    if (auto moved = base::sys::rename(staged, path); !moved) {
      return base::Error::internal("PDF mentési hiba: " + moved.error().to_string());
    }
    return base::ok();
  };
  auto change = [id, path, file_name = body->file_name, bytes, report = sanitized->report,
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    // A closed envelope's document is the one its signers signed or were asked to sign.
    if (is_closed_status(e->status)) {
      return base::Error::conflict(
          "A lezárt vagy visszavont boríték dokumentuma már nem cserélhető.");
    }
    TRY(keeps_signatures_of_current_document(*e, *bytes));
    if (!is_blank(file_name)) e->source_file_name = trimmed(file_name);
    e->local_pdf_path = path.string();
    e->source_sha256 = report.post_sha256;
    e->sanitize_report = report;
    e->updated_at_ms = now;
    append_audit_chain(store.audit_chain, e->id, "local-operator", "pdf_uploaded_sanitized",
                       e->source_file_name, e->source_sha256, now);
    return *e;
  };
  auto changed = co_await change_store(state, std::move(change), std::move(place));
  if (!changed) {
    // Refused or not saved: the waiting copy goes (once placed, it is no longer there).
    auto discard = [staged] { return base::sys::unlink(staged); };
    (void)co_await blocking_task(std::move(discard));
    co_return std::move(changed).error();
  }
  co_return http::json_response(*changed);
}

http::HandlerResult tessorin_prepare_review_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<PrepareReviewReq>(request);
  if (!body) co_return std::move(body).error();
  auto change = [id = param(request, "id"), req = std::move(*body),
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    if (auto moved = transition_envelope(*e, EnvelopeStatus::ready_for_review, now); !moved) {
      return base::Error::invalid(moved.error().to_string());
    }
    e->review_summary = PreparedReviewSummary{.summary_points = req.summary_points,
                                              .risk_flags = req.risk_flags,
                                              .closing_mode = e->doc_mdp_mode,
                                              .retention_days = e->retention_days,
                                              .prepared_by = "Prepared-for-Me",
                                              .prepared_at_ms = now,
                                              .anonim_checked = req.anonim_checked};
    append_audit_chain(store.audit_chain, e->id, "local-operator", "prepared_for_review",
                       "ready_for_review", e->source_sha256, now);
    return *e;
  };
  auto changed = co_await change_store(state, std::move(change));
  if (!changed) co_return std::move(changed).error();
  co_await esign::sync_envelope_to_haldervinor(state, *changed);
  co_await esign::log_envelope_to_benthalursia(state, *changed, "Előkészítve áttekintésre");
  esign::emit_tessorin_ws(state, "ready_for_review", changed->id, changed->title,
                          serial(changed->status));
  co_return http::json_response(*changed);
}

// Opens the envelope's document (the signed copy when it is on disk) with the desktop's PDF
// application.
http::HandlerResult tessorin_rovuv_open_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<RovuvOpenReq>(request);
  if (!body) co_return std::move(body).error();
  TessorinStoreFile store = co_await read_store(state);
  const EnvelopeDto* envelope = find_envelope(store, body->envelope_id);
  if (!envelope) co_return http::api_err(404, kNotFound);
  std::error_code ec;
  const std::string path =
      !envelope->local_signed_pdf_path.empty() && fs::exists(envelope->local_signed_pdf_path, ec)
          ? envelope->local_signed_pdf_path
          : envelope->local_pdf_path;
  auto open = [path] { return open_pdf_in_external_rovuv(path); };
  auto opened = co_await blocking_task(std::move(open));
  if (!opened) co_return http::api_err(500, opened.error());
  if (!*opened) co_return http::api_err(400, opened->error().message());
  nlohmann::ordered_json answer = {{"message", **opened}, {"ok", true}};
  co_return http::json_text_response(answer.dump());
}

}  // namespace varmello::daemon
