// The small functions handlers of many modules share.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/ids.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/cloud_access.h"
#include "daemon/core/command_path.h"
#include "daemon/core/csv_escape.h"
#include "daemon/core/machine_label.h"
#include "sync/config/environment.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

// Two independent rules meet here. A comma, quote, newline or carriage return puts the field in
// quotes with inner quotes doubled; a leading =, +, -, @, tab or carriage return gets an
// apostrophe in front. The apostrophe goes inside the quotes, as the "\rx" case shows, while a
// leading tab is guarded but not quoted. An = later in the field changes nothing.
TEST(CsvEscape, QuotesOnlyWhatNeedsItAndGuardsFormulas) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text; 42", "plain text; 42"},
      {"", ""},
      {" a ", " a "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+36 1 234", "'+36 1 234"},
      {"-cmd", "'-cmd"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
      {"'=x", "'=x"},
  };
  for (const auto& [field, expected] : cases) {
    SCOPED_TRACE(field);
    EXPECT_EQ(csv_escape(field), expected);
  }
}

// Values are trimmed before use. The variables come from a map, so the result doesn't depend on
// the machine that runs the test.
TEST(LocalMachineLabel, HostnameThenComputernameThenFallback) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"HOSTNAME", " box "}}, "box"},
      {{{"COMPUTERNAME", "  pc  "}}, "pc"},
      {{}, "quendrial-linux"},
      // A blank HOSTNAME is not replaced by COMPUTERNAME.
      {{{"HOSTNAME", "  "}, {"COMPUTERNAME", "pc"}}, "quendrial-linux"},
  };
  for (const auto& [variables, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(local_machine_label(sync::Environment::from_map(variables)), expected);
  }
}

// Each name exists in one folder only, so the path returned shows where the search found it. The
// files are created without setting an execute bit, so the lookups that expect them also pin down
// that a plain file is enough.
class CommandPathTest : public varmello::base::testing::SandboxedTest {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "first");
    fs::create_directories(root() / "second");
    std::ofstream(root() / "second" / "tool") << "#!/bin/sh\n";
    std::ofstream(root() / "first" / "tool-b") << "#!/bin/sh\n";
    fs::create_directories(root() / "first" / "dir-tool");
  }
};

TEST_F(CommandPathTest, SearchesPathThenTheUsualFolders) {
  const std::string path = (root() / "first").string() + ":" + (root() / "second").string();
  const auto env = sync::Environment::from_map({{"PATH", path}});
  // The spaces around the name are trimmed, and the search goes on past "first", which has no such
  // file.
  EXPECT_EQ(resolve_command_path(" tool ", env), root() / "second" / "tool");
  EXPECT_EQ(resolve_command_path("tool-b", env), root() / "first" / "tool-b");
  // A directory with the command's name is no match.
  EXPECT_EQ(resolve_command_path("dir-tool", env), std::nullopt);
  // Nothing is left after trimming, so there is no name to look for.
  EXPECT_EQ(resolve_command_path("   ", env), std::nullopt);
  // A name with a directory part names the file itself.
  EXPECT_EQ(resolve_command_path((root() / "second" / "tool").string(), env),
            root() / "second" / "tool");
  // A missing file given by its full path yields nothing.
  EXPECT_EQ(resolve_command_path((root() / "missing").string(), env), std::nullopt);
  // Without PATH the usual folders are searched.
  EXPECT_EQ(resolve_command_path("sh", sync::Environment::from_map({})), fs::path("/usr/bin/sh"));
}

// Matching ignores case and covers a Hungarian message as well as English ones. The two "Refresh
// failed" rows share their message but differ in kind and cause: invalid_grant gives 401, a
// refused connection 502.
TEST(AccessTokenFailure, SignInFailuresAre401OthersAre502) {
  const std::pair<base::Error, unsigned> cases[] = {
      {base::Error::invalid("Session expired").with_cause(base::Error::io("No Refresh Token")),
       401},
      {base::Error::permission("NOT SIGNED IN"), 401},
      {base::Error::invalid("Nincs aktív munkamenet"), 401},
      {base::Error::invalid("Login required"), 401},
      // A refused refresh: signing in again is the only way on.
      {base::Error::invalid("Refresh failed").with_cause(base::Error::invalid("invalid_grant")),
       401},
      {base::Error::io("Refresh failed").with_cause(base::Error::io("connection refused")), 502},
  };
  for (const auto& [error, status] : cases) {
    SCOPED_TRACE(error.to_string());
    const http::Response response = access_token_failure_response("felhő mentéshez", error);
    EXPECT_EQ(response.status, status);
  }
  // The body joins message and cause with a colon, and the first argument is placed inside the
  // sentence as it stands.
  const http::Response unreachable = access_token_failure_response(
      "felhő mentéshez", base::Error::io("Refresh failed").with_cause(base::Error::io("timeout")));
  EXPECT_EQ(unreachable.body,
            R"({"ok":false,"error":"Nem sikerült elérni a Quendrial ID hitelesítőt a felhő )"
            R"(mentéshez: Refresh failed: timeout"})");
  const http::Response sign_in =
      access_token_failure_response("felhő mentéshez", base::Error::permission("not signed in"));
  // The x delimiter is needed because the expected JSON itself contains a closing parenthesis
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(sign_in.body,
            R"x({"ok":false,"error":"Előbb lépj be Quendrial ID-vel a felhő mentéshez (not )x"
            R"x(signed in)"})x");
}

}  // namespace
}  // namespace varmello::daemon
