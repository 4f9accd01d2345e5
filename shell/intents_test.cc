/*
 * Checks the way from program arguments to hand-over records: `read_command_line` makes a plan,
 * and `plan_pass_intent` turns its target, action, paths and destination into the intent. The
 * fixture puts two real files and one missing name at hand, because a bare path's existence can
 * decide whether it is taken. Further tests cover bytes that are not UTF-8 and the exact JSON of
 * the records.
 */
#include "shell/intents.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;
using Kind = CommandLinePlan::Kind;

class IntentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("intents-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    a_ = (root_ / "a.jpg").string();
    b_ = (root_ / "b.jpg").string();
    // These must exist on disk: without a target or a brindlet flag, a bare argument counts as a
    // path just when it exists. `missing_` is never created.
    std::ofstream(a_) << "a";
    std::ofstream(b_) << "b";
    missing_ = (root_ / "missing.txt").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  std::string a_, b_, missing_;
};

TEST_F(IntentsTest, ReadsTargetsActionsPathsAndDeepLinks) {
  // Target, action, paths and destination are compared for a pass intent, the channel for an open
  // chat. In other rows those columns are fillers.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Kind kind;
    std::string target;
    std::string action;
    std::vector<std::string> paths;
    std::optional<std::string> destination;
    std::optional<std::string> channel;
  };
  // Order matters for `--pass`: a missing path before it is met while no target is named and is
  // dropped, one after it is kept. The brindlet flags are looked up before the walk, so their
  // position does not matter. A trailing `--pass` sets no target, and the path then falls to
  // "brindlet". In the link, "%20" decodes to a blank and is passed over, leaving "two".
  const std::vector<Case> cases = {
      {"two files", {a_, b_}, Kind::pass_intent, "brindlet", "copy", {a_, b_}, {}, {}},
      {"move after paths", {a_, "--move"}, Kind::pass_intent, "brindlet", "move", {a_}, {}, {}},
      {"missing path dropped", {missing_}, Kind::nothing, "", "copy", {}, {}, {}},
      {"missing kept with flag",
       {"--brindlet", missing_},
       Kind::pass_intent,
       "brindlet",
       "copy",
       {missing_},
       {},
       {}},
      {"missing kept after target",
       {"--pass", "notes", missing_},
       Kind::pass_intent,
       "notes",
       "copy",
       {missing_},
       {},
       {}},
      {"missing before target dropped",
       {missing_, "--pass", "notes"},
       Kind::pass_intent,
       "notes",
       "copy",
       {},
       {},
       {}},
      {"destination only",
       {"--brindlet-dest", "/dest"},
       Kind::pass_intent,
       "brindlet",
       "copy",
       {},
       "/dest",
       {}},
      {"pass last", {a_, "--pass"}, Kind::pass_intent, "brindlet", "copy", {a_}, {}, {}},
      {"deep link, last channel wins",
       {"vurad.quendrial.desktop://murrowen?channel=one&channel=%20&channel=two"},
       Kind::open_chat,
       "",
       "copy",
       {},
       {},
       "two"},
      {"deep link without channel",
       {"vurad.quendrial.desktop://murrowen"},
       Kind::open_chat,
       "",
       "copy",
       {},
       {},
       {}},
      {"pass murrowen", {"--pass", "murrowen"}, Kind::open_chat, "", "copy", {}, {}, {}},
      {"pass Murrowen is a module",
       {"--pass", "Murrowen"},
       Kind::pass_intent,
       "Murrowen",
       "copy",
       {},
       {},
       {}},
      {"sign-in links skipped",
       {"vurad.quendrial.desktop://auth?code=1", "vurad.quendrial.desktop:/callback"},
       Kind::nothing,
       "",
       "copy",
       {},
       {},
       {}},
      {"other options skipped", {"--verbose"}, Kind::nothing, "", "copy", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLinePlan plan = read_command_line(c.args);
    EXPECT_EQ(plan.kind, c.kind);
    if (c.kind == Kind::pass_intent) {
      EXPECT_EQ(plan.target, c.target);
      EXPECT_EQ(plan.action, c.action);
      EXPECT_EQ(plan.paths, c.paths);
      EXPECT_EQ(plan.destination, c.destination);
    }
    if (c.kind == Kind::open_chat) {
      EXPECT_EQ(plan.channel, c.channel);
    }
  }
}

// A file name or a link that is not UTF-8 must not stop the start: the hand-over is JSON text.
TEST_F(IntentsTest, ArgumentsThatAreNotUtf8NeverReachTheJsonHandOver) {
  const std::string odd = (root_ / "caf\xE9.jpg").string();  // Latin-1 name, as on old disks
  std::ofstream(odd) << "c";
  // Shows that the file is there, so the path is dropped below for its bytes and not for being
  // missing.
  ASSERT_TRUE(fs::exists(odd));

  // The destination flag would let even missing paths through, so only the UTF-8 check can remove
  // `odd`. The bad destination is dropped as well, leaving `a_` alone.
  CommandLinePlan paths = read_command_line({odd, a_, "--brindlet-dest", "/dest\xFF", "--move"});
  ASSERT_EQ(paths.kind, Kind::pass_intent);
  EXPECT_EQ(paths.paths, std::vector<std::string>{a_});
  EXPECT_EQ(paths.destination, std::nullopt);
  PassDelivery delivery =
      plan_pass_intent(paths.target, paths.action, paths.paths, paths.destination);
  // A plain `dump()` throws on text that is not UTF-8, so this fails if a bad byte got into the
  // record.
  EXPECT_NO_THROW((void)delivery.intent.dump());

  // A target is repaired instead of dropped: the bad byte becomes U+FFFD, whose bytes the
  // identifier filter then removes, giving "notes".
  CommandLinePlan target = read_command_line({"--pass", "no\xFFtes", a_});
  EXPECT_EQ(target.kind, Kind::pass_intent);
  EXPECT_EQ(plan_pass_intent(target.target, target.action, target.paths, target.destination).app_id,
            "notes");

  CommandLinePlan link = read_command_line({"vurad.quendrial.desktop://murrowen?channel=ab%FF"});
  ASSERT_EQ(link.kind, Kind::open_chat);
  ASSERT_TRUE(link.channel);
  // "%FF" decodes to one bad byte, replaced by U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(*link.channel, "ab\xEF\xBF\xBD");
  EXPECT_NO_THROW((void)nlohmann::json(*link.channel).dump());
}

TEST(PassIntent, BuildsTheHandOverRecords) {
  PassDelivery two = plan_pass_intent("brindlet", "copy", {"/a", "/b"}, std::nullopt);
  ASSERT_EQ(two.kind, PassDelivery::Kind::deliver);
  EXPECT_EQ(two.inbox_path(), "/api/pass/inbox/brindlet");
  // The ordered JSON type keeps insertion order, so this text pins the order of the keys too.
  EXPECT_EQ(
      two.intent.dump(),
      R"({"action":"copy","app_id":"brindlet","dest_dir":null,"extra_json":"","sources":["/a","/b"]})");
  ASSERT_TRUE(two.brindlet_incoming);
  EXPECT_EQ(two.brindlet_incoming->dump(),
            R"({"dest_dir":null,"mode":"copy","sources":["/a","/b"]})");

  // Trimming and lowercasing give "big notes", and the filter drops the space. Empty sources still
  // make a delivery here; that alone stops only "brindlet".
  PassDelivery moved = plan_pass_intent(" Big Notes ", " move ", {}, "/d");
  EXPECT_EQ(moved.app_id, "bignotes");
  EXPECT_EQ(moved.intent["action"], "move");
  EXPECT_FALSE(moved.brindlet_incoming);

  // The filter leaves nothing of "...", so the default module takes over.
  EXPECT_EQ(plan_pass_intent("...", std::nullopt, {"/a"}, std::nullopt).app_id, "brindlet");
  // "auth" shows the main window even when there are sources.
  EXPECT_EQ(plan_pass_intent("auth", std::nullopt, {"/a"}, std::nullopt).kind,
            PassDelivery::Kind::show_main);
  EXPECT_EQ(plan_pass_intent("brindlet", std::nullopt, {}, std::nullopt).kind,
            PassDelivery::Kind::nothing);
  // The mode is compared exactly after trimming, so "Move" counts as a copy.
  EXPECT_EQ(
      plan_pass_intent("brindlet", "Move", {"/a"}, std::nullopt).brindlet_incoming->at("mode"),
      "copy");
}

}  // namespace
}  // namespace varmello::shell
