#include "daemon/transfers/cloud_push.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "auth/http_client.h"
#include "auth/service.h"
#include "base/clock.h"
#include "base/json.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/transfers/transfer_profile.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/profile_paths.h"

namespace varmello::daemon {

namespace {

using profiles::resolve_active_profile_sub;
using transfer_profile::ActiveProfile;
using transfer_profile::load_active_profile;
using transfer_profile::ProfileChange;
using transfer_profile::resolve_active_profile;
using transfer_profile::update_profile;

constexpr std::chrono::seconds kPushTimeout{20};
constexpr std::string_view kZkAeadHeader = "qvzk1-chacha20poly1305";
constexpr std::string_view kPlainCloudCopy =
    "a felh\u0151ben t\u00e1rolt m\u00e1solat nem titkos\u00edtott";

std::string error_chain(const base::Error& error) { return error.to_string(); }

// Drops the records in `kept` of the jobs in `pushed` that are dated further ahead of this
// machine's clock than clocks drift, so that the records pushed take their place: a record
// written by a machine whose clock ran ahead (into the cloud copy, or brought in from it) would
// otherwise win the merge by its later time at every push, for good.
void give_way_far_ahead(std::vector<core::TransferJobCloudSnapshot>& kept,
                        const std::vector<core::TransferJobCloudSnapshot>& pushed,
                        std::uint64_t now_ms) {
  std::erase_if(kept, [&](const core::TransferJobCloudSnapshot& record) {
    return base::dated_too_far_ahead(record.updated_at_ms, now_ms) &&
           std::any_of(pushed.begin(), pushed.end(),
                       [&](const auto& update) { return update.id == record.id; });
  });
}

// The local merge, also applied to the cloud's copy: only the new entries are merged in.
void merge_updates(profile::VuradProfileConfig& document,
                   const std::vector<core::TransferJobCloudSnapshot>& states,
                   const std::vector<core::TransferAuditEntry>& audit) {
  auto& sections = document.sections;
  if (!states.empty()) {
    give_way_far_ahead(sections.transfer_states, states, base::unix_ms());
    sections.transfer_states =
        core::merge_transfer_states(std::move(sections.transfer_states), states);
  }
  if (!audit.empty()) {
    sections.transfer_audit = core::merge_transfer_audit(std::move(sections.transfer_audit), audit);
  }
  document.updated_at_ms = base::unix_ms();
}

// Changes made in plain functions: g++ 12 mishandles lambdas that capture by move inside a
// coroutine body.
ProfileChange merge_change(std::vector<core::TransferJobCloudSnapshot> states,
                           std::vector<core::TransferAuditEntry> audit) {
  return [states = std::move(states), audit = std::move(audit)](profile::VuradProfileConfig& doc) {
    doc.cloud_endpoint_url = profile::endpoint_or_default(std::move(doc.cloud_endpoint_url));
    merge_updates(doc, states, audit);
    return base::Result<void>();
  };
}

ProfileChange etag_change(std::string etag) {
  return [etag = std::move(etag)](profile::VuradProfileConfig& document) {
    document.etag = etag;
    return base::Result<void>();
  };
}

std::function<auth::HttpClient()> client_task() {
  return [] {
    return auth::build_http_client("Quendrial/" + std::string(kProgramVersion),
                                   std::chrono::milliseconds(kPushTimeout));
  };
}

// An entity tag is used only when it is made of visible ASCII characters and tabs.
std::optional<std::string> usable_etag(const auth::HttpResponse& response) {
  std::optional<std::string_view> value = response.header("etag");
  if (!value) return std::nullopt;
  for (unsigned char c : *value) {
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  }
  return std::string(*value);
}

std::string trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

CloudPushOutcome note(std::string text) { return CloudPushOutcome{.note = std::move(text)}; }

// What the read of the cloud's copy gave: the copy (opened when sealed) with its tag, or
// nothing usable (the local document is then the base), or a sealed copy that cannot be opened.
struct CloudRead {
  std::optional<profile::VuradProfileConfig> document;
  std::optional<std::string> etag;
  std::optional<base::Error> unopenable;
};

boost::asio::awaitable<CloudRead> read_cloud_copy(AppState& state, const auth::HttpClient& client,
                                                  const std::string& url, const std::string& token,
                                                  const std::string& account) {
  CloudRead read;
  auth::HttpRequest get{.method = "GET",
                        .url = url,
                        .headers = {{"Authorization", "Bearer " + token, true}},
                        .service = std::string(kTransferPushService),
                        .max_body_bytes = profile::kCloudProfileAnswerLimit};
  // A longer answer fails to read, like any unreadable body: the local document is the base.
  auth::HttpResult answer = co_await client.send(std::move(get));
  if (!answer || !answer->success()) co_return read;
  std::optional<std::string> header_tag = usable_etag(*answer);
  auto parsed = profile::parse_profile_document(answer->body);
  if (!parsed) co_return read;
  // The machines of the account only ever write the sections sealed: a copy in the clear is
  // someone else's, and is neither merged into nor sealed and sent on as ours.
  if (!parsed->zk_sections_envelope) {
    read.unopenable = base::Error::invalid(std::string(kPlainCloudCopy));
    co_return read;
  }
  auto opened = profile::open_profile_from_cloud(state.vault, account, std::move(*parsed));
  if (!opened) {
    read.unopenable = opened.error();
    co_return read;
  }
  read.document = std::move(*opened);
  read.etag = header_tag ? header_tag : read.document->etag;
  co_return read;
}

}  // namespace

boost::asio::awaitable<base::Result<CloudPushOutcome>> push_transfer_profile_updates_to_cloud(
    AppState& state, std::vector<core::TransferJobCloudSnapshot> states,
    std::vector<core::TransferAuditEntry> audit) {
  ActiveProfile active = co_await resolve_active_profile(state);
  ProfileChange merge = merge_change(states, audit);
  auto saved_result = co_await update_profile(active.path, std::move(merge));
  if (!saved_result) co_return saved_result.error();
  profile::VuradProfileConfig saved = std::move(*saved_result);

  if (!saved.sync_mask.cloud_sync_enabled) co_return note(std::string(kPushSyncOff));
  auto url = profile::validate_cloud_endpoint(saved.cloud_endpoint_url);
  if (!url) co_return note("Helyileg mentve (" + error_chain(url.error()) + ")");
  if (!state.auth) co_return note(std::string(kPushSignedOut));
  auto token = co_await state.auth->access_token();
  if (!token) co_return note(std::string(kPushSignedOut));
  auto make_client = client_task();
  auto client = co_await blocking_task(std::move(make_client));
  if (!client) co_return note("Helyileg mentve, h\u00e1l\u00f3zati hiba: " + client.error());

  std::string account = (co_await resolve_active_profile_sub(state)).value_or("");
  CloudRead cloud = co_await read_cloud_copy(state, *client, *url, token->reveal(), account);
  if (cloud.unopenable) {
    co_return note(
        "Zero-Knowledge v\u00e9delem: nem siker\u00fclt visszafejteni a felh\u0151s "
        "\u00e1tviteli el\u0151zm\u00e9nyt (" +
        error_chain(*cloud.unopenable) + ")");
  }
  // Without a usable cloud copy the local document, with its tag, is the base: only what its
  // sync mask lets leave the machine.
  if (!cloud.document) {
    cloud.document = profile::local_document_for_cloud(saved);
    cloud.etag = saved.etag;
  }
  merge_updates(*cloud.document, states, audit);
  auto sealed = profile::seal_profile_for_cloud(state.vault, account, std::move(*cloud.document));
  if (!sealed) {
    co_return note(
        "Zero-Knowledge titkos\u00edt\u00e1s nem \u00e9rhet\u0151 el a felh\u0151s ment\u00e9shez "
        "(" +
        error_chain(sealed.error()) + ")");
  }
  std::string body;
  try {
    body = base::json::to_json(*sealed);
  } catch (const std::exception&) {
    co_return note("JSON szerializ\u00e1ci\u00f3s hiba");
  }

  auth::HttpRequest put{.method = "PUT",
                        .url = *url,
                        .headers = {{"Authorization", "Bearer " + token->reveal(), true},
                                    {"Content-Type", "application/json"},
                                    {"x-quendrial-zk-aead", std::string(kZkAeadHeader)}},
                        .body = std::move(body),
                        .service = std::string(kTransferPushService)};
  if (cloud.etag) {
    std::string tag = trimmed(*cloud.etag);
    if (!tag.empty()) put.headers.push_back({"If-Match", std::move(tag)});
  }
  auth::HttpResult written = co_await client->send(std::move(put));
  if (!written)
    co_return note("Helyileg mentve, h\u00e1l\u00f3zati hiba: " + written.error().text());
  if (!written->success()) {
    co_return note("Helyileg mentve, felh\u0151 v\u00e1lasz: " +
                   auth::status_with_reason(written->status));
  }
  if (std::optional<std::string> tag = usable_etag(*written)) {
    // Best effort: a failed save leaves the old tag in the file.
    ProfileChange retag = etag_change(std::move(*tag));
    auto retagged = co_await update_profile(active.path, std::move(retag));
    (void)retagged;
  }
  co_return CloudPushOutcome{.synced_to_cloud = true, .note = std::string(kPushSynced)};
}

}  // namespace varmello::daemon
