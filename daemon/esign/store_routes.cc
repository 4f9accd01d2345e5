// The store's routes: the whole state, the envelope summary, reminder settings, templates,
// stamps, signing providers (credentials in the vault) and digital IDs (keys in the vault).
#include "daemon/esign/esign_routes.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/start_up_code.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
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
#include "sign/adapters.h"
#include "sign/digital_id.h"
#include "sign/rovuv_bridge.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"
#include "vault/module_secrets.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::read_store;
using sign::store::load_tessorin_store;

namespace {

struct TessorinStateResponse {
  TessorinStoreFile store;
  std::vector<LegalLevelMeta> legal_levels;
  std::vector<OsCertificateProbeDto> os_certificates;
  std::vector<Pkcs11SlotDto> pkcs11_slots;
  RovuvEcosystemProbeDto rovuv_ecosystem;
  bool audit_chain_valid = false;
  // Set only when a page of the envelopes was asked for: the store's envelopes are then that
  // page, in the store's order (newest first).
  std::optional<std::uint64_t> envelopes_total;
  std::optional<std::uint64_t> envelopes_offset;
  std::optional<std::uint64_t> envelopes_limit;
};
VARMELLO_RECORD(TessorinStateResponse, JREQ(store), JREQ(legal_levels), JREQ(os_certificates),
                JREQ(pkcs11_slots), JREQ(rovuv_ecosystem), JREQ(audit_chain_valid),
                JOMIT(envelopes_total), JOMIT(envelopes_offset), JOMIT(envelopes_limit));

struct UpsertTemplateReq {
  std::optional<std::string> id;
  std::string name;
  std::string category;
  std::string description;
  ProviderKind provider_kind = ProviderKind::quendrial_digital_id;
  SignatureLevel requested_level = SignatureLevel::ades;
  DocMdpMode doc_mdp_mode = DocMdpMode::lock_on_final;
  std::vector<std::string> variables;
  std::string body_markdown;
};
VARMELLO_RECORD(UpsertTemplateReq, JDEF(id), JREQ(name), JDEF(category), JDEF(description),
                JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode), JDEF(variables),
                JDEF(body_markdown));

struct CreateStampReq {
  std::string label;
  std::string kind;
  std::string svg_data;
  std::string png_data_url;
  std::string source_app;
};
VARMELLO_RECORD(CreateStampReq, JREQ(label), JDEF(kind), JDEF(svg_data), JDEF(png_data_url),
                JDEF(source_app));

inline std::uint32_t default_rank() { return 20; }
struct UpsertProviderReq {
  std::optional<std::string> id;
  ProviderKind kind = ProviderKind::quendrial_digital_id;
  std::string display_name;
  bool enabled = false;
  bool is_default = false;
  std::uint32_t priority_rank = default_rank();
  std::string base_url;
  std::string region_shard;
  std::string environment;
  std::string oauth_client_id;
  std::string database_name;
  std::string account_label;
  std::string tsa_url;
  bool gdpr_external_opt_in = false;
  std::optional<std::string> api_secret_plaintext;
};
VARMELLO_RECORD(UpsertProviderReq, JDEF(id), JREQ(kind), JREQ(display_name), JDEF(enabled),
                JDEF(is_default), JDEF(priority_rank), JDEF(base_url), JDEF(region_shard),
                JDEF(environment), JDEF(oauth_client_id), JDEF(database_name), JDEF(account_label),
                JDEF(tsa_url), JDEF(gdpr_external_opt_in), JDEF(api_secret_plaintext));

struct AdobeOauthStartReq {
  std::string region_shard;
  std::string client_id;
};
VARMELLO_RECORD(AdobeOauthStartReq, JREQ(region_shard), JREQ(client_id));

inline std::int64_t default_validity() { return 1095; }
struct GenerateDigitalIdReq {
  std::string label;
  std::string common_name;
  std::string organization;
  std::string email;
  std::int64_t validity_days = default_validity();
  bool install_in_os_store = false;
};
VARMELLO_RECORD(GenerateDigitalIdReq, JDEF(label), JREQ(common_name), JDEF(organization),
                JDEF(email), JDEF(validity_days), JDEF(install_in_os_store));

// The redirect target of Adobe's OAuth consent on the maker's cloud service.
constexpr std::string_view kAdobeRedirectUri =
    "https://cloud.quendrial.com/api/v1/tessorin/oauth/adobe_sign/callback";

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

http::Response ok_answer() { return http::json_text_response(R"({"ok":true})"); }

std::string param(const http::Request& request, std::string_view name) {
  return std::string(request.path_param(name));
}

}  // namespace

// --- State, summary, reminders ---

// The whole state; with `offset` / `limit`, only that page of the envelopes, with their count.
http::HandlerResult tessorin_state_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  const std::optional<PageWindow> window = page_window(*query);
  TessorinStateResponse answer;
  auto work = [dir = esign::store_dir(state)] {
    auto store = sign::store::read_tessorin_store(dir);
    return std::pair(std::move(store), sign::store::tessorin_store_notice(dir));
  };
  auto read = co_await blocking_task(std::move(work));
  if (!read) co_return http::api_err(500, read.error());
  if (!read->first) co_return http::api_err(500, read->first.error());
  answer.store = std::move(*read->first);
  const std::optional<std::string> notice = std::move(read->second);
  answer.audit_chain_valid = verify_audit_chain(answer.store.audit_chain);
  if (window) {
    ListPage<EnvelopeDto> page = page_of(std::move(answer.store.envelopes), *window);
    answer.store.envelopes = std::move(page.items);
    answer.envelopes_total = page.total;
    answer.envelopes_offset = page.offset;
    answer.envelopes_limit = page.limit;
  }
  answer.legal_levels = legal_level_catalogue();
  auto os_probe = [] { return probe_os_certificates(); };
  if (auto found = co_await blocking_task(std::move(os_probe))) answer.os_certificates = *found;
  auto pkcs11 = [] { return probe_pkcs11_modules(); };
  if (auto found = co_await blocking_task(std::move(pkcs11))) answer.pkcs11_slots = *found;
  auto rovuv = [] { return probe_rovuv_ecosystem(); };
  if (auto found = co_await blocking_task(std::move(rovuv))) answer.rovuv_ecosystem = *found;
  co_return json_response_with_notice(answer, notice);
}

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

http::HandlerResult tessorin_update_reminder_settings_handler(AppState& state,
                                                              http::Request& request) {
  auto body = co_await http::json_body<TessorinReminderConfig>(request);
  if (!body) co_return std::move(body).error();
  TessorinReminderConfig config = std::move(*body);
  config.remind_after_hours = std::clamp<std::uint32_t>(config.remind_after_hours, 1, 720);
  config.max_reminders = std::clamp<std::uint32_t>(config.max_reminders, 1, 20);
  auto stored_change = [config](TessorinStoreFile& store) {
    store.reminder_config = config;
    return base::Result<TessorinReminderConfig>(config);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

// --- Templates and stamps ---

http::HandlerResult tessorin_upsert_template_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertTemplateReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string name = esign::trimmed(body->name);
  if (name.empty()) co_return http::api_err(400, "A sablon neve kötelező.");
  SignTemplateDto record;
  record.id =
      body->id && !esign::is_blank(*body->id) ? *body->id : "tpl_" + generate_session_token();
  record.name = name;
  record.category = body->category;
  record.description = body->description;
  record.provider_kind = body->provider_kind;
  record.requested_level = body->requested_level;
  record.doc_mdp_mode = body->doc_mdp_mode;
  record.variables = body->variables;
  record.body_markdown = body->body_markdown;
  record.default_roles = {"Signer"};
  record.created_at_ms = record.updated_at_ms = base::unix_ms();
  auto stored_change = [record](TessorinStoreFile& store) {
    auto it = std::find_if(store.templates.begin(), store.templates.end(),
                           [&](const SignTemplateDto& t) { return t.id == record.id; });
    if (it != store.templates.end()) {
      *it = record;
    } else {
      store.templates.insert(store.templates.begin(), record);
    }
    return base::Result<SignTemplateDto>(record);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

http::HandlerResult tessorin_delete_template_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    const auto before = store.templates.size();
    std::erase_if(store.templates, [&](const SignTemplateDto& t) { return t.id == id; });
    if (store.templates.size() == before) {
      return base::Result<void>(base::Error::not_found("Sablon nem található"));
    }
    return base::Result<void>();
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  co_return ok_answer();
}

http::HandlerResult tessorin_create_stamp_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<CreateStampReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string label = esign::trimmed(body->label);
  if (label.empty()) co_return http::api_err(400, "Az aláírás/pecsét neve kötelező.");
  SignatureStampDto stamp{.id = "stmp_" + generate_session_token(),
                          .label = label,
                          .kind = esign::is_blank(body->kind) ? "handwritten_svg" : body->kind,
                          .svg_data = std::move(body->svg_data),
                          .png_data_url = std::move(body->png_data_url),
                          .source_app = std::move(body->source_app),
                          .created_at_ms = base::unix_ms()};
  auto stored_change = [stamp](TessorinStoreFile& store) {
    store.stamps.insert(store.stamps.begin(), stamp);
    return base::Result<SignatureStampDto>(stamp);
  };
  auto stored = co_await change_store(state, std::move(stored_change));
  if (!stored) co_return std::move(stored).error();
  co_return http::json_response(*stored);
}

http::HandlerResult tessorin_delete_stamp_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    std::erase_if(store.stamps, [&](const SignatureStampDto& s) { return s.id == id; });
    return base::Result<void>();
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  co_return ok_answer();
}

// --- Signing providers ---

http::HandlerResult tessorin_upsert_provider_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<UpsertProviderReq>(request);
  if (!body) co_return std::move(body).error();
  UpsertProviderReq req = std::move(*body);
  if (req.kind == ProviderKind::adobe_sign) {
    if (req.enabled && !req.gdpr_external_opt_in) {
      co_return http::api_err(400,
                              "GDPR 25(2): az Adobe Acrobat Sign aktiválásához be kell pipálni az "
                              "adatkezelési opt-in nyilatkozatot.");
    }
    if (!esign::is_blank(req.base_url)) {
      auto valid = adapters::validate_adobe_api_access_point(req.base_url);
      if (!valid) co_return http::api_err(400, valid.error().to_string());
    }
  }
  const std::string id =
      req.id && !esign::is_blank(*req.id) ? *req.id : "prov_" + generate_session_token();
  const TessorinStoreFile current = co_await read_store(state);
  std::optional<ProviderConfigDto> existing;
  for (const auto& p : current.providers) {
    if (p.id == id) {
      existing = p;
      break;
    }
  }
  // The credential goes to the vault before the record is written; only its reference is kept.
  std::optional<vault::StoredModuleSecret> secret;
  if (req.api_secret_plaintext && !esign::is_blank(*req.api_secret_plaintext)) {
    std::string previous = existing ? existing->vault_secret_ref : std::string();
    std::string name = "tessorin:" + esign::serial(req.kind) + ":" + id;
    auto work = [vault = state.vault.clone(), previous, name,
                 plaintext = std::move(*req.api_secret_plaintext)]() mutable {
      if (!previous.empty()) (void)vault::delete_module_secret(vault, previous);
      auto stored = vault::put_module_secret(vault, "tessorin_credential", name, plaintext);
      crypto::secure_zero(plaintext);
      return stored;
    };
    req.api_secret_plaintext.reset();
    auto stored = co_await blocking_task(std::move(work));
    if (!stored) co_return http::api_err(500, stored.error());
    if (!*stored) co_return http::api_err(500, stored->error().to_string());
    secret = std::move(**stored);
  }
  const std::uint64_t now = base::unix_ms();
  auto saved_change = [&, now](TessorinStoreFile& store) {
    auto it = std::find_if(store.providers.begin(), store.providers.end(),
                           [&](const ProviderConfigDto& p) { return p.id == id; });
    ProviderConfigDto record;
    if (it != store.providers.end()) {
      record = *it;
    } else {
      record.id = id;
      record.created_at_ms = now;
    }
    record.kind = req.kind;
    record.display_name = req.display_name;
    record.enabled = req.enabled;
    record.is_default = req.is_default;
    record.priority_rank = req.priority_rank;
    record.base_url = req.base_url;
    record.region_shard = req.region_shard;
    record.environment = req.environment;
    record.oauth_client_id = req.oauth_client_id;
    record.database_name = req.database_name;
    record.account_label = req.account_label;
    record.tsa_url = req.tsa_url;
    record.gdpr_external_opt_in = req.gdpr_external_opt_in;
    if (!record.gdpr_opt_in_at_ms && req.gdpr_external_opt_in) record.gdpr_opt_in_at_ms = now;
    if (secret) {
      record.vault_secret_ref = secret->id;
      record.secret_storage_mode = secret->storage;
      record.has_secret = true;
    }
    record.updated_at_ms = now;
    if (record.is_default) {
      for (auto& p : store.providers) p.is_default = p.id == record.id;
    }
    if (it != store.providers.end()) {
      *it = record;
    } else {
      store.providers.push_back(record);
    }
    std::stable_sort(store.providers.begin(), store.providers.end(),
                     [](const ProviderConfigDto& a, const ProviderConfigDto& b) {
                       return a.priority_rank < b.priority_rank;
                     });
    return base::Result<ProviderConfigDto>(record);
  };
  auto saved = co_await change_store(state, std::move(saved_change));
  if (!saved) co_return std::move(saved).error();
  co_return http::json_response(*saved);
}

http::HandlerResult tessorin_delete_provider_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    auto it = std::find_if(store.providers.begin(), store.providers.end(),
                           [&](const ProviderConfigDto& p) { return p.id == id; });
    if (it == store.providers.end()) {
      return base::Result<std::string>(base::Error::not_found("Szolgáltató nem található"));
    }
    std::string ref = it->vault_secret_ref;
    store.providers.erase(it);
    return base::Result<std::string>(std::move(ref));
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  if (!removed->empty()) {
    auto work = [vault = state.vault.clone(), ref = *removed]() mutable {
      return vault::delete_module_secret(vault, ref);
    };
    (void)co_await blocking_task(std::move(work));
  }
  co_return ok_answer();
}

http::HandlerResult tessorin_test_provider_handler(AppState& state, http::Request& request) {
  const TessorinStoreFile store = co_await read_store(state);
  const std::string id = param(request, "id");
  for (const auto& p : store.providers) {
    if (p.id != id) continue;
    if (p.kind == ProviderKind::adobe_sign && !esign::is_blank(p.base_url)) {
      auto valid = adapters::validate_adobe_api_access_point(p.base_url);
      if (!valid) co_return http::api_err(400, valid.error().to_string());
    }
    nlohmann::json answer = {
        {"gdpr_opt_in", p.gdpr_external_opt_in},
        {"has_secret", p.has_secret},
        {"message", fmt::format("{} konfiguráció ellenőrizve.", p.display_name)},
        {"ok", true},
        {"provider", p.display_name}};
    co_return http::json_text_response(answer.dump());
  }
  co_return http::api_err(404, "Szolgáltató nem található");
}

http::HandlerResult tessorin_adobe_oauth_start_handler(AppState&, http::Request& request) {
  auto body = co_await http::json_body<AdobeOauthStartReq>(request);
  if (!body) co_return std::move(body).error();
  const std::string state_value = "qv_adobe_" + generate_session_token();
  auto url = adapters::build_adobe_oauth_authorize_url(body->region_shard, body->client_id,
                                                       kAdobeRedirectUri, state_value);
  if (!url) co_return http::api_err(400, url.error().to_string());
  nlohmann::json answer = {
      {"authorize_url", *url}, {"ok", true}, {"redirect_uri", std::string(kAdobeRedirectUri)}};
  co_return http::json_text_response(answer.dump());
}

// --- Digital IDs ---

http::HandlerResult tessorin_generate_digital_id_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<GenerateDigitalIdReq>(request);
  if (!body) co_return std::move(body).error();
  auto generated = generate_local_digital_id({.label = body->label,
                                              .common_name = body->common_name,
                                              .organization = body->organization,
                                              .email = body->email,
                                              .validity_days = body->validity_days,
                                              .now_ms = base::unix_ms()});
  if (!generated) co_return http::api_err(400, generated.error().to_string());
  LocalCertificateDto record = generated->cert_record;
  std::string key_text = base::base64_encode(std::string_view(
      reinterpret_cast<const char*>(generated->pkcs8_der.data()), generated->pkcs8_der.size()));
  auto work = [vault = state.vault.clone(), name = "tessorin:digital_id:" + record.id,
               key_text = std::move(key_text)]() mutable {
    auto stored = vault::put_module_secret(vault, "tessorin_cert", name, key_text);
    crypto::secure_zero(key_text);
    return stored;
  };
  auto stored = co_await blocking_task(std::move(work));
  if (!stored) co_return http::api_err(500, stored.error());
  if (!*stored) co_return http::api_err(500, stored->error().to_string());
  record.vault_key_ref = (*stored)->id;
  record.storage_mode = (*stored)->storage;
  std::string os_note;
  if (body->install_in_os_store) {
    auto install = [pem = record.cert_pem, label = record.label] {
      return install_public_cert_to_os_store(pem, label);
    };
    auto installed = co_await blocking_task(std::move(install));
    if (!installed) {
      os_note = installed.error();
    } else if (!*installed) {
      os_note = "VO Daduzba mentve; OS Keychain figyelmeztetés: " + installed->error().message();
    } else {
      record.installed_in_os_store = true;
      os_note = **installed;
    }
  }
  const std::uint64_t now = base::unix_ms();
  auto saved_change = [record, now](TessorinStoreFile& store) {
    store.local_certs.insert(store.local_certs.begin(), record);
    append_audit_chain(store.audit_chain, record.id, record.common_name, "digital_id_generated",
                       record.label, record.sha256_fingerprint, now);
    return base::Result<void>();
  };
  auto saved = co_await change_store(state, std::move(saved_change));
  if (!saved) co_return std::move(saved).error();
  nlohmann::json audit_details = {{"fp", record.sha256_fingerprint},
                                  {"storage_mode", record.storage_mode}};
  co_await record_audit_event(state.vault, "tessorin_digital_id_generated", record.id,
                              std::move(audit_details));
  nlohmann::json answer = {{"cert", nlohmann::json::parse(base::json::to_json(record))},
                           {"ok", true},
                           {"os_note", os_note}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult tessorin_install_cert_os_handler(AppState& state, http::Request& request) {
  const std::string id = param(request, "id");
  const TessorinStoreFile store = co_await read_store(state);
  auto it = std::find_if(store.local_certs.begin(), store.local_certs.end(),
                         [&](const LocalCertificateDto& c) { return c.id == id; });
  if (it == store.local_certs.end()) co_return http::api_err(404, "Tanúsítvány nem található");
  auto install = [pem = it->cert_pem, label = it->label] {
    return install_public_cert_to_os_store(pem, label);
  };
  auto installed = co_await blocking_task(std::move(install));
  if (!installed) co_return http::api_err(500, installed.error());
  if (!*installed) co_return http::api_err(400, installed->error().to_string());
  std::string message = **installed;
  auto saved_change = [id](TessorinStoreFile& s) {
    for (auto& c : s.local_certs) {
      if (c.id == id) {
        c.installed_in_os_store = true;
        break;
      }
    }
    return base::Result<void>();
  };
  auto saved = co_await change_store(state, std::move(saved_change));
  if (!saved) co_return std::move(saved).error();
  nlohmann::json answer = {{"message", message}, {"ok", true}};
  co_return http::json_text_response(answer.dump());
}

http::HandlerResult tessorin_delete_cert_handler(AppState& state, http::Request& request) {
  auto removed_change = [id = param(request, "id")](TessorinStoreFile& store) {
    auto it = std::find_if(store.local_certs.begin(), store.local_certs.end(),
                           [&](const LocalCertificateDto& c) { return c.id == id; });
    if (it == store.local_certs.end()) {
      return base::Result<std::string>(base::Error::not_found("Tanúsítvány nem található"));
    }
    std::string ref = it->vault_key_ref;
    store.local_certs.erase(it);
    return base::Result<std::string>(std::move(ref));
  };
  auto removed = co_await change_store(state, std::move(removed_change));
  if (!removed) co_return std::move(removed).error();
  if (!esign::is_blank(*removed)) {
    auto work = [vault = state.vault.clone(), ref = *removed]() mutable {
      return vault::delete_module_secret(vault, ref);
    };
    (void)co_await blocking_task(std::move(work));
  }
  co_return ok_answer();
}

VARMELLO_START_UP_CODE void mount_esign_store_routes(RouteTable& table) {
  table.get("tessorin_state", "/api/tessorin/state", tessorin_state_handler)
      .get("tessorin_summary", "/api/tessorin/envelopes/summary", tessorin_summary_handler)
      .put("tessorin_update_reminder_settings", "/api/tessorin/reminder-settings",
           tessorin_update_reminder_settings_handler)
      .post("tessorin_upsert_template", "/api/tessorin/templates", tessorin_upsert_template_handler)
      .del("tessorin_delete_template", "/api/tessorin/templates/{id}",
           tessorin_delete_template_handler)
      .post("tessorin_create_stamp", "/api/tessorin/stamps", tessorin_create_stamp_handler)
      .body_limit("/api/tessorin/stamps", 8u * 1024 * 1024)
      .del("tessorin_delete_stamp", "/api/tessorin/stamps/{id}", tessorin_delete_stamp_handler)
      .post("tessorin_upsert_provider", "/api/tessorin/providers", tessorin_upsert_provider_handler)
      .del("tessorin_delete_provider", "/api/tessorin/providers/{id}",
           tessorin_delete_provider_handler)
      .post("tessorin_test_provider", "/api/tessorin/providers/{id}/test",
            tessorin_test_provider_handler)
      .post("tessorin_adobe_oauth_start", "/api/tessorin/providers/adobe/oauth-start",
            tessorin_adobe_oauth_start_handler)
      .post("tessorin_generate_digital_id", "/api/tessorin/digital-ids/generate",
            tessorin_generate_digital_id_handler)
      .post("tessorin_install_cert_os", "/api/tessorin/digital-ids/{id}/install-os",
            tessorin_install_cert_os_handler)
      .del("tessorin_delete_cert", "/api/tessorin/digital-ids/{id}", tessorin_delete_cert_handler);
}

}  // namespace varmello::daemon
