#include "base/state_file.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

struct Prefs {
  bool enabled = true;
  std::string mode = "notify";
};
VARMELLO_RECORD(Prefs, JDEF(enabled), JDEF(mode));

enum class Level { low, high };
VARMELLO_ENUM(Level, (low, "low"), (high, "high"));

struct Lamp {
  Level level = Level::low;
};
VARMELLO_RECORD(Lamp, JDEF(level));

struct Gauge {
  std::uint32_t value = 0;
};
VARMELLO_RECORD(Gauge, JREQ(value));

using Reading = std::variant<Lamp, Gauge>;
VARMELLO_TAGGED(Reading, "Reading", "kind", "lamp", "gauge");

struct Panel {
  std::vector<Reading> readings;
};
VARMELLO_RECORD(Panel, JDEF(readings));

class StateFileTest : public testing::SandboxedTest {
 protected:
  fs::path file() const { return root() / "prefs.json"; }
  std::vector<fs::path> copies() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(root())) {
      if (entry.path().filename().string().starts_with("prefs.json.corrupt-")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }
};

TEST_F(StateFileTest, AMissingFileGivesTheDefaultsAndAGoodOneItsRecord) {
  auto missing = read_state_file<Prefs>(file());
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(missing->present);
  EXPECT_FALSE(missing->notice);
  EXPECT_EQ(missing->value.mode, "notify");

  ASSERT_TRUE(write_file(file(), R"({"enabled": false, "mode": "auto", "future_key": 1})"));
  auto good = read_state_file<Prefs>(file());
  ASSERT_TRUE(good) << good.error();
  EXPECT_TRUE(good->present);
  EXPECT_FALSE(good->value.enabled);
  EXPECT_EQ(good->value.mode, "auto");
  EXPECT_FALSE(good->notice);
  ASSERT_TRUE(read_state_file<Prefs>(file(), 1 << 20, Prefs{false, "x"}));
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(StateFileTest, DamagedFilesAreSetAsideWithANoticeThatLastsUntilTheNextSave) {
  const std::vector<std::string> damaged = {
      "{cut",                               // not JSON
      R"(["not","an","object"])",           // a record's fields as an array
      R"("text")",                          // another top-level type
      R"({"enabled": "yes"})",              // a value of the wrong type
      R"({"mode": "a", "mode": "b"})",      // a key given twice
      std::string("{\"mode\": \"\xff\"}"),  // not UTF-8
      std::string(2000, ' ') + "{}",        // too large for the limit below
  };
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 40));
    fs::remove_all(root());
    fs::create_directories(root());
    ASSERT_TRUE(write_file(file(), bytes));
    auto read = read_state_file<Prefs>(file(), 1000);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->present);
    EXPECT_EQ(read->value.mode, "notify");
    ASSERT_TRUE(read->notice);
    EXPECT_NE(read->notice->find("prefs.json.corrupt-"), std::string::npos) << *read->notice;
    EXPECT_FALSE(fs::exists(file()));
    auto kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]).value(), bytes);
    // Told again on the next read, until a save writes the file.
    auto again = read_state_file<Prefs>(file(), 1000);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->notice);
    ASSERT_TRUE(check_state_file_writable<Prefs>(file(), 1000));
    ASSERT_TRUE(write_file(file(), "{}"));
    auto saved = read_state_file<Prefs>(file(), 1000);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->notice);
    EXPECT_EQ(read_file(kept[0]).value(), bytes);
  }
}

// Another or a newer version writes keys this version does not know, sometimes only such keys:
// the file is sound. Its known keys are read (defaults for the missing ones), nothing is set
// aside, and a save writes the unknown members back as they were, after the record's own.
TEST_F(StateFileTest, KeysOfAnotherVersionAreKeptThroughASave) {
  const std::string only_unknown = R"({"channel": "beta", "window": {"from": 2, "to": [1, "x"]}})";
  ASSERT_TRUE(write_file(file(), only_unknown));
  auto read = read_state_file<Prefs>(file());
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->present);
  EXPECT_FALSE(read->notice);
  EXPECT_TRUE(read->value.enabled);
  EXPECT_EQ(read->value.mode, "notify");
  EXPECT_EQ(read->unknown_members, R"({"channel":"beta","window":{"from":2,"to":[1,"x"]}})");
  EXPECT_TRUE(copies().empty());
  EXPECT_EQ(read_file(file()).value(), only_unknown);

  ASSERT_TRUE(save_state_file(file(), Prefs{false, "auto"}));
  EXPECT_EQ(
      read_file(file()).value(),
      "{\n  \"enabled\": false,\n  \"mode\": \"auto\",\n  \"channel\": \"beta\",\n"
      "  \"window\": {\n    \"from\": 2,\n    \"to\": [\n      1,\n      \"x\"\n    ]\n  }\n}");
  auto again = read_state_file<Prefs>(file());
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->value.enabled);
  EXPECT_EQ(again->unknown_members, read->unknown_members);

  // The compact layout, and a known key never doubled by a stored one.
  ASSERT_TRUE(write_file(file(), R"({"mode": "manual", "ünknown": "é"})"));
  ASSERT_TRUE(
      save_state_file(file(), Prefs{true, "auto"}, FileMode::normal, StateFileLayout::compact));
  EXPECT_EQ(read_file(file()).value(), R"({"enabled":true,"mode":"auto","ünknown":"é"})");
  EXPECT_TRUE(copies().empty());

  // A file without unknown members is written as the record alone.
  ASSERT_TRUE(write_file(file(), R"({"mode": "manual"})"));
  ASSERT_TRUE(save_state_file(file(), Prefs{}, FileMode::normal, StateFileLayout::compact));
  EXPECT_EQ(read_file(file()).value(), R"({"enabled":true,"mode":"notify"})");
}

// A required key that another version's file lacks takes the defaults' value; the file is kept.
TEST_F(StateFileTest, ARequiredKeyAnotherVersionLacksTakesTheDefault) {
  ASSERT_TRUE(write_file(file(), R"({"dial": 4})"));
  auto read = read_state_file<Gauge>(file(), 1 << 20, Gauge{7});
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(read->present);
  EXPECT_FALSE(read->notice);
  EXPECT_EQ(read->value.value, 7u);
  EXPECT_EQ(read->unknown_members, R"({"dial":4})");
  EXPECT_TRUE(copies().empty());
  // Its wrong type is still damage.
  ASSERT_TRUE(write_file(file(), R"({"value": "seven"})"));
  auto damaged = read_state_file<Gauge>(file());
  ASSERT_TRUE(damaged) << damaged.error();
  EXPECT_TRUE(damaged->notice);
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(StateFileTest, UnknownMembersAreAddedInTheWritersLayout) {
  const std::pair<std::string, std::string> cases[] = {
      {"{}", R"({"x":1})"},
      {"{\n  \"a\": 1\n}", "{\n  \"a\": 1,\n  \"x\": 1\n}"},
      {R"({"a":1})", R"({"a":1,"x":1})"},
      {R"({"x":2})", R"({"x":2})"},
  };
  for (const auto& [own, expected] : cases) {
    SCOPED_TRACE(own);
    EXPECT_EQ(with_unknown_state_file_members(own, R"({"x":1})"), expected);
  }
  EXPECT_EQ(with_unknown_state_file_members(R"({"a":1})", "{}"), R"({"a":1})");
  EXPECT_EQ(unknown_state_file_members(R"([1])", {"a"}), "{}");
  EXPECT_EQ(unknown_state_file_members(R"({"b":null,"a":1,"c":1.5})", {"a"}),
            R"({"b":null,"c":1.5})");
}

// The file's shape and its members are judged by its top level alone: keys inside its values
// are not members, and text that is not JSON is left to the record reader.
TEST_F(StateFileTest, TheShapeAndTheMembersAreThoseOfTheTopLevel) {
  const std::pair<std::string, std::optional<std::string>> shapes[] = {
      {R"({"a":{"b":[1,{"c":2}]}})", std::nullopt},
      {"[1, 2]", "expected a JSON object, found array"},
      {R"("text")", "expected a JSON object, found string"},
      {"3.5", "expected a JSON object, found number"},
      {"true", "expected a JSON object, found boolean"},
      {"null", "expected a JSON object, found null"},
      {"{ not json", std::nullopt},
      {R"({"a":1} {"b":2})", std::nullopt},
  };
  for (const auto& [text, problem] : shapes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(state_file_shape_problem(text, true), problem);
  }
  EXPECT_EQ(unknown_state_file_members(R"({"a":{"b":1,"c":[{"d":2}]}})", {"a"}), "{}");
  EXPECT_EQ(unknown_state_file_members("{ not json", {"a"}), "{}");
  EXPECT_EQ(with_missing_state_file_members(R"({"a":{"b":1}})", R"({"a":0,"b":2})"),
            R"({"a":{"b":1},"b":2})");
  EXPECT_EQ(with_missing_state_file_members(R"({"b":{"a":1},"a":3})", R"({"a":0,"b":2})"),
            std::nullopt);
  EXPECT_EQ(with_missing_state_file_members("[1]", R"({"a":0})"), std::nullopt);
}

// A value of an enumeration or a record kind outside this version's list is what a newer
// version writes: the file is not damaged, and setting it aside would let the next save replace
// the newer version's data with defaults. It is an error that says so; the file stays in place,
// is never written over, and no notice of a set-aside copy follows.
template <class T>
void expect_refused_and_kept(const fs::path& file, const std::string& bytes,
                             const std::string& value) {
  SCOPED_TRACE(bytes);
  ASSERT_TRUE(write_file(file, bytes));
  auto read = read_state_file<T>(file);
  ASSERT_FALSE(read);
  const std::string message = read.error().to_string();
  EXPECT_NE(message.find(path_to_text(file.filename())), std::string::npos) << message;
  EXPECT_NE(message.find("newer version"), std::string::npos) << message;
  EXPECT_NE(message.find(value), std::string::npos) << message;
  EXPECT_FALSE(check_state_file_writable<T>(file));
  EXPECT_EQ(read_file(file).value(), bytes);
  EXPECT_FALSE(pending_state_file_notice(file));
}

TEST_F(StateFileTest, AValueOfANewerVersionIsAnErrorAndTheFileIsKept) {
  expect_refused_and_kept<Lamp>(file(), R"({"level": "dazzling"})", "dazzling");
  expect_refused_and_kept<Panel>(
      file(), R"({"readings": [{"kind": "gauge", "value": 3}, {"kind": "dial", "angle": 9}]})",
      "dial");
  EXPECT_TRUE(copies().empty());
  // A known value still reads.
  ASSERT_TRUE(write_file(file(), R"({"level": "high"})"));
  auto known = read_state_file<Lamp>(file());
  ASSERT_TRUE(known) << known.error();
  EXPECT_EQ(known->value.level, Level::high);
}

TEST_F(StateFileTest, AFileThatCannotBeReadIsAnErrorAndIsNotWrittenOver) {
  // A folder in the file's place (EISDIR), then a symbolic link that loops (ELOOP).
  ASSERT_TRUE(fs::create_directory(file()));
  auto folder = read_state_file<Prefs>(file());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), ErrorKind::io);
  EXPECT_NE(folder.error().to_string().find("prefs.json"), std::string::npos);
  EXPECT_FALSE(check_state_file_writable<Prefs>(file()));
  EXPECT_TRUE(fs::is_directory(file()));
  fs::remove(file());

  fs::create_symlink("prefs.json", file());
  EXPECT_FALSE(read_state_file<Prefs>(file()));
  EXPECT_FALSE(check_state_file_writable<Prefs>(file()));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_TRUE(copies().empty());
}

TEST_F(StateFileTest, AWriterWithoutTheRecordSetsADamagedObjectFileAside) {
  ASSERT_TRUE(check_json_object_file_writable(file()));
  ASSERT_TRUE(write_file(file(), R"({"any": "keys"})"));
  ASSERT_TRUE(check_json_object_file_writable(file()));
  EXPECT_TRUE(fs::exists(file()));
  for (std::string bytes : {"{cut", "[1, 2]"}) {
    ASSERT_TRUE(write_file(file(), bytes));
    ASSERT_TRUE(check_json_object_file_writable(file()));
    EXPECT_FALSE(fs::exists(file()));
  }
  EXPECT_EQ(copies().size(), 2u);
  ASSERT_TRUE(fs::create_directory(file()));
  EXPECT_FALSE(check_json_object_file_writable(file()));
}

TEST_F(StateFileTest, AnUnreadableFileIsAnErrorWhenNotRoot) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  ASSERT_TRUE(write_file(file(), R"({"mode": "auto"})"));
  fs::permissions(file(), fs::perms::none);
  EXPECT_FALSE(read_state_file<Prefs>(file()));
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read_file(file()).value(), R"({"mode": "auto"})");
}

}  // namespace
}  // namespace varmello::base
