// The envelope routes: read, change and delete; and the envelope route table, whose create,
// document, send and action handlers live in their own units (envelope_send_internal.h).
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/record_revision.h"
#include "base/start_up_code.h"
#include "daemon/core/app_state.h"
#include "daemon/core/route_table.h"
#include "daemon/esign/envelope_drafting.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/envelope_requests.h"
#include "daemon/esign/envelope_send_internal.h"
#include "daemon/esign/esign_routes.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "sign/state_machine.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::read_store;
using esign::serial;
using esign::trimmed;
using esign::UpdateEnvelopeReq;

namespace {

constexpr const char* kNotFound = "Boríték nem található";

}  // namespace

// --- Read, change, delete ---

http::HandlerResult tessorin_get_envelope_handler(AppState& state, http::Request& request) {
  // The pointer found below points into this local store, so the store has to live until the
  // answer has been built from it.
  TessorinStoreFile store = co_await read_store(state);
  const EnvelopeDto* envelope = find_envelope(store, param(request, "id"));
  if (!envelope) co_return http::api_err(404, kNotFound);
  co_return http::json_response(*envelope);
}

// Checks the body first, then makes the whole change inside change_store, and tells the linked
// records and the websocket listeners from the saved copy. A refused or failed change therefore
// announces nothing.
http::HandlerResult tessorin_update_envelope_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpdateEnvelopeReq>(request);
  if (!body) co_return std::move(body).error();
  // Addresses are checked when the body brings signers. A body without them can still change the
  // title or the provider of an envelope whose stored address would not pass.
  if (body->signers) {
    if (auto addresses = esign::check_signer_addresses(*body->signers); !addresses) {
      co_return http::api_err(400, addresses.error());
    }
  }
  // The closure owns the id and the body, because it is handed to change_store and awaited. The
  // clock is read once, so the revision and the audit entry start from the same moment.
  auto change = [id = param(request, "id"), req = std::move(*body),
                 now = base::unix_ms()](TessorinStoreFile& store) -> base::Result<EnvelopeDto> {
    EnvelopeDto* e = find_envelope(store, id);
    if (!e) return not_found_envelope();
    // Runs before the first assignment, so a stale copy overwrites nothing. If the client read the
    // envelope at 1000 and it was saved again at 1200, the change is refused.
    TRY(base::check_record_revision(req.expected_updated_at_ms, e->updated_at_ms));
    // A blank title is ignored instead of stored, and "  Lease " is kept as "Lease". The members
    // below are taken exactly as sent.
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
    if (req.signers) {
      // Works on a copy, since the captured request is const inside this lambda.
      std::vector<SignerRecord> signers = *req.signers;
      // This check and the next call both compare the new list with the stored one, so e->signers
      // may be replaced only after them.
      TRY(esign::keeps_every_signed_signer(signers, e->signers));
      esign::keep_signature_state(signers, e->signers);
      e->signers = std::move(signers);
    }
    if (req.fields) e->fields = *req.fields;
    // The old stamp goes in along with the clock because clients send this value back as
    // expected_updated_at_ms, where it has to tell one version from the next.
    e->updated_at_ms = base::next_record_revision(now, e->updated_at_ms);
    append_audit_chain(store.audit_chain, e->id, "local-operator", "envelope_updated",
                       "fields/signers updated", e->source_sha256, now);
    // Returns a copy, as e points into the store that change_store handed in.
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
    // The size before and after tells whether anything matched. An unknown id, or a second delete
    // of the same one, gives the not-found error instead of ok.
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
  // A body_limit names its route by the path text, so a changed path has to be changed in both
  // places. The raised limits stand on the routes whose bodies carry PDFs or many rows.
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

// Mounts every e-signature route group; a new group is added to this list so that one call still
// brings up them all.
VARMELLO_START_UP_CODE void mount_esign_routes(RouteTable& table) {
  mount_esign_store_routes(table);
  mount_esign_template_routes(table);
  mount_esign_provider_routes(table);
  mount_esign_digital_id_routes(table);
  mount_esign_envelope_routes(table);
  mount_esign_sync_routes(table);
}

}  // namespace varmello::daemon
