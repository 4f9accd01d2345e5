/*
 * Exercises the vault routes from request to answer and then checks what they left behind: the
 * audit chain, the files in the vault folder and the lock state. Most cases use the
 * VaultRoutesTest fixture, which calls the routes through a harness over a temporary folder. The
 * auto-lock cases build their own harness under a hand-moved clock, and the last case talks HTTP
 * to a running service. Many cases compare the complete list of audited actions, so the order of
 * calls matters and an extra audited call changes the expected list.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "vault/audit_chain.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {
namespace {

using http::Method;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

// Compared whole with the error of the routes that need the vault's key, so a change of wording in
// the vault must be made here too.
constexpr std::string_view kLocked =
    "Vault is locked \u2014 unlock with master password or recovery phrase";
// Long enough for the rule of at least six characters.
constexpr std::string_view kPassword = "correct horse";

// GoogleTest builds a new fixture for each TEST_F, so every case starts with a vault that was
// never set up and an empty chain.
class VaultRoutesTest : public ::testing::Test {
 protected:
  // Must stay above api_: members are initialised in order of declaration and api_ takes this
  // folder's path. On the way out api_ is destroyed first.
  base::testing::TempDir dir_;
  testing::RouteHarness api_{dir_.path()};

  // The actions of the audit chain, oldest first.
  std::vector<std::string> actions() {
    // Asks for up to 2000 entries with no filters, more than any case here creates.
    auto entries = vault::list_audit_chain_filtered(api_.state().vault, 2000, {}, {});
    EXPECT_TRUE(entries) << entries.error();
    std::vector<std::string> result;
    // The chain is listed newest first; walking it backwards gives the order in which things
    // happened.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it) result.push_back(it->action);
    return result;
  }
  // A limit of 1 on a newest-first list yields the latest entry, so call this straight after the
  // request under examination.
  json last_details() {
    auto entries = vault::list_audit_chain_filtered(api_.state().vault, 1, {}, {});
    EXPECT_TRUE(entries && !entries->empty());
    return json::parse(entries->front().detail_json);
  }
  // Leaves the vault unlocked and one vault_initialized entry in the chain. Cases that need the
  // locked state must lock it afterwards.
  std::string init_vault() {
    auto answer = api_.post("/api/vault/init", {{"password", kPassword}});
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return json_of(answer)["recovery_phrase"].get<std::string>();
  }
  std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
    auto path = dir_.path() / name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// Before set-up the status can be read, the identity is refused as locked, and an unlock fails
// with its own message.
TEST_F(VaultRoutesTest, FreshVaultStatusIdentityAndFailedUnlock) {
  auto status = api_.get("/api/vault/status");
  ASSERT_EQ(status.status, 200u) << status.body;
  auto body = json_of(status);
  EXPECT_FALSE(body["initialized"]);
  EXPECT_FALSE(body["unlocked"]);
  EXPECT_TRUE(body["pq_key_id"].is_null());
  std::vector<std::string> keys;
  // nlohmann::json sorts its keys, which would hide the order sent; ordered_json keeps it, so the
  // comparison covers the order of the fields as well as their names.
  const auto ordered = nlohmann::ordered_json::parse(status.body);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"initialized", "unlocked", "vault_dir", "secret_count",
                                      "quendrial_auth", "total_volumes", "total_files", "red_files",
                                      "yellow_files", "green_files", "pq_algorithm", "pq_key_id",
                                      "auto_lock_minutes", "container_count", "recovery_words"}));

  auto identity = api_.get("/api/vault/pq-identity");
  EXPECT_EQ(identity.status, 423u);
  EXPECT_EQ(error_of(identity), kLocked);

  auto unlock = api_.post("/api/vault/unlock", {{"password", "whatever"}});
  EXPECT_EQ(unlock.status, 401u);
  EXPECT_TRUE(error_of(unlock).starts_with("Vault is not initialized yet")) << unlock.body;
  // Only the unlock shows up: reading the status and the refused identity are not audited. A
  // failed unlock is, even when there is no vault to open yet.
  EXPECT_EQ(actions(), std::vector<std::string>{"vault_unlock_failed"});
  EXPECT_EQ(last_details()["method"], "master_password");
}

// Set-up is refused for a short password and for a second try, and neither leaves a trace in the
// chain.
TEST_F(VaultRoutesTest, InitRefusesShortPasswordsThenSetsUpOnce) {
  // The second password is nine characters long with its blanks and still too short: blanks at the
  // ends do not count towards the six.
  for (std::string_view password : {"12345", "  12345  "}) {
    SCOPED_TRACE(password);
    auto answer = api_.post("/api/vault/init", {{"password", password}});
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(error_of(answer), "Master password must be at least 6 characters long");
  }
  auto phrase = init_vault();
  // 23 spaces separate 24 words, the number the audit details give as recovery_words.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 23);
  EXPECT_TRUE(json_of(api_.get("/api/vault/status"))["unlocked"]);
  EXPECT_EQ(last_details()["recovery_words"], 24);

  auto again = api_.post("/api/vault/init", {{"password", kPassword}});
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(error_of(again), "Vault is already initialized");
  // Three refused set-ups, two short passwords and one repeat, added nothing to the one success.
  EXPECT_EQ(actions(), std::vector<std::string>{"vault_initialized"});
  // The phrase never enters the chain.
  auto csv = api_.get("/api/vault/audit-chain?format=csv");
  // Searches for the first word, the space and three letters of the second: for a phrase starting
  // "abandon about" that is "abandon abo", 7 + 4 characters. One word alone could turn up in the
  // CSV by chance.
  EXPECT_EQ(csv.body.find(phrase.substr(0, phrase.find(' ') + 4)), std::string::npos);
}

// The rows fix which secret is tried when both or neither are sent, and which message a failure
// gives.
TEST_F(VaultRoutesTest, UnlockChoosesTheMethodAndReportsCauses) {
  auto phrase = init_vault();
  // Taken while the vault is open from its set-up, for the comparison after the last unlock.
  auto identity = json_of(api_.get("/api/vault/pq-identity"));
  ASSERT_TRUE(identity.contains("key_id"));

  // The method is the one the audit entry must name. An empty error_prefix fits any text, so
  // successful rows pass that check.
  struct Case {
    json body;
    unsigned status;
    std::string error_prefix;
    std::string method;
  };
  // An empty body is tried as an empty password, and a blank phrase falls back to the password. A
  // real phrase wins over a wrong password. Three words fail as a phrase, while the twelve words
  // ending in "about" are a valid BIP39 phrase and get as far as the key, which they do not
  // unwrap.
  const Case cases[] = {
      {{{"password", "wrong password"}},
       401,
       "Invalid master password: Failed to unwrap DEK",
       "master_password"},
      {json::object(), 401, "Invalid master password: Failed to unwrap DEK", "master_password"},
      {{{"password", kPassword}, {"recovery_phrase", "   "}}, 200, "", "master_password"},
      {{{"password", "wrong"}, {"recovery_phrase", phrase}}, 200, "", "bip39_recovery"},
      {{{"recovery_phrase", "one two three"}},
       401,
       "Invalid 12-word or 24-word BIP39 recovery phrase",
       "bip39_recovery"},
      {{{"recovery_phrase",
         "abandon abandon abandon abandon abandon abandon abandon abandon "
         "abandon abandon abandon about"}},
       401,
       "Recovery phrase does not match this Vault: Failed to unwrap DEK",
       "bip39_recovery"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body.dump());
    // Without this lock the vault would still be open from the set-up or the row before, and the
    // status check at the end would prove nothing about this unlock.
    api_.post("/api/vault/lock", json::object());
    auto answer = api_.post("/api/vault/unlock", test.body);
    EXPECT_EQ(answer.status, test.status) << answer.body;
    EXPECT_TRUE(error_of(answer).starts_with(test.error_prefix)) << answer.body;
    EXPECT_EQ(last_details()["method"], test.method);
    // The lock above is audited too, but earlier, so the last action belongs to the unlock.
    EXPECT_EQ(actions().back(), test.status == 200 ? "vault_unlocked" : "vault_unlock_failed");
    EXPECT_EQ(json_of(api_.get("/api/vault/status"))["unlocked"], test.status == 200);
  }
  // The same identity after a lock and the next unlock.
  api_.post("/api/vault/lock", json::object());
  api_.post("/api/vault/unlock", {{"password", kPassword}});
  // Equality here means the identity is kept with the vault and not made anew at an unlock.
  EXPECT_EQ(json_of(api_.get("/api/vault/pq-identity")), identity);
}

TEST_F(VaultRoutesTest, LockAndAutoLock) {
  init_vault();
  // The second round locks a vault that is already locked; it answers ok and is recorded like the
  // first.
  for (int i = 0; i < 2; ++i) {
    auto lock = api_.call(Method::post, "/api/vault/lock");
    EXPECT_EQ(lock.status, 200u);
    EXPECT_EQ(json_of(lock), json({{"ok", true}}));
  }
  EXPECT_EQ(actions(),
            (std::vector<std::string>{"vault_initialized", "vault_locked", "vault_locked"}));
  // Pairs of minutes asked and minutes stored: 0 is kept, 5000 is cut to 1440 and 7 passes
  // unchanged. The vault is locked by now, so the setting does not need its key. The 7 comes last
  // because the file is compared with it below.
  for (auto [minutes, stored] : {std::pair{0u, 0u}, {5000u, 1440u}, {7u, 7u}}) {
    auto answer = api_.put("/api/vault/auto-lock", {{"minutes", minutes}});
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(json_of(answer), json({{"ok", true}, {"auto_lock_minutes", stored}}));
    EXPECT_EQ(last_details()["auto_lock_minutes"], stored);
  }
  // The whole file is compared: it holds the last value and nothing else.
  auto prefs = json::parse(std::ifstream(api_.state().vault_dir / "vault-prefs.json"));
  EXPECT_EQ(prefs, json({{"auto_lock_minutes", 7}}));
  // A negative number, a fraction and a missing field do not fit the unsigned, required minutes.
  // The body reader's refusal is plain text, unlike the JSON errors of the handlers.
  for (std::string_view body : {R"({"minutes":-1})", R"({"minutes":2.5})", R"({})"}) {
    SCOPED_TRACE(body);
    auto refused = api_.call(Method::put, "/api/vault/auto-lock", std::string(body));
    EXPECT_GE(refused.status, 400u);
    EXPECT_LT(refused.status, 500u);
    EXPECT_EQ(refused.header("content-type").value_or(""), http::kTextContentType);
  }
}

// The first half runs with the vault open, the second after a lock, to show which secret routes
// need the key and which do not.
TEST_F(VaultRoutesTest, SecretsInBothLockStates) {
  init_vault();
  // Blanks surround all three fields: name and kind come back trimmed, while the value is revealed
  // later with its blanks intact.
  auto stored =
      api_.post("/api/vault/secrets",
                {{"name", "  api key "}, {"kind", " token "}, {"value", "  s3cr3t value "}});
  ASSERT_EQ(stored.status, 200u) << stored.body;
  auto meta = json_of(stored);
  EXPECT_EQ(meta["name"], "api key");
  EXPECT_EQ(meta["kind"], "token");
  const std::string id = meta["id"];
  EXPECT_EQ(id.size(), 36u);
  // Machine and user depend on where the test runs, so they are copied from the entry itself. The
  // comparison still fixes the set of keys: a secret value added to the details would fail it.
  EXPECT_EQ(last_details(), (json{{"name", "api key"},
                                  {"kind", "token"},
                                  {"machine", last_details()["machine"]},
                                  {"user", last_details()["user"]}}));

  // Sent without body and content type, so the handler reads no password and asks for no
  // confirmation.
  auto revealed = api_.call(Method::post, "/api/vault/secrets/" + id + "/reveal");
  EXPECT_EQ(revealed.status, 200u) << revealed.body;
  EXPECT_EQ(json_of(revealed), json({{"id", id}, {"plaintext", "  s3cr3t value "}}));
  // The vault is open, but a password that is sent must be right.
  auto wrong = api_.post("/api/vault/secrets/" + id + "/reveal", {{"password", "not it"}});
  EXPECT_EQ(wrong.status, 401u);
  EXPECT_TRUE(error_of(wrong).starts_with("Invalid master password"));
  // The handler returns the reader's 415 before it looks at the secret.
  auto not_json = api_.call(Method::post, "/api/vault/secrets/" + id + "/reveal", "x",
                            {{"content-type", "text/plain"}});
  EXPECT_EQ(not_json.status, 415u);
  auto unknown = api_.call(Method::post, "/api/vault/secrets/nope/reveal");
  EXPECT_EQ(error_of(unknown), "Secret not found");

  // Everything from here to the deletes runs on a locked vault.
  api_.call(Method::post, "/api/vault/lock");
  auto listed = json_of(api_.get("/api/vault/secrets"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].dump().find("s3cr3t") != std::string::npos);
  auto locked_store =
      api_.post("/api/vault/secrets", {{"name", "x"}, {"kind", ""}, {"value", "v"}});
  EXPECT_EQ(locked_store.status, 400u);
  EXPECT_EQ(error_of(locked_store), kLocked);
  // The vault is locked, yet the error is about the name: the name is checked before the key is
  // asked for.
  auto blank_name = api_.post("/api/vault/secrets", {{"name", "  "}, {"kind", ""}, {"value", "v"}});
  EXPECT_EQ(error_of(blank_name), "Secret name cannot be empty");
  // The right password confirms a reveal but does not open a locked vault.
  auto locked_reveal = api_.post("/api/vault/secrets/" + id + "/reveal", {{"password", kPassword}});
  EXPECT_EQ(locked_reveal.status, 401u);
  EXPECT_EQ(error_of(locked_reveal), kLocked);
  // 422 comes from the body reader for the absent field; the store's own refusals above are 400.
  auto missing_kind = api_.post("/api/vault/secrets", {{"name", "x"}, {"value", "v"}});
  EXPECT_EQ(missing_kind.status, 422u);

  // Deleting needs no key. The second delete finds nothing and reports ok false.
  EXPECT_EQ(json_of(api_.del("/api/vault/secrets/" + id)), json({{"ok", true}}));
  EXPECT_EQ(json_of(api_.del("/api/vault/secrets/" + id)), json({{"ok", false}}));
  // One reveal and one delete are listed: the wrong password, the unknown id, the refused stores
  // and the repeated delete are absent.
  EXPECT_EQ(actions(), (std::vector<std::string>{"vault_initialized", "vault_secret_stored",
                                                 "vault_secret_revealed", "vault_locked",
                                                 "vault_secret_deleted"}));
  auto csv = api_.get("/api/vault/audit-chain?format=csv");
  EXPECT_EQ(csv.body.find("s3cr3t"), std::string::npos);
}

// Covers the empty chain first, then a chain of four known entries under various filters, then the
// CSV form of one entry.
TEST_F(VaultRoutesTest, AuditChainJsonFiltersAndCsv) {
  auto empty = json_of(api_.get("/api/vault/audit-chain"));
  // An empty chain verifies as valid, and no place of breakage is named.
  EXPECT_EQ(empty["verify"], json({{"valid", true},
                                   {"total_entries", 0},
                                   {"broken_at_seq", nullptr},
                                   {"head_hash", std::string(64, '0')},
                                   {"detail", "Audit chain initialized (0 entries)"}}));
  EXPECT_EQ(empty["entries"], json::array());
  // The query decodes to " CsV ": the format is matched without regard to blanks at the ends or to
  // case. An empty chain still gives the header row.
  auto empty_csv = api_.get("/api/vault/audit-chain?format=%20CsV%20");
  EXPECT_EQ(empty_csv.header("content-type").value_or(""), "text/csv; charset=utf-8");
  EXPECT_EQ(empty_csv.body, "seq,ts_ms,actor,action,target,detail_json,prev_hash,entry_hash\n");

  // These four calls leave four entries, from which the expected lists below are picked.
  init_vault();
  api_.post("/api/vault/unlock", {{"password", "bad"}});
  api_.post("/api/vault/unlock", {{"password", kPassword}});
  api_.call(Method::post, "/api/vault/lock");

  struct Case {
    std::string query;
    std::vector<std::string> actions;  // newest first
  };
  // A limit of 0 is raised to 1. The action filter ignores case and matches part of a name, so
  // UNLOCK finds both unlock entries but not vault_locked. A blank q filters nothing. Two filters
  // must both hold: master_password fits both unlocks, and failed leaves one. An unknown format is
  // answered as JSON.
  const Case cases[] = {
      {"", {"vault_locked", "vault_unlocked", "vault_unlock_failed", "vault_initialized"}},
      {"?limit=0", {"vault_locked"}},
      {"?limit=2", {"vault_locked", "vault_unlocked"}},
      {"?action=UNLOCK", {"vault_unlocked", "vault_unlock_failed"}},
      {"?q=%20%20&limit=1", {"vault_locked"}},
      {"?q=bip39", {}},
      {"?q=master_password&action=failed", {"vault_unlock_failed"}},
      {"?format=xml&limit=5000",
       {"vault_locked", "vault_unlocked", "vault_unlock_failed", "vault_initialized"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.query);
    auto answer = api_.get("/api/vault/audit-chain" + test.query);
    ASSERT_EQ(answer.status, 200u);
    auto body = json_of(answer);
    EXPECT_EQ(body["verify"]["valid"], true);
    // Verification covers the whole chain whatever the filters select, so the total is 4 even in
    // the row that lists no entry.
    EXPECT_EQ(body["verify"]["total_entries"], 4);
    std::vector<std::string> got;
    for (auto& entry : body["entries"]) got.push_back(entry["action"]);
    EXPECT_EQ(got, test.actions);
  }
  EXPECT_EQ(api_.get("/api/vault/audit-chain?limit=many").status, 400u);

  auto csv = api_.get("/api/vault/audit-chain?format=csv&limit=1").body;
  auto entries = vault::list_audit_chain_filtered(api_.state().vault, 1, {}, {});
  const auto& entry = entries->front();
  std::string quoted_detail = entry.detail_json;
  // Doubles each quote as CSV requires. After an insert, at moves on by two, past the new quote
  // and the old one; with a step of one it would find the old quote again and never end. {"a":1}
  // becomes {""a"":1}.
  for (std::size_t at = 0; (at = quoted_detail.find('"', at)) != std::string::npos; at += 2) {
    quoted_detail.insert(at, "\"");
  }
  // Only the details stand in quotes; the other fields are expected bare.
  EXPECT_EQ(csv, "seq,ts_ms,actor,action,target,detail_json,prev_hash,entry_hash\n" +
                     std::to_string(entry.seq) + "," + std::to_string(entry.ts_ms) + "," +
                     entry.actor + ",vault_locked,vault,\"" + quoted_detail + "\"," +
                     entry.prev_hash + "," + entry.entry_hash + "\n");
}

// Entry 1 is the set-up, entries 2 and 3 are the two locks; the last of them is changed directly
// in the database.
TEST_F(VaultRoutesTest, TamperedEntryIsReportedAndStillListed) {
  init_vault();
  api_.call(Method::post, "/api/vault/lock");
  api_.call(Method::post, "/api/vault/lock");
  // Edit the third entry behind the chain's back.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((api_.state().vault_dir / "catalog.db").c_str(), &db), SQLITE_OK);
  // The row keeps its old entry_hash while its target changes, so the hash worked out again no
  // longer agrees at seq 3.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE audit_chain SET target = 'edited' WHERE seq = 3", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto body = json_of(api_.get("/api/vault/audit-chain"));
  EXPECT_EQ(body["verify"]["valid"], false);
  EXPECT_EQ(body["verify"]["broken_at_seq"], 3);
  EXPECT_EQ(body["verify"]["detail"], "Audit entry_hash tampered at seq=3");
  // A broken chain is reported, not hidden: all three entries are still in the answer.
  EXPECT_EQ(body["entries"].size(), 3u);
}

// Runs on a vault without set-up until init_vault below, so neither the login settings nor a
// passphrase for the sync key needs the master password.
TEST_F(VaultRoutesTest, LoginSettingsAndCloudSyncKey) {
  // Nothing has been stored yet, so these are the defaults.
  auto defaults = json_of(api_.get("/api/vault/quendrial"));
  EXPECT_EQ(defaults["client_id"], "quendrial-space");
  EXPECT_EQ(defaults["scopes"], "openid profile email offline_access");

  struct Case {
    json body;
    unsigned status;
    std::string error;
  };
  // Trimming comes before the checks, which is why a client ID or issuer of blanks counts as
  // empty. The http row for id.example.org sets the flag and is refused all the same: the flag
  // helps loopback hosts only, and those need it. The last row must succeed, because its record is
  // read back below.
  const Case cases[] = {
      {{{"issuer_url", "https://id.example.org"}, {"client_id", "  app  "}, {"scopes", " "}},
       200,
       ""},
      {{{"issuer_url", "https://id.example.org"}, {"client_id", "   "}},
       400,
       "Client ID cannot be empty"},
      {{{"issuer_url", " "}, {"client_id", "a"}}, 400, "Issuer URL cannot be empty"},
      {{{"issuer_url", "ftp://id.example.org"}, {"client_id", "a"}},
       400,
       "Unsupported issuer URL scheme: ftp"},
      {{{"issuer_url", "http://id.example.org"},
        {"client_id", "a"},
        {"allow_insecure_http_issuer", true}},
       400,
       "Plain HTTP issuer is only permitted for loopback dev stacks (localhost/127.0.0.1)"},
      {{{"issuer_url", "http://localhost:8080"}, {"client_id", "a"}},
       400,
       "Enable 'allow_insecure_http_issuer' for HTTP loopback issuers (http://localhost:8080)"},
      {{{"issuer_url", "http://localhost:8080"},
        {"client_id", "a"},
        {"allow_insecure_http_issuer", true}},
       200,
       ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.body.dump());
    auto answer = api_.put("/api/vault/quendrial", test.body);
    EXPECT_EQ(answer.status, test.status) << answer.body;
    if (test.status != 200) {
      EXPECT_EQ(error_of(answer), test.error);
    }
  }
  auto stored = json_of(api_.get("/api/vault/quendrial"));
  EXPECT_EQ(stored["issuer_url"], "http://localhost:8080");
  // The client ID is absent, not blank: the body reader answers 422 and the checks that give 400
  // are not reached.
  EXPECT_EQ(api_.put("/api/vault/quendrial", {{"issuer_url", "https://x"}}).status, 422u);

  auto status = json_of(api_.get("/api/vault/cloud-sync-key"));
  // With no passphrase, no account and no unlocked vault there is nothing to make an automatic key
  // ready. The whole object is compared, so it also shows that damaged_file_notice is left out
  // when there is no damage.
  EXPECT_EQ(status, json({{"mode", "auto_e2e"},
                          {"custom_passphrase_set", false},
                          {"auto_e2e_ready", false},
                          {"account_sub_present", false},
                          {"vault_unlocked", false},
                          {"key_damaged", false}}));
  // A passphrase makes the key ready by itself, with the vault locked and no account known.
  auto set = json_of(api_.post("/api/vault/cloud-sync-key", {{"passphrase", " my phrase "}}));
  EXPECT_EQ(set, json({{"mode", "custom_zk_passphrase"},
                       {"custom_passphrase_set", true},
                       {"auto_e2e_ready", true},
                       {"account_sub_present", false},
                       {"vault_unlocked", false},
                       {"key_damaged", false}}));
  // The phrase sent has 11 characters with its blanks, so a file of 32 bytes is not the phrase as
  // typed.
  EXPECT_EQ(std::filesystem::file_size(api_.state().vault_dir / "cloud_sync_key.bin"), 32u);
  EXPECT_EQ(last_details()["mode"], "custom_zk_passphrase");
  // A missing, a null and a blank passphrase all mean a return to the automatic key. The first
  // round removes the key file; the other two find none and succeed too.
  for (json body : {json::object(), json{{"passphrase", nullptr}}, json{{"passphrase", "  "}}}) {
    auto cleared = json_of(api_.post("/api/vault/cloud-sync-key", body));
    EXPECT_EQ(cleared["mode"], "auto_e2e");
    EXPECT_EQ(last_details()["mode"], "auto_e2e");
  }
  EXPECT_FALSE(std::filesystem::exists(api_.state().vault_dir / "cloud_sync_key.bin"));
  init_vault();
  // Set-up has left the vault unlocked, which is enough on its own.
  EXPECT_EQ(json_of(api_.get("/api/vault/cloud-sync-key"))["auto_e2e_ready"], true);
  // A known account counts once the profile registry names it.
  api_.call(Method::post, "/api/vault/lock");
  // The registry is read from a profiles folder beside the workspaces folder.
  auto profiles = api_.state().workspaces_dir.parent_path() / "profiles";
  std::filesystem::create_directories(profiles);
  std::ofstream(profiles / "registry.json") << R"({"active_sub":"user-1"})";
  // The vault was locked again first, so readiness can come from the account alone.
  auto signed_in = json_of(api_.get("/api/vault/cloud-sync-key"));
  EXPECT_EQ(signed_in["account_sub_present"], true);
  EXPECT_EQ(signed_in["auto_e2e_ready"], true);
  EXPECT_EQ(signed_in["vault_unlocked"], false);
}

// Checks when a stored link to an account survives a change of settings and when it is dropped.
TEST_F(VaultRoutesTest, ANewProviderOrClientUnlinksTheAccount) {
  const json linked = {{"issuer_url", "https://id.example.org"},
                       {"client_id", "app"},
                       {"account_email", "a@example.org"},
                       {"subject_id", "user-1"},
                       {"connected", true}};
  // The record claims to be connected, but the settings before it named another provider, so it is
  // stored without the link.
  ASSERT_EQ(api_.put("/api/vault/quendrial", linked).status, 200u);
  // First record under this provider: the one stored before named another.
  EXPECT_EQ(json_of(api_.get("/api/vault/quendrial"))["connected"], false);

  struct Case {
    std::string label;
    json changes;
    bool stays_linked;
  };
  // A trailing slash on the issuer does not make it another provider; another client ID or another
  // host does.
  const Case cases[] = {
      {"same provider and client", json::object(), true},
      {"same issuer written with a trailing slash",
       {{"issuer_url", "https://id.example.org/"}},
       true},
      {"another client", {{"client_id", "other-app"}}, false},
      {"another issuer", {{"issuer_url", "https://id.other.example"}}, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.label);
    // The first put may change the provider back (and unlink); the second stores it linked.
    ASSERT_EQ(api_.put("/api/vault/quendrial", linked).status, 200u);
    ASSERT_EQ(api_.put("/api/vault/quendrial", linked).status, 200u);
    json changed = linked;
    // Overwrites only the named keys, so the first row sends the linked record again unchanged.
    changed.update(test.changes);
    auto answer = api_.put("/api/vault/quendrial", changed);
    ASSERT_EQ(answer.status, 200u) << answer.body;
    const json stored = json_of(api_.get("/api/vault/quendrial"));
    // The answer to the put must be the record as stored, with the link already dropped, and not
    // an echo of the request.
    EXPECT_EQ(json_of(answer), stored);
    EXPECT_EQ(stored["connected"], test.stays_linked);
    // Unlinking clears the subject but keeps the e-mail address.
    EXPECT_EQ(stored["subject_id"], test.stays_linked ? "user-1" : "");
    EXPECT_EQ(stored["account_email"], "a@example.org");
  }
}
TEST_F(VaultRoutesTest, ACloudSyncKeyThatCannotBeRemovedIsNotReportedCleared) {
  // Something the key file cannot be removed from under: a folder in its place.
  const auto blocked = api_.state().vault_dir / "cloud_sync_key.bin";
  std::filesystem::create_directories(blocked);
  // The file inside is what blocks the removal: an empty folder could be deleted by a plain remove
  // call.
  std::ofstream(blocked / "keep") << "x";
  // Counted beforehand, so the checks below see exactly what the two posts add.
  const std::size_t events = actions().size();

  auto cleared = api_.post("/api/vault/cloud-sync-key", {{"passphrase", ""}});
  EXPECT_EQ(cleared.status, 400u) << cleared.body;
  EXPECT_NE(error_of(cleared).find("cloud_sync_key.bin"), std::string::npos) << cleared.body;
  // The handler returns the error before its audit step, so the chain does not claim a change that
  // did not happen.
  EXPECT_EQ(actions().size(), events);

  // With nothing in the way, clearing is a success also when no key was set.
  std::filesystem::remove_all(blocked);
  auto nothing = api_.post("/api/vault/cloud-sync-key", {{"passphrase", nullptr}});
  EXPECT_EQ(nothing.status, 200u) << nothing.body;
  EXPECT_EQ(json_of(nothing)["mode"], "auto_e2e");
  // Clearing when no key was set still counts as an update and is recorded.
  EXPECT_EQ(actions().size(), events + 1);
}

// Follows one container from seal to delete, with the refusals along the way and the lock in
// between.
TEST_F(VaultRoutesTest, ContainersSealOpenDeleteInBothStates) {
  auto source = write_file("report.txt", "quarterly numbers");
  // The vault is still locked, yet the blank path is what gets reported: it is checked first.
  auto refused = api_.post("/api/vault/containers/seal", {{"source_path", "   "}});
  EXPECT_EQ(error_of(refused), "Fájl útvonal megadása kötelező.");
  auto locked = api_.post("/api/vault/containers/seal", {{"source_path", source.string()}});
  EXPECT_EQ(locked.status, 400u);
  EXPECT_EQ(error_of(locked), kLocked);

  init_vault();
  auto sealed = api_.post("/api/vault/containers/seal",
                          {{"source_path", "local://" + source.string()}, {"label", "  "}});
  ASSERT_EQ(sealed.status, 200u) << sealed.body;
  auto meta = json_of(sealed);
  const std::string id = meta["id"];
  EXPECT_EQ(meta["label"], "report.txt");
  // The 17 bytes of "quarterly numbers": 9 + 1 + 7.
  EXPECT_EQ(meta["original_size"], 17);
  EXPECT_TRUE(std::filesystem::exists(source));
  auto details = last_details();
  EXPECT_EQ(details["label"], "report.txt");
  EXPECT_EQ(details["remove_source"], false);

  // The prefix is matched in lower case only; in capitals it stays part of the path, and no such
  // file is found.
  auto upper =
      api_.post("/api/vault/containers/seal", {{"source_path", "LOCAL://" + source.string()}});
  EXPECT_TRUE(error_of(upper).starts_with("Source file not found: LOCAL://")) << upper.body;
  auto folder = api_.post("/api/vault/containers/seal", {{"source_path", dir_.path().string()}});
  EXPECT_EQ(error_of(folder), "Container source must be a regular file: " + dir_.path().string());

  // The service's own folders (its settings, the vault with its catalog and keys) are never
  // written by an open, nor emptied by a seal that removes its source; nothing there changes.
  const std::filesystem::path meta_file = dir_.path() / "vault" / "vault-meta.json";
  // Kept to prove, after the refusals, that the file was not altered.
  const std::string meta_before = base::read_file(meta_file).value();
  // The folder has to exist for the destination that leads through "elsewhere/.." back into the
  // vault.
  std::filesystem::create_directories(dir_.path() / "elsewhere");
  for (const std::string& destination :
       {meta_file.string(), "local://" + meta_file.string(),
        (dir_.path() / "elsewhere" / ".." / "vault" / "catalog.db").string(),
        (dir_.path() / "settings.json").string(), (dir_.path() / "new" / "x.txt").string()}) {
    auto refused_open =
        api_.post("/api/vault/containers/" + id + "/open", {{"dest_path", destination}});
    EXPECT_EQ(refused_open.status, 403u) << destination;
    EXPECT_TRUE(error_of(refused_open).starts_with("A tároló nem nyitható meg")) << destination;
  }
  // Sealing with remove_source would delete the original, so a protected file is refused with 403.
  auto removing = api_.post("/api/vault/containers/seal",
                            {{"source_path", meta_file.string()}, {"remove_source", true}});
  EXPECT_EQ(removing.status, 403u) << removing.body;
  EXPECT_EQ(base::read_file(meta_file).value(), meta_before);
  // A refused open leaves no file and no new folder behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "new"));
  EXPECT_EQ(json_of(api_.get("/api/vault/containers")).size(), 1u);

  // A folder of its own is needed here, as destinations under dir_ are refused.
  base::testing::TempDir user_dir;
  // Neither "out" nor "deep" exists; the open has to create them.
  auto target = user_dir.path() / "out" / "deep" / "copy.txt";
  auto opened =
      api_.post("/api/vault/containers/" + id + "/open", {{"dest_path", target.string()}});
  ASSERT_EQ(opened.status, 200u) << opened.body;
  EXPECT_EQ(json_of(opened)["blake3_verified"], true);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "quarterly numbers");
  auto missing =
      api_.post("/api/vault/containers/vc_missing/open", {{"dest_path", target.string()}});
  EXPECT_EQ(error_of(missing), "Encrypted container not found: vc_missing");

  // With the vault locked, containers can still be listed and deleted, but not opened.
  api_.call(Method::post, "/api/vault/lock");
  EXPECT_EQ(json_of(api_.get("/api/vault/containers")).size(), 1u);
  auto locked_open =
      api_.post("/api/vault/containers/" + id + "/open", {{"dest_path", target.string()}});
  EXPECT_EQ(error_of(locked_open), kLocked);
  // The id is taken as sent: with a blank in front it names no container, and nothing is deleted.
  EXPECT_EQ(json_of(api_.del("/api/vault/containers/%20" + id)), json({{"ok", false}}));
  EXPECT_EQ(json_of(api_.del("/api/vault/containers/" + id)), json({{"ok", true}}));
  EXPECT_EQ(json_of(api_.del("/api/vault/containers/" + id)), json({{"ok", false}}));
  // Five successes are listed; the refused seals and opens and the deletes that found nothing left
  // no entry.
  EXPECT_EQ(actions(), (std::vector<std::string>{"vault_initialized", "vault_container_sealed",
                                                 "vault_container_opened", "vault_locked",
                                                 "vault_container_deleted"}));
}

// The system calls end a path at a NUL byte: "keep.txt\0.pdf" would replace "keep.txt", and
// "report.txt\0/x" would seal "report.txt" as "x". Such a path is refused before anything is
// read or written (a "local://" location with one is refused by the location reader).
TEST_F(VaultRoutesTest, ContainerPathsWithANulByteAreRefused) {
  auto source = write_file("report.txt", "quarterly numbers");
  init_vault();
  auto sealed = api_.post("/api/vault/containers/seal", {{"source_path", source.string()}});
  ASSERT_EQ(sealed.status, 200u) << sealed.body;
  const std::string id = json_of(sealed)["id"];

  base::testing::TempDir user_dir;
  const auto kept = user_dir.path() / "keep.txt";
  std::ofstream(kept) << "mine";
  // Built by count because a literal "\0" appended as a C string would end at once and add
  // nothing.
  const std::string nul(1, '\0');
  // One path hides an ending behind the NUL, the other a step to a neighbouring file.
  for (const std::string& destination :
       {kept.string() + nul + ".pdf", kept.string() + nul + "/../other.txt"}) {
    auto opened = api_.post("/api/vault/containers/" + id + "/open", {{"dest_path", destination}});
    EXPECT_EQ(opened.status, 400u) << opened.body;
    EXPECT_EQ(error_of(opened), "Path contains a NUL byte") << opened.body;
  }
  EXPECT_EQ(base::read_file(kept).value(), "mine");
  // The folder still holds just keep.txt, so no file was created under a shortened or altered
  // name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(user_dir.path()), {}), 1);

  auto cut =
      api_.post("/api/vault/containers/seal", {{"source_path", source.string() + nul + "/x"}});
  EXPECT_EQ(cut.status, 400u) << cut.body;
  EXPECT_EQ(error_of(cut), "Path contains a NUL byte");
  // One container, the one sealed at the start: the cut path did not seal report.txt a second
  // time.
  EXPECT_EQ(json_of(api_.get("/api/vault/containers")).size(), 1u);
  EXPECT_EQ(actions(), (std::vector<std::string>{"vault_initialized", "vault_container_sealed"}));
}

// Redaction works without a set-up vault; the second half adds a session, which remembers its
// tokens while the vault is unlocked.
TEST_F(VaultRoutesTest, PiiRedactAndRehydrateInBothStates) {
  const std::string text = "Write to anna@example.com or anna@example.com today";
  auto redacted = json_of(api_.post("/api/vault/pii/redact", {{"text", text}}));
  // The address occurs twice in the text: it gets one entry in the map, while the count of 2 is
  // the number of replacements.
  ASSERT_EQ(redacted["token_map"].size(), 1u) << redacted.dump();
  EXPECT_EQ(redacted["pii_tokens_count"], 2);
  const std::string locked_token = redacted["token_map"][0]["token"];

  // With neither a map nor a session there is nothing to restore from, and the text comes back
  // with its tokens.
  auto without_map = json_of(api_.post(
      "/api/vault/pii/rehydrate", {{"text", redacted["redacted_text"]}, {"token_map", nullptr}}));
  EXPECT_EQ(without_map["text"], redacted["redacted_text"]);
  // The added token is in no map; it must stay as it is while the known ones are replaced.
  auto restored = json_of(
      api_.post("/api/vault/pii/rehydrate",
                {{"text", redacted["redacted_text"].get<std::string>() + " [[QV:SECRET:REDACTED]]"},
                 {"token_map", redacted["token_map"]}}));
  EXPECT_EQ(restored["text"], text + " [[QV:SECRET:REDACTED]]");

  init_vault();
  auto first = json_of(
      api_.post("/api/vault/pii/redact", {{"text", "anna@example.com"}, {"session_id", "chat-1"}}));
  // The same address gets another token once the vault is unlocked.
  EXPECT_NE(first["token_map"][0]["token"], locked_token);
  // The blanks round the session id are ignored, so this joins the first conversation: the map
  // returned holds both addresses, the earlier one first and unchanged.
  auto second = json_of(api_.post("/api/vault/pii/redact",
                                  {{"text", "bob@example.com"}, {"session_id", " chat-1 "}}));
  ASSERT_EQ(second["token_map"].size(), 2u);
  EXPECT_EQ(second["token_map"][0], first["token_map"][0]);
  // No map is sent, so both tokens are resolved from the session. The two texts are joined without
  // a space, hence the run-together result.
  auto from_session = json_of(api_.post("/api/vault/pii/rehydrate",
                                        {{"text", first["redacted_text"].get<std::string>() +
                                                      second["redacted_text"].get<std::string>()},
                                         {"session_id", "chat-1"}}));
  EXPECT_EQ(from_session["text"], "anna@example.combob@example.com");
  // The policy is not an optional field: it may be left out, but null is refused.
  EXPECT_EQ(api_.post("/api/vault/pii/redact", {{"text", "x"}, {"policy", nullptr}}).status, 422u);
}

TEST(VaultAutoLock, ExpiresAfterTheSetMinutesWithoutActivity) {
  base::ManualClock clock(1'000'000);
  // Installed before the harness is built, so the set-up time of the vault is already read from
  // this clock.
  base::ScopedClockOverride override_clock(clock);
  base::testing::TempDir dir;
  testing::RouteHarness api(dir.path());
  ASSERT_EQ(api.post("/api/vault/init", {{"password", kPassword}}).status, 200u);
  ASSERT_EQ(api.put("/api/vault/auto-lock", {{"minutes", 1}}).status, 200u);
  // One millisecond short of the minute, the vault is still open.
  clock.advance(std::chrono::milliseconds(59'999));
  EXPECT_EQ(json_of(api.get("/api/vault/status"))["unlocked"], true);
  // The vault has now been idle for at least 60,000 ms whether or not the status request above
  // counted as activity: 60,000 since that request, 119,999 since the setting.
  clock.advance(std::chrono::milliseconds(60'000));
  EXPECT_EQ(json_of(api.get("/api/vault/status"))["unlocked"], false);
  auto sealed = api.post("/api/vault/secrets", {{"name", "n"}, {"kind", ""}, {"value", "v"}});
  EXPECT_EQ(error_of(sealed), kLocked);

  // 0 never locks by time.
  ASSERT_EQ(api.post("/api/vault/unlock", {{"password", kPassword}}).status, 200u);
  ASSERT_EQ(api.put("/api/vault/auto-lock", {{"minutes", 0}}).status, 200u);
  clock.advance(std::chrono::hours(48));
  EXPECT_EQ(json_of(api.get("/api/vault/status"))["unlocked"], true);
}

// Past its idle time the vault is locked even while its key is still in the slot (the idle rule
// runs when asked): neither a new auto-lock setting nor a reveal that confirms the password
// keeps it open or reads a secret from it.
TEST(VaultAutoLock, NoRouteRevivesAVaultPastItsTime) {
  base::ManualClock clock(1'000'000);
  base::ScopedClockOverride override_clock(clock);
  base::testing::TempDir dir;
  testing::RouteHarness api(dir.path());
  ASSERT_EQ(api.post("/api/vault/init", {{"password", kPassword}}).status, 200u);
  auto stored = api.post("/api/vault/secrets", {{"name", "n"}, {"kind", ""}, {"value", "v"}});
  ASSERT_EQ(stored.status, 200u) << stored.body;
  const std::string id = json_of(stored)["id"];

  // No auto-lock time has been set here, so the default applies, and 16 minutes are past it.
  clock.advance(std::chrono::minutes(16));
  // The password is right, but confirming it must not count as activity that reopens the vault.
  auto revealed = api.post("/api/vault/secrets/" + id + "/reveal", {{"password", kPassword}});
  EXPECT_EQ(revealed.status, 401u) << revealed.body;
  EXPECT_EQ(error_of(revealed), kLocked);
  EXPECT_EQ(json_of(api.get("/api/vault/status"))["unlocked"], false);

  ASSERT_EQ(api.post("/api/vault/unlock", {{"password", kPassword}}).status, 200u);
  clock.advance(std::chrono::minutes(16));
  // The new time is stored and answered with 200, but the expiry stands. If the idle time were
  // simply measured against the new limit, 16 of 60 minutes would make the vault look open again.
  ASSERT_EQ(api.put("/api/vault/auto-lock", {{"minutes", 60}}).status, 200u);
  EXPECT_EQ(json_of(api.get("/api/vault/status"))["unlocked"], false);
  // Tried without a password as well, since that path skips the confirmation.
  EXPECT_EQ(error_of(api.call(Method::post, "/api/vault/secrets/" + id + "/reveal")), kLocked);
}

// Goes over a real port, so the token check and the HTTP layer in front of the routes take part.
TEST(VaultRoutesService, ThroughTheRealServer) {
  base::testing::TempDir dir;
  testing::InProcessService service(dir.path());
  // Must stop the case on failure: port and token are of use only with a running service.
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::map<std::string, std::string> auth = {{"authorization", "Bearer " + service.token()},
                                                   {"content-type", "application/json"}};
  // Sent without the token: even the status is refused, and this 401 is not the one of a failed
  // unlock.
  EXPECT_EQ(testing::http_request(service.port(), "GET", "/api/vault/status").status, 401u);
  auto init = testing::http_request(service.port(), "POST", "/api/vault/init", auth,
                                    R"({"password":"secret-pass"})");
  EXPECT_EQ(init.status, 200u) << init.body;
  auto chain = testing::http_request(service.port(), "GET", "/api/vault/audit-chain", auth);
  // The set-up is the only audited call so far, so it is the newest entry and stands first.
  EXPECT_EQ(json::parse(chain.body)["entries"][0]["action"], "vault_initialized");
  service.stop();
}

}  // namespace
}  // namespace varmello::daemon
