// The local chat identity from its sources: the display-name order, the account and sync-key
// hashes, the avatar limits, the sync folder, the device fallbacks and the JSON form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/eventually_test_support.h"
#include "base/json.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "chat/attachment_store.h"
#include "daemon/chat/local_identity.h"
#include "daemon/chat/local_identity_sources.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/sync_settings.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {
namespace {

auth::QuendrialUserProfile profile(std::string sub) {
  auth::QuendrialUserProfile user;
  user.sub = std::move(sub);
  return user;
}

LocalIdentitySources signed_in(auth::QuendrialUserProfile user, bool authenticated = true) {
  LocalIdentitySources sources;
  sources.status.emplace();
  sources.status->authenticated = authenticated;
  sources.status->user = std::move(user);
  sources.machine_label = "workbench";
  return sources;
}

TEST(LocalIdentity, AFreshMachineIsItsDeviceWithTheSyncKeyHashAndFolder) {
  varmello::base::testing::TempDir folder;
  LocalIdentitySources sources;
  sources.machine_label = "fallback";
  sources.dashboard.emplace();
  sources.dashboard->device_name = "  studio  ";
  sources.dashboard->key = "VL-2f4b-9c1d";
  sources.dashboard->sync_dir = folder.path().string();
  const LocalTalkIdentity identity = build_local_identity(sources);
  EXPECT_EQ(identity.device_name, "studio");
  EXPECT_EQ(identity.display_name, "studio");
  EXPECT_EQ(identity.device_id, "studio");  // no node id
  EXPECT_EQ(identity.quendrial_id, "");
  EXPECT_EQ(identity.account_hash, "");
  EXPECT_FALSE(identity.verified);
  EXPECT_EQ(identity.sync_key_hash, chat::sha256_hex("vl2f4b9c1d"));
  ASSERT_TRUE(identity.sync_dir);
  EXPECT_EQ(*identity.sync_dir, folder.path());

  // The JSON form: ten keys in order, never the folder.
  const nlohmann::ordered_json written =
      nlohmann::ordered_json::parse(base::json::to_json(identity));
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"display_name", "quendrial_id", "email", "avatar_url",
                                            "verified", "device_id", "device_name", "device_os",
                                            "account_hash", "sync_key_hash"}));

  // A folder that is gone, and no dashboard at all.
  sources.dashboard->sync_dir = (folder.path() / "removed").string();
  EXPECT_FALSE(build_local_identity(sources).sync_dir);
  sources.dashboard.reset();
  sources.node_id = " node-1 ";
  const LocalTalkIdentity bare = build_local_identity(sources);
  EXPECT_EQ(bare.device_name, "fallback");
  EXPECT_EQ(bare.device_id, "node-1");
  EXPECT_EQ(bare.sync_key_hash, "");
}

TEST(LocalIdentity, SyncKeysInOtherWrittenFormsHashAlike) {
  const std::string plain = normalized_sync_key_hash("vl2f4b9c1d");
  EXPECT_EQ(plain.size(), 64u);
  for (std::string_view written :
       {"VL-2F4B-9C1D", " vl 2f4b\t9c1d\n", "VL\u00a02F4B\u20039C1D", "--vl2f4b9c1d--"}) {
    EXPECT_EQ(normalized_sync_key_hash(written), plain) << written;
  }
  EXPECT_EQ(normalized_sync_key_hash(" - \u3000 -"), "");
  EXPECT_EQ(normalized_sync_key_hash("KÉY"), normalized_sync_key_hash("kéy"));
}

TEST(LocalIdentity, TheDisplayNameAndAccountFollowTheProfileThenTheStoredLogin) {
  auto user = profile(" Sub-1 ");
  user.name = "  ";
  user.preferred_username = "anna";
  user.email = " Anna@Example.com ";
  LocalTalkIdentity identity = build_local_identity(signed_in(user));
  EXPECT_EQ(identity.display_name, "anna");
  EXPECT_EQ(identity.quendrial_id, "Sub-1");
  EXPECT_EQ(identity.email, "Anna@Example.com");
  EXPECT_TRUE(identity.verified);
  EXPECT_EQ(identity.account_hash, chat::sha256_hex("sub-1"));
  // Account ids differing in case hash alike, under full Unicode lower-casing.
  EXPECT_EQ(build_local_identity(signed_in(profile("ÁGI-7"))).account_hash,
            build_local_identity(signed_in(profile("ági-7"))).account_hash);

  user.name = " Anna K ";  // kept as the profile holds it
  EXPECT_EQ(build_local_identity(signed_in(user)).display_name, " Anna K ");

  // No subject anywhere: not verified though authenticated; the e-mail is hashed.
  auto nameless = profile("  ");
  nameless.email = "Bea@Example.com";
  identity = build_local_identity(signed_in(nameless));
  EXPECT_FALSE(identity.verified);
  EXPECT_EQ(identity.display_name, "Bea@Example.com");
  EXPECT_EQ(identity.account_hash, chat::sha256_hex("bea@example.com"));

  // Authenticated with no profile yet but a stored subject: verified from the configuration.
  LocalIdentitySources stored;
  stored.status.emplace();
  stored.status->authenticated = true;
  stored.stored.subject_id = " sub-9 ";
  stored.stored.account_email = "c@x.hu";
  stored.machine_label = "box";
  identity = build_local_identity(stored);
  EXPECT_TRUE(identity.verified);
  EXPECT_EQ(identity.quendrial_id, "sub-9");
  EXPECT_EQ(identity.display_name, "c@x.hu");
}

TEST(LocalIdentity, OnlyHttpsOrInlineImagePicturesOfTheRightSizeBecomeAvatars) {
  const std::string inline_prefix = "data:image/png;base64,";
  const struct {
    std::string picture;
    std::string avatar;
  } cases[] = {
      {"https://a.example/p.png", "https://a.example/p.png"},
      {"  https://a.example/p.png  ", "https://a.example/p.png"},
      {"http://a.example/p.png", ""},
      {"HTTPS://a.example/p.png", ""},
      {"https:/", ""},
      {inline_prefix + std::string(16384 - inline_prefix.size(), 'A'),
       inline_prefix + std::string(16384 - inline_prefix.size(), 'A')},
      {inline_prefix + std::string(16385 - inline_prefix.size(), 'A'), ""},
  };
  for (const auto& c : cases) {
    auto user = profile("s");
    user.picture = c.picture;
    EXPECT_EQ(build_local_identity(signed_in(user)).avatar_url, c.avatar)
        << c.picture.substr(0, 40);
  }
}

// A running engine's device name, key and folder reach the identity (from the engine's settings,
// without the dashboard's walk of the folder), as the dashboard shows them.
TEST(LocalIdentity, ARunningEngineGivesItsDeviceNameKeyAndFolder) {
  base::testing::TempDir dir;
  const char* old_home = std::getenv("HOME");
  const std::optional<std::string> home =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("HOME", (dir.path() / "home").c_str(), 1);
  {
    testing::InProcessService service(dir.path() / "config",
                                      DaemonOptions{.loops = std::vector<BackgroundLoop>{}},
                                      "test-token", "127.0.0.1:0", [](DaemonConfig& config) {
                                        config.enable_sync = true;
                                        config.isolated = true;
                                      });
    ASSERT_TRUE(service.started()) << service.start_error();
    auto accepted = testing::http_request(
        service.port(), "POST", "/api/terms/accept",
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}},
        R"({"offline":true})");
    ASSERT_EQ(accepted.status, 200u) << accepted.body;
    // Online, so that the status (its endpoint) no longer changes between the two readings.
    sync::SyncDashboardDto dashboard;
    ASSERT_TRUE(base::testing::eventually(
        [&] {
          dashboard = service.run(service.state().sync->dashboard());
          return dashboard.engine_mode == "embedded" && !dashboard.status.endpoint_id.empty();
        },
        std::chrono::seconds(30)));
    ASSERT_FALSE(dashboard.sync_dir.empty());
    ASSERT_FALSE(dashboard.device_name.empty());
    // The settings alone are the dashboard's, without its walk of the folder.
    sync::SyncDashboardDto settings = service.run(sync_settings_of(*service.state().sync));
    EXPECT_EQ(settings.engine_mode, dashboard.engine_mode);
    EXPECT_EQ(settings.device_name, dashboard.device_name);
    EXPECT_EQ(settings.key, dashboard.key);
    EXPECT_EQ(settings.role, dashboard.role);
    EXPECT_EQ(settings.sync_dir, dashboard.sync_dir);
    EXPECT_EQ(settings.sync_interval_secs, dashboard.sync_interval_secs);
    EXPECT_EQ(settings.status.endpoint_id, dashboard.status.endpoint_id);
    LocalTalkIdentity identity = service.run(resolve_local_identity(service.state()));
    EXPECT_EQ(identity.device_name, dashboard.device_name);
    EXPECT_EQ(identity.sync_key_hash, normalized_sync_key_hash(dashboard.key));
    EXPECT_FALSE(identity.sync_key_hash.empty());
    ASSERT_TRUE(identity.sync_dir);
    EXPECT_EQ(base::path_to_text(*identity.sync_dir), dashboard.sync_dir);
  }
  if (home) {
    ::setenv("HOME", home->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace
}  // namespace varmello::daemon
