/*
 * Exercises both token stores and the wiping of SecretText. Most keyring tests write a small shell
 * script into a temporary directory and hand its path to the store in place of secret-tool; the
 * script gives a fixed answer, logs its calls or keeps a token in a file. The last test talks to a
 * real secret service and is skipped when none can be started.
 */
#include "auth/token_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/sandbox_test_support.h"
#include "testing/secret_service.h"

namespace varmello::auth {
namespace {

// Returns nullopt both for an absent token and for a failed lookup, but a failed lookup also fails
// the test. The check is an EXPECT because ASSERT macros cannot be used in a function that returns
// a value.
std::optional<std::string> read(TokenStore& store, std::string_view account) {
  auto token = store.get_refresh_token(account);
  EXPECT_TRUE(token) << token.error();
  if (!token || !token->has_value()) return std::nullopt;
  return (*token)->reveal();
}

TEST(MemoryTokenStore, SetReplacesDeleteForgetsAndAbsentIsNoToken) {
  MemoryTokenStore store;
  EXPECT_EQ(store.backend_name(), "In-Memory Test Store");
  EXPECT_EQ(read(store, "a"), std::nullopt);
  ASSERT_TRUE(store.set_refresh_token("a", "first"));
  ASSERT_TRUE(store.set_refresh_token("a", "second"));
  // A second account shows that replacing and deleting "a" leaves its neighbour alone.
  ASSERT_TRUE(store.set_refresh_token("b", "other"));
  EXPECT_EQ(read(store, "a"), "second");
  ASSERT_TRUE(store.delete_refresh_token("a"));
  ASSERT_TRUE(store.delete_refresh_token("a"));  // nothing there: still fine
  EXPECT_EQ(read(store, "a"), std::nullopt);
  EXPECT_EQ(read(store, "b"), "other");
}

TEST(SecretText, WipesWhatItHeld) {
  SecretText secret(std::string("token-value"));
  const char* data = secret.reveal().data();
  // Taken before the wipe: afterwards the size is zero and the loop below would compare nothing.
  std::size_t size = secret.reveal().size();
  secret.wipe();
  EXPECT_TRUE(secret.empty());
  // The characters were overwritten before the text was emptied (the buffer is still ours).
  for (std::size_t i = 0; i < size; ++i) EXPECT_EQ(data[i], '\0');
}

// A stand-in secret-tool: a shell script answering every call the same way.
std::string stub(const std::filesystem::path& dir, const std::string& name,
                 const std::string& body) {
  auto path = dir / name;
  // The temporary stream is closed at the end of this statement, so the script is complete and no
  // longer open for writing when it is run. An existing script of the same name is overwritten.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(OsKeyringStore, ReadsTheToolsAnswers) {
  varmello::base::testing::TempDir dir;
  struct Case {
    std::string name;
    std::string script;
    std::string result;  // the token, "<none>", or the error's message
  };
  // A failed lookup is judged by its standard output: with none it means no token, with some it is
  // an error carrying the standard error text, including the newline echo adds. On success,
  // trailing \r and \n are stripped and nothing else, so "tok-3 \n" keeps its space.
  const Case cases[] = {
      {"found", "printf 'tok-1'", "tok-1"},
      {"line ends removed", "printf 'tok-2\\r\\n\\n'", "tok-2"},
      {"a space stays", "printf 'tok-3 \\n'", "tok-3 "},
      {"empty output", "exit 0", "<none>"},
      {"failure without output", "echo 'No such secret collection' >&2; exit 1", "<none>"},
      {"failure with output", "echo partial; echo 'locked' >&2; exit 1",
       "secret-tool lookup failed: locked\n"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    OsKeyringStore store(stub(dir.path(), test_case.name, test_case.script));
    auto token = store.get_refresh_token("account");
    std::string result =
        !token ? token.error().message() : (token->has_value() ? (*token)->reveal() : "<none>");
    EXPECT_EQ(result, test_case.result);
  }

  // The script drains its input before failing, so the store can hand over the token and then sees
  // exit status 3 rather than a closed pipe.
  OsKeyringStore failing_store(
      stub(dir.path(), "store-fails", "cat >/dev/null; echo denied >&2; exit 3"));
  auto stored = failing_store.set_refresh_token("account", "tok");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().message(), "secret-tool store failed: denied\n");
  // After the failed clear the store looks the token up. That lookup runs the same script, which
  // again exits 3 with nothing on standard output; this reads as no token, so the deletion counts
  // as done.
  EXPECT_TRUE(failing_store.delete_refresh_token("account"));  // the exit status is not examined

  // Here the tool cannot be started at all. That is an error for both operations, and delete
  // returns it without trying a lookup.
  OsKeyringStore missing(dir.path().string() + "/no-such-tool");
  EXPECT_FALSE(missing.get_refresh_token("account"));
  EXPECT_FALSE(missing.delete_refresh_token("account"));
}

// A clear the tool refuses (a locked collection) while the item is still there is no success:
// a sign-out would otherwise report the token gone and leave it in the keyring. A refused clear
// of an item that is not there still succeeds.
TEST(OsKeyringStore, ARefusedClearThatLeavesTheTokenIsAnError) {
  varmello::base::testing::TempDir dir;
  // This file plays the keyring item: it exists exactly while a token is stored.
  const std::string item = (dir.path() / "item").string();
  struct Case {
    std::string name;
    std::string clear;  // what the tool does for "clear"
    bool stored;        // a token is stored before the clear
    std::string result;  // "ok" or the error's message
    bool remains;
  };
  const Case cases[] = {
      {"refused with the token stored", "echo 'collection is locked' >&2; exit 1", true,
       "secret-tool clear failed: collection is locked\n", true},
      {"refused with nothing stored", "echo 'No matching items' >&2; exit 1", false, "ok", false},
      {"cleared", "rm -f '" + item + "'", true, "ok", false},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    // The first case leaves its item behind, and the second expects to start with nothing stored.
    std::filesystem::remove(item);
    // The script branches on the subcommand, so the lookup that follows a refused clear sees the
    // true state of the item. With the file missing, lookup exits 1 silently, which the store
    // takes as no token.
    OsKeyringStore store(stub(dir.path(), "keyring",
                              "case \"$1\" in\n"
                              "  lookup) [ -f '" + item + "' ] && cat '" + item + "' || exit 1;;\n"
                              "  store) cat > '" + item + "';;\n"
                              "  clear) " + test_case.clear + ";;\n"
                              "esac"));
    if (test_case.stored) {
      ASSERT_TRUE(store.set_refresh_token("account", "rt-1"));
    }
    auto cleared = store.delete_refresh_token("account");
    EXPECT_EQ(cleared ? std::string("ok") : cleared.error().message(), test_case.result);
    EXPECT_EQ(read(store, "account").has_value(), test_case.remains);
  }
}

TEST(OsKeyringStore, PassesTheTokenOnStandardInputAndTheAttributesAsArguments) {
  varmello::base::testing::TempDir dir;
  auto log = dir.path() / "calls";
  // The script logs its arguments as one line and then appends its standard input, so the first
  // line of the log is the command and the second the token.
  OsKeyringStore store(
      stub(dir.path(), "recording",
           "echo \"$@\" >> '" + log.string() + "'; cat >> '" + log.string() + "'"));
  ASSERT_TRUE(store.set_refresh_token("https://id.example.com::desktop", "secret value"));
  std::ifstream in(log);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args,
            "store --label=Quendrial ID Refresh Token -- service id.quendrial.app account "
            "https://id.example.com::desktop");
  std::string input;
  std::getline(in, input);
  EXPECT_EQ(input, "secret value");
}

// An account name that looks like an option stays an attribute value for every command.
TEST(OsKeyringStore, AnAccountStartingWithADashIsNoOption) {
  varmello::base::testing::TempDir dir;
  auto log = dir.path() / "calls";
  // The script prints nothing and exits 0, so the lookup succeeds without a token. Input is
  // drained and kept out of the log, leaving one line per call.
  OsKeyringStore store(
      stub(dir.path(), "recording", "cat >/dev/null; echo \"$@\" >> '" + log.string() + "'"));
  ASSERT_TRUE(store.get_refresh_token("--help"));
  ASSERT_TRUE(store.set_refresh_token("--help", "tok"));
  ASSERT_TRUE(store.delete_refresh_token("--help"));
  std::ifstream in(log);
  std::vector<std::string> calls;
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  // Three lines and no fourth: the clear succeeds, so delete does not add a lookup.
  const std::vector<std::string> expected = {
      "lookup -- service id.quendrial.app account --help",
      "store --label=Quendrial ID Refresh Token -- service id.quendrial.app account --help",
      "clear -- service id.quendrial.app account --help"};
  EXPECT_EQ(calls, expected);
}

TEST(OsKeyringStore, KeepsTokensInTheRealSecretService) {
  std::string skip_reason;
  auto service = varmello::testing::SecretService::start(skip_reason);
  // A machine without a usable secret service skips the test instead of failing it.
  if (!service) GTEST_SKIP() << "no secret service: " << skip_reason;
  OsKeyringStore store;
  EXPECT_EQ(store.backend_name(), "Linux Secret Service");
  EXPECT_EQ(read(store, "https://id.example.com::desktop"), std::nullopt);
  // The trailing space must survive the round trip, since the store strips line ends but no other
  // whitespace.
  ASSERT_TRUE(store.set_refresh_token("https://id.example.com::desktop", "rt-1 "));
  ASSERT_TRUE(store.set_refresh_token("https://id.example.com::other", "rt-other"));
  EXPECT_EQ(read(store, "https://id.example.com::desktop"), "rt-1 ");
  // Storing again under the same attributes replaces the item, so the next read finds the new
  // token.
  ASSERT_TRUE(store.set_refresh_token("https://id.example.com::desktop", "rt-2"));
  EXPECT_EQ(read(store, "https://id.example.com::desktop"), "rt-2");
  ASSERT_TRUE(store.delete_refresh_token("https://id.example.com::desktop"));
  EXPECT_EQ(read(store, "https://id.example.com::desktop"), std::nullopt);
  // Nothing matches any more. Should the tool report that as a failure, the follow-up lookup finds
  // no token and the deletion still succeeds.
  EXPECT_TRUE(store.delete_refresh_token("https://id.example.com::desktop"));
  // Both accounts share the service attribute, so this shows that the account attribute alone
  // keeps them apart.
  EXPECT_EQ(read(store, "https://id.example.com::other"), "rt-other");
}

}  // namespace
}  // namespace varmello::auth
