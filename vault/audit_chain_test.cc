/*
 * Drives the audit log through its public functions against a database on disk and changes stored
 * rows with raw SQL to show what the chain walk reports. The fixture appends entries through one
 * helper, so a failed append fails the calling test at once. Most tests build a short chain, alter
 * or query it, then compare the whole verdict: the sequence number, count, head hash and message.
 * The others cover several processes appending together, the bounds of listing, and a database
 * lock left poisoned by an exception.
 */
#include "vault/audit_chain.h"

#include <gtest/gtest.h>

#include "crypto/blake3.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

base::json::Value json(std::string_view text) {
  base::json::Value value;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one. On bad text the test is marked failed and goes on.
  EXPECT_TRUE(base::json::Value::parse(text, value)) << text;
  return value;
}

// `append` and `vault_with_three_entries` fix the data the tests count on: seq 1 is alice, 2 is
// bob, 3 is carol, and only bob's detail is not empty.
class AuditChainTest : public testing::VaultTest {
 protected:
  AuditChainEntryDto append(VaultManager& vault, std::string_view actor, std::string_view action,
                            std::string_view target = "t", std::string_view detail = "{}") {
    auto entry = append_audit_chain_entry(vault, actor, action, target, json(detail));
    EXPECT_TRUE(entry.has_value()) << entry.error();
    // Falls back to an empty entry so that a failed append is reported above and does not also
    // read a missing value.
    return entry.value_or(AuditChainEntryDto{});
  }

  VaultManager vault_with_three_entries() {
    VaultManager vault = open_vault();
    append(vault, "alice", "vault_unlocked");
    append(vault, "bob", "vault_secret_stored", "s1", R"({"kind":"api"})");
    append(vault, "carol", "vault_locked");
    return vault;
  }
};

TEST_F(AuditChainTest, EntryHashCoversEveryFieldInItsFixedLayout) {
  // The hashed text is spelled out by hand, so a changed prefix, separator or field order fails
  // here even if appending and verifying still agree with each other. The negative seq shows that
  // the sign is part of the text.
  const std::string expected = crypto::to_hex(crypto::blake3(
      "qz-audit-v1:-5|aud_x|1700|alice|login|web|{\"a\":1}|" + std::string(kAuditGenesisHash)));
  EXPECT_EQ(compute_audit_entry_hash(-5, "aud_x", 1700, "alice", "login", "web", "{\"a\":1}",
                                     kAuditGenesisHash),
            expected);
}

TEST_F(AuditChainTest, EmptyLogVerifies) {
  VaultManager vault = open_vault();
  const AuditChainVerifyDto result = verify_audit_chain(vault).value();
  // Comparing the JSON text also pins the field order and that an absent `broken_at_seq` is
  // written as null. The second raw string needs the `j` delimiter because its text contains `)"`,
  // which would end a plain one.
  EXPECT_EQ(base::json::to_json(result),
            R"({"valid":true,"total_entries":0,"broken_at_seq":null,"head_hash":")" +
                std::string(kAuditGenesisHash) +
                R"j(","detail":"Audit chain initialized (0 entries)"})j");
}

TEST_F(AuditChainTest, AppendsLinkAndVerify) {
  VaultManager vault = open_vault();
  vault.lock();  // the log needs no key
  const AuditChainEntryDto first =
      append(vault, "  alice\t", " vault_unlocked ", " web ", R"({"z": 1, "a": [true, null]})");
  EXPECT_EQ(first.seq, 1);
  EXPECT_EQ(first.prev_hash, kAuditGenesisHash);
  EXPECT_EQ(first.actor, "alice");
  EXPECT_EQ(first.action, "vault_unlocked");
  EXPECT_EQ(first.target, "web");
  // The stored text is not the text passed in: keys come out sorted and white space is gone. The
  // hash below is taken over this stored form, as it is over the trimmed actor, action and target.
  EXPECT_EQ(first.detail_json, R"({"a":[true,null],"z":1})");
  EXPECT_EQ(first.ts_ms, testing::kStartMs);
  // The four characters of "aud_" and 32 more.
  EXPECT_EQ(first.id.size(), 36u);
  EXPECT_EQ(first.id.substr(0, 4), "aud_");
  EXPECT_EQ(first.entry_hash,
            compute_audit_entry_hash(1, first.id, first.ts_ms, "alice", "vault_unlocked", "web",
                                     first.detail_json, kAuditGenesisHash));

  const AuditChainEntryDto second = append(vault, "bob", "vault_locked");
  const AuditChainEntryDto third = append(vault, "carol", "vault_locked");
  EXPECT_EQ(second.prev_hash, first.entry_hash);
  EXPECT_EQ(third.seq, 3);

  const AuditChainVerifyDto result = verify_audit_chain(vault).value();
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(result.total_entries, 3u);
  EXPECT_EQ(result.broken_at_seq, std::nullopt);
  EXPECT_EQ(result.head_hash, third.entry_hash);
  EXPECT_EQ(result.detail, "BLAKE3 audit chain verified across 3 entries");
}

TEST_F(AuditChainTest, EveryKindOfTamperingIsFound) {
  struct Case {
    std::string tamper;
    // The seq of the row where the walk stops. For a gap this is the row found after it: with seq
    // 2 deleted, the walk meets 3 while expecting 2.
    std::int64_t broken_at;
    // Rows visited up to and including the broken one, not rows in the table: an edit at seq 2 of
    // three gives 2.
    std::uint64_t total;
    std::string head_from;  // "genesis", or the seq whose stored entry_hash is the head
    std::string detail;
  };
  // The expected head depends on the fault. At a gap it is the hash of the last entry before it,
  // or the genesis hash if there is none; for an edited row or a wrong `prev_hash` it is the
  // stored hash of the broken row itself. The `upper` case shows that hashes are compared with
  // regard to case.
  const Case cases[] = {
      {"DELETE FROM audit_chain WHERE seq = 2", 3, 2, "1",
       "Audit sequence gap at seq=3 (expected 2)"},
      {"DELETE FROM audit_chain WHERE seq = 1", 2, 1, "genesis",
       "Audit sequence gap at seq=2 (expected 1)"},
      {"UPDATE audit_chain SET detail_json = '{\"kind\":\"apj\"}' WHERE seq = 2", 2, 2, "2",
       "Audit entry_hash tampered at seq=2"},
      {"UPDATE audit_chain SET actor = 'mallory' WHERE seq = 1", 1, 1, "1",
       "Audit entry_hash tampered at seq=1"},
      {"UPDATE audit_chain SET action = 'x' WHERE seq = 3", 3, 3, "3",
       "Audit entry_hash tampered at seq=3"},
      {"UPDATE audit_chain SET target = 'x' WHERE seq = 2", 2, 2, "2",
       "Audit entry_hash tampered at seq=2"},
      {"UPDATE audit_chain SET id = 'aud_forged' WHERE seq = 2", 2, 2, "2",
       "Audit entry_hash tampered at seq=2"},
      {"UPDATE audit_chain SET ts_ms = ts_ms + 1 WHERE seq = 2", 2, 2, "2",
       "Audit entry_hash tampered at seq=2"},
      {"UPDATE audit_chain SET entry_hash = upper(entry_hash) WHERE seq = 2", 2, 2, "2",
       "Audit entry_hash tampered at seq=2"},
      {"UPDATE audit_chain SET prev_hash = 'ab' WHERE seq = 1", 1, 1, "1",
       "Audit prev_hash mismatch at seq=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tamper);
    // Each case needs numbering from 1 again; entries left by the case before would shift every
    // expected seq.
    std::filesystem::remove_all(vault_dir());
    VaultManager vault = vault_with_three_entries();
    exec(vault, c.tamper);
    // Read after the tampering, since the `upper` case changes the stored hash that is expected as
    // head.
    const std::string head =
        c.head_from == "genesis"
            ? std::string(kAuditGenesisHash)
            : query_text(vault, "SELECT entry_hash FROM audit_chain WHERE seq = " + c.head_from);
    const AuditChainVerifyDto result = verify_audit_chain(vault).value();
    EXPECT_FALSE(result.valid);
    EXPECT_EQ(result.broken_at_seq, c.broken_at);
    EXPECT_EQ(result.total_entries, c.total);
    EXPECT_EQ(result.head_hash, head);
    EXPECT_EQ(result.detail, c.detail);
  }
}

// Processes appending to one vault's chain at once: every append succeeds (each waits for the
// write lock instead of failing on a head another process moved), and the chain verifies.
TEST_F(AuditChainTest, AppendsFromSeveralProcessesAtOnceAllLand) {
  // Creates the vault before the processes start. The temporary handle is gone at the end of this
  // statement, so each process works with the one it opens itself.
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
  constexpr int kProcesses = 4;
  constexpr int kAppends = 100;
  const std::vector<std::string> results =
      testing::run_in_processes_at_once(kProcesses, [&](int k) -> std::string {
        auto vault = VaultManager::open(vault_dir());
        // Errors travel back as text, so the comparison below shows which process failed and why.
        if (!vault) return vault.error().to_string();
        for (int i = 0; i < kAppends; ++i) {
          auto entry =
              append_audit_chain_entry(*vault, "p" + std::to_string(k), "tick", "t", json("{}"));
          if (!entry) return entry.error().to_string();
        }
        return "ok";
      });
  EXPECT_EQ(results, std::vector<std::string>(kProcesses, "ok"));
  VaultManager vault = open_vault();
  const AuditChainVerifyDto verified = verify_audit_chain(vault).value();
  EXPECT_TRUE(verified.valid) << verified.detail;
  // 4 processes with 100 appends each make 400 entries, so none was lost or overwritten.
  EXPECT_EQ(verified.total_entries, std::uint64_t{kProcesses * kAppends});
}

TEST_F(AuditChainTest, RehashedEditIsCaughtByTheNextLink) {
  VaultManager vault = vault_with_three_entries();
  const auto rows = list_audit_chain_filtered(vault, 10, std::nullopt, std::nullopt).value();
  const AuditChainEntryDto& second = rows[1];
  // Hashed over the unchanged `prev_hash`, so the edited row is consistent in itself. Only seq 3,
  // which still carries the old hash of seq 2, gives the edit away.
  const std::string forged =
      compute_audit_entry_hash(second.seq, second.id, second.ts_ms, "mallory", second.action,
                               second.target, second.detail_json, second.prev_hash);
  exec(vault,
       "UPDATE audit_chain SET actor = 'mallory', entry_hash = '" + forged + "' WHERE seq = 2");
  const AuditChainVerifyDto result = verify_audit_chain(vault).value();
  EXPECT_EQ(result.detail, "Audit prev_hash mismatch at seq=3");
  EXPECT_EQ(result.broken_at_seq, 3);

  // Appends go on linking to whatever the newest row holds; the first fault stays reported.
  append(vault, "dave", "vault_unlocked");
  EXPECT_EQ(verify_audit_chain(vault).value().detail, "Audit prev_hash mismatch at seq=3");
}

TEST_F(AuditChainTest, ListsNewestFirstWithFilters) {
  VaultManager vault = vault_with_three_entries();
  const auto all = list_audit_chain_filtered(vault, 10, std::nullopt, std::nullopt).value();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].actor, "carol");
  EXPECT_EQ(all[2].actor, "alice");

  struct Case {
    std::uint64_t limit;
    std::optional<std::string_view> action;
    std::optional<std::string_view> text;
    std::vector<std::string> actors;
  };
  // A named string, because the case table below holds only a view of it.
  const std::string hash_prefix = all[1].entry_hash.substr(0, 10);
  // A limit of 0 is raised to 1. "VAULT_LOCK" finds "vault_locked" but not "vault_unlocked", where
  // "un" stands in between. With "secret" and "alice" both filters must match the same entry, and
  // none does.
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, {"carol"}},
      {2, std::nullopt, std::nullopt, {"carol", "bob"}},
      {10, "VAULT_LOCK", std::nullopt, {"carol"}},
      {10, "   ", "  ", {"carol", "bob", "alice"}},
      {10, std::nullopt, "KIND", {"bob"}},
      {10, std::nullopt, std::string_view(hash_prefix), {"bob"}},
      {10, "secret", "alice", {}},
      {1, "vault", std::nullopt, {"carol"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action.value_or("-")) + " / " + std::string(c.text.value_or("-")));
    const auto kept = list_audit_chain_filtered(vault, c.limit, c.action, c.text).value();
    std::vector<std::string> actors;
    for (const auto& entry : kept) actors.push_back(entry.actor);
    EXPECT_EQ(actors, c.actors);
  }
}

TEST_F(AuditChainTest, ListingReadsAtMostTheNewest2000Entries) {
  VaultManager vault = open_vault();
  append(vault, "old", "needle_action");
  // One transaction around all the inserts, so that SQLite does not commit each row separately.
  std::string rows = "BEGIN;";
  // Adds 2001 rows to the one appended above, 2002 in all. The newest 2000 are seq 3 to 2002,
  // which leaves the needle at seq 1 out of reach of the filter.
  for (int seq = 2; seq <= 2002; ++seq) {
    const std::string n = std::to_string(seq);
    // The hashes are placeholders: listing does not check the chain, and this test never verifies
    // it.
    rows += "INSERT INTO audit_chain VALUES (" + n + ", 'aud_" + n +
            "', 0, 'a', 'b', 'c', '{}', "
            "'p', 'h');";
  }
  exec(vault, rows + "COMMIT;");
  EXPECT_EQ(list_audit_chain_filtered(vault, 10000, std::nullopt, std::nullopt).value().size(),
            2000u);
  EXPECT_TRUE(list_audit_chain_filtered(vault, 10, "needle", std::nullopt).value().empty());
  EXPECT_EQ(list_audit_chain_filtered(vault, 5, "b", std::nullopt).value().size(), 5u);
}

TEST_F(AuditChainTest, PoisonedDatabaseLockRefusesEveryOperation) {
  VaultManager vault = open_vault();
  try {
    // The lock must be destroyed while the exception unwinds the block, as that is what poisons
    // it; hence it is declared inside the `try`.
    DatabaseLock lock = vault.lock_database(DatabaseUser::vault_core).value();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(append_audit_chain_entry(vault, "a", "b", "c", json("{}")).error().message(),
            "Vault DB lock poisoned");
  EXPECT_EQ(verify_audit_chain(vault).error().message(), "Vault DB lock poisoned");
  EXPECT_EQ(list_audit_chain_filtered(vault, 1, std::nullopt, std::nullopt).error().message(),
            "Vault DB lock poisoned");
}

}  // namespace
}  // namespace varmello::vault
