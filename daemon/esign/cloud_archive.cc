#include "daemon/esign/cloud_archive.h"

#include <chrono>

#include "auth/http_client.h"
#include "auth/service.h"
#include "crypto/secure_memory.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/cloud_access.h"
#include "daemon/drives/cloud_upload.h"
#include "daemon/esign/store_change.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"
#include "sync/config/sovereignty.h"

namespace varmello::daemon::esign {

boost::asio::awaitable<std::vector<std::string>> upload_signed_artifacts(
    AppState& state, sign::EnvelopeDto& envelope, std::string signed_name, std::string signed_pdf,
    std::string audit_pdf) {
  std::vector<std::string> notes;
  if (!state.auth) co_return notes;
  if (load_network_profile(state).mode == sync::NetworkSovereigntyMode::LocalOnly) co_return notes;
  // The shared guard decides (and logs a refusal) before anything leaves the machine.
  if (enforce_outbound_egress(state, "tessorin_cloud_archive", cloud_egress_target(state))) {
    co_return notes;
  }
  // Not signed in: nothing to upload, and no round to the sign-in service.
  if (!(co_await state.auth->status()).authenticated) co_return notes;
  auto token = co_await acquire_vurad_access_token(state, "Tessorin felhő archiváláshoz");
  if (!token) co_return notes;
  const std::string account =
      (co_await profiles::resolve_active_profile_sub(state)).value_or("default");
  auto make_client = [] {
    return auth::build_http_client(std::string(kCloudUserAgent), std::chrono::seconds(45))
        .with_egress_service("tessorin_cloud_archive");
  };
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) {
    crypto::secure_zero(*token);
    co_return notes;
  }
  const std::string signed_key = "Tessorin/" + envelope.id + "/" + signed_name;
  auto uploaded =
      co_await upload_vurad_blob_bytes(std::move(signed_pdf), state, account, *client, *token,
                                       signed_key, std::string(kCloudTierBackup));
  if (!uploaded) {
    notes.push_back("Felhő S3 szinkron későbbre halasztva (helyi fájl mentve): " +
                    uploaded.error().to_string());
  } else {
    envelope.remote_s3_key = signed_key;
    (void)co_await upload_vurad_blob_bytes(std::move(audit_pdf), state, account, *client, *token,
                                           "Tessorin/" + envelope.id + "/audit-cert.pdf",
                                           std::string(kCloudTierBackup));
    auto change = [id = envelope.id, signed_key](sign::TessorinStoreFile& store) {
      for (auto& e : store.envelopes) {
        if (e.id == id) e.remote_s3_key = signed_key;
      }
      return base::Result<void>();
    };
    (void)co_await change_store(state, std::move(change));
  }
  crypto::secure_zero(*token);
  co_return notes;
}

}  // namespace varmello::daemon::esign
