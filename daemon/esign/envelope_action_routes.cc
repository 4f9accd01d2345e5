// The envelope's actions: local signing with a digital ID, void and remind, bulk send from a
// template, and the verification of a signed PDF.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <memory>

#include "base/clock.h"
#include "base/email_address.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/record_revision.h"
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
using esign::BulkSendReq;
using esign::change_store;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::read_store;
using esign::serial;
using esign::SignLocalReq;
using esign::trimmed;
using esign::VerifyPdfReq;

namespace fs = std::filesystem;
using esign::complete_signers;
using esign::fill_placeholder;
using esign::fill_placeholders;
using esign::split_lines;

namespace {

constexpr const char* kNotFound = "Boríték nem található";

struct SignLocalAnswer {
  EnvelopeDto envelope;
  std::vector<std::string> notes;
  bool ok = true;
};
VARMELLO_RECORD(SignLocalAnswer, JREQ(envelope), JREQ(notes), JREQ(ok));

}  // namespace

// --- Local signing ---

namespace {

// The digital IDs' keys as module secrets of the vault.
class VaultDigitalIdKeys final : public DigitalIdKeyStore {
 public:
  explicit VaultDigitalIdKeys(vault::VaultManager vault) : vault_(std::move(vault)) {}
  base::Result<StoredKey> put_key(std::string_view name, std::string_view key_base64) override {
    auto stored = TRY(vault::put_module_secret(vault_, "tessorin_cert", name, key_base64));
    return StoredKey{.ref = stored.id, .storage_mode = stored.storage};
  }
  base::Result<std::string> key(std::string_view ref) override {
    return vault::get_module_secret_plaintext(vault_, ref);
  }

 private:
  vault::VaultManager vault_;
};

}  // namespace

http::HandlerResult tessorin_sign_local_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SignLocalReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string id = param(request, "id");
  // The archive folder is made only for an envelope on record: any other id would leave an empty
  // folder in the synchronised folder (and on every synced machine) for each refused request.
  {
    TessorinStoreFile store = co_await read_store(state);
    if (!find_envelope(store, id)) co_return http::api_err(404, kNotFound);
  }
  const fs::path dir = co_await esign::tessorin_archive_dir(state, id);
  // The signed copy replaces the one the stored envelope vouches for: it waits beside its place
  // and takes it only once the store that records it is saved (a store that cannot be saved
  // keeps the copy its record names, so the envelope still signs).
  auto staged = std::make_shared<StagedArtifacts>();
  auto change = [vault = state.vault.clone(), id,
                 req = LocalSigningRequest{.signer_id = std::move(body->signer_id),
                                           .cert_id = std::move(body->cert_id),
                                           .signer_name = std::move(body->signer_name)},
                 dir, staged](TessorinStoreFile& store) mutable {
    VaultDigitalIdKeys keys(vault.clone());
    auto signed_run = stage_local_signature(keys, store, id, req, dir, base::unix_ms());
    if (signed_run) *staged = signed_run->staged;
    return signed_run;
  };
  auto place = [staged] { return place_signed_artifacts(*staged); };
  auto signed_outcome = co_await change_store(state, std::move(change), std::move(place));
  if (!signed_outcome) {
    // Refused or not saved: what waited goes (once placed, it is no longer there).
    auto discard = [staged] { discard_staged_artifacts(*staged); };
    (void)co_await blocking_task(std::move(discard));
    co_return std::move(signed_outcome).error();
  }
  SignedArtifacts artifacts = std::move(*signed_outcome);
  std::vector<std::string> notes = co_await esign::upload_signed_artifacts(
      state, artifacts.envelope, artifacts.signed_name, std::move(artifacts.signed_pdf),
      std::move(artifacts.audit_pdf));
  const EnvelopeDto& envelope = artifacts.envelope;
  co_await esign::sync_envelope_to_haldervinor(state, envelope);
  co_await esign::log_envelope_to_benthalursia(state, envelope, "Aláírva (Helyi PAdES)");
  nlohmann::json audit_details = {
      {"signed_sha256", envelope.signed_sha256},
      {"signer", envelope.signers.empty() ? "" : envelope.signers.back().name},
      {"status", serial(envelope.status)}};
  co_await record_audit_event(state.vault, "tessorin_signed_local", envelope.id,
                              std::move(audit_details));
  esign::emit_tessorin_ws(state, "signed", envelope.id, envelope.title, serial(envelope.status));
  co_return http::json_response(
      SignLocalAnswer{.envelope = envelope, .notes = std::move(notes), .ok = true});
}

// --- Void and remind ---

http::HandlerResult tessorin_void_or_remind_handler(AppState& state, http::Request& request) {
  const std::string action = param(request, "action");
  auto change = [id = param(request, "id"), action,
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    if (action == "void") {
      if (e->status != EnvelopeStatus::voided) {
        auto moved = transition_envelope(*e, EnvelopeStatus::voided, now);
        if (!moved) return base::Error::invalid(moved.error().to_string());
      }
    } else if (action == "remind") {
      e->updated_at_ms = now;
      e->last_reminded_at_ms = now;
      if (e->reminder_count < std::numeric_limits<std::uint32_t>::max()) ++e->reminder_count;
    } else {
      return base::Error::invalid("Ismeretlen Tessorin művelet");
    }
    esign::append_envelope_action_audit(store, *e, action, "local-operator", now);
    return *e;
  };
  auto changed = co_await change_store(state, std::move(change));
  if (!changed) co_return std::move(changed).error();
  // A reminder is counted for any envelope, but one that is completed, declined, voided or
  // expired asks nobody to sign: its document is not sent out again.
  if (action == "remind" && !is_closed_status(changed->status)) {
    const TessorinStoreFile store = co_await read_store(state);
    if (!is_blank(store.reminder_config.connect_channel_id)) {
      (void)co_await esign::dispatch_reminder_emails_for_envelope(state, *changed,
                                                                  store.reminder_config);
    }
  }
  co_await esign::sync_envelope_to_haldervinor(state, *changed);
  // A reminder is no event in the signers' contact history; a void is.
  if (action == "void") {
    co_await esign::log_envelope_to_benthalursia(state, *changed, "Visszavonva");
  }
  esign::emit_tessorin_ws(state, action, changed->id, changed->title, serial(changed->status));
  co_return http::json_response(*changed);
}

// --- Bulk send ---

http::HandlerResult tessorin_bulk_send_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<BulkSendReq>(request);
  if (!body) co_return std::move(body).error();
  BulkSendReq req = std::move(*body);
  const TessorinStoreFile store = co_await read_store(state);
  const SignTemplateDto* tpl = nullptr;
  for (const auto& t : store.templates) {
    if (t.id == req.template_id) tpl = &t;
    if (tpl) break;
  }
  if (!tpl) co_return http::api_err(404, "Sablon nem található");
  const std::uint64_t now = base::unix_ms();
  std::vector<EnvelopeDto> made;
  BulkSendResult result;
  for (std::size_t row_index = 0; row_index < req.rows.size(); ++row_index) {
    const BulkSendRow& row = req.rows[row_index];
    if (is_blank(row.name) || is_blank(row.email)) {
      result.failed_rows.push_back(fmt::format("#{}: hiányzó név vagy e-mail", row_index + 1));
      continue;
    }
    if (auto address = base::check_email_address(trimmed(row.email)); !address) {
      result.failed_rows.push_back(
          fmt::format("#{}: {}", row_index + 1, address.error().message()));
      continue;
    }
    EnvelopeDto e;
    e.id = "env_" + generate_session_token();
    e.title = tpl->name + " \u2014 " + row.name;
    e.description = fmt::format("Tömeges küldés ({})", tpl->name);
    e.provider_id = "prov_quendrial_digital_id";
    e.provider_kind = tpl->provider_kind;
    e.requested_level = tpl->requested_level;
    e.doc_mdp_mode = tpl->doc_mdp_mode;
    e.auth_policy = AuthPolicy::quendrial_preferred;
    e.sequential_order = false;
    e.retention_days = 30;
    e.archive_years = 5;
    e.source_file_name = e.id + ".pdf";
    // The fixed placeholders first, so that a variable of the same name changes nothing.
    auto filled = fill_placeholder(tpl->body_markdown, "alairo_nev", row.name);
    if (filled) filled = fill_placeholder(std::move(*filled), "alairo_email", row.email);
    if (filled) filled = fill_placeholders(std::move(*filled), row.variables);
    if (!filled) {
      result.failed_rows.push_back(fmt::format("#{}: {}", row_index + 1, filled.error().message()));
      continue;
    }
    const std::string text = std::move(*filled);
    const std::string pdf = build_minimal_pdf(tpl->name + " - " + row.name, split_lines(text));
    e.source_sha256 = esign::sha256_hex(pdf);
    const fs::path dir = co_await esign::tessorin_archive_dir(state, e.id);
    // A document that cannot be written leaves the envelope without its source (signing it is
    // then refused); the other rows go on.
    auto write = [path = dir / "source.pdf", pdf] { return base::write_file_atomic(path, pdf); };
    (void)co_await blocking_task(std::move(write));
    e.local_pdf_path = (dir / "source.pdf").string();
    e.project_id = req.project_id;
    e.template_id = tpl->id;
    e.template_vars = row.variables;
    SignerRecord signer;
    signer.id = "sgn_1";
    signer.name = row.name;
    signer.email = row.email;
    signer.company_name = row.company_name;
    signer.legal_capacity = row.legal_capacity;
    signer.role = SignerRole::signer;
    signer.signing_order = 1;
    signer.signing_mode = "sole";
    e.signers.push_back(std::move(signer));
    e.signers.front().token_hash_sha256.clear();
    complete_signers(e.signers, e.id);
    e.fields = tpl->fields;
    e.created_by = "bulk-send";
    e.created_at_ms = e.updated_at_ms = now;
    result.envelope_ids.push_back(e.id);
    made.push_back(std::move(e));
  }
  result.created_count = result.envelope_ids.size();
  auto change = [made = std::move(made)](TessorinStoreFile& fresh) {
    fresh.envelopes.insert(fresh.envelopes.begin(), made.rbegin(), made.rend());
    return base::Result<void>();
  };
  auto saved = co_await change_store(state, std::move(change));
  if (!saved) co_return std::move(saved).error();
  co_return http::json_response(result);
}

// --- Verify ---

http::HandlerResult tessorin_verify_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<VerifyPdfReq>(request);
  if (!body) co_return std::move(body).error();
  std::string pdf;
  if (body->pdf_base64) {
    std::string_view text = *body->pdf_base64;
    if (const auto comma = text.rfind(','); comma != std::string_view::npos) {
      text = text.substr(comma + 1);
    }
    auto decoded = base::base64_decode(trimmed(text));
    if (!decoded)
      co_return http::api_err(400, "Érvénytelen base64 PDF: " + decoded.error().message());
    pdf.assign(decoded->begin(), decoded->end());
  } else if (body->envelope_id) {
    TessorinStoreFile store = co_await read_store(state);
    const EnvelopeDto* envelope = find_envelope(store, *body->envelope_id);
    if (!envelope) co_return http::api_err(404, kNotFound);
    std::error_code ec;
    const std::string path =
        !envelope->local_signed_pdf_path.empty() && fs::exists(envelope->local_signed_pdf_path, ec)
            ? envelope->local_signed_pdf_path
            : envelope->local_pdf_path;
    auto read = [path] { return base::read_file(path); };
    auto bytes = co_await blocking_task(std::move(read));
    if (!bytes) co_return http::api_err(404, "PDF nem olvasható: " + bytes.error());
    if (!*bytes)
      co_return http::api_err(404, "PDF nem olvasható: " + bytes->error().to_string(),
                              bytes->error());
    pdf = std::move(**bytes);
  } else {
    co_return http::api_err(400, "pdf_base64 vagy envelope_id szükséges");
  }
  auto verify = [pdf = std::move(pdf)] { return verify_pdf_signatures(pdf); };
  auto report = co_await blocking_task(std::move(verify));
  if (!report) co_return http::api_err(500, report.error());
  if (!*report) co_return http::api_err(400, report->error());
  co_return http::json_response(**report);
}

}  // namespace varmello::daemon
