/*
 * Exercises the folder rules through their public interface: key normalisation, lookup, stamps,
 * announcements in both directions and the JSON file. The shared fixture gives each test empty
 * rules and a clock standing at kNow, so stamps made by set_rule can be compared exactly. Rule
 * tests build a state, mostly with set_rule_at and small stamps, and then check lookups or feed in
 * announcements stamped near kNow. File tests work below root() and compare the text on disk as
 * well as the loaded rules.
 */
#include "sync/config/folder_permissions.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/clock.h"
#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using testing::read_text;
using testing::write_text;
using visibility::LocalOnly;
using visibility::SelectedPeers;
using visibility::SharedAll;

// Far above the small stamps the tests set by hand, so that set_rule takes its stamp from the
// clock unless a test stores a later one.
constexpr std::uint64_t kNow = 1'700'000'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(NormalizeFolderKeyTest, Rules) {
  // White space is trimmed once, before the slashes go: "/ Docs" keeps its inner space, and "  / /
  // " becomes "/ /" and then a single space. Doubled slashes and "." or ".." parts inside a path
  // are not resolved.
  const std::pair<std::string, std::string> cases[] = {
      {"Docs/Team", "Docs/Team"},
      {"  /Docs/Team/  ", "Docs/Team"},
      {"\\Docs\\Team\\", "Docs/Team"},
      {"///Docs/Team///", "Docs/Team"},
      {"/ Docs", " Docs"},
      {"///", ""},
      {"  / /  ", " "},
      {" /// ", ""},
      {"a//b", "a//b"},
      {"./a/../b", "./a/../b"},
      {"Docs / Team", "Docs / Team"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(normalize_folder_key(input), expected);
  }
}

// GoogleTest builds a new fixture for each test, so rules never carry over from one test to the
// next.
class FolderPermissionsTest : public testing::SandboxTest {
 protected:
  // Must be declared before override_clock, which is constructed from it: members are built in
  // declaration order and destroyed in reverse.
  base::ManualClock clock{kNow};
  base::ScopedClockOverride override_clock{clock};
  FolderPermissions permissions;
  const std::string local = "local-node";
  const std::string sender = "peer-s";
};

TEST_F(FolderPermissionsTest, NearestRuleGoverns) {
  permissions.set_rule_at("A", LocalOnly{}, 1);
  permissions.set_rule_at("A/B", SelectedPeers{{"p"}, {}}, 2);
  permissions.set_rule_at("Docs", SelectedPeers{{"q"}, {}}, 3);
  // "A/B" lies below a local-only folder and is still open to p, because the nearest rule wins and
  // not the strictest. "Docs2" merely begins like "Docs", and "docs" differs in letter case, so
  // neither is covered by the rule on "Docs".
  const std::pair<std::string, FolderVisibility> cases[] = {
      {"A/B/c.txt", SelectedPeers{{"p"}, {}}},
      {"A/x.txt", LocalOnly{}},
      {"A", LocalOnly{}},
      {"\\A\\B\\", SelectedPeers{{"p"}, {}}},
      {"Docs/Team/a.txt", SelectedPeers{{"q"}, {}}},
      {"Docs2/a.txt", SharedAll{}},
      {"docs/a.txt", SharedAll{}},
      {"", SharedAll{}},
      {"other", SharedAll{}},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(permissions.rule_for_path(path), expected);
  }
  EXPECT_TRUE(permissions.is_local_only("A/x"));
  EXPECT_FALSE(permissions.is_local_only("A/B/x"));
}

TEST_F(FolderPermissionsTest, PeerDecisions) {
  permissions.set_rule_at("shared", SharedAll{}, 1);
  permissions.set_rule_at("local", LocalOnly{}, 1);
  // "only-ro" is marked read-only without being allowed, which must give it no access at all.
  permissions.set_rule_at("sel", SelectedPeers{{"rw", "ro"}, {"ro", "only-ro"}}, 1);
  // An empty allowed list is still a rule: it shuts out all peers, whereas a folder without a rule
  // is open to all of them.
  permissions.set_rule_at("nobody", SelectedPeers{{}, {}}, 1);
  struct Case {
    std::string path;
    std::string peer;
    bool read;
    bool write;
  };
  const Case cases[] = {
      {"shared/x", "any", true, true},    {"local/x", "any", false, false},
      {"sel/x", "rw", true, true},        {"sel/x", "ro", true, false},
      {"sel/x", "only-ro", false, false}, {"sel/x", "other", false, false},
      {"nobody/x", "rw", false, false},
  };
  for (const auto& [path, peer, read, write] : cases) {
    SCOPED_TRACE(path + " " + peer);
    EXPECT_EQ(permissions.can_peer_read(path, peer), read);
    EXPECT_EQ(permissions.can_peer_write(path, peer), write);
  }
  // Announcements follow the same list as reading: rw is allowed in "sel" and hears of it, but is
  // not listed for "nobody" and hears nothing.
  EXPECT_TRUE(permissions.scope_updates_for_peer(local, "rw").contains("sel"));
  EXPECT_FALSE(permissions.scope_updates_for_peer(local, "rw").contains("nobody"));
}

TEST_F(FolderPermissionsTest, SettingSharedAllRemovesTheRuleAndKeepsAFreshStamp) {
  permissions.set_rule("A", LocalOnly{});
  permissions.set_rule("A/B", SelectedPeers{{sender}, {}});
  // The clock stands still, so each call goes one above the highest stamp: "A" gets kNow, "A/B"
  // gets kNow + 1 and then kNow + 2 here.
  permissions.set_rule("A/B", SharedAll{});
  EXPECT_FALSE(permissions.rules.contains("A/B"));
  // With its own rule gone, "A/B" is governed by "A" again and is therefore local-only, not
  // shared.
  EXPECT_EQ(permissions.rule_for_path("A/B/x"), FolderVisibility(LocalOnly{}));
  EXPECT_EQ(permissions.rule_updated_at_ms.at("A/B"), kNow + 2);
  auto updates = permissions.scope_updates_for_peer(local, sender);
  ASSERT_TRUE(updates.contains("A/B"));
  EXPECT_EQ(updates.at("A/B"), (FolderScopeUpdate{"shared_all", {}, kNow + 2}));
  EXPECT_FALSE(updates.contains("A"));  // local-only rules are never announced
  // The empty key is ignored, so the rule on "A" stays the only one.
  permissions.set_rule("", LocalOnly{});
  EXPECT_EQ(permissions.rules.size(), 1u);
}

TEST_F(FolderPermissionsTest, LocalStampsClimbAboveEveryStoredStamp) {
  permissions.set_rule("A", LocalOnly{});
  EXPECT_EQ(permissions.rule_updated_at_ms.at("A"), kNow);
  permissions.set_rule_at("B", LocalOnly{}, kNow + 5000);  // a peer's clock runs ahead
  // The highest stored stamp is kNow + 5000, later than the clock, so "C" gets kNow + 5001. Were
  // the clock used alone, this newer change would carry an older stamp than "B".
  permissions.set_rule("C", LocalOnly{});
  EXPECT_EQ(permissions.rule_updated_at_ms.at("C"), kNow + 5001);
  permissions.set_rule_at("D", LocalOnly{}, kMax);
  // Nothing lies above kMax, so the stamp stays there and does not wrap to 0.
  permissions.set_rule("E", LocalOnly{});
  EXPECT_EQ(permissions.rule_updated_at_ms.at("E"), kMax);
}

TEST_F(FolderPermissionsTest, RenameMovesTheFolderAndItsChildren) {
  permissions.set_rule_at("A", LocalOnly{}, 10);
  permissions.set_rule_at("A/x", SelectedPeers{{"p"}, {}}, 11);
  permissions.set_rule_at("A/y", SharedAll{}, 12);  // a stamp without a rule
  permissions.set_rule_at("AB", LocalOnly{}, 13);
  // The old name is normalised to "A" first. "A" and "A/x" move; "AB" only shares the first letter
  // and stays.
  permissions.rename_folder_rule("/A/", "C");
  EXPECT_EQ(permissions.rules.at("C"), FolderVisibility(LocalOnly{}));
  EXPECT_EQ(permissions.rules.at("C/x"), FolderVisibility(SelectedPeers{{"p"}, {}}));
  EXPECT_FALSE(permissions.rules.contains("A"));
  EXPECT_FALSE(permissions.rule_updated_at_ms.contains("A"));
  EXPECT_FALSE(permissions.rule_updated_at_ms.contains("A/x"));
  // The rename walks the rules, so "A/y", which has a stamp but no rule, keeps its old name and
  // its stamp.
  EXPECT_EQ(permissions.rule_updated_at_ms.at("A/y"), 12u);
  EXPECT_EQ(permissions.rule_updated_at_ms.at("AB"), 13u);
  // The stamps left over are at most 13, so the clock decides the first new one; the second goes
  // one above it, parent before child in key order.
  EXPECT_EQ(permissions.rule_updated_at_ms.at("C"), kNow);
  EXPECT_EQ(permissions.rule_updated_at_ms.at("C/x"), kNow + 1);

  FolderPermissions before = permissions;
  // Three renames that must do nothing: the same name twice, a target that normalises to the empty
  // key, and an empty source.
  permissions.rename_folder_rule("C", "C");
  permissions.rename_folder_rule("C", " / ");
  permissions.rename_folder_rule("", "D");
  EXPECT_EQ(permissions, before);
}

TEST_F(FolderPermissionsTest, AnnouncementsToOnePeer) {
  // For p this must become {local, q, q}: both entries of p go, the local id moves to the front
  // and appears once, and the repeated q stays. That p is read-only is not mentioned to it.
  permissions.set_rule_at("F", SelectedPeers{{"p", "q", local, "q", "p"}, {"p"}}, 7);
  // Written straight into the map because set_rule_at would add a stamp. The announcement below
  // then carries 1.
  permissions.rules["G"] = SelectedPeers{{"p"}, {}};  // a rule without a stamp
  permissions.set_rule_at("H", SelectedPeers{{"q"}, {}}, 8);
  permissions.set_rule_at("L", LocalOnly{}, 9);
  permissions.set_rule_at("S", SharedAll{}, 10);
  permissions.set_rule_at("Solo", SelectedPeers{{"p"}, {}}, 11);

  // "H" is missing because p is not listed there, "L" because it is local-only, and "S" because it
  // has no rule, only a stamp.
  auto scopes = permissions.scopes_for_peer(local, "p");
  EXPECT_EQ(scopes, (std::map<std::string, std::vector<std::string>>{
                        {"F", {local, "q", "q"}}, {"G", {local}}, {"Solo", {local}}}));
  // Without a local id the list for "Solo" would be empty, since p is the only peer allowed, so
  // the folder is left out.
  EXPECT_EQ(permissions.scopes_for_peer("", "p").count("Solo"), 0u);

  // Unlike the scopes above, this includes "S": its stamp without a rule is announced as
  // "shared_all".
  auto updates = permissions.scope_updates_for_peer(local, "p");
  EXPECT_EQ(updates, (std::map<std::string, FolderScopeUpdate>{
                         {"F", {"selected_peers", {local, "q", "q"}, 7}},
                         {"G", {"selected_peers", {local}, 1}},
                         {"S", {"shared_all", {}, 10}},
                         {"Solo", {"selected_peers", {local}, 11}},
                     }));
}

TEST_F(FolderPermissionsTest, AdoptsNewerNarrowerRules) {
  // No rule yet: any peer that may write the folder can narrow it.
  std::map<std::string, FolderScopeUpdate> updates = {
      {"/Docs/", {"selected_peers", {sender, "", local, "other"}, kNow - 10}}};
  EXPECT_TRUE(permissions.apply_scope_updates(local, sender, updates));
  EXPECT_EQ(permissions.rules.at("Docs"), FolderVisibility(SelectedPeers{{sender, "other"}, {}}));
  EXPECT_EQ(permissions.rule_updated_at_ms.at("Docs"), kNow - 10);

  // Equal stamp: the local rule stays.
  updates = {{"Docs", {"selected_peers", {sender}, kNow - 10}}};
  EXPECT_FALSE(permissions.apply_scope_updates(local, sender, updates));
  // Newer and narrower: taken.
  updates = {{"Docs", {"selected_peers", {sender}, kNow - 5}}};
  EXPECT_TRUE(permissions.apply_scope_updates(local, sender, updates));
  EXPECT_EQ(permissions.rules.at("Docs"), FolderVisibility(SelectedPeers{{sender}, {}}));
}

TEST_F(FolderPermissionsTest, SkipsWhatItMustNotTake) {
  permissions.set_rule_at("A", LocalOnly{}, 5);
  permissions.set_rule_at("Own", LocalOnly{}, 5);
  // Each entry is stopped by a different check or input: the empty key, an ignored path, our own
  // local-only rule, the local-only parent, a mode that is not adopted from peers ("X" and "Z"),
  // and a list with nobody left once our id and the empty one are dropped ("Y").
  const std::map<std::string, FolderScopeUpdate> updates = {
      {"", {"shared_all", {}, kNow}},
      {".git/hooks", {"selected_peers", {sender}, kNow}},
      {"Own", {"shared_all", {}, kNow}},
      {"A/B", {"selected_peers", {sender}, kNow}},  // governed by the local-only A
      {"X", {"local_only", {}, kNow}},
      {"Y", {"selected_peers", {local, ""}, kNow}},
      {"Z", {"something", {sender}, kNow}},
  };
  EXPECT_FALSE(permissions.apply_scope_updates(local, sender, updates));
  EXPECT_EQ(permissions.rules.size(), 2u);
  // A refused update must not leave its stamp behind either, or a later valid one with the same or
  // a lower stamp would be skipped as old.
  EXPECT_FALSE(permissions.rule_updated_at_ms.contains("Y"));
  EXPECT_FALSE(permissions.rule_updated_at_ms.contains("A/B"));
}

TEST_F(FolderPermissionsTest, APeerCannotWidenAFolder) {
  permissions.set_rule_at("Team", SelectedPeers{{sender, "ro"}, {"ro"}}, 5);
  FolderPermissions before = permissions;
  // The first two come from a peer that may write but would widen the audience. The other three
  // fail earlier, at can_peer_write: ro is read-only, and stranger is not listed for "Team", whose
  // rule also governs "Team/Sub".
  const std::pair<std::string, std::map<std::string, FolderScopeUpdate>> refused[] = {
      {sender, {{"Team", {"shared_all", {}, kNow}}}},
      {sender, {{"Team", {"selected_peers", {sender, "ro", "stranger"}, kNow}}}},
      {"ro", {{"Team", {"selected_peers", {"ro"}, kNow}}}},  // read-only peers change nothing
      {"stranger", {{"Team", {"shared_all", {}, kNow}}}},    // nor do peers shut out
      {"stranger", {{"Team/Sub", {"selected_peers", {"stranger"}, kNow}}}},
  };
  for (const auto& [from, updates] : refused) {
    SCOPED_TRACE(from + " " + updates.begin()->first);
    EXPECT_FALSE(permissions.apply_scope_updates(local, from, updates));
    // Comparing the whole object covers the stamps as well as the rules.
    EXPECT_EQ(permissions, before);
  }

  // Re-announcing the same audience keeps the read-only peer read-only.
  std::map<std::string, FolderScopeUpdate> same = {
      {"Team", {"selected_peers", {sender, "ro"}, kNow}}};
  // The audience is unchanged, yet the result is true because the newer stamp was adopted. The
  // announcement cannot name read-only peers, so the mark on ro has to come from the rule already
  // in force.
  EXPECT_TRUE(permissions.apply_scope_updates(local, sender, same));
  EXPECT_EQ(permissions.rules.at("Team"), FolderVisibility(SelectedPeers{{sender, "ro"}, {"ro"}}));
  EXPECT_FALSE(permissions.can_peer_write("Team/x", "ro"));
}

TEST_F(FolderPermissionsTest, SharedAllIsTakenWhenTheParentIsNoWider) {
  permissions.set_rule_at("A", SelectedPeers{{sender}, {}}, 5);
  permissions.set_rule_at("A/B", SelectedPeers{{sender, "x"}, {}}, 5);
  std::map<std::string, FolderScopeUpdate> updates = {{"A/B", {"shared_all", {}, kNow}}};
  // Dropping the rule of "A/B" leaves it to "A", which allows the sender alone. That is narrower
  // than {sender, x}, so "shared_all" is accepted here although it is refused for "Team" above,
  // which has no parent rule.
  EXPECT_TRUE(permissions.apply_scope_updates(local, sender, updates));
  EXPECT_FALSE(permissions.rules.contains("A/B"));
  // The stamp stays without a rule, so the removal can be announced in turn.
  EXPECT_EQ(permissions.rule_updated_at_ms.at("A/B"), kNow);
}

TEST_F(FolderPermissionsTest, StampsFarInTheFutureAreRefused) {
  // The limit itself is allowed: a lead of exactly 86,400,000 ms is adopted further down, and one
  // millisecond more is refused here.
  const std::uint64_t refused[] = {kMax, kNow + kMaxScopeStampLeadMs + 1};
  for (std::uint64_t stamp : refused) {
    std::map<std::string, FolderScopeUpdate> updates = {
        {"Docs", {"selected_peers", {sender}, stamp}}};
    EXPECT_FALSE(permissions.apply_scope_updates(local, sender, updates)) << stamp;
    EXPECT_TRUE(permissions.rules.empty());
  }
  std::map<std::string, FolderScopeUpdate> ahead = {
      {"Docs", {"selected_peers", {sender}, kNow + kMaxScopeStampLeadMs}}};
  EXPECT_TRUE(permissions.apply_scope_updates(local, sender, ahead));
  // A later local change still wins over the adopted stamp.
  permissions.set_rule("Docs", SharedAll{});
  EXPECT_EQ(permissions.rule_updated_at_ms.at("Docs"), kNow + kMaxScopeStampLeadMs + 1);
}

TEST_F(FolderPermissionsTest, RecordForms) {
  FolderVisibility selected = SelectedPeers{{"a"}, {}};
  EXPECT_EQ(base::json::to_json(selected),
            R"({"mode":"selected_peers","allowed_peers":["a"],"read_only_peers":[]})");
  EXPECT_EQ(base::json::to_json(FolderVisibility(LocalOnly{})), R"({"mode":"local_only"})");
  // Key order does not matter, unknown keys are skipped, and a missing read_only_peers reads as
  // empty. allowed_peers has no such default, and the mode must match in letter case, as the two
  // failing reads below show.
  auto read = base::json::read_json<FolderVisibility>(
      R"({"allowed_peers":["a"],"extra":1,"mode":"selected_peers"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, selected);
  EXPECT_FALSE(base::json::read_json<FolderVisibility>(R"({"mode":"selected_peers"})"));
  EXPECT_FALSE(base::json::read_json<FolderVisibility>(R"({"mode":"Shared_All"})"));

  FolderScopeUpdate update{"shared_all", {}, 9};
  EXPECT_EQ(base::json::to_json(update),
            R"({"mode":"shared_all","allowed_peers":[],"updated_at_ms":9})");
  // Any mode text decodes; it is apply_scope_updates that skips the ones it does not know. The
  // stamp, however, is required.
  auto minimal = base::json::read_json<FolderScopeUpdate>(R"({"mode":"x","updated_at_ms":1})");
  ASSERT_TRUE(minimal);
  EXPECT_TRUE(minimal->allowed_peers.empty());
  EXPECT_FALSE(base::json::read_json<FolderScopeUpdate>(R"({"mode":"x"})"));
}

TEST_F(FolderPermissionsTest, FileForms) {
  std::filesystem::path file = root() / "sub" / "permissions.json";
  // The test does not create "sub", so the save has to make the directory as well.
  ASSERT_TRUE(FolderPermissions{}.save(file));
  EXPECT_EQ(read_text(file), "{\n  \"rules\": {},\n  \"rule_updated_at_ms\": {}\n}");

  // Set in the order b, a, but the file lists a first: the maps are sorted by key, so the text
  // does not depend on the order of edits.
  permissions.set_rule_at("b", LocalOnly{}, 2);
  permissions.set_rule_at("a", SelectedPeers{{"p"}, {}}, 1);
  ASSERT_TRUE(permissions.save(file));
  EXPECT_EQ(read_text(file),
            "{\n"
            "  \"rules\": {\n"
            "    \"a\": {\n"
            "      \"mode\": \"selected_peers\",\n"
            "      \"allowed_peers\": [\n"
            "        \"p\"\n"
            "      ],\n"
            "      \"read_only_peers\": []\n"
            "    },\n"
            "    \"b\": {\n"
            "      \"mode\": \"local_only\"\n"
            "    }\n"
            "  },\n"
            "  \"rule_updated_at_ms\": {\n"
            "    \"a\": 1,\n"
            "    \"b\": 2\n"
            "  }\n"
            "}");
  // The temporary file the text goes through must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(root() / "sub" / "permissions.json.tmp"));
  auto loaded = FolderPermissions::load(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, permissions);
}

TEST_F(FolderPermissionsTest, LoadNormalisesKeys) {
  std::filesystem::path file = root() / "permissions.json";
  // Nothing has been written yet: an absent file must give the same empty rules as the "{}" below.
  EXPECT_EQ(*FolderPermissions::load(file), FolderPermissions{});
  write_text(file, "{}");
  EXPECT_EQ(*FolderPermissions::load(file), FolderPermissions{});
  // "Docs" sorts before "Docs/", so the SelectedPeers rule is stored last and replaces the
  // local-only one. The keys "///" and "" normalise to nothing and are dropped.
  write_text(file, R"({"rules": {"Docs": {"mode": "local_only"},
                                 "Docs/": {"mode": "selected_peers", "allowed_peers": ["p"]},
                                 "///": {"mode": "local_only"}},
                      "rule_updated_at_ms": {"/Docs": 4, "": 9}, "other": true})");
  auto loaded = FolderPermissions::load(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->rules,
            (std::map<std::string, FolderVisibility>{{"Docs", SelectedPeers{{"p"}, {}}}}));
  EXPECT_EQ(loaded->rule_updated_at_ms, (std::map<std::string, std::uint64_t>{{"Docs", 4}}));
}

TEST_F(FolderPermissionsTest, DamagedFileIsAnErrorNotAnOpenShare) {
  std::filesystem::path file = root() / "permissions.json";
  // In turn: text that is not JSON, a rule without a mode, a selected_peers rule without its
  // required list, and a repeated key. Reading one of these as empty rules would share folders
  // meant to stay private.
  const std::string damaged[] = {
      "not json",
      R"({"rules": {"A": {"allowed_peers": []}}})",
      R"({"rules": {"A": {"mode": "selected_peers"}}})",
      R"({"rules": {}, "rules": {}})",
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_text(file, text);
    auto loaded = FolderPermissions::load(file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "Failed to parse permissions file " + file.native());
    EXPECT_EQ(read_text(file), text);
  }
  // The byte 0xff cannot occur in UTF-8. The JSON around it is well formed, so the different
  // message shows that the encoding is checked before parsing.
  write_text(file, std::string("{\"rules\": {\"\xff\": {\"mode\": \"local_only\"}}}"));
  auto not_utf8 = FolderPermissions::load(file);
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().message(), "Failed to read permissions file " + file.native());

  std::filesystem::remove(file);
  // A directory at this path exists but has no text to read. It must be reported as an error and
  // not be treated like an absent file.
  std::filesystem::create_directories(file);
  auto directory = FolderPermissions::load(file);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().message(), "Failed to read permissions file " + file.native());
}

// A save over a rules file that does not load would put rules built without it (none, every
// folder shared) in the place of the user's: it is refused and the file kept. A missing file and
// one that loads are written as before.
TEST_F(FolderPermissionsTest, ASaveDoesNotReplaceARulesFileThatDoesNotLoad) {
  std::filesystem::path file = root() / "permissions.json";
  FolderPermissions rules;
  // SharedAll leaves a stamp but no rule, so these are the empty rules that must not overwrite a
  // damaged file.
  rules.set_rule("shared", SharedAll{});
  // A file cut off in the middle, a rule without a mode, and a byte that is not UTF-8: both parse
  // and read failures must block the save.
  const std::string damaged[] = {
      R"({"rules": {"private": {"mode": "local_)",
      R"({"rules": {"private": {}}})",
      std::string("{\"rules\": {\"\xff\": {\"mode\": \"local_only\"}}}"),
  };
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    write_text(file, text);
    auto saved = rules.save(file);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("permissions.json"), std::string::npos);
    EXPECT_EQ(read_text(file), text);
    // Nothing was set aside beside it either.
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      EXPECT_EQ(entry.path().filename(), "permissions.json");
    }
  }
  std::filesystem::remove(file);
  // With the damaged file removed, the same object saves without trouble, so it was the file that
  // caused the refusal.
  ASSERT_TRUE(rules.save(file));
  ASSERT_TRUE(FolderPermissions::load(file));
  rules.set_rule("private", LocalOnly{});
  // This time a file that loads is in place. It is replaced, and the local-only rule is read back
  // from the new text.
  ASSERT_TRUE(rules.save(file));
  EXPECT_EQ(FolderPermissions::load(file)->rules.at("private"), FolderVisibility(LocalOnly{}));
}

}  // namespace
}  // namespace varmello::sync
