/*
 * Checks the JSON forms of items and error groups, the normalising of failure texts, and the
 * grouping of failed items. The record tests cover both the object form and the array form,
 * including which values may be left out and the exact error texts. The normalising test is a
 * table of input and expected message, and the grouping test runs small item lists through
 * counting, sampling, ordering and the group limit.
 */
#include "core/transfer_item.h"

#include <gtest/gtest.h>

namespace varmello::core {
namespace {

using base::json::read_json;
using base::json::to_json;

// Builds a failed item whose id and destination derive from the source, so the sampled paths show
// which items were picked. Byte counts and hashes keep their defaults.
TransferItem failed_item(std::string source, std::optional<std::string> error) {
  return TransferItem{.id = "i-" + source,
                      .source_path = source,
                      .dest_path = "/d/" + source,
                      .status = TransferItemStatus::failed,
                      .error = std::move(error)};
}

TEST(TransferItemTest, WritesNineKeysAndReadsBack) {
  TransferItem item{.id = "3f2b9c1e-7a4d-4e8f-9b0a-1c2d3e4f5a6b",
                    .source_path = "/s/a.txt",
                    .dest_path = "/d/a.txt",
                    .total_bytes = 10,
                    .bytes_done = 4,
                    .status = TransferItemStatus::running};
  // The comparison is on the whole text, so it also fixes the key order and that empty optionals
  // are written as null instead of being left out.
  std::string text = to_json(item);
  EXPECT_EQ(text, R"({"id":"3f2b9c1e-7a4d-4e8f-9b0a-1c2d3e4f5a6b","source_path":"/s/a.txt",)"
                  R"("dest_path":"/d/a.txt","total_bytes":10,"bytes_done":4,"status":"running",)"
                  R"("source_blake3":null,"dest_blake3":null,"error":null})");
  EXPECT_EQ(read_json<TransferItem>(text).value(), item);
  // In the object form the three optional texts may be missing even though the record marks them
  // as required, and an unknown key is ignored.
  auto without_optionals = read_json<TransferItem>(
      R"({"id":"x","source_path":"s","dest_path":"d","total_bytes":1,"bytes_done":0,)"
      R"("status":"done","unknown":[1,2]})");
  ASSERT_TRUE(without_optionals.has_value()) << without_optionals.error().message();
  EXPECT_FALSE(without_optionals->error.has_value());
}

// An array has no keys to tell which value is missing, so the eight-value form is refused although
// only the optional error is absent. A missing plain number such as `bytes_done` is an error in
// the object form too, despite its default of 0 in the struct.
TEST(TransferItemTest, ArrayFormNeedsAllNineValues) {
  auto full = read_json<TransferItem>(R"(["x","s","d",1,1,"done","aa",null,null])");
  ASSERT_TRUE(full.has_value()) << full.error().message();
  EXPECT_EQ(full->source_blake3, "aa");
  auto short_form = read_json<TransferItem>(R"(["x","s","d",1,1,"done","aa",null])");
  ASSERT_FALSE(short_form.has_value());
  EXPECT_EQ(short_form.error().text,
            "invalid length 8, expected struct TransferItem with 9 elements");
  EXPECT_EQ(read_json<TransferItem>(R"({"id":"x","source_path":"s","dest_path":"d",)"
                                    R"("total_bytes":1,"status":"done"})")
                .error()
                .text,
            "missing field `bytes_done`");
}

// `sample_paths` may be left out of both forms, being the last value, but an explicit null is
// refused. An array with one value fails because `count` is required, and the error names the full
// length of 3.
TEST(TransferItemTest, GroupRecordDefaultsSamplePaths) {
  TransferErrorGroup group{.message = "m", .count = 2};
  EXPECT_EQ(to_json(group), R"({"message":"m","count":2,"sample_paths":[]})");
  EXPECT_EQ(read_json<TransferErrorGroup>(R"({"message":"m","count":2})").value(), group);
  EXPECT_EQ(read_json<TransferErrorGroup>(R"(["m",2])").value(), group);
  EXPECT_EQ(read_json<TransferErrorGroup>(R"(["m"])").error().text,
            "invalid length 1, expected struct TransferErrorGroup with 3 elements");
  EXPECT_FALSE(read_json<TransferErrorGroup>(R"({"message":"m","count":2,"sample_paths":null})")
                   .has_value());
  EXPECT_EQ(read_json<TransferErrorGroup>(R"({"message":"m"})").error().text,
            "missing field `count`");
}

TEST(TransferItemTest, NormalisesFailureTexts) {
  const std::string kNoSpace =
      "Nincs elég szabad hely a cél meghajtón (No space left on device, os error 28)";
  const std::string kDenied = "Hozzáférés megtagadva (Permission denied, os error 13)";
  const std::string kMissing = "Forrás vagy cél nem található (No such file or directory)";
  const std::string kGone = "A cél meghajtó vagy útvonal nem érhető el";
  // Each pair is a failure text and its group message. The pairs "os error 21" and "os error 2x"
  // show the whole-number rule from both sides: a digit after the needle prevents the match, a
  // letter doesn't. The two ".varmello-" texts differ in the colon that ends the temporary name,
  // and only the one that has it is rewritten.
  const std::pair<std::string, std::string> cases[] = {
      {"write /d/x: No space left on device (os error 28)", kNoSpace},
      {"Disk Full", kNoSpace},
      {"A cél meghajtó (/media/a/USB) megtelt — nincs elég szabad hely (ENOSPC / os error 28). "
       "Szabadíts fel helyet vagy válassz másik célmappát a Folytatáshoz!",
       kNoSpace},
      {"x: CÉL MEGHAJTÓ MEGTELT", "x: CÉL MEGHAJTÓ MEGTELT"},  // only ASCII letters fold
      {"cél meghajtó megtelt", kNoSpace},
      {"open /x: PERMISSION DENIED", kDenied},
      {"os error 13", kDenied},
      {"open: os error 2", kMissing},
      {"something (os error 21)", "something (os error 21)"},
      {"os error 2x", kMissing},
      {"Read-only file system (os error 30)",
       "Csak olvasható fájlrendszer (Read-only file system)"},
      {"BLAKE3 verification mismatch after copy (ab != cd)",
       "BLAKE3 ellenőrzési eltérés (adatkorrupció másolás közben)"},
      {"A cél meghajtó levált", kGone},
      {"first line\r\nsecond line", "first line"},
      {"  padded  \nnext", "padded"},
      {"", ""},
      {"copy /d/x/.varmello-resume-abc.part: broken pipe", "copy /d/x<temp-part>: broken pipe"},
      {"copy /d/x/.varmello-resume-abc.part failed", "copy /d/x/.varmello-resume-abc.part failed"},
      {"I/O hiba", "I/O hiba"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalize_error_group_key(text), message);
  }
  // "é" takes two bytes in UTF-8, so a cut at 140 characters leaves 280 bytes; a cut counted in
  // bytes would leave half of that.
  std::string long_line;
  for (int i = 0; i < 300; ++i) long_line += "é";
  std::string cut = normalize_error_group_key(long_line);
  EXPECT_EQ(cut.size(), 280u);
  EXPECT_EQ(cut, long_line.substr(0, 280));
}

TEST(TransferItemTest, GroupsCountSampleAndOrder) {
  std::vector<TransferItem> items;
  // Four equal failures give a count of 4 but only three sample paths, so "same3" is counted and
  // not sampled. The finished item added next must not form a group.
  for (int i = 0; i < 4; ++i) items.push_back(failed_item("same" + std::to_string(i), "boom"));
  items.push_back(TransferItem{.source_path = "ok", .status = TransferItemStatus::done});
  auto groups = build_error_groups(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].message, "boom");
  EXPECT_EQ(groups[0].count, 4u);
  EXPECT_EQ(groups[0].sample_paths, (std::vector<std::string>{"same0", "same1", "same2"}));

  // "c" fails five times and comes first. "a" and "b" both fail twice, and "a" goes ahead by
  // message although "b" was met first in the list.
  std::vector<TransferItem> mixed = {
      failed_item("1", "b"), failed_item("2", "c"), failed_item("3", "a"),
      failed_item("4", "c"), failed_item("5", "b"), failed_item("6", "c"),
      failed_item("7", "a"), failed_item("8", "c"), failed_item("9", "c")};
  groups = build_error_groups(mixed);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].message, "c");
  EXPECT_EQ(groups[0].count, 5u);
  EXPECT_EQ(groups[1].message, "a");
  EXPECT_EQ(groups[2].message, "b");

  // Thirteen groups of one item each tie on count, so message order alone decides which one falls
  // to the limit of twelve.
  std::vector<TransferItem> thirteen;
  for (char c = 'a'; c < 'a' + 13; ++c)
    thirteen.push_back(failed_item(std::string(1, c), std::string(1, c)));
  groups = build_error_groups(thirteen);
  ASSERT_EQ(groups.size(), 12u);
  EXPECT_EQ(groups.back().message, "l");  // "m", the last in byte order, is dropped

  // A missing error and an empty error are different cases: the first takes the fixed fallback
  // text, the second keeps an empty message. Both count 1, and the empty message sorts first.
  groups = build_error_groups({failed_item("x", std::nullopt), failed_item("y", "")});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].message, "");
  EXPECT_EQ(groups[1].message, "I/O hiba");
}

}  // namespace
}  // namespace varmello::core
