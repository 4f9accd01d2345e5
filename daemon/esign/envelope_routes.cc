// The envelope routes: create (from a PDF file or archive member, a template or text), read,
// change, delete, the document, send with every delivery method, local PAdES signing with the
// signed copy, audit certificate and manifest, void and remind, bulk send, verify.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/record_revision.h"
#include "base/start_up_code.h"
#include "core/vfs_uri.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/core/route_table.h"
#include "daemon/esign/cloud_archive.h"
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
using esign::CreateEnvelopeReq;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::PrepareReviewReq;
using esign::read_store;
using esign::RovuvOpenReq;
using esign::serial;
using esign::SignLocalReq;
using esign::trimmed;
using esign::UpdateEnvelopeReq;
using esign::UploadPdfReq;
using esign::VerifyPdfReq;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSourceLimit = 67'108'864;
constexpr std::uint64_t kDayMs = 86'400'000;
constexpr const char* kNotFound = "Boríték nem található";

struct SignLocalAnswer {
  EnvelopeDto envelope;
  std::vector<std::string> notes;
  bool ok = true;
};
VARMELLO_RECORD(SignLocalAnswer, JREQ(envelope), JREQ(notes), JREQ(ok));

std::string param(const http::Request& request, std::string_view name) {
  return std::string(request.path_param(name));
}

// Every "{{key}}" of the text replaced by the value, each replacement done on the result of the
// one before.
std::string fill_placeholder(std::string text, std::string_view key, std::string_view value) {
  const std::string placeholder = "{{" + std::string(key) + "}}";
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// Every "{{key}}" of each variable in key order.
std::string fill_placeholders(std::string text, const TextMap& variables) {
  for (const auto& [key, value] : variables) text = fill_placeholder(std::move(text), key, value);
  return text;
}

// Lines at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void complete_signers(std::vector<SignerRecord>& signers, std::string_view envelope_id) {
  std::uint32_t n = 0;
  for (SignerRecord& signer : signers) {
    ++n;
    if (is_blank(signer.id)) signer.id = "sgn_" + std::to_string(n);
    if (signer.signing_order == 0) signer.signing_order = n;
    if (signer.token_hash_sha256.empty()) {
      std::string token = generate_session_token();
      std::string joined = std::string(envelope_id) + ":" + token;
      signer.token_hash_sha256 = hash_signer_token_sha256(joined);
      crypto::secure_zero(token);
      crypto::secure_zero(joined);
    }
  }
}

}  // namespace

// --- Create ---

http::HandlerResult tessorin_create_envelope_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CreateEnvelopeReq>(request);
  if (!body) co_return std::move(body).error();
  CreateEnvelopeReq req = std::move(*body);
  const std::string title = trimmed(req.title);
  if (title.empty()) co_return http::api_err(400, "A boríték címe kötelező.");
  const std::uint64_t now = base::unix_ms();
  const std::string id = "env_" + generate_session_token();

  std::optional<std::string> source;
  if (!is_blank(req.source_uri)) {
    vfs::VfsRouter router;
    auto read = co_await router.read_raw_bytes(trimmed(req.source_uri), kSourceLimit);
    if (!read)
      co_return http::api_err(400, "Nem olvasható PDF forrás: " + read.error().to_string());
    source = std::move(read->bytes);
  }
  std::string text = req.body_text;
  if (is_blank(text) && !is_blank(req.template_id)) {
    const TessorinStoreFile store = co_await read_store(state);
    for (const auto& t : store.templates) {
      if (t.id == req.template_id) {
        text = fill_placeholders(t.body_markdown, req.template_vars);
        break;
      }
    }
  }
  std::string pdf;
  if (source) {
    pdf = std::move(*source);
  } else if (!is_blank(text)) {
    pdf = build_minimal_pdf(title, split_lines(text));
  } else {
    pdf = build_minimal_pdf(title, {"Tessorin Document: " + title, req.description});
  }
  auto sanitized = inspect_and_sanitize_pdf(pdf);
  if (!sanitized) co_return http::api_err(400, sanitized.error().to_string());
  const fs::path dir = co_await esign::tessorin_archive_dir(state, id);
  const fs::path source_path = dir / "source.pdf";
  auto write = [source_path, bytes = std::move(sanitized->bytes)] {
    return base::write_file_atomic(source_path, bytes);
  };
  auto written = co_await blocking_task(std::move(write));
  if (!written) co_return http::api_err(500, written.error());
  if (!*written) co_return http::api_err(500, written->error().to_string());

  EnvelopeDto envelope;
  envelope.id = id;
  envelope.title = title;
  envelope.description = req.description;
  envelope.status = EnvelopeStatus::draft;
  envelope.provider_id = is_blank(req.provider_id) ? "prov_quendrial_digital_id" : req.provider_id;
  envelope.provider_kind = req.provider_kind;
  envelope.requested_level = req.requested_level;
  envelope.doc_mdp_mode = req.doc_mdp_mode;
  envelope.auth_policy = req.auth_policy;
  envelope.sequential_order = req.sequential_order;
  const std::uint32_t retention = std::max<std::uint32_t>(req.retention_days, 7);
  envelope.retention_days = std::min<std::uint32_t>(retention, 3650);
  envelope.archive_years = req.archive_years;
  envelope.source_file_name =
      is_blank(req.source_file_name) ? id + ".pdf" : trimmed(req.source_file_name);
  envelope.source_sha256 = sanitized->report.post_sha256;
  envelope.local_pdf_path = source_path.string();
  envelope.project_id = req.project_id;
  envelope.project_task_id = req.project_task_id;
  envelope.template_id = req.template_id;
  envelope.template_vars = req.template_vars;
  envelope.signers = std::move(req.signers);
  complete_signers(envelope.signers, id);
  envelope.fields = std::move(req.fields);
  envelope.sanitize_report = sanitized->report;
  envelope.created_by = "local-operator";
  envelope.created_at_ms = envelope.updated_at_ms = now;
  envelope.expires_at_ms = now + std::uint64_t{retention} * kDayMs;

  if (!is_blank(envelope.project_id) && is_blank(envelope.project_task_id)) {
    vault::CreateProjectTaskReq task;
    task.title = "Tessorin: " + envelope.title;
    task.folder_uri = core::VfsUri::local(dir).canonical();
    task.source_ref = "tessorin:" + id;
    auto make_task = [vault = state.vault.clone(), project = envelope.project_id,
                      task = std::move(task)]() mutable {
      return vault::create_project_task(vault, project, std::move(task));
    };
    auto made = co_await blocking_task(std::move(make_task));
    if (made && *made) envelope.project_task_id = (*made)->id;
  }

  auto change = [envelope](TessorinStoreFile& store) {
    append_audit_chain(store.audit_chain, envelope.id, envelope.created_by, "envelope_created",
                       "title=" + envelope.title, envelope.source_sha256, envelope.created_at_ms);
    store.envelopes.insert(store.envelopes.begin(), envelope);
    return base::Result<void>();
  };
  auto saved = co_await change_store(state, std::move(change));
  if (!saved) co_return std::move(saved).error();
  co_await esign::sync_envelope_to_haldervinor(state, envelope);
  nlohmann::json audit_details = {{"title", envelope.title}, {"sha256", envelope.source_sha256}};
  co_await record_audit_event(state.vault, "tessorin_envelope_created", envelope.id,
                              std::move(audit_details));
  esign::emit_tessorin_ws(state, "created", envelope.id, envelope.title, "draft");
  co_return http::json_response(envelope);
}

// --- Read, change, delete, document ---

http::HandlerResult tessorin_get_envelope_handler(AppState& state, http::Request& request) {
  TessorinStoreFile store = co_await read_store(state);
  const EnvelopeDto* envelope = find_envelope(store, param(request, "id"));
  if (!envelope) co_return http::api_err(404, kNotFound);
  co_return http::json_response(*envelope);
}

http::HandlerResult tessorin_update_envelope_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpdateEnvelopeReq>(request);
  if (!body) co_return std::move(body).error();
  auto change = [id = param(request, "id"), req = std::move(*body),
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    TRY(base::check_record_revision(req.expected_updated_at_ms, e->updated_at_ms));
    if (req.title && !is_blank(*req.title)) e->title = trimmed(*req.title);
    if (req.description) e->description = *req.description;
    if (req.provider_id) e->provider_id = *req.provider_id;
    if (req.provider_kind) e->provider_kind = *req.provider_kind;
    if (req.requested_level) e->requested_level = *req.requested_level;
    if (req.doc_mdp_mode) e->doc_mdp_mode = *req.doc_mdp_mode;
    if (req.auth_policy) e->auth_policy = *req.auth_policy;
    if (req.sequential_order) e->sequential_order = *req.sequential_order;
    if (req.project_id) e->project_id = *req.project_id;
    if (req.project_task_id) e->project_task_id = *req.project_task_id;
    if (req.template_id) e->template_id = *req.template_id;
    if (req.signers) e->signers = *req.signers;
    if (req.fields) e->fields = *req.fields;
    e->updated_at_ms = base::next_record_revision(now, e->updated_at_ms);
    append_audit_chain(store.audit_chain, e->id, "local-operator", "envelope_updated",
                       "fields/signers updated", e->source_sha256, now);
    return *e;
  };
  auto updated = co_await change_store(state, std::move(change));
  if (!updated) co_return std::move(updated).error();
  co_await esign::sync_envelope_to_haldervinor(state, *updated);
  esign::emit_tessorin_ws(state, "updated", updated->id, updated->title, serial(updated->status));
  co_return http::json_response(*updated);
}

http::HandlerResult tessorin_delete_envelope_handler(AppState& state, http::Request& request) {
  auto change = [id = param(request, "id")](TessorinStoreFile& store) -> base::Result<void> {
    const auto before = store.envelopes.size();
    std::erase_if(store.envelopes, [&](const EnvelopeDto& e) { return e.id == id; });
    if (before == store.envelopes.size()) return not_found_envelope();
    return {};
  };
  auto removed = co_await change_store(state, std::move(change));
  if (!removed) co_return std::move(removed).error();
  co_return http::json_text_response(R"({"ok":true})");
}

// The signed copy when it exists, else the source document, as a PDF download.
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
  if (!*bytes) co_return http::api_err(404, "PDF nem olvasható: " + bytes->error().to_string());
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
  if (!sanitized) co_return http::api_err(400, sanitized.error().to_string());
  const std::string id = param(request, "id");
  {
    TessorinStoreFile store = co_await read_store(state);
    if (!find_envelope(store, id)) co_return http::api_err(404, kNotFound);
  }
  const fs::path path = co_await esign::tessorin_archive_dir(state, id) / "source.pdf";
  auto change = [id, path, file_name = body->file_name, bytes = std::move(sanitized->bytes),
                 report = sanitized->report,
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    TRY(keeps_signatures_of_current_document(*e, bytes));
    TRY(base::write_file_atomic(path, bytes));
    if (!is_blank(file_name)) e->source_file_name = trimmed(file_name);
    e->local_pdf_path = path.string();
    e->source_sha256 = report.post_sha256;
    e->sanitize_report = report;
    e->updated_at_ms = now;
    append_audit_chain(store.audit_chain, e->id, "local-operator", "pdf_uploaded_sanitized",
                       e->source_file_name, e->source_sha256, now);
    return *e;
  };
  auto changed = co_await change_store(state, std::move(change));
  if (!changed) co_return std::move(changed).error();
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

// --- Send ---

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
  const fs::path dir = co_await esign::tessorin_archive_dir(state, id);
  auto change = [vault = state.vault.clone(), id,
                 req = LocalSigningRequest{.signer_id = std::move(body->signer_id),
                                           .cert_id = std::move(body->cert_id),
                                           .signer_name = std::move(body->signer_name)},
                 dir](TessorinStoreFile& store) mutable {
    VaultDigitalIdKeys keys(vault.clone());
    return sign_envelope_locally(keys, store, id, req, dir, base::unix_ms());
  };
  auto signed_outcome = co_await change_store(state, std::move(change));
  if (!signed_outcome) co_return std::move(signed_outcome).error();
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
  if (action == "remind") {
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
    std::string text = fill_placeholder(tpl->body_markdown, "alairo_nev", row.name);
    text = fill_placeholder(std::move(text), "alairo_email", row.email);
    text = fill_placeholders(std::move(text), row.variables);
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
    if (!*bytes) co_return http::api_err(404, "PDF nem olvasható: " + bytes->error().to_string());
    pdf = std::move(**bytes);
  } else {
    co_return http::api_err(400, "pdf_base64 vagy envelope_id szükséges");
  }
  auto verify = [pdf = std::move(pdf)] { return verify_pdf_signatures(pdf); };
  auto report = co_await blocking_task(std::move(verify));
  if (!report) co_return http::api_err(500, report.error());
  if (!*report) co_return http::api_err(400, report->error().to_string());
  co_return http::json_response(**report);
}

VARMELLO_START_UP_CODE void mount_esign_envelope_routes(RouteTable& table) {
  table
      .post("tessorin_create_envelope", "/api/tessorin/envelopes", tessorin_create_envelope_handler)
      .get("tessorin_get_envelope", "/api/tessorin/envelopes/{id}", tessorin_get_envelope_handler)
      .put("tessorin_update_envelope", "/api/tessorin/envelopes/{id}",
           tessorin_update_envelope_handler)
      .del("tessorin_delete_envelope", "/api/tessorin/envelopes/{id}",
           tessorin_delete_envelope_handler)
      .get("tessorin_envelope_pdf", "/api/tessorin/envelopes/{id}/pdf",
           tessorin_envelope_pdf_handler)
      .post("tessorin_upload_pdf", "/api/tessorin/envelopes/{id}/upload-pdf",
            tessorin_upload_pdf_handler)
      .body_limit("/api/tessorin/envelopes/{id}/upload-pdf", 96u * 1024 * 1024)
      .post("tessorin_prepare_review", "/api/tessorin/envelopes/{id}/prepare-review",
            tessorin_prepare_review_handler)
      .post("tessorin_rovuv_open", "/api/tessorin/rovuv/open-pdf", tessorin_rovuv_open_handler)
      .post("tessorin_send_envelope", "/api/tessorin/envelopes/{id}/send",
            tessorin_send_envelope_handler)
      .post("tessorin_sign_local", "/api/tessorin/envelopes/{id}/sign-local",
            tessorin_sign_local_handler)
      .post("tessorin_void_or_remind", "/api/tessorin/envelopes/{id}/action/{action}",
            tessorin_void_or_remind_handler)
      .post("tessorin_bulk_send", "/api/tessorin/bulk-send", tessorin_bulk_send_handler)
      .body_limit("/api/tessorin/bulk-send", 32u * 1024 * 1024)
      .post("tessorin_verify", "/api/tessorin/verify", tessorin_verify_handler)
      .body_limit("/api/tessorin/verify", 96u * 1024 * 1024);
}

VARMELLO_START_UP_CODE void mount_esign_routes(RouteTable& table) {
  mount_esign_store_routes(table);
  mount_esign_template_routes(table);
  mount_esign_provider_routes(table);
  mount_esign_digital_id_routes(table);
  mount_esign_envelope_routes(table);
  mount_esign_sync_routes(table);
}

}  // namespace varmello::daemon
