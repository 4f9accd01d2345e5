/*
 * Table-driven checks of the listing helpers, made through their public functions with in-memory
 * values, so no file is touched. Two small builders make rows and flatten them back into strings
 * for comparison. In the table tests SCOPED_TRACE adds the input name to a failure, which tells
 * the rows of one loop apart.
 */
#include "vfs/listing_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varmello::vfs {
namespace {

core::FileEntry entry(std::string name, bool is_dir) {
  core::FileEntry e;
  e.name = std::move(name);
  e.is_dir = is_dir;
  return e;
}

std::vector<std::string> names(const std::vector<core::FileEntry>& entries) {
  std::vector<std::string> out;
  // The "/" mark lets one comparison of strings check both the order and which rows are folders.
  for (const auto& e : entries) out.push_back(e.name + (e.is_dir ? "/" : ""));
  return out;
}

TEST(SortEntries, FoldersFirstThenNamesIgnoringAsciiCaseStable) {
  // "A" and "a" fold to the same key and keep their input order, while "ab" follows them because a
  // prefix sorts first.
  std::vector<core::FileEntry> entries = {entry("b", false), entry("A", false), entry("z", true),
                                          entry("C", true),  entry("a", false), entry("ab", false)};
  sort_entries(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"C/", "z/", "A", "a", "ab", "b"}));

  // "a" read before "A" stays before it.
  std::vector<core::FileEntry> equal = {entry("a", false), entry("A", false)};
  sort_entries(equal);
  EXPECT_EQ(names(equal), (std::vector<std::string>{"a", "A"}));
}

TEST(NameExtension, LastDotUnlessLeadingLowerCased) {
  // In "a.\xff" the extension is not valid UTF-8, so it is dropped. "archive.tar.gz" gives only
  // "gz", the part after the last dot.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"photo.JPG", "jpg"}, {"archive.tar.gz", "gz"},
      {".bashrc", ""},      {"file.", ""},
      {"noext", ""},        {"..x", "x"},
      {"a.\xff", ""},       {"Ab.TxT", "txt"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name_extension(name), expected);
  }
}

TEST(IsSupportedArchive, EndingsInAnyCase) {
  // "z.gz" fails because gzip alone is not an archive of members; "zip" is under four bytes, and
  // "/" and "dir/" have no final name to test.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"photos.ZIP", true}, {"a.Tar.Gz", true}, {"x.tgz", true}, {"/d/y.tar", true},
      {"z.gz", false},      {"q.7z", false},    {"zip", false},  {"\xff.zip", false},
      {"/", false},         {".zip", true},     {"dir/", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_supported_archive(name), expected);
  }
}

TEST(MimeTypeForName, TableLookup) {
  // "archive.tar.gz" is looked up as "gz", which has no row, and ".bashrc" has no extension, so
  // both fall back to the default.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Photo.JPG", "image/jpeg"},
      {"x.svg", "image/svg+xml"},
      {"archive.tar.gz", "application/octet-stream"},
      {".bashrc", "application/octet-stream"},
      {"index.html", "text/plain; charset=utf-8"},
      {"data.json", "application/json; charset=utf-8"},
      {"README.markdown", "text/markdown; charset=utf-8"},
      {"clip.m4v", "video/mp4"},
      {"song.flac", "audio/flac"},
      {"doc.pdf", "application/pdf"},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mime_type_for_name(name), expected);
  }
}

TEST(BuildPreviewPayload, TextTestAndHint) {
  struct Case {
    std::string name;
    std::string bytes;
    bool is_text;
    std::string hint;
  };
  // The explicit length 3 keeps the bytes after the NUL, where a plain literal would end at "a".
  // "caf\xc3" stops inside a two-byte sequence, so it is not valid UTF-8 and counts as binary.
  const std::vector<Case> cases = {
      {"notes.svg", "<svg/>", true, "image/svg"},
      {"a.jpg", "\xff\xd8", false, "image/jpg"},
      {"empty", "", true, "text/plain"},
      {"zero.txt", std::string("a\0b", 3), false, "application/octet-stream"},
      {"cut.txt", "caf\xc3", false, "application/octet-stream"},
      {"x.7z", "abc", true, "application/archive"},
      {"x.pdf", "abc", true, "application/pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The size 9 matches the length of none of the samples, and `truncated` is set for all of
    // them, which shows that both values are passed through and not derived from the bytes.
    core::PreviewPayload payload = build_preview_payload("local:///x", c.name, 9, c.bytes, true);
    EXPECT_EQ(payload.is_text, c.is_text);
    EXPECT_EQ(payload.mime_hint, c.hint);
    EXPECT_EQ(payload.text_preview.has_value(), c.is_text);
    if (c.is_text) {
      EXPECT_EQ(*payload.text_preview, c.bytes);
    }
    EXPECT_EQ(payload.size, 9u);
    EXPECT_TRUE(payload.truncated);
    EXPECT_EQ(payload.uri, "local:///x");
  }
}

}  // namespace
}  // namespace varmello::vfs
