#include "vault/drives/change_classification.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

RowData file(std::string rel_path, std::uint64_t size, std::uint64_t modified_ms,
             std::optional<std::string> hash) {
  RowData row;
  row.rel_path = std::move(rel_path);
  row.size = size;
  row.modified_ms = modified_ms;
  row.blake3 = std::move(hash);
  return row;
}

RowData folder(std::string rel_path) {
  RowData row;
  row.rel_path = std::move(rel_path);
  row.is_dir = true;
  return row;
}

// "type path [old] size old>new" per event.
std::vector<std::string> describe(const DriveChangeSet& changes) {
  std::vector<std::string> out;
  for (const auto& e : changes.events) {
    out.push_back(e.event_type + " " + e.rel_path +
                  (e.old_rel_path.empty() ? "" : " <- " + e.old_rel_path) + " " +
                  std::to_string(e.size) + " " + e.old_blake3 + ">" + e.new_blake3);
  }
  return out;
}

DriveChangeSet classify(const PreviousCatalog& previous, const std::vector<RowData>& rows,
                        bool force = false, WalkCoverage coverage = WalkCoverage::complete) {
  return classify_drive_changes(previous, rows, force, "snap", "DRV-1", 99, coverage);
}

TEST(ChangeClassificationTest, EmptyPreviousCatalogMakesEveryFileAdded) {
  const auto changes =
      classify({}, {folder("d"), file("d/a", 1, 1, "ha"), file("b", 2, 2, std::nullopt)});
  EXPECT_EQ(describe(changes), (std::vector<std::string>{"added d/a 1 >ha", "added b 2 >"}));
  EXPECT_EQ(changes.added, 2u);
  for (const auto& e : changes.events) {
    EXPECT_TRUE(testing::has_shape(e.id, "hhhhhhhh-hhhh-4hhh-vhhh-hhhhhhhhhhhh")) << e.id;
    EXPECT_EQ(e.snapshot_id, "snap");
    EXPECT_EQ(e.drive_id, "DRV-1");
    EXPECT_EQ(e.detected_at_ms, 99u);
  }
}

TEST(ChangeClassificationTest, EachKindOfChange) {
  const PreviousCatalog previous = {
      {"same", {10, 1, "h-same", false}},
      {"grown", {10, 1, "h-old", false}},
      {"touched", {10, 1, "h-touch", false}},
      {"touched-nohash", {10, 1, "", false}},
      {"edited", {10, 1, "h-before", false}},
      {"rotten", {10, 1, "h-good", false}},
      {"old/moved.jpg", {5, 1, "h-moved", false}},
      {"gone", {7, 1, "h-gone", false}},
      {"was-file", {3, 1, "h-wf", false}},
      {"was-dir", {0, 0, "", true}},
      {"big-old", {900, 1, "", false}},
  };
  const std::vector<RowData> rows = {
      file("same", 10, 1, "h-same"),
      file("grown", 12, 1, std::nullopt),           // size changed, hash failed
      file("touched", 10, 2, "h-touch"),            // time changed, content not
      file("touched-nohash", 10, 2, std::nullopt),  // neither side hashed
      file("edited", 10, 2, "h-after"),
      file("rotten", 10, 1, "h-bad"),  // found only when rehashed
      file("new/moved.jpg", 5, 3, "h-moved"),
      folder("was-file"),
      file("was-dir", 4, 1, "h-wd"),
      file("big-new", 900, 1, std::nullopt),
  };
  const auto plain = classify(previous, rows);
  std::vector<std::string> described = describe(plain);
  ASSERT_EQ(described.size(), 7u);
  std::sort(described.begin() + 4, described.end());  // deleted events come in no fixed order
  EXPECT_EQ(described, (std::vector<std::string>{
                           "modified grown 12 h-old>",
                           "modified edited 10 h-before>h-after",
                           "renamed new/moved.jpg <- old/moved.jpg 5 h-moved>h-moved",
                           "added big-new 900 >",
                           "deleted big-old 900 >",
                           "deleted gone 7 h-gone>",
                           "deleted was-file 3 h-wf>",
                       }));
  const auto forced = classify(previous, rows, true);
  EXPECT_EQ(forced.bitrot, 1u);
  EXPECT_EQ(forced.events[2].event_type, "bitrot");
  EXPECT_EQ(forced.events[2].rel_path, "rotten");
  EXPECT_EQ(forced.events[2].old_blake3, "h-good");
  EXPECT_EQ(forced.events[2].new_blake3, "h-bad");
  EXPECT_EQ(forced.modified, 2u);
  EXPECT_EQ(forced.renamed, 1u);
  EXPECT_EQ(forced.added, 1u);
  EXPECT_EQ(forced.deleted, 3u);
}

TEST(ChangeClassificationTest, TwoNewCopiesOfOneMissingFile) {
  const PreviousCatalog previous = {{"old.bin", {4, 1, "h", false}}};
  const auto changes =
      classify(previous, {file("first.bin", 4, 2, "h"), file("second.bin", 4, 2, "h")});
  EXPECT_EQ(describe(changes), (std::vector<std::string>{"renamed first.bin <- old.bin 4 h>h",
                                                         "added second.bin 4 >h"}));
}

TEST(ChangeClassificationTest, CutWalkReportsNothingAsDeletedOrMoved) {
  const PreviousCatalog previous = {{"unreached.bin", {4, 1, "h", false}},
                                    {"seen.bin", {1, 1, "s", false}}};
  const auto changes =
      classify(previous, {file("seen.bin", 2, 1, "t"), file("copy.bin", 4, 2, "h")}, false,
               WalkCoverage::cut);
  EXPECT_EQ(describe(changes),
            (std::vector<std::string>{"modified seen.bin 2 s>t", "added copy.bin 4 >h"}));
  EXPECT_EQ(changes.deleted, 0u);
}

}  // namespace
}  // namespace varmello::vault
