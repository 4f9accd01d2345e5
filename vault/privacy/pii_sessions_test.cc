/*
 * Checks how redaction, saving, loading and rehydration share one stored token list per session
 * id. Each test starts from a fresh unlocked vault and then compares returned lists, texts or
 * errors, in places with the stored rows as well. Order matters within a test, since later calls
 * build on the list that earlier ones stored, and locking the vault or copying a row shows when
 * that sealed list can be opened.
 */
#include "vault/privacy/pii_sessions.h"

#include <gtest/gtest.h>

#include <thread>

#include "vault/privacy/zk_envelope.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class PiiSessionsTest : public testing::VaultTest {
 protected:
  // Uses EXPECT because the ASSERT macros need a function that returns void; a failed init is
  // reported but the test goes on.
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }
  static std::int64_t rows(VaultManager& vault) {
    return query_int(vault, "SELECT COUNT(*) FROM pii_sessions");
  }
  // Drops tokens and kinds so that content and order can be compared without spelling out tokens,
  // which depend on the vault's salt.
  static std::vector<std::string> originals(const std::vector<PiiRedactionEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.original);
    return out;
  }
};

// The defaults look for e-mail addresses but not for names, so the tests redact addresses and pass
// PERSON entries straight to save_pii_session_tokens.
const PiiRedactionPolicy kPolicy{};

TEST_F(PiiSessionsTest, MergesTokensIntoTheSession) {
  VaultManager vault = unlocked_vault();
  auto first = redact_for_ai(vault, "írj: a@pelda.hu", kPolicy, " chat-1 ").value();
  EXPECT_EQ(originals(first.token_map), (std::vector<std::string>{"a@pelda.hu"}));
  auto second = redact_for_ai(vault, "b@pelda.hu és a@pelda.hu", kPolicy, "chat-1").value();
  // Stored entries come first and new ones follow: this text names b first, yet a stays at index 0
  // and b lands at index 1, which the rehydration checks below use.
  EXPECT_EQ(originals(second.token_map), (std::vector<std::string>{"a@pelda.hu", "b@pelda.hu"}));
  EXPECT_EQ(second.pii_tokens_count, 2u);
  EXPECT_EQ(second.summary_by_kind.at("EMAIL"), 2u);
  EXPECT_EQ(rows(vault), 1);
  // The id is stored trimmed, so the padded id of the first call and the plain one of the second
  // share a row.
  EXPECT_EQ(query_text(vault, "SELECT session_id FROM pii_sessions"), "chat-1");
  EXPECT_EQ(load_pii_session_tokens(vault, "  chat-1\t").value(), second.token_map);

  // The answer of a model quoting the tokens comes back in clear, with the stored originals
  // winning over given entries with the same token.
  const std::string answer = "Válasz " + second.token_map[1].token + " részére";
  PiiRedactionEntry conflicting{second.token_map[1].token, "EMAIL", "other@pelda.hu"};
  EXPECT_EQ(rehydrate_from_ai(vault, answer, {conflicting}, "chat-1"), "Válasz b@pelda.hu részére");
  EXPECT_EQ(rehydrate_from_ai(vault, answer, {conflicting}, std::nullopt),
            "Válasz other@pelda.hu részére");
}

TEST_F(PiiSessionsTest, BlankSessionsAndEmptyRedactionsStoreNothing) {
  VaultManager vault = unlocked_vault();
  auto blank = redact_for_ai(vault, "a@pelda.hu", kPolicy, "   ").value();
  EXPECT_EQ(blank.token_map.size(), 1u);
  auto nothing = redact_for_ai(vault, "semmi személyes", kPolicy, "chat-2").value();
  EXPECT_TRUE(nothing.token_map.empty());
  EXPECT_EQ(rows(vault), 0);
  EXPECT_TRUE(load_pii_session_tokens(vault, " ").value().empty());
}

TEST_F(PiiSessionsTest, SaveSkipsBlankEntriesAndKeepsTheFirstOriginal) {
  VaultManager vault = unlocked_vault();
  ASSERT_TRUE(save_pii_session_tokens(
                  vault, "doc", {{"[[QV:PERSON:00000001]]", "PERSON", " "}, {" ", "PERSON", "x"}})
                  .has_value());
  EXPECT_EQ(rows(vault), 1);  // written although every entry was skipped
  EXPECT_TRUE(load_pii_session_tokens(vault, "doc").value().empty());
  // The token is repeated within one call, so the check for new tokens must also cover entries
  // accepted earlier in that call, not just the stored ones.
  ASSERT_TRUE(save_pii_session_tokens(vault, "doc",
                                      {{"[[QV:PERSON:00000001]]", "PERSON", "Anna"},
                                       {"[[QV:PERSON:00000001]]", "PERSON", "Béla"}})
                  .has_value());
  EXPECT_EQ(originals(load_pii_session_tokens(vault, "doc").value()),
            (std::vector<std::string>{"Anna"}));
}

TEST_F(PiiSessionsTest, LockedVaultRedactsWithTheDirectorySalt) {
  VaultManager vault = unlocked_vault();
  auto unlocked = redact_for_ai(vault, "a@pelda.hu", kPolicy, "s").value();
  vault.lock();
  auto locked = redact_for_ai(vault, "a@pelda.hu", kPolicy, "s").value();
  EXPECT_NE(locked.token_map[0].token, unlocked.token_map[0].token);
  // Saving while locked reports success but writes nothing, which the empty load of "t" below
  // confirms.
  EXPECT_TRUE(save_pii_session_tokens(vault, "t", locked.token_map).has_value());
  // "s" has a row that needs the data key, hence the error; "t" has no row, so its load succeeds
  // with an empty list even while locked.
  EXPECT_EQ(load_pii_session_tokens(vault, "s").error().message(), kVaultLockedMessage);
  EXPECT_TRUE(load_pii_session_tokens(vault, "t").value().empty());
  EXPECT_EQ(rehydrate_from_ai(vault, unlocked.redacted_text, {}, "s"), unlocked.redacted_text);
  ASSERT_TRUE(vault.unlock_with_password("correct horse").has_value());
  EXPECT_EQ(rehydrate_from_ai(vault, unlocked.redacted_text, {}, "s"), "a@pelda.hu");
}

TEST_F(PiiSessionsTest, AnEnvelopeMovedToAnotherSessionDoesNotOpen) {
  VaultManager vault = unlocked_vault();
  ASSERT_TRUE(redact_for_ai(vault, "a@pelda.hu", kPolicy, "one").has_value());
  // Puts the sealed list of "one" unchanged under the id "two"; its associated data still names
  // "one", so opening it as "two" must fail.
  exec(vault, "INSERT INTO pii_sessions SELECT 'two', token_envelope_json, 0, 0 FROM pii_sessions");
  auto moved = load_pii_session_tokens(vault, "two");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error().message(), "Zero-Knowledge envelope AAD mismatch (expected '" +
                                         pii_session_label("two") + "', got '" +
                                         pii_session_label("one") + "')");
  // The next merge replaces the unreadable list, and the session takes merges again.
  auto merged = redact_for_ai(vault, "c@pelda.hu", kPolicy, "two");
  ASSERT_TRUE(merged.has_value()) << merged.error();
  EXPECT_EQ(originals(merged->token_map), (std::vector<std::string>{"c@pelda.hu"}));
  ASSERT_TRUE(save_pii_session_tokens(vault, " two ", {{"[[QV:PERSON:00000001]]", "PERSON", "A"}}));
  auto reopened = load_pii_session_tokens(vault, "two");
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ(originals(*reopened), (std::vector<std::string>{"c@pelda.hu", "A"}));
}

// Merges into one session at the same moment keep every entry.
TEST_F(PiiSessionsTest, ConcurrentMergesLoseNothing) {
  VaultManager vault = unlocked_vault();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&vault, t] {
      VaultManager copy = vault.clone();
      for (int i = 0; i < kPerThread; ++i) {
        // Thread and index make each address distinct, from user0x0 to user7x4, so none is dropped
        // as already known and the shared list must reach 8 * 5 = 40 entries.
        std::string text = "user" + std::to_string(t) + "x" + std::to_string(i) + "@pelda.hu";
        EXPECT_TRUE(redact_for_ai(copy, text, kPolicy, "shared").has_value());
      }
    });
  }
  // Joined before the load so that every merge has finished, and before `vault`, which the threads
  // hold by reference, goes out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load_pii_session_tokens(vault, "shared").value().size(),
            static_cast<std::size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace varmello::vault
