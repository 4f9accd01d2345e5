#include "daemon/chat/cloud_chat_relay.h"

#include "auth/egress_guard.h"
#include "auth/egress_rules.h"
#include "auth/service.h"
#include "base/blocking.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/json_value_nlohmann.h"
#include "base/text.h"
#include "chat/merge_steps.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/profiles/cloud_calls.h"
#include "daemon/profiles/profile_tasks.h"
#include "profile/cloud_document.h"
#include "profile/cloud_requests.h"
#include "profile/profile_document.h"
#include "profile/profile_paths.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::daemon {
namespace {

constexpr std::size_t kOfferedMessages = 300;
constexpr std::size_t kCloudMessageCap = 400;
// Downloads and uploads of one run when other machines keep changing the document meanwhile.
constexpr int kUploadAttempts = 4;

// The relay is the chat's road through the cloud copy of the profile: it runs only while the
// profile syncs to the cloud and its mask keeps chat in that copy (the flag by which the cloud
// copy's filter cuts the chat tables out). With chat left out, nothing of it is uploaded, and
// the relay neither downloads nor merges.
bool chat_rides_the_cloud_copy(const profile::ProfileSyncMask& mask) {
  return mask.cloud_sync_enabled && mask.murrowen;
}

struct LocalChat {
  std::vector<vault::TalkChannelDto> channels;
  std::vector<vault::TalkMessageDto> messages;
};

// Every room and the most recent messages (the last one stored here always among them).
LocalChat local_chat(vault::VaultManager& vault) {
  LocalChat chat;
  if (auto channels = vault::list_talk_channels(vault)) chat.channels = std::move(*channels);
  if (auto messages = vault::list_talk_messages_since(vault, 0, 1'000'000)) {
    if (messages->size() > kOfferedMessages) {
      messages->erase(messages->begin(), messages->end() - static_cast<long>(kOfferedMessages));
    }
    chat.messages = std::move(*messages);
  }
  return chat;
}

struct Download {
  profile::VuradProfileConfig document;
  std::optional<std::string> etag;
};

// The signed-in account's access token. Nobody signed in: no token is asked for, since a
// refresh without a session only waits out the sign-in server's retries (seconds per call).
// Every awaited call is named first: g++ 12 mishandles a co_await inside a wider expression.
boost::asio::awaitable<base::Result<auth::SecretText>> signed_in_token(AppState& state) {
  if (!profiles::has_cloud_access_token_for_testing() && state.auth) {
    auto asking = state.auth->status();
    const auth::QuendrialSessionStatusDto status = co_await std::move(asking);
    if (!status.authenticated) co_return base::Error::permission("not signed in");
  }
  auto fetching = profiles::cloud_access_token(state);
  auto token = co_await std::move(fetching);
  co_return token;
}

}  // namespace

boost::asio::awaitable<chat::CloudOutcome> sync_talk_via_vurad_cloud(AppState& state, bool push,
                                                                     bool pull) {
  chat::CloudOutcome outcome;
  auto loaded = co_await profiles::load_enriched_profile(state);
  if (!loaded) co_return outcome;
  const profile::VuradProfileConfig local = std::move(*loaded);
  if (!chat_rides_the_cloud_copy(local.sync_mask)) co_return outcome;
  auto endpoint = profile::validate_cloud_endpoint(local.cloud_endpoint_url);
  if (!endpoint) co_return outcome;
  if (state.egress_guard && state.egress_guard->local_only() &&
      !auth::is_private_or_vpn_host(auth::extract_host_for_egress(*endpoint))) {
    co_return outcome;
  }
  if (enforce_outbound_egress(state, kTalkCloudEgressService, *endpoint)) co_return outcome;
  auto fetching = signed_in_token(state);
  auto token = co_await std::move(fetching);
  if (!token) co_return outcome;
  auto active = co_await profiles::active_profile_path(state);
  const std::string account = active.sub.value_or("");
  auth::HttpClient client = co_await profiles::cloud_client();

  bool pulled = false;
  for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
    // The cloud's copy replaces this base once read; on an empty cloud the local document is
    // the base, with only what its sync mask lets leave the machine.
    Download working{profile::local_document_for_cloud(local), std::nullopt};
    if (local.etag && !base::trim_white_space(*local.etag).empty()) working.etag = local.etag;
    auto get = profile::cloud_profile_get_request(*endpoint, token->view());
    get.service = std::string(kTalkCloudEgressService);
    auto answer = co_await client.send(std::move(get));
    if (!answer) co_return outcome;
    bool empty_cloud = false;
    if (answer->status == 404) {
      working.etag.reset();
      empty_cloud = true;
    } else if (!answer->success()) {
      co_return outcome;
    } else if (auto document = profile::parse_profile_document(answer->body)) {
      auto header = profile::response_etag(*answer);
      // The machines of the account only ever write the sections sealed: a copy in the clear
      // is someone else's, and its chat is neither taken nor sealed and sent on as ours.
      if (!document->zk_sections_envelope) co_return outcome;
      auto open = profiles::open_task(state.vault.clone(), account, std::move(*document));
      auto opening = co_await blocking_task(std::move(open));
      if (!opening || !*opening) co_return outcome;
      working.document = std::move(**opening);
      working.etag = header ? header : working.document.etag;
    }

    auto& snapshot = working.document.sections.superapp_snapshot;
    auto cloud_channels = snapshot && snapshot->talk_channels
                              ? *snapshot->talk_channels
                              : std::vector<vault::TalkChannelDto>{};
    auto cloud_messages = snapshot && snapshot->talk_messages
                              ? *snapshot->talk_messages
                              : std::vector<vault::TalkMessageDto>{};
    if (pull && !pulled && snapshot && (!cloud_channels.empty() || !cloud_messages.empty())) {
      auto apply = [vault = state.vault.clone(), channels = cloud_channels,
                    messages = cloud_messages]() mutable {
        return chat::apply_cloud_chat_blocking(vault, std::move(channels), std::move(messages));
      };
      auto applied = co_await blocking_task(std::move(apply));
      if (applied) outcome.pulled = std::move(*applied);
      pulled = true;
    }
    if (!push) {
      outcome.cloud_synced = true;
      co_return outcome;
    }
    auto list = [vault = state.vault.clone()]() mutable { return local_chat(vault); };
    auto listed = co_await blocking_task(std::move(list));
    if (!listed) co_return outcome;
    if (!snapshot) snapshot.emplace();
    snapshot->talk_channels =
        chat::merge_talk_channels_for_cloud(cloud_channels, listed->channels, base::unix_ms());
    snapshot->talk_messages =
        chat::merge_talk_messages_for_cloud(cloud_messages, listed->messages, kCloudMessageCap);
    working.document.updated_at_ms = base::unix_ms();
    auto seal = profiles::seal_task(state.vault.clone(), account, std::move(working.document));
    auto sealing = co_await blocking_task(std::move(seal));
    if (!sealing || !*sealing) co_return outcome;
    std::optional<std::string> if_match;
    if (working.etag && !base::trim_white_space(*working.etag).empty()) {
      if_match = std::string(base::trim_white_space(*working.etag));
    }
    auto put = profile::cloud_profile_put_request(*endpoint, token->view(), **sealing, if_match);
    put.service = std::string(kTalkCloudEgressService);
    // Without an etag (no cloud copy yet) the write is still conditional: it must not replace
    // a copy another machine stored after our download.
    if (!if_match && empty_cloud) put.headers.push_back({"If-None-Match", "*", false});
    auto stored = co_await client.send(std::move(put));
    if (!stored) co_return outcome;
    if (stored->success()) {
      outcome.cloud_synced = true;
      co_return outcome;
    }
    if (stored->status != 412) co_return outcome;
    // Another machine wrote the document since our download: take its copy and merge again.
  }
  co_return outcome;
}

boost::asio::awaitable<TalkCloudReadiness> is_talk_cloud_sync_ready(AppState& state) {
  TalkCloudReadiness readiness;
  auto loaded = co_await profiles::load_enriched_profile(state);
  if (!loaded || !chat_rides_the_cloud_copy(loaded->sync_mask)) co_return readiness;
  readiness.enabled = true;
  auto endpoint = profile::validate_cloud_endpoint(loaded->cloud_endpoint_url);
  if (!endpoint) co_return readiness;
  if (state.egress_guard && state.egress_guard->local_only() &&
      !auth::is_private_or_vpn_host(auth::extract_host_for_egress(*endpoint))) {
    co_return readiness;
  }
  auto fetching = signed_in_token(state);
  auto token = co_await std::move(fetching);
  readiness.synced = token.has_value();
  co_return readiness;
}

}  // namespace varmello::daemon
