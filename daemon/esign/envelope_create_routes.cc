// The envelope route that creates an envelope: from a PDF file or archive member, a template or
// text, sanitised and kept in the envelope's archive folder, with a project task when asked.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/esign/envelope_drafting.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/envelope_requests.h"
#include "daemon/esign/envelope_send_internal.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "sign/minimal_pdf.h"
#include "sign/sanitize.h"
#include "sign/state_machine.h"
#include "vault/projects/project_tasks.h"
#include "vfs/router.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::complete_signers;
using esign::CreateEnvelopeReq;
using esign::fill_placeholders;
using esign::is_blank;
using esign::read_store;
using esign::split_lines;
using esign::trimmed;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kSourceLimit = 67'108'864;
constexpr std::uint64_t kDayMs = 86'400'000;

}  // namespace

http::HandlerResult tessorin_create_envelope_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CreateEnvelopeReq>(request);
  if (!body) co_return std::move(body).error();
  CreateEnvelopeReq req = std::move(*body);
  const std::string title = trimmed(req.title);
  if (title.empty()) co_return http::api_err(400, "A boríték címe kötelező.");
  if (auto addresses = esign::check_signer_addresses(req.signers); !addresses) {
    co_return http::api_err(400, addresses.error());
  }
  const std::uint64_t now = base::unix_ms();
  const std::string id = "env_" + generate_session_token();

  std::optional<std::string> source;
  if (!is_blank(req.source_uri)) {
    vfs::VfsRouter router;
    auto read = co_await router.read_raw_bytes(trimmed(req.source_uri), kSourceLimit);
    if (!read)
      co_return http::api_err(400, "Nem olvasható PDF forrás: " + read.error().to_string(),
                              read.error());
    source = std::move(read->bytes);
  }
  std::string text = req.body_text;
  if (is_blank(text) && !is_blank(req.template_id)) {
    const TessorinStoreFile store = co_await read_store(state);
    for (const auto& t : store.templates) {
      if (t.id == req.template_id) {
        auto filled = fill_placeholders(t.body_markdown, req.template_vars);
        if (!filled) co_return http::api_err(400, filled.error().message());
        text = std::move(*filled);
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
  if (!sanitized) co_return http::api_err(400, sanitized.error());
  const fs::path dir = co_await esign::tessorin_archive_dir(state, id);
  const fs::path source_path = dir / "source.pdf";
  auto write = [source_path, bytes = std::move(sanitized->bytes)] {
    return base::write_file_atomic(source_path, bytes);
  };
  auto written = co_await blocking_task(std::move(write));
  if (!written) co_return http::api_err(500, written.error());
  if (!*written) co_return http::api_err(500, written->error());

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
  // A new envelope has no signature yet: no signer arrives signed.
  esign::keep_signature_state(envelope.signers, {});
  complete_signers(envelope.signers, id);
  envelope.fields = std::move(req.fields);
  envelope.sanitize_report = sanitized->report;
  envelope.created_by = "local-operator";
  envelope.created_at_ms = envelope.updated_at_ms = now;
  envelope.expires_at_ms = now + std::uint64_t{retention} * kDayMs;

  if (!is_blank(envelope.project_id) && is_blank(envelope.project_task_id)) {
    vault::CreateProjectTaskReq task;
    task.title = "Tessorin: " + envelope.title;
    task.description = "Tessorin által automatikusan létrehozott aláírási folyamat.";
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

}  // namespace varmello::daemon
