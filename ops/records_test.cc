/*
 * Pins the JSON form of the rename and compare records: which request texts parse, what absent
 * fields become, which texts are refused with what message, and the exact text written for
 * results. Requests are only read and results only written, while the rename snapshot goes both
 * ways, since it is stored and read back for an undo. The tests share no state. The expected
 * strings spell out keys and their order, so adding, renaming or reordering a record's fields
 * means changing them here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "ops/compare_records.h"
#include "ops/rename_records.h"

namespace varmello::ops {
namespace {

using base::json::read_json;
using base::json::to_json;

// A request may be an object or an array holding its fields by position. `[[]]` gives just the
// first field, an empty `uris`, so both texts must end in the same defaults.
TEST(MultiRenameRequestJson, DefaultsAndArrayForm) {
  for (const char* text : {R"({"uris":[]})", R"([[]])"}) {
    SCOPED_TRACE(text);
    auto request = read_json<MultiRenameRequest>(text);
    ASSERT_TRUE(request) << request.error();
    EXPECT_TRUE(request->uris.empty());
    EXPECT_EQ(request->mask, "[N].[E]");
    EXPECT_EQ(request->find, "");
    EXPECT_EQ(request->replace, "");
    EXPECT_FALSE(request->case_sensitive);
    EXPECT_EQ(request->counter_start, 1);
    EXPECT_EQ(request->counter_step, 1);
    EXPECT_EQ(request->counter_pad, 3u);
    EXPECT_EQ(request->case_mode, RenameCaseMode::unchanged);
    EXPECT_FALSE(request->strip_accents);
  }
  // All ten fields by position. An explicit empty mask stays empty instead of falling back to
  // `[N].[E]`, the counter may start below zero, and a case mode may also be written as an object
  // with the variant as its key and null as its value.
  auto full = read_json<MultiRenameRequest>(
      R"([["local:///a"], "", "x", "y", true, -5, 2, 0, {"lower": null}, true])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->mask, "");
  EXPECT_EQ(full->counter_start, -5);
  EXPECT_EQ(full->case_mode, RenameCaseMode::lower);
  EXPECT_TRUE(full->strip_accents);
  // An unknown key is skipped together with its whole nested value.
  auto skipped = read_json<MultiRenameRequest>(R"({"uris":["a"],"preview":{"x":[1]}})");
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->uris, std::vector<std::string>{"a"});
}

TEST(MultiRenameRequestJson, Refusals) {
  // Each expected text is a fragment looked for inside the message. Null does not count as absent:
  // `mask` may be left out but not be null. `[]` fails where `[[]]` passes because `uris` has no
  // default, and with eleven elements the first ten fill the record and the 9 is left over.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({})", "missing field `uris`"},
      {R"({"uris":[],"mask":null})", "invalid type: null, expected a string"},
      {R"({"uris":[],"case_mode":"Lower"})",
       "unknown variant `Lower`, expected one of `unchanged`, `lower`, `upper`, `title`, "
       "`snake`, `kebab`"},
      {R"({"uris":[],"case_mode":3})", "case_mode: expected value"},
      {R"({"uris":[],"counter_pad":-1})", "invalid value: integer `-1`, expected u64"},
      {R"([])", "invalid length 0, expected struct MultiRenameRequest with 10 elements"},
      {R"([[],"","","",false,1,1,3,"lower",false,9])", "trailing characters"},
      {R"(5)", "invalid type: integer `5`, expected struct MultiRenameRequest"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto request = read_json<MultiRenameRequest>(text);
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().message().find(expected), std::string::npos)
        << request.error().message();
  }
}

TEST(RenameRecordsJson, PreviewAndSnapshotForms) {
  MultiRenamePreview preview;
  preview.items.push_back({.source_uri = "local:///a.jpg",
                           .source_path = "/a.jpg",
                           .old_name = "a.jpg",
                           .new_name = "b.jpg",
                           .dest_path = "/b.jpg",
                           .changed = true});
  // Set by hand: the writer puts out the stored counts and does not derive them from the items.
  preview.changed_count = 1;
  EXPECT_EQ(to_json(preview),
            R"({"items":[{"source_uri":"local:///a.jpg","source_path":"/a.jpg","old_name":"a.jpg",)"
            R"("new_name":"b.jpg","dest_path":"/b.jpg","changed":true,"conflict":null,)"
            R"("exif_date":null,"exif_model":null}],"changed_count":1,"conflict_count":0})");

  RenameSnapshot snapshot{.id = "0123456789",
                          .created_at_ms = 1'700'000'000'000,
                          .count = 2,
                          .entries = {{"/a", "/b"}, {"/b", "/a"}}};
  // The indented form is the one the apply step stores as the snapshot file.
  std::string text = base::json::to_json_pretty(snapshot);
  EXPECT_TRUE(text.starts_with("{\n  \"id\": \"0123456789\",\n  \"created_at_ms\""));
  EXPECT_FALSE(text.ends_with("\n"));
  auto back = read_json<RenameSnapshot>(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, snapshot);
  // `count` is required even though the entries could supply it. The unknown `extra` is passed
  // over, so the missing field is what gets reported.
  auto no_count =
      read_json<RenameSnapshot>(R"({"id":"x","created_at_ms":1,"entries":[],"extra":true})");
  ASSERT_FALSE(no_count);
  EXPECT_EQ(no_count.error().text, "missing field `count`");
}

TEST(DirCompareRequestJson, DefaultsRefusalsAndNulls) {
  // Only the two URIs are required; `recursive` is the one flag that starts out true.
  auto minimal = read_json<DirCompareRequest>(R"({"left_uri":"a","right_uri":"b","foo":1})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->mode, CompareMode::metadata);
  EXPECT_TRUE(minimal->recursive);
  EXPECT_FALSE(minimal->show_hidden);
  EXPECT_FALSE(minimal->ignore_date);
  EXPECT_EQ(minimal->pattern, std::nullopt);
  EXPECT_EQ(minimal->selected_rel_paths, std::nullopt);

  // Null is accepted for the optional fields and means absent, while `recursive`, a plain flag,
  // refuses it below.
  auto nulls = read_json<DirCompareRequest>(
      R"({"left_uri":"a","right_uri":"b","recursive":false,"pattern":null,"selected_rel_paths":null})");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_FALSE(nulls->recursive);
  EXPECT_EQ(nulls->pattern, std::nullopt);

  // An array may stop early once the required fields are there: three elements pass, but `["a"]`
  // lacks the right URI.
  auto array = read_json<DirCompareRequest>(R"(["a","b","byte_exact"])");
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->mode, CompareMode::byte_exact);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"left_uri":"a"})", "missing field `right_uri`"},
      {R"({"left_uri":"a","right_uri":"b","mode":"Blake3"})",
       "unknown variant `Blake3`, expected one of `metadata`, `blake3`, `byte_exact`"},
      {R"({"left_uri":"a","right_uri":"b","recursive":null})", "invalid type: null"},
      {R"(["a"])", "invalid length 1"},
      {R"({"left_uri":"a","left_uri":"b","right_uri":"c"})", "duplicate field `left_uri`"},
  };
  for (const auto& [text, expected] : refused) {
    SCOPED_TRACE(text);
    auto request = read_json<DirCompareRequest>(text);
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().message().find(expected), std::string::npos)
        << request.error().message();
  }
}

TEST(CompareRecordsJson, AbsentValuesAreWrittenAsNull) {
  DirCompareItem only_left{.rel_path = "a.txt",
                           .status = CompareEntryStatus::only_left,
                           .left_uri = "local:///l/a.txt",
                           .right_uri = "local:///r",
                           .left_size = 3,
                           .left_modified_ms = 7};
  EXPECT_EQ(
      to_json(only_left),
      R"({"rel_path":"a.txt","is_dir":false,"status":"only_left","left_uri":"local:///l/a.txt",)"
      R"("right_uri":"local:///r","left_size":3,"right_size":null,"left_modified_ms":7,)"
      R"("right_modified_ms":null})");

  // Size and modification time are plain numbers here, so unset ones are written as 0, unlike the
  // null of a compare item.
  FileInspectResponse folder{.uri = "local:///d", .name = "d", .is_dir = true};
  EXPECT_EQ(to_json(folder),
            R"({"uri":"local:///d","name":"d","size":0,"modified_ms":0,"is_dir":true,)"
            R"("blake3":null,"exif":null,"line_count":null})");
  folder.exif = ExifMeta{.camera_make = "Canon"};
  EXPECT_NE(to_json(folder).find(
                R"("exif":{"date_taken":null,"camera_model":null,"camera_make":"Canon"})"),
            std::string::npos);

  // An added line exists on the right side only, so its left number is null.
  FileDiffLine add{"add", std::nullopt, 4, "new"};
  EXPECT_EQ(to_json(add), R"({"kind":"add","left_line":null,"right_line":4,"text":"new"})");
}

}  // namespace
}  // namespace varmello::ops
