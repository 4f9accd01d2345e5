#include "vault/cloud_connections/cloud_connections.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/secret_store.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

using testing::has_shape;

class CloudConnectionsTest : public testing::VaultTest {
 protected:
  static UpsertCloudConnectionReq request(std::string name, std::string provider) {
    UpsertCloudConnectionReq req;
    req.name = std::move(name);
    req.provider = std::move(provider);
    return req;
  }
  CloudConnectionDto upsert(VaultManager& vault, UpsertCloudConnectionReq req) {
    auto stored = upsert_cloud_connection(vault, std::move(req));
    EXPECT_TRUE(stored) << stored.error();
    return stored.value_or(CloudConnectionDto{});
  }
};

TEST_F(CloudConnectionsTest, MinimalUpsertStoresTheDefaults) {
  auto vault = open_vault();
  auto stored = upsert(vault, request("  Backup box ", "sftp"));
  EXPECT_TRUE(has_shape(stored.id, "cld_hhhhhhhhhhhhhhhhhhhhhhhhhhhhhhhh")) << stored.id;
  EXPECT_EQ(stored.name, "Backup box");
  EXPECT_EQ(stored.port, 22);
  EXPECT_EQ(stored.remote_path, "/");
  EXPECT_EQ(stored.sync_mode, "structure");
  EXPECT_EQ(stored.usage_mode, "backup_only");
  EXPECT_EQ(stored.backup_schedule, "manual");
  EXPECT_EQ(stored.mount_label, "Backup box");
  EXPECT_EQ(stored.status, "untested");
  EXPECT_EQ(stored.last_checked_ms, 0u);
  EXPECT_FALSE(stored.has_secret);
  EXPECT_EQ(stored.created_at_ms, testing::kStartMs);
  EXPECT_EQ(stored.updated_at_ms, testing::kStartMs);
  EXPECT_EQ(get_cloud_connection(vault, stored.id).value(), stored);
  const std::string json = base::json::to_json(stored);
  EXPECT_TRUE(json.starts_with("{\"id\":\"" + stored.id +
                               "\",\"name\":\"Backup box\","
                               "\"provider\":\"sftp\",\"host\":\"\",\"port\":22,"))
      << json;
}

TEST_F(CloudConnectionsTest, PortAndUsageModeRules) {
  auto vault = open_vault();
  const struct {
    std::string provider;
    std::uint16_t port;
    std::uint16_t expected;
  } ports[] = {{"ftp", 0, 21}, {"ftps", 0, 990},    {"sftp", 0, 22},        {"SFTP", 0, 443},
               {"s3", 0, 443}, {"ftp", 2121, 2121}, {"dropbox", 8443, 8443}};
  for (const auto& [provider, port, expected] : ports) {
    SCOPED_TRACE(provider + " " + std::to_string(port));
    auto req = request("c", provider);
    req.port = port;
    EXPECT_EQ(upsert(vault, std::move(req)).port, expected);
  }
  const struct {
    std::string usage_mode;
    std::string sync_mode;
    std::string expected;
  } modes[] = {{"mount", "mount", "virtual_drive"},
               {"", "structure", "backup_only"},
               {"both", "structure", "both"},
               {"virtual_drive", "structure", "virtual_drive"},
               {"Both", "Mount", "backup_only"}};
  for (const auto& [usage_mode, sync_mode, expected] : modes) {
    SCOPED_TRACE(usage_mode + "/" + sync_mode);
    auto req = request("c", "s3");
    req.usage_mode = usage_mode;
    req.sync_mode = sync_mode;
    EXPECT_EQ(upsert(vault, std::move(req)).usage_mode, expected);
  }
}

TEST_F(CloudConnectionsTest, BlankNameStoresNothingNotEvenTheSecret) {
  auto vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse battery"));
  auto req = request("   ", "s3");
  req.secret_plaintext = "hunter2";
  auto stored = upsert_cloud_connection(vault, std::move(req));
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "Connection name cannot be empty");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM cloud_connections"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vault_secrets"), 0);
}

TEST_F(CloudConnectionsTest, IdsAreTakenAsGivenUnlessBlank) {
  auto vault = open_vault();
  auto spaced = request("a", "s3");
  spaced.id = " my-id ";
  EXPECT_EQ(upsert(vault, std::move(spaced)).id, " my-id ");
  auto blank = request("b", "s3");
  blank.id = "   ";
  EXPECT_TRUE(upsert(vault, std::move(blank)).id.starts_with("cld_"));
}

TEST_F(CloudConnectionsTest, SecretGoesToTheSecretStoreOnlyWhileUnlocked) {
  auto vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse battery"));
  auto first = request(" Photos ", "s3");
  first.id = "cld_x";
  first.secret_plaintext = " key-material ";
  auto stored = upsert(vault, std::move(first));
  ASSERT_TRUE(stored.has_secret);
  auto secrets = list_secrets(vault).value();
  ASSERT_EQ(secrets.size(), 1u);
  EXPECT_EQ(secrets[0].id, stored.vault_secret_id);
  EXPECT_EQ(secrets[0].name, "Astrevina: Photos");
  EXPECT_EQ(secrets[0].kind, "s3");
  EXPECT_EQ(get_secret_plaintext(vault, stored.vault_secret_id).value(), " key-material ");
  // The row never holds the plain secret.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM cloud_connections WHERE "
                      "instr(id || name || vault_secret_id, 'key-material') > 0"),
            0);

  // A new secret while unlocked replaces the reference; the old secret stays.
  auto second = request("Photos", "s3");
  second.id = "cld_x";
  second.secret_plaintext = "rotated";
  auto rotated = upsert(vault, std::move(second));
  EXPECT_NE(rotated.vault_secret_id, stored.vault_secret_id);
  EXPECT_EQ(list_secrets(vault).value().size(), 2u);

  // Locked: the secret is dropped and the stored reference kept.
  vault.lock();
  auto third = request("Photos", "s3");
  third.id = "cld_x";
  third.secret_plaintext = "dropped";
  auto kept = upsert(vault, std::move(third));
  EXPECT_EQ(kept.vault_secret_id, rotated.vault_secret_id);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vault_secrets"), 2);

  // Locked with an explicit reference: the request's own reference wins.
  auto fourth = request("Photos", "s3");
  fourth.id = "cld_x";
  fourth.vault_secret_id = " other-secret ";
  fourth.secret_plaintext = "dropped";
  EXPECT_EQ(upsert(vault, std::move(fourth)).vault_secret_id, "other-secret");
}

TEST_F(CloudConnectionsTest, ALoginWrittenIntoTheHostGoesToTheSecretStoreNotTheRow) {
  auto vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse battery"));
  struct Case {
    std::string host;
    std::string username;
    std::optional<std::string> secret_plaintext;
    std::string stored_host;
    std::string stored_username;
    std::optional<std::string> stored_secret;
  };
  for (const auto& [host, username, secret_plaintext, stored_host, stored_username, stored_secret] :
       {
           Case{"https://bob:pa55@dav.example.org/dav", "", std::nullopt,
                "https://dav.example.org/dav", "bob", "pa55"},
           Case{" bob:pa55@sftp.example.org ", "", std::nullopt, "sftp.example.org", "bob", "pa55"},
           // the user information is percent-decoded, and the login ends at its last "@"
           Case{"HTTP://b%40b:p@55@dav.example.org?q=a@b", "", std::nullopt,
                "HTTP://dav.example.org?q=a@b", "b@b", "p@55"},
           // a user name and a credential given apart win over the ones in the host
           Case{"https://bob:pa55@dav.example.org", "alice", "given", "https://dav.example.org",
                "alice", "given"},
           Case{"https://bob@dav.example.org", "", std::nullopt, "https://dav.example.org", "bob",
                std::nullopt},
           Case{"dav.example.org/a@b", "", std::nullopt, "dav.example.org/a@b", "", std::nullopt},
       }) {
    SCOPED_TRACE(host);
    auto req = request("Dav", "webdav");
    req.host = host;
    req.username = username;
    req.secret_plaintext = secret_plaintext;
    auto stored = upsert(vault, std::move(req));
    EXPECT_EQ(stored.host, stored_host);
    EXPECT_EQ(stored.username, stored_username);
    EXPECT_EQ(stored.has_secret, stored_secret.has_value());
    if (stored_secret) {
      EXPECT_EQ(get_secret_plaintext(vault, stored.vault_secret_id).value(), *stored_secret);
    }
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM cloud_connections WHERE instr(host, 'pa55')"),
              0);
  }

  // Locked, the password is dropped like any other credential, and still never stored.
  vault.lock();
  auto locked = request("Locked", "webdav");
  locked.host = "https://bob:pa55@dav.example.org";
  auto kept = upsert(vault, std::move(locked));
  EXPECT_EQ(kept.host, "https://dav.example.org");
  EXPECT_FALSE(kept.has_secret);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM cloud_connections WHERE instr(host, 'pa55')"),
            0);

  // A row saved with the login in its host is answered without it.
  {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute_batch(
        "INSERT INTO cloud_connections (id, name, provider, host, created_at_ms, updated_at_ms) "
        "VALUES ('old', 'o', 'webdav', 'https://bob:pa55@old.example.org/dav', 1, 1);"));
  }
  EXPECT_EQ(get_cloud_connection(vault, "old").value()->host, "https://old.example.org/dav");
  const auto listed = list_cloud_connections(vault).value();
  for (const auto& connection : listed) {
    EXPECT_EQ(connection.host.find("pa55"), std::string::npos) << connection.host;
  }
}

TEST_F(CloudConnectionsTest, UpdatesKeepStatusCreationAndMountedAndClearTheFolder) {
  auto vault = open_vault();
  auto first = request("Drive", "gdrive");
  first.id = "cld_m";
  first.usage_mode = "both";
  first.mounted = true;
  first.mount_local_dir = " /mnt/cloud ";
  auto stored = upsert(vault, std::move(first));
  EXPECT_EQ(stored.mount_local_dir, "/mnt/cloud");
  clock().advance(std::chrono::milliseconds(1000));
  auto checked = update_cloud_connection_status(vault, "cld_m", "ok", "none").value();
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->last_checked_ms, testing::kStartMs + 1000);
  EXPECT_EQ(checked->updated_at_ms, testing::kStartMs + 1000);

  clock().advance(std::chrono::milliseconds(1000));
  auto second = request("Drive", "gdrive");
  second.id = "cld_m";
  second.usage_mode = "both";
  auto again = upsert(vault, std::move(second));
  EXPECT_TRUE(again.mounted);
  EXPECT_EQ(again.status, "ok");
  EXPECT_EQ(again.last_error, "none");
  EXPECT_EQ(again.last_checked_ms, testing::kStartMs + 1000);
  EXPECT_EQ(again.created_at_ms, testing::kStartMs);
  EXPECT_EQ(again.updated_at_ms, testing::kStartMs + 2000);
  EXPECT_EQ(again.mount_local_dir, "");
}

TEST_F(CloudConnectionsTest, MountUpdatesAndMountedDriveListing) {
  auto vault = open_vault();
  for (const auto& [id, name, usage] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"c1", "beta", "virtual_drive"},
           {"c2", "Alpha", "both"},
           {"c3", "aardvark", "backup_only"},
           {"c4", "gamma", "both"}}) {
    auto req = request(name, "s3");
    req.id = id;
    req.usage_mode = usage;
    upsert(vault, std::move(req));
  }
  for (const char* id : {"c1", "c2", "c3"}) {
    auto mounted = set_cloud_connection_mounted(vault, id, true, std::string("/mnt/") + id);
    ASSERT_TRUE(mounted && *mounted);
    EXPECT_EQ((*mounted)->mount_local_dir, std::string("/mnt/") + id);
  }
  auto drives = list_mounted_cloud_drives(vault).value();
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].name, "Alpha");  // byte order: upper case first
  EXPECT_EQ(drives[1].name, "beta");

  // Unmounting without a folder keeps the folder of the last mount.
  clock().advance(std::chrono::milliseconds(1));
  auto unmounted = set_cloud_connection_mounted(vault, "c1", false, std::nullopt).value();
  ASSERT_TRUE(unmounted);
  EXPECT_FALSE(unmounted->mounted);
  EXPECT_EQ(unmounted->mount_local_dir, "/mnt/c1");
  EXPECT_FALSE(set_cloud_connection_mounted(vault, "nope", true, std::nullopt).value());
  EXPECT_FALSE(update_cloud_connection_status(vault, "nope", "ok", "").value());
  EXPECT_EQ(list_cloud_connections(vault).value().front().id, "c1");  // changed last
}

TEST_F(CloudConnectionsTest, DamagedRowsReadWithDefaultsOrAreLeftOut) {
  auto vault = open_vault();
  upsert(vault, request("good", "s3"));
  {
    auto lock = vault.lock_database(DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute_batch(
        "INSERT INTO cloud_connections (id, name, provider, created_at_ms, updated_at_ms, "
        "usage_mode, backup_schedule, mounted) VALUES ('empty', 'e', 'x', 1, 1, '', '', 'yes');"
        "INSERT INTO cloud_connections (id, name, provider, port, created_at_ms, updated_at_ms) "
        "VALUES ('bad', 'b', 'x', 'not a number', 1, 1);"));
  }
  auto empty = get_cloud_connection(vault, "empty").value();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->usage_mode, "backup_only");
  EXPECT_EQ(empty->backup_schedule, "manual");
  EXPECT_FALSE(empty->mounted);
  EXPECT_FALSE(get_cloud_connection(vault, "bad"));
  auto all = list_cloud_connections(vault).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "good");
}

TEST_F(CloudConnectionsTest, DeleteAnswersWhetherARowWent) {
  auto vault = open_vault();
  auto req = request("x", "s3");
  req.id = "cld_d";
  upsert(vault, std::move(req));
  EXPECT_FALSE(delete_cloud_connection(vault, "unknown").value());
  EXPECT_TRUE(delete_cloud_connection(vault, "cld_d").value());
  EXPECT_FALSE(delete_cloud_connection(vault, "cld_d").value());
}

TEST_F(CloudConnectionsTest, RequestDecodingNamesTheRecordAndAppliesDefaults) {
  auto missing = base::json::read_json<UpsertCloudConnectionReq>(R"({"provider":"s3"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `name` at line 1 column 17");
  auto decoded = base::json::read_json<UpsertCloudConnectionReq>(
      R"({"name":"n","provider":"p","id":null,"extra":1})");
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_FALSE(decoded->id);
  EXPECT_EQ(decoded->remote_path, "/");
  EXPECT_EQ(decoded->usage_mode, "backup_only");
  EXPECT_EQ(decoded->backup_schedule, "manual");
}

// Connections saved within one millisecond list newest saved first, and mounted drives of one
// name in the order they were added.
TEST_F(CloudConnectionsTest, RowsOfOneMillisecondKeepTheOrderTheyWereSavedIn) {
  auto vault = open_vault();
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 3, [&](int k) {
    auto req = request("Drive", "s3");
    req.usage_mode = k % 2 == 0 ? "virtual_drive" : "both";
    return upsert(vault, std::move(req)).id;
  });
  EXPECT_EQ(testing::ids_of(list_cloud_connections(vault).value()),
            testing::newest_made_first(made));
  for (const std::string& id : made) {
    ASSERT_TRUE(set_cloud_connection_mounted(vault, id, true, "/mnt/" + id).value());
  }
  EXPECT_EQ(testing::ids_of(list_mounted_cloud_drives(vault).value()), made);
}

}  // namespace
}  // namespace varmello::vault
