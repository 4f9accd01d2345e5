/*
 * Checks the bulk-rename preview at two levels. The text functions run directly on strings with
 * hand-filled MaskValues, while the fixture tests put entries into a sandbox folder and run
 * preview_multi_rename on them. A fixture test creates its entries before it asks for the preview,
 * because one missing entry fails the whole call. Results are then read from the items, which come
 * back in the order of the request's uris, and from the changed and conflict totals. Table-driven
 * cases set a SCOPED_TRACE, so that a failure names its row.
 */
#include "ops/rename_preview.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "ops/jpeg_fixture_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;

// Leaves both EXIF values unset on purpose: [EXIF_DATE] then has to fall back to the date text and
// [EXIF_MODEL] to nothing.
MaskValues holiday() {
  MaskValues values;
  values.stem = "Holiday";
  values.extension = "jpg";
  values.folder_name = "Trips";
  values.date_text = "2024-05-06";
  values.time_text = "070809";
  return values;
}

TEST(ExpandMask, TokensRangesAndLiterals) {
  MaskValues values = holiday();
  // Range positions count from 1 and include both ends: [N2-4] of "Holiday" takes "oli". An end
  // past the stem is cut to its length, so [N2-40] gives "oliday", but a start of 0, an end before
  // the start or a lone number leaves the token as written. Token letters are case-sensitive, and
  // in "[[N]]" the extra bracket keeps the inner token from being expanded.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[N].[E]", "Holiday.jpg"},
      {"[N2-4]", "oli"},
      {"[N+2-+3]", "ol"},
      {"[N2-40]", "oliday"},
      {"[N0-3][N4-2][N5][X][]", "[N0-3][N4-2][N5][X][]"},
      {"[P]_[YMD]_[hms]", "Trips_2024-05-06_070809"},
      {"[EXIF_DATE]|[EXIF_MODEL]|", "2024-05-06||"},
      {"a[b", "a[b"},
      {"[n]", "[n]"},
      {"[[N]]", "[[N]]"},
      {"x[C]y", "x007y"},
  };
  for (const auto& [mask, expected] : cases) {
    SCOPED_TRACE(mask);
    EXPECT_EQ(expand_mask(mask, values, 7, 3), expected);
  }
  // The same token that gave the date text above now gives the EXIF date, so a value read from the
  // photo wins over the fallback.
  values.exif_date = "2019-12-31_235959";
  values.model_token = "EOS_5D";
  EXPECT_EQ(expand_mask("[EXIF_DATE] [EXIF_MODEL]", values, 1, 1), "2019-12-31_235959 EOS_5D");
  // Ranges count characters, not bytes. "Á" takes two bytes in UTF-8, so a byte count would cut it
  // in half for [N1-1] and shift [N2-3] away from "rv".
  MaskValues accented;
  accented.stem = "Árvíz";
  EXPECT_EQ(expand_mask("[N2-3]", accented, 1, 1), "rv");
  EXPECT_EQ(expand_mask("[N1-1]", accented, 1, 1), "Á");
}

TEST(ExpandMask, CounterPaddingAndSign) {
  MaskValues values;
  // The width is a minimum: 12 at width 1 stays "12". Negative numbers get no zeros, so -2 at
  // width 3 is "-2". INT64_MIN has no positive counterpart in 64 bits, so padding code that
  // negated the counter first would overflow on it.
  const std::vector<std::tuple<std::int64_t, std::size_t, std::string>> cases = {
      {1, 3, "001"}, {12, 1, "12"},          {-2, 3, "-2"},
      {0, 3, "000"}, {42, 10, "0000000042"}, {INT64_MIN, 3, "-9223372036854775808"},
  };
  for (const auto& [counter, width, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(expand_mask("[C]", values, counter, width), expected);
  }
}

TEST(RenameText, ReplaceAccentsAndCaseModes) {
  EXPECT_EQ(replace_occurrences("img_001.JPG", "img", "Photo", false), "Photo_001.JPG");
  EXPECT_EQ(replace_occurrences("IMG_002.jpg", "img", "Photo", false), "Photo_002.jpg");
  EXPECT_EQ(replace_occurrences("IMG_002.jpg", "img", "Photo", true), "IMG_002.jpg");
  // Matches do not overlap: they start at bytes 0 and 2 and give "bb", not the three a sliding
  // search would find.
  EXPECT_EQ(replace_occurrences("aaaa", "aa", "b", true), "bb");
  // Folding serves the comparison alone; the part outside the match keeps its capitals, "ÍZ".
  EXPECT_EQ(replace_occurrences("ÁRVÍZ", "árv", "x", false), "xÍZ");
  EXPECT_EQ(strip_accents("Árvíztűrő tükörfúrógép.jpg"), "Arvizturo tukorfurogep.jpg");
  // Folding goes by a fixed table, not by splitting letters into base and accent, so even "ý" and
  // "ÿ" pass through unchanged.
  EXPECT_EQ(strip_accents("Æßýÿ"), "Æßýÿ");

  // Snake and kebab turn a run of other characters into one separator, keep the dot, and drop a
  // separator at either end of the name. One before the dot stays: "(1)." becomes "_1_.". Title
  // case also lowers the rest of a word, so "JPG" ends as "Jpg", and upper case may lengthen a
  // name, as "ß" becomes "SS".
  const std::vector<std::tuple<RenameCaseMode, std::string, std::string>> cases = {
      {RenameCaseMode::title, "my photo (1).JPG", "My Photo (1).Jpg"},
      {RenameCaseMode::snake, "My Photo (1).JPG", "my_photo_1_.jpg"},
      {RenameCaseMode::kebab, "__Hello  World__.txt", "hello-world-.txt"},
      {RenameCaseMode::upper, "straße.txt", "STRASSE.TXT"},
      {RenameCaseMode::lower, "ÁRVÍZ.JPG", "árvíz.jpg"},
      {RenameCaseMode::unchanged, "MiXed", "MiXed"},
      {RenameCaseMode::snake, "a - b -", "a_b"},
  };
  for (const auto& [mode, input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(apply_case_mode(input, mode), expected);
  }
}

// Without regard to case the text to find is folded as the name is, character by character:
// a capital whose lower case is two characters (the dotted "İ") still finds itself.
TEST(RenameText, CaseInsensitiveFindFoldsBothSidesAlike) {
  // The second and third rows need the dotted capital and the plain "i" to match in both
  // directions. The last row sets the limit: "ß" is one character and does not match "SS", so that
  // name stays as it is.
  const struct {
    const char* name;
    const char* find;
    const char* expected;
  } kCases[] = {
      {"İstanbul.jpg", "İstanbul", "Ankara.jpg"},
      {"istanbul.jpg", "İSTANBUL", "Ankara.jpg"},
      {"İZMİR İstanbul", "istanbul", "İZMİR Ankara"},
      {"Straße", "STRASSE", "Straße"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name + std::string(" / ") + test.find);
    EXPECT_EQ(replace_occurrences(test.name, test.find, "Ankara", false), test.expected);
  }
}

TEST(BuildNewName, TrimDotsAndUnsafeCharacters) {
  MultiRenameRequest request;
  MaskValues values = holiday();
  // White space is trimmed first and trailing dots after it, with no second round: "Holiday. ."
  // loses its last dot, and the space before that dot remains.
  EXPECT_EQ(build_new_name(request, " [N]. . ", values, 1, 1), "Holiday. ");
  EXPECT_EQ(build_new_name(request, "...", values, 1, 1), "");
  request.find = "Holiday";
  // Separators are replaced after the search and replace step, so those that the replacement
  // brings in become "_" too and cannot turn the name into a path.
  request.replace = "a/b\\c";
  EXPECT_EQ(build_new_name(request, "[N]", values, 1, 1), "a_b_c");
}

class RenamePreviewTest : public vfs::test_support::SandboxedTest {
 protected:
  std::string uri(const std::string& relative) { return "local://" + (root() / relative).string(); }
  // The order of `relatives` is the processing order, which decides the counter value an entry
  // gets. Without a mask argument the request rebuilds the old names.
  MultiRenameRequest request(std::vector<std::string> relatives, std::string mask = "[N].[E]") {
    MultiRenameRequest r;
    for (const auto& relative : relatives) r.uris.push_back(uri(relative));
    r.mask = std::move(mask);
    return r;
  }
  std::vector<std::string> new_names(const MultiRenamePreview& preview) {
    std::vector<std::string> out;
    for (const auto& item : preview.items) out.push_back(item.new_name);
    return out;
  }
};

TEST_F(RenamePreviewTest, DefaultMaskKeepsNames) {
  make_dir("Photos");
  write("file.", "");
  write(".bashrc", "");
  write("archive.tar.gz", "");
  // A mask of blanks counts as no mask, so the default one applies.
  auto preview =
      preview_multi_rename(request({"Photos", "file.", ".bashrc", "archive.tar.gz"}, "   "));
  ASSERT_TRUE(preview) << preview.error();
  // "Photos" has no extension, so the default mask builds "Photos." and the trimming of trailing
  // dots restores the old name. The same trimming shortens "file." to "file", which makes it the
  // single changed entry.
  EXPECT_EQ(new_names(*preview),
            (std::vector<std::string>{"Photos", "file", ".bashrc", "archive.tar.gz"}));
  EXPECT_EQ(preview->changed_count, 1u);
  EXPECT_EQ(preview->conflict_count, 0u);
  const RenamePreviewItem& file = preview->items[1];
  EXPECT_TRUE(file.changed);
  EXPECT_EQ(file.source_uri, uri("file."));
  EXPECT_EQ(file.source_path, (root() / "file.").string());
  EXPECT_EQ(file.old_name, "file.");
  EXPECT_EQ(file.dest_path, (root() / "file").string());
  EXPECT_EQ(file.exif_date, std::nullopt);

  // An empty selection is a success without items, not an error.
  auto none = preview_multi_rename(MultiRenameRequest{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());
}

TEST_F(RenamePreviewTest, CounterAdvancesForEveryEntry) {
  for (auto name : {"a", "b", "c", "d"}) write(name, "");
  struct Case {
    std::int64_t start;
    std::int64_t step;
    std::uint64_t pad;
    std::vector<std::string> expected;
  };
  // A pad of 0 behaves like 1, and 25 is cut to ten digits. Near the top of the range the counter
  // stays at INT64_MAX instead of wrapping to a negative number, so the last three entries receive
  // the same name.
  const std::vector<Case> cases = {
      {1, 1, 3, {"001", "002", "003", "004"}},
      {1, 1, 0, {"1", "2", "3", "4"}},
      {1, 1, 25, {"0000000001", "0000000002", "0000000003", "0000000004"}},
      {-2, 1, 3, {"-2", "-1", "000", "001"}},
      {INT64_MAX - 1,
       1,
       1,
       {"9223372036854775806", "9223372036854775807", "9223372036854775807",
        "9223372036854775807"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    MultiRenameRequest r = request({"a", "b", "c", "d"}, "[C]");
    r.counter_start = c.start;
    r.counter_step = c.step;
    r.counter_pad = c.pad;
    auto preview = preview_multi_rename(r);
    ASSERT_TRUE(preview) << preview.error();
    EXPECT_EQ(new_names(*preview), c.expected);
  }
}

TEST_F(RenamePreviewTest, ConflictsAreReportedPerItem) {
  write("one.jpg", "");
  write("two.jpg", "");
  write("a.txt", "");
  write("b.txt", "");
  write("keep.txt", "");
  write("taken.txt", "");

  // The mask holds no token, so both entries get "x.jpg". Both carry the conflict, not just the
  // second one.
  auto same_target = preview_multi_rename(request({"one.jpg", "two.jpg"}, "x.jpg"));
  ASSERT_TRUE(same_target);
  for (const auto& item : same_target->items) EXPECT_EQ(item.conflict, kConflictWithinSelection);
  EXPECT_EQ(same_target->conflict_count, 2u);

  // Swapping two selected names, and a chain through a selected name, are no conflicts.
  write("1.txt", "");
  write("2.txt", "");
  // "2.txt" comes first and receives counter 1, "1.txt" receives 2. Both targets exist on disk,
  // but selected entries hold them and will move away.
  MultiRenameRequest swap = request({"2.txt", "1.txt"}, "[C].txt");
  swap.counter_pad = 1;
  auto swapped = preview_multi_rename(swap);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(new_names(*swapped), (std::vector<std::string>{"1.txt", "2.txt"}));
  EXPECT_EQ(swapped->changed_count, 2u);
  EXPECT_EQ(swapped->conflict_count, 0u);
  // "b.txt" gets counter 3, and the replacement turns "3.txt" into "a.txt", the name of the other
  // selected entry. That one moves on to "4.txt", so its old name becomes free.
  MultiRenameRequest chain = request({"b.txt", "a.txt"}, "[C].txt");
  chain.counter_pad = 1;
  chain.counter_start = 3;
  chain.find = "3";
  chain.replace = "a";
  auto chained = preview_multi_rename(chain);
  ASSERT_TRUE(chained);
  EXPECT_EQ(new_names(*chained), (std::vector<std::string>{"a.txt", "4.txt"}));
  EXPECT_EQ(chained->conflict_count, 0u);

  MultiRenameRequest onto = request({"keep.txt"}, "taken.[E]");
  auto occupied = preview_multi_rename(onto);
  ASSERT_TRUE(occupied);
  EXPECT_EQ(occupied->items[0].conflict, kConflictTargetExists);

  // A link whose target is missing occupies its name as well.
  fs::create_symlink(root() / "nowhere", root() / "dangling.txt");
  // The existence check must look at the link itself; one that follows links would find nothing
  // and report the name as free.
  auto onto_link = preview_multi_rename(request({"keep.txt"}, "dangling.[E]"));
  ASSERT_TRUE(onto_link);
  EXPECT_EQ(onto_link->items[0].conflict, kConflictTargetExists);

  auto dots = preview_multi_rename(request({"keep.txt"}, "..."));
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->items[0].conflict, kConflictEmptyName);

  // A replacement that builds ".." would name the parent folder.
  MultiRenameRequest parent = request({"keep.txt"}, "x");
  // Trailing dots are trimmed from the expanded mask before the replacement runs, so the ".."
  // built here survives the trimming and needs a check of its own.
  parent.find = "x";
  parent.replace = "..";
  auto escaped = preview_multi_rename(parent);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->items[0].new_name, "..");
  EXPECT_EQ(escaped->items[0].conflict, kConflictInvalidName);
  EXPECT_EQ(escaped->conflict_count, 1u);

  // The destination exists here as well, but it is the entry itself, which is no conflict.
  auto unchanged = preview_multi_rename(request({"keep.txt"}));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->items[0].conflict, std::nullopt);
  EXPECT_FALSE(unchanged->items[0].changed);
}

TEST_F(RenamePreviewTest, FailuresStopTheWholePreview) {
  write("a.txt", "");
  MultiRenameRequest remote = request({"a.txt"});
  // The first entry is valid, yet no partial preview comes back: one refused location fails the
  // request, and the message quotes it.
  remote.uris.push_back("sftp://host/x");
  auto refused = preview_multi_rename(remote);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Multi-rename currently supports local:// entries only (sftp://host/x)");
  auto missing = preview_multi_rename(request({"a.txt", "gone.txt"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "File not found: " + (root() / "gone.txt").string());
  MultiRenameRequest empty_uri;
  empty_uri.uris = {" "};
  EXPECT_EQ(preview_multi_rename(empty_uri).error().message(), "Empty VFS URI");
}

// A mask or a replacement that repeats a text without end builds no name past the limit: the
// name is shown cut there, on a character's boundary, and is a conflict; the apply refuses it.
TEST_F(RenamePreviewTest, NamesPastTheLimitAreCutAndAConflict) {
  // With its suffix the name has 205 bytes, short enough to create on disk, while a single mask or
  // replacement can still make it grow far past the limit.
  const std::string stem(200, 'a');
  write(stem + "1.txt", "");
  write(stem + "2.txt", "");
  write("short.txt", "");
  std::string repeated;
  for (int i = 0; i < 100'000; ++i) repeated += "[N]";
  // "short.txt" is left out here because this mask would make it too long as well: 5 bytes
  // repeated 100,000 times. The replacements below search for "a", which it lacks, so there it
  // serves as the item without a conflict.
  MultiRenameRequest by_mask = request({stem + "1.txt", stem + "2.txt"}, repeated);
  MultiRenameRequest by_replace = request({stem + "1.txt", stem + "2.txt", "short.txt"});
  by_replace.find = "a";
  by_replace.replace = std::string(100'000, 'b');
  by_replace.case_sensitive = true;
  // Searching for "A" without regard to case runs the same growth through the folded comparison,
  // with two-byte characters that a cut at a plain byte count could split.
  MultiRenameRequest by_folded_replace = by_replace;
  by_folded_replace.find = "A";
  by_folded_replace.case_sensitive = false;
  by_folded_replace.replace.clear();
  for (int i = 0; i < 50'000; ++i) by_folded_replace.replace += "\u00e9";  // two bytes each
  for (const MultiRenameRequest& rename : {by_mask, by_replace, by_folded_replace}) {
    SCOPED_TRACE(rename.find.empty() ? "mask" : rename.find);
    auto preview = preview_multi_rename(rename);
    ASSERT_TRUE(preview) << preview.error();
    ASSERT_EQ(preview->items.size(), rename.uris.size());
    std::uint64_t too_long = 0;
    for (const RenamePreviewItem& item : preview->items) {
      SCOPED_TRACE(item.old_name);
      if (item.old_name == "short.txt") {
        EXPECT_EQ(item.conflict, std::nullopt);
        continue;
      }
      ++too_long;
      EXPECT_EQ(item.conflict, kConflictNameTooLong);
      EXPECT_LE(item.new_name.size(), kMaxBuiltNameBytes);
      // A two-byte character that straddles the limit is dropped whole, so a cut name may end one
      // byte below it.
      EXPECT_GE(item.new_name.size(), kMaxBuiltNameBytes - 1);
      EXPECT_TRUE(base::is_valid_utf8(item.new_name));
    }
    EXPECT_EQ(too_long, 2u);
    EXPECT_EQ(preview->conflict_count, 2u);
  }
}

TEST_F(RenamePreviewTest, DateFolderAndExifTokens) {
  using test_support::ascii_tag;
  test_support::TiffBuilder tiff(false);
  // The explicit lengths, 15 and 20, count the closing NUL that EXIF text carries; a string built
  // without them would end before it.
  std::string jpeg = test_support::jpeg_file({test_support::exif_segment(
      tiff.build({ascii_tag(0x0110, std::string("EOS 5D/Mark II\0", 15))},
                 std::vector<test_support::TiffTag>{
                     ascii_tag(0x9003, std::string("2019:12:31 23:59:59\0", 20))}))});
  auto photo = write("Trips/IMG_1.JPG", jpeg);
  auto plain = write("Trips/notes.txt", "");
  const std::int64_t mtime_ms = 1'700'000'000'000;
  set_mtime_ms(plain, mtime_ms);
  time_t seconds = mtime_ms / 1000;
  // The expected text is computed in the local time zone, as the preview does it, so the test
  // holds in any zone. Its format joins those of [YMD] and [hms] with "_", and its first ten
  // characters are the date alone.
  struct tm local = {};
  localtime_r(&seconds, &local);
  char expected_date[32];
  std::strftime(expected_date, sizeof expected_date, "%Y-%m-%d_%H%M%S", &local);

  auto preview = preview_multi_rename(
      request({"Trips/IMG_1.JPG", "Trips/notes.txt"}, "[P]-[EXIF_DATE]-[EXIF_MODEL]"));
  ASSERT_TRUE(preview) << preview.error();
  const RenamePreviewItem& shot = preview->items[0];
  // The space and the "/" in the camera model become "_", so a token value cannot add a folder
  // level.
  EXPECT_EQ(shot.new_name, "Trips-2019-12-31_235959-EOS_5D_Mark_II");
  EXPECT_EQ(shot.exif_date, "2019-12-31_235959");
  EXPECT_EQ(shot.exif_model, "EOS_5D_Mark_II");
  const RenamePreviewItem& notes = preview->items[1];
  EXPECT_EQ(notes.exif_model, std::nullopt);
  // Without EXIF data the date token falls back to the date without the time, and the model token
  // leaves nothing after the last "-".
  EXPECT_EQ(notes.new_name, "Trips-" + std::string(expected_date).substr(0, 10) + "-");

  auto dated = preview_multi_rename(request({"Trips/notes.txt"}, "[YMD]_[hms]"));
  ASSERT_TRUE(dated);
  EXPECT_EQ(dated->items[0].new_name, expected_date);
}

}  // namespace
}  // namespace varmello::ops
