/*
 * Pins the text format of the state file, what load does with odd or damaged input, and the
 * arithmetic of stamps. The file tests go through save and load on real files in a sandbox folder.
 * The stamp tests touch no disk and take their time from a manual clock, so exact values can be
 * expected. One sample state serves as both the source of the expected text and the value the
 * reloaded file must equal.
 */
#include "sync/engine/state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/clock.h"
#include "base/file_io.h"
#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using test_support::EngineSandboxTest;

class SyncStateTest : public EngineSandboxTest {};

// Holds a present and a deleted record of both kinds. The file tombstone carries no hash, so its
// sha256 key must be missing from the text, and the non-ASCII path sorts last because its first
// byte lies above the ASCII range.
SyncState sample_state() {
  SyncState state;
  state.entries["a.txt"] = EntryPresent{3, 1000, std::string(64, 'a'), 1500};
  state.entries["docs/old.txt"] = EntryDeleted{5000};
  state.entries["ü/é.txt"] = EntryPresent{0, 0, std::string(64, 'b'), 7};
  state.dirs["docs"] = DirPresent{1200};
  state.dirs["gone"] = DirDeleted{900};
  state.last_synced_hashes["a.txt"] = std::string(64, 'a');
  state.logical_clock_ms = 5000;
  return state;
}

TEST_F(SyncStateTest, WritesTheExactPrettyFormAndReadsItBack) {
  std::string expected = R"({
  "entries": {
    "a.txt": {
      "kind": "present",
      "size": 3,
      "modified_ms": 1000,
      "sha256": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "updated_at_ms": 1500
    },
    "docs/old.txt": {
      "kind": "deleted",
      "deleted_at_ms": 5000
    },
    "ü/é.txt": {
      "kind": "present",
      "size": 0,
      "modified_ms": 0,
      "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "updated_at_ms": 7
    }
  },
  "dirs": {
    "docs": {
      "kind": "present",
      "updated_at_ms": 1200
    },
    "gone": {
      "kind": "deleted",
      "deleted_at_ms": 900
    }
  },
  "last_synced_hashes": {
    "a.txt": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
  },
  "logical_clock_ms": 5000
})";
  EXPECT_EQ(state_file_text(sample_state()), expected);

  fs::path file = root() / "new" / "folder" / "state.json";
  ASSERT_TRUE(sample_state().save(file));
  EXPECT_EQ(*base::read_file(file), expected);
  EXPECT_FALSE(fs::exists(root() / "new" / "folder" / "state.json.tmp"));
  auto loaded = SyncState::load(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(*loaded, sample_state());

  // Even a default state writes all four keys, which matters for entries: the reader requires that
  // one.
  EXPECT_EQ(state_file_text(SyncState{}),
            "{\n  \"entries\": {},\n  \"dirs\": {},\n  \"last_synced_hashes\": {},\n"
            "  \"logical_clock_ms\": 0\n}");
}

TEST_F(SyncStateTest, ReadingRules) {
  struct Case {
    const char* name;
    const char* text;
    bool loads_as_written;  // false: read as the default state
  };
  // Only entries is required at the top, and unknown keys or a kind that comes last are accepted.
  // The short hash "x" loads as well: decoding does not look at its length.
  const Case cases[] = {
      {"only entries", R"({"entries": {}})", true},
      {"kind last, extra keys", R"({"entries": {"a": {"size": 1, "modified_ms": 2, "sha256": "x",
         "updated_at_ms": 3, "extra": [1], "kind": "present"}}, "unknown": {"x": 1}})",
       true},
      {"empty object", "{}", false},
      {"damaged", R"({"entries": {)", false},
      {"missing sha256", R"({"entries": {"a": {"kind": "present", "size": 1, "modified_ms": 2,
         "updated_at_ms": 3}}})",
       false},
      {"unknown kind", R"({"entries": {"a": {"kind": "moved", "deleted_at_ms": 1}}})", false},
      {"negative number", R"({"entries": {}, "logical_clock_ms": -1})", false},
      {"duplicate top key", R"({"entries": {}, "entries": {}})", false},
      {"duplicate record key",
       R"({"entries": {"a": {"kind": "deleted", "deleted_at_ms": 1, "deleted_at_ms": 2}}})", false},
      // Text that is not UTF-8 is damage like any other: it must not stop the folder for good.
      {"not UTF-8", "{\"entries\": {\"\xe9\": {}}}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = root() / (std::string(c.name) + ".json");
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // load reads it.
    std::ofstream(file) << c.text;
    bool damaged = false;
    auto loaded = SyncState::load(file, &damaged);
    // Damage is reported through the flag and not as an error, so the load succeeds in every case
    // of the table.
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(damaged, !c.loads_as_written);
    if (!c.loads_as_written) {
      EXPECT_EQ(*loaded, SyncState{});
      // The damaged file is kept aside, never left for the next save to replace.
      EXPECT_FALSE(fs::exists(file));
      std::vector<fs::path> kept;
      for (const auto& entry : fs::directory_iterator(root())) {
        // The suffix is a time the test cannot predict, so the copy is found by its prefix. Copies
        // from other cases share the folder, but their names differ.
        if (entry.path().filename().native().starts_with(file.filename().native() + ".corrupt-"))
          kept.push_back(entry.path());
      }
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(base::read_file(kept.front()).value(), c.text);
    }
  }

  // A damaged file that cannot be renamed aside (here: the copy's name would be longer than a
  // file name may be) is an error, and the file keeps what it held.
  const std::string long_name(250, 's');
  // A name of 250 bytes fits the usual limit of 255, but ".corrupt-" alone adds 9 and makes 259.
  fs::path stuck = root() / long_name;
  std::ofstream(stuck) << R"({"entries": {)";
  bool stuck_damaged = false;
  auto refused = SyncState::load(stuck, &stuck_damaged);
  EXPECT_FALSE(refused) << "a damaged file left in place reads as the default state";
  // The flag is raised only after the copy is kept, so a refused load leaves it false.
  EXPECT_FALSE(stuck_damaged);
  EXPECT_EQ(base::read_file(stuck).value(), R"({"entries": {)");

  // A path repeated inside entries is not damage, unlike a repeated field of a record or of the
  // top object: the later value wins, so the stamp is 2.
  fs::path twice = root() / "twice.json";
  std::ofstream(twice) << R"({"entries": {"a": {"kind": "deleted", "deleted_at_ms": 1},
                               "a": {"kind": "deleted", "deleted_at_ms": 2}}})";
  auto loaded = SyncState::load(twice);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(record_stamp(loaded->entries.at("a")), 2u);
}

TEST_F(SyncStateTest, MissingIsDefaultAndUnreadableIsAnError) {
  auto missing = SyncState::load(root() / "absent.json");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, SyncState{});

  fs::create_directory(root() / "folder.json");
  auto folder = SyncState::load(root() / "folder.json");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(),
            "Failed to read state file " + (root() / "folder.json").native());
  // A failed read returns before anything is set aside, so the folder keeps its name.
  EXPECT_TRUE(fs::is_directory(root() / "folder.json"));
}

TEST(SyncStateStamps, MaxTimestampAndNextStamp) {
  SyncState state;
  state.entries["x"] = EntryDeleted{5000};
  state.logical_clock_ms = 10;
  EXPECT_EQ(state.max_timestamp(), 5000u);

  SyncState at_9000;
  at_9000.logical_clock_ms = 9000;
  // Against 9000, the early clock loses to 9000 + 1 and the late one wins with 20000.
  base::ManualClock early(1000), late(20000);
  EXPECT_EQ(next_stamp(at_9000, early), 9001u);
  EXPECT_EQ(next_stamp(at_9000, late), 20000u);
  at_9000.logical_clock_ms = UINT64_MAX;
  EXPECT_EQ(next_stamp(at_9000, early), UINT64_MAX);
}

TEST(SyncStateStamps, BumpFolderTimestamps) {
  SyncState state;
  state.dirs["docs"] = DirPresent{1};
  state.dirs["docs/sub"] = DirPresent{1};
  state.dirs["docs2"] = DirPresent{1};
  state.entries["docs"] = EntryPresent{1, 1, "h", 1};  // a file named like the key: not below it
  state.entries["docs/a.txt"] = EntryPresent{1, 1, "h", 1};
  state.entries["docs/sub/b.txt"] = EntryPresent{1, 1, "h", 1};
  state.entries["docs/gone.txt"] = EntryDeleted{1};
  state.entries["docs2/c.txt"] = EntryPresent{1, 1, "h", 1};
  base::ManualClock clock(100);

  // The key normalises to "docs". The highest stamp so far is 1, so the new one is the larger of 2
  // and the clock's 100.
  EXPECT_TRUE(state.bump_folder_timestamps("  /docs/ ", clock));
  EXPECT_EQ(state.logical_clock_ms, 100u);
  for (const char* path : {"docs", "docs/sub"}) EXPECT_EQ(record_stamp(state.dirs.at(path)), 100u);
  for (const char* path : {"docs/a.txt", "docs/sub/b.txt"}) {
    EXPECT_EQ(record_stamp(state.entries.at(path)), 100u) << path;
  }
  // Untouched for three reasons: a file named like the key, a tombstone, and a sibling folder that
  // only shares the letters "docs".
  for (const char* path : {"docs", "docs/gone.txt", "docs2/c.txt"}) {
    EXPECT_EQ(record_stamp(state.entries.at(path)), 1u) << path;
  }
  EXPECT_EQ(record_stamp(state.dirs.at("docs2")), 1u);

  for (const char* empty : {"", "/", "  "}) {
    // An empty key returns before the clock is raised, so the whole state compares equal.
    SyncState before = state;
    EXPECT_FALSE(state.bump_folder_timestamps(empty, clock));
    EXPECT_EQ(state, before);
  }

  SyncState tombstones;
  tombstones.dirs["t"] = DirDeleted{5};
  tombstones.entries["t/x"] = EntryDeleted{5};
  // Nothing is re-stamped, yet the logical clock still moves from 0 to 100, the larger of 5 + 1
  // and the manual clock.
  EXPECT_FALSE(tombstones.bump_folder_timestamps("t", clock));
  EXPECT_EQ(tombstones.logical_clock_ms, 100u);
}

}  // namespace
}  // namespace varmello::sync
