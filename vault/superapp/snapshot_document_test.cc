/*
 * Pins down the JSON form of the snapshot: what is written, which inputs are accepted, and how a
 * refusal is worded. Two helpers carry most tests, one expecting a text to read and one returning
 * the message of its refusal. The last test nests a snapshot in another record to check the path
 * reported for a bad element deep inside.
 */
#include "vault/superapp/snapshot_document.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::vault {
namespace {

// Absent lists are written as null, not left out, in the order of the record's field list.
constexpr std::string_view kEmptyDocument =
    R"({"projects":null,"talk_channels":null,"talk_messages":null,"contacts":null,)"
    R"("drives":null,"agents":null,"agent_sessions":null,"remote_hosts":null,)"
    R"("share_links":null,"tickets":null,"devices":null,"notes":null,"automations":null,)"
    R"("clipboard_items":null})";

SuperAppSnapshotDto read(std::string_view text) {
  SuperAppSnapshotDto snapshot;
  // The returned value is set when reading failed, so "true" here means refused.
  auto failure = base::json::read_json_into(text, snapshot);
  EXPECT_FALSE(failure) << *failure;
  return snapshot;
}

std::string failure_of(std::string_view text) {
  SuperAppSnapshotDto snapshot;
  auto failure = base::json::read_json_into(text, snapshot);
  // The marker stands for a text that was accepted, so a refusal case that wrongly reads shows it
  // in the test output.
  return failure ? failure->message() : std::string("<read>");
}

TEST(SnapshotDocument, WritesEveryKeyInOrderAndKeepsAbsentApartFromEmpty) {
  EXPECT_EQ(base::json::to_json(SuperAppSnapshotDto{}), kEmptyDocument);
  EXPECT_EQ(read(kEmptyDocument), SuperAppSnapshotDto{});
  SuperAppSnapshotDto empty_notes;
  // An empty list that is present, as opposed to the default absent one; it must come back as []
  // and not as null.
  empty_notes.notes.emplace();
  const std::string written = base::json::to_json(empty_notes);
  EXPECT_NE(written.find(R"("notes":[])"), std::string::npos);
  const SuperAppSnapshotDto back = read(written);
  ASSERT_TRUE(back.notes);
  EXPECT_TRUE(back.notes->empty());
  EXPECT_FALSE(back.projects);
}

TEST(SnapshotDocument, ReadsTheFormsItAccepts) {
  EXPECT_EQ(read("{}"), SuperAppSnapshotDto{});
  // A record may also be given as an array, its elements taken as the fields in order.
  EXPECT_EQ(read("[]"), SuperAppSnapshotDto{});
  // Keys match by exact case, so "Projects" is an unknown key and is skipped; otherwise the
  // numbers in it would be refused as projects.
  EXPECT_EQ(read(R"({"Projects":[1,2],"version":3})"), SuperAppSnapshotDto{});
  // Two elements fill the first two lists, and the remaining ones stay absent.
  const auto positional = read("[[],[]]");
  EXPECT_TRUE(positional.projects && positional.talk_channels);
  EXPECT_FALSE(positional.talk_messages);
}

TEST(SnapshotDocument, RefusesWhatItMust) {
  // Each expected text need only be part of the message. The unknown key "version" shows that a
  // skipped value must still be valid JSON, and the array of fifteen nulls has one element more
  // than the snapshot has lists.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"projects":null,"projects":[]})", "duplicate field `projects`"},
      {R"("x")", "expected struct SuperAppSnapshotDto"},
      {"7", "expected struct SuperAppSnapshotDto"},
      {R"({"version":[1,})", "at line 1"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "trailing characters"},
      {R"({"notes":[{"id":"n"}]})", "notes[0]: missing field `title`"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_NE(failure_of(text).find(expected), std::string::npos) << failure_of(text);
  }
}

// Puts the snapshot one level down, so that the reported path must include the outer key.
struct Sections {
  std::optional<SuperAppSnapshotDto> superapp_snapshot;
};
VARMELLO_RECORD(Sections, JDEF(superapp_snapshot));

TEST(SnapshotDocument, ABadElementFailsTheWholeReadAtItsPath) {
  ProjectDto project;
  project.id = "p";
  std::string good = base::json::to_json(project);
  std::string bad = good;
  // The nine characters replaced are the key, the colon and the two quotes of the empty name. Were
  // the text not found, replace would throw, so the test cannot pass on unchanged JSON.
  bad.replace(bad.find(R"("name":"")"), 9, R"("name":42)");
  const std::string text =
      R"({"superapp_snapshot":{"projects":[)" + good + "," + good + "," + bad + "]}}";
  Sections sections;
  auto failure = base::json::read_json_into(text, sections);
  ASSERT_TRUE(failure);
  // Elements are counted from zero, so the third project is number 2.
  EXPECT_EQ(failure->path, "superapp_snapshot.projects[2].name");
  EXPECT_NE(failure->text.find("invalid type"), std::string::npos) << failure->text;
}

}  // namespace
}  // namespace varmello::vault
