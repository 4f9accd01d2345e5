// The store's digital IDs (their keys in the vault): generate, install in the system's store,
// delete.
#include "daemon/esign/esign_routes.h"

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
#include "daemon/core/route_table.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/path_param.h"
#include "daemon/http/response.h"
#include "sign/digital_id.h"
#include "sign/state_machine.h"
#include "sign/store/tessorin_store.h"
#include "vault/module_secrets.h"

namespace varmello::daemon {

using namespace sign;
using esign::change_store;
using esign::read_store;

namespace {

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

http::Response ok_answer() { return http::json_text_response(R"({"ok":true})"); }

}  // namespace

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
  if (!generated) co_return http::api_err(400, generated.error());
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
  if (!*stored) co_return http::api_err(500, stored->error());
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
  if (!*installed) co_return http::api_err(400, installed->error());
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

VARMELLO_START_UP_CODE void mount_esign_digital_id_routes(RouteTable& table) {
  table
      .post("tessorin_generate_digital_id", "/api/tessorin/digital-ids/generate",
            tessorin_generate_digital_id_handler)
      .post("tessorin_install_cert_os", "/api/tessorin/digital-ids/{id}/install-os",
            tessorin_install_cert_os_handler)
      .del("tessorin_delete_cert", "/api/tessorin/digital-ids/{id}", tessorin_delete_cert_handler);
}

}  // namespace varmello::daemon
