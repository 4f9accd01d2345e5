// Sending an envelope: the provider's dispatch (or the local workflow), the invitation with every
// delivery method, the archive copy and the audit entries.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_task.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/envelope_requests.h"
#include "daemon/esign/envelope_send_internal.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/invitation_delivery.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "sign/adapters.h"
#include "sign/state_machine.h"
#include "vault/module_secrets.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::find_envelope;
using esign::is_blank;
using esign::not_found_envelope;
using esign::read_store;
using esign::serial;
using esign::trimmed;

namespace {

// Built once the envelope has been saved, so ok stays true even when some deliveries failed; those
// failures are told one by one in delivery_results. Refusals before that point answer with an API
// error instead.
struct SendAnswer {
  bool ok = true;
  EnvelopeDto envelope;
  AdapterDispatchResult dispatch;
  std::vector<esign::DeliveryResult> delivery_results;
  std::optional<std::string> mailto_url;
  std::string archive_pdf_uri;
  std::string archive_pdf_path;
  std::string sign_portal_url;
};
VARMELLO_RECORD(SendAnswer, JREQ(ok), JREQ(envelope), JREQ(dispatch), JREQ(delivery_results),
                JREQ(mailto_url), JREQ(archive_pdf_uri), JREQ(archive_pdf_path),
                JREQ(sign_portal_url));

// Picks the agreement id, the message and the status text by provider kind, or returns an error
// when a setting that kind needs is missing. The secret comes in as a yes or no, so the key itself
// never reaches this function.
base::Result<AdapterDispatchResult> dispatch_for_provider(const ProviderConfigDto& provider,
                                                          const EnvelopeDto& envelope,
                                                          bool qtsp_asked, bool secret_present) {
  using K = ProviderKind;
  // The built-in kind needs no readiness check unless "qtsp" was asked for: envelope env_7 simply
  // gets the id "local:env_7" and the status "sent". With "qtsp" it goes through the check below
  // and ends as "sent_local".
  if (!qtsp_asked && provider.kind == K::quendrial_digital_id) {
    return AdapterDispatchResult{"local:" + envelope.id, "Tessorin kézbesítés elindítva.", "sent"};
  }
  TRY(adapters::ensure_provider_ready(provider, envelope));
  switch (provider.kind) {
    case K::quendrial_digital_id:
    case K::local_os_store:
    case K::pkcs11_token:
      return AdapterDispatchResult{
          "local:" + envelope.id, "Helyi kriptográfiai / Quendrial Digital ID munkafolyamat aktív.",
          "sent_local"};
    case K::adobe_sign: {
      std::string address = provider.base_url;
      if (is_blank(address)) {
        // The shard becomes part of the host name, so it is trimmed: a blank one gives eu1 and "
        // na1 " gives na1.
        const std::string shard =
            is_blank(provider.region_shard) ? "eu1" : trimmed(provider.region_shard);
        address = "https://api." + shard + ".adobesign.com/";
      }
      // Checks the built address as well as a configured one, since the shard is also free text
      // from the settings.
      TRY(adapters::validate_adobe_api_access_point(address));
      if (!secret_present) {
        return base::Error::invalid(
            "Hiányzik az Adobe Acrobat Sign OAuth Access Token a VO Daduzból — csatlakozz "
            "OAuth-tal a Beállításokban.");
      }
      // The id is cut to its first 12 characters, so env_0123456789 gives adobe_eu_env_01234567. A
      // shorter id is used whole.
      return AdapterDispatchResult{"adobe_eu_" + envelope.id.substr(0, 12),
                                   "Adobe Acrobat Sign (EU shard) kiküldési csomag előkészítve.",
                                   "OUT_FOR_SIGNATURE"};
    }
    case K::dap_b2c:
      return AdapterDispatchResult{"dap_b2c_" + envelope.id,
                                   "DÁP B2C magánszemély QR / mobil aláírási folyamat aktív.",
                                   "waiting_dap_mobile"};
    case K::odoo_sign:
      if (is_blank(provider.base_url)) return base::Error::invalid("Hiányzik az Odoo szerver URL.");
      if (!secret_present)
        return base::Error::invalid("Hiányzik az Odoo Sign API kulcs a VO Daduzból.");
      return AdapterDispatchResult{
          "odoo_sign_" + envelope.id,
          fmt::format("Odoo Sign `sign.request` kiküldve ({}).", provider.base_url), "sent_odoo"};
    case K::csc_v2:
      if (is_blank(provider.base_url)) {
        return base::Error::invalid("Hiányzik a CSC API v2.0 Base/Discovery URL.");
      }
      return AdapterDispatchResult{"cscv2_" + envelope.id,
                                   "CSC API v2.0 Hash-Only aláírási kézfogás előkészítve.",
                                   "sent_csc_v2"};
    default:
      // Takes every kind not named above and asks for a stored key. A newly added kind lands here
      // silently, so one with other needs must get its own case.
      if (!secret_present) {
        return base::Error::invalid(
            fmt::format("Hiányzik a {} API kulcs a VO Daduzból — add meg a Beállítások → Aláírási "
                        "Szolgáltatók fülön.",
                        provider.display_name));
      }
      return AdapterDispatchResult{
          serial(provider.kind) + "_" + envelope.id,
          fmt::format("{} QTSP/AdES aláírási kérelem elindítva.", provider.display_name),
          "sent_qtsp"};
  }
}

}  // namespace

// Runs in a fixed order: everything that can be checked in advance, then the invitations, then the
// store change, then the records and events built from the saved envelope. An invitation cannot be
// called back, which is why the checks come first.
http::HandlerResult tessorin_send_envelope_handler(AppState& state, http::Request& request) {
  esign::SendEnvelopeReq req;
  // The body is optional. Without a content-type header it is not read, and the send goes on with
  // the default request.
  if (request.header("content-type")) {
    auto body = co_await http::json_body<esign::SendEnvelopeReq>(request);
    if (!body) co_return std::move(body).error();
    req = std::move(*body);
  }
  const std::string id = std::string(request.path_param("id"));
  TessorinStoreFile store = co_await read_store(state);
  const EnvelopeDto* found = find_envelope(store, id);
  if (!found) co_return http::api_err(404, not_found_envelope().message());
  // The envelope is copied, but provider below stays a pointer into store.providers, used until
  // the audit event is built. The local store must not be changed or moved in between.
  const EnvelopeDto envelope = *found;
  const ProviderConfigDto* provider = nullptr;
  for (const auto& p : store.providers) {
    if (p.id == envelope.provider_id || p.kind == envelope.provider_kind) {
      provider = &p;
      break;
    }
  }
  if (!provider) co_return http::api_err(400, "Nincs konfigurált aláírási szolgáltató.");
  if (auto ready = validate_envelope_ready_to_send(envelope); !ready) {
    co_return http::api_err(400, ready.error());
  }
  bool secret_present = false;
  if (!is_blank(provider->vault_secret_ref)) {
    // The vault is read on a blocking task with its own handle and its own copy of the reference.
    // What comes back is a bool, so the plaintext does not leave the closure.
    auto read = [vault = state.vault.clone(), ref = provider->vault_secret_ref]() mutable {
      auto secret = vault::get_module_secret_plaintext(vault, ref);
      const bool present = secret && !is_blank(*secret);
      // Wiped after present has been worked out, because that test still reads the text. A blank
      // secret is wiped too.
      if (secret) crypto::secure_zero(*secret);
      return present;
    };
    auto present = co_await blocking_task(std::move(read));
    // A task that failed counts the same as a missing secret; the provider's own case then decides
    // whether that matters.
    secret_present = present && *present;
  }
  // An exact, case-sensitive match: "QTSP" is delivered as a method but does not count as asked
  // for here.
  const bool qtsp_asked =
      std::ranges::find(req.delivery_methods, "qtsp") != req.delivery_methods.end();
  auto dispatch = dispatch_for_provider(*provider, envelope, qtsp_asked, secret_present);
  if (!dispatch) co_return http::api_err(400, dispatch.error());
  // A status the table does not let go to sent (voided, declined, expired, in progress) is
  // refused before any invitation goes out: a withdrawn envelope reaches no signer.
  if (envelope.status != EnvelopeStatus::partially_signed &&
      envelope.status != EnvelopeStatus::completed) {
    // The move is tried on a copy with 0 as its time, since only the verdict matters. The stored
    // envelope makes the real move inside the change below.
    EnvelopeDto probe = envelope;
    if (auto moved = transition_envelope(probe, EnvelopeStatus::sent, 0); !moved) {
      co_return http::api_err(400, moved.error());
    }
  }
  const esign::Invitation invitation = esign::compose_invitation(envelope, req.custom_message);
  auto delivered =
      co_await esign::deliver_invitation(state, envelope, *provider, *dispatch, req, invitation);
  std::vector<std::string> methods = req.delivery_methods;
  // An empty request is recorded as link_file, so the audit entries always name a method. Two
  // methods are joined as "link_file,murrowen".
  if (methods.empty()) methods.push_back("link_file");
  std::string method_list;
  for (const auto& m : methods) method_list += (method_list.empty() ? "" : ",") + m;

  auto change = [id, external = dispatch->external_agreement_id, method_list,
                 now = base::unix_ms()](TessorinStoreFile& fresh) -> base::Result<EnvelopeDto> {
    // Looked up again in the store as it is now, because other requests may have run during the
    // deliveries. An envelope deleted meanwhile gives not found, and one voided meanwhile fails
    // its transition.
    EnvelopeDto* e = find_envelope(fresh, id);
    if (!e) return not_found_envelope();
    if (e->status == EnvelopeStatus::partially_signed || e->status == EnvelopeStatus::completed) {
      // Sharing a partly or fully signed envelope again keeps its status; moving it to sent would
      // hide the signatures it already has.
      e->updated_at_ms = now;
    } else {
      auto moved = transition_envelope(*e, EnvelopeStatus::sent, now);
      if (!moved) return base::Error::invalid(moved.error().to_string());
    }
    e->external_agreement_id = external;
    // A completed envelope is logged as shared, any other as sent, together with the digest of its
    // source document.
    append_audit_chain(fresh.audit_chain, e->id, "local-operator",
                       e->status == EnvelopeStatus::completed ? "envelope_shared" : "envelope_sent",
                       "methods=" + method_list, e->source_sha256, now);
    return *e;
  };
  auto saved = co_await change_store(state, std::move(change));
  if (!saved) co_return std::move(saved).error();
  // From here on the saved copy is used, so the linked records, the events and the answer show the
  // status and agreement id that were stored.
  co_await esign::sync_envelope_to_haldervinor(state, *saved);
  co_await esign::log_envelope_to_benthalursia(state, *saved, "Aláírásra / megosztásra elküldve");
  nlohmann::json audit_details = {{"provider", serial(provider->kind)},
                                  {"ext_id", dispatch->external_agreement_id},
                                  {"methods", methods}};
  co_await record_audit_event(state.vault, "tessorin_envelope_sent", saved->id,
                              std::move(audit_details));
  esign::emit_tessorin_ws(state, "sent", saved->id, saved->title, serial(saved->status));
  SendAnswer answer{.ok = true,
                    .envelope = *saved,
                    .dispatch = *dispatch,
                    .delivery_results = std::move(delivered.results),
                    .mailto_url = std::move(delivered.mailto_url),
                    .archive_pdf_uri = invitation.share_uri,
                    .archive_pdf_path = invitation.share_path,
                    .sign_portal_url = invitation.portal_link};
  co_return http::json_response(answer);
}

}  // namespace varmello::daemon
