// The envelope routes: create (from a PDF file or archive member, a template or text), read,
// change and delete; and the envelope route table, whose document, send and action handlers live
// in their own units (envelope_send_internal.h).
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
using esign::CreateEnvelopeReq;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::read_store;
using esign::serial;
using esign::trimmed;
using esign::UpdateEnvelopeReq;

using esign::complete_signers;
using esign::fill_placeholders;
using esign::split_lines;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSourceLimit = 67'108'864;
constexpr std::uint64_t kDayMs = 86'400'000;
constexpr const char* kNotFound = "Boríték nem található";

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
// --- Send ---

VARMELLO_START_UP_CODE void mount_esign_envelope_routes(RouteTable& table) {
  table
      .post("tessorin_create_envelope", "/api/tessorin/envelopes", tessorin_create_envelope_handler)
      .returns<EnvelopeDto>()
      .get("tessorin_get_envelope", "/api/tessorin/envelopes/{id}", tessorin_get_envelope_handler)
      .returns<EnvelopeDto>()
      .put("tessorin_update_envelope", "/api/tessorin/envelopes/{id}",
           tessorin_update_envelope_handler)
      .returns<EnvelopeDto>()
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
