/*
 * Checks how location text becomes a VfsUri and how that value turns back into file-system paths
 * and archive parts. Most tests run a table of inputs through one operation and compare exact
 * results, error messages included, so changing a message or a normalising step shows up as a
 * named row. The tables also fix where each rule applies: parse refuses relative local paths,
 * while VfsUri::local accepts them, and a malformed archive location passes parse and fails only
 * when it is split.
 */
#include "core/vfs_uri.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varmello::core {
namespace {

TEST(VfsUriTest, ParseGivesSchemePathAndCanonicalText) {
  struct Case {
    std::string input;
    VfsScheme scheme;
    std::string path;
    std::string canonical;
  };
  const Case cases[] = {
      {"  LOCAL:///Users\\x  ", VfsScheme::local, "/Users/x", "local:///Users/x"},
      {"/home/u/docs", VfsScheme::local, "/home/u/docs", "local:///home/u/docs"},
      {"\\data\\a.txt", VfsScheme::local, "/data/a.txt", "local:///data/a.txt"},
      {"Archive://a.zip!/b", VfsScheme::archive, "a.zip!/b", "archive://a.zip!/b"},
      {"local:/// x", VfsScheme::local, "/ x", "local:/// x"},
      {"catalog:// x", VfsScheme::catalog, " x", "catalog:// x"},
      {"local:///x/a://b", VfsScheme::local, "/x/a://b", "local:///x/a://b"},
      {"local:///home/u/../../x", VfsScheme::local, "/home/u/../../x", "local:///home/u/../../x"},
      {"catalog://vol/x", VfsScheme::catalog, "vol/x", "catalog://vol/x"},
      {"\t s3 ://bucket/k", VfsScheme::s3, "bucket/k", "s3://bucket/k"},
      {"peer://node/p%20q", VfsScheme::peer, "node/p%20q", "peer://node/p%20q"},
      {"sftp://", VfsScheme::sftp, "", "sftp://"},
      {"\u00a0gdrive://f\u00a0", VfsScheme::gdrive, "f", "gdrive://f"},
  };
  for (const auto& [input, scheme, path, canonical] : cases) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    // The fatal form leaves the test here, because the checks below dereference the result, which
    // is undefined when it holds an error. The streamed error() is evaluated only on failure, when
    // there is one.
    ASSERT_TRUE(uri.has_value()) << uri.error();
    EXPECT_EQ(uri->scheme(), scheme);
    EXPECT_EQ(uri->path(), path);
    EXPECT_EQ(uri->canonical(), canonical);
  }
}

TEST(VfsUriTest, ParseRefusesWithExactMessages) {
  // The message shows the word after trimming and lower-casing, so "FTPS" is reported as "ftps".
  // "://x" counts as an empty scheme word, not as an empty location, and its message therefore
  // ends right after the colon and space.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Empty VFS URI"},
      {" \t\n ", "Empty VFS URI"},
      {"FTPS://host/x", "Unsupported VFS scheme: ftps"},
      {"://x", "Unsupported VFS scheme: "},
      {" Smb ://share", "Unsupported VFS scheme: smb"},
      {"file:///etc", "Unsupported VFS scheme: file"},
  };
  // A local location names an absolute path: a relative one would be read and written against
  // the service's working folder. Drive forms name none on this system.
  const std::string relative =
      "A helyi hely csak abszolút útvonal lehet (Invalid local URI, expected "
      "local:///<absolute path>): ";
  const std::pair<std::string, std::string> relative_cases[] = {
      {"local://../../x", "local://../../x"},
      {"..\\..\\x", "local://../../x"},
      {"local://..\\..\\x", "local://../../x"},
      {"x.txt", "local://x.txt"},
      {"./docs", "local://./docs"},
      {"local://home/u", "local://home/u"},
      {"local://", "local://"},
      {"local:// /x", "local:// /x"},
      {"  LOCAL://C:\\Users\\x  ", "local://C:/Users/x"},
      {"C:\\data\\a.txt", "local://C:/data/a.txt"},
      {"local:///C:/x", "local:///C:/x"},
      {"local://C:", "local://C:"},
  };
  for (const auto& [input, canonical] : relative_cases) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_FALSE(uri.has_value()) << uri->canonical();
    EXPECT_EQ(uri.error(), UriError::relative_local(canonical));
    EXPECT_EQ(uri.error().message(), relative + canonical);
    EXPECT_EQ(uri.error().to_error().kind(), base::ErrorKind::invalid_input);
  }
  EXPECT_EQ(VfsUri::parse("a/b").error().debug_string(), "RelativeLocal(\"local://a/b\")");
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error().message(), message);
    EXPECT_EQ(uri.error().to_error().message(), message);
  }
  using namespace std::string_literals;
  for (const std::string& input : {"local:///home/u/a\0/../b"s, "/tmp/x\0"s,
                                   "archive:///a.zip\0!/x"s, "archive:///a.zip!/x\0y"s}) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_FALSE(uri.has_value());
    EXPECT_EQ(uri.error(), UriError::nul_byte());
    EXPECT_EQ(uri.error().message(), "VFS URI contains a NUL byte");
  }
  EXPECT_EQ(VfsUri::parse("").error().debug_string(), "Empty");
  EXPECT_EQ(VfsUri::parse("FTPS://x").error().debug_string(), "UnsupportedScheme(\"ftps\")");
}

TEST(VfsUriTest, SchemeNamesAreLowerCaseInDeclarationOrder) {
  // The rows follow the enum's declaration, because the loop compares each enumerator's number
  // with a running count from 0 (local) to 8 (archive). Reordering the schemes or inserting one in
  // between fails here.
  const std::pair<VfsScheme, std::string> cases[] = {
      {VfsScheme::local, "local"},       {VfsScheme::catalog, "catalog"},
      {VfsScheme::peer, "peer"},         {VfsScheme::sftp, "sftp"},
      {VfsScheme::ftp, "ftp"},           {VfsScheme::gdrive, "gdrive"},
      {VfsScheme::onedrive, "onedrive"}, {VfsScheme::s3, "s3"},
      {VfsScheme::archive, "archive"},
  };
  int expected_number = 0;
  for (const auto& [scheme, name] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<int>(scheme), expected_number++);
    EXPECT_EQ(vfs_scheme_name(scheme), name);
    // The comparison holds only if the result has a value and that value is the scheme, so an
    // error fails it too. The added spaces exercise the trimming.
    EXPECT_EQ(parse_vfs_scheme(" " + name + " "), scheme);
  }
  EXPECT_FALSE(parse_vfs_scheme("").has_value());
  // Only ASCII letters are lower-cased: a dotless capital I stays what it is.
  EXPECT_FALSE(parse_vfs_scheme("\u0130ocal").has_value());
}

// The drive forms of a location written on another system: parse refuses them here (they name no
// absolute path), and a location made from such a path still resolves them.
TEST(VfsUriTest, AsLocalPathResolvesDriveForms) {
  // These go through VfsUri::local, which has no absolute-path rule, so "C:" can reach
  // as_local_path at all. A drive needs a letter: "/1:/x" keeps its slash. An empty path still
  // yields a present, empty result rather than nothing.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/C:/x", "C:/x"},  {"C:", "C:/"},          {"/c:", "c:/"},
      {"/1:/x", "/1:/x"}, {"/home/u", "/home/u"}, {"", ""},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    auto path = VfsUri::local(input).as_local_path();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->string(), *expected);
  }
  const std::pair<std::string, std::optional<std::string>> parsed[] = {
      {"local:///1:/x", "/1:/x"},
      {"local:///home/u", "/home/u"},
      {"catalog://vol/x", std::nullopt},
      {"archive:///a.zip!/b", std::nullopt},
  };
  for (const auto& [input, expected] : parsed) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_TRUE(uri.has_value());
    auto path = uri->as_local_path();
    // Comparing presence first, fatally, means the dereference below is reached only when both
    // sides hold a path.
    ASSERT_EQ(path.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(path->string(), *expected);
    }
  }
}

TEST(VfsUriTest, ArchivePartsSplitAtTheFirstSeparator) {
  // The first "!/" splits, so a nested "b.zip!/c" stays in the inner path, and without a separator
  // the whole path is the archive. Slashes are stripped from both ends of the inner path:
  // "//x/y//" gives "x/y". "../etc" comes back as written, and the archive half goes through the
  // same drive conversion as local paths, so "/C:/a.zip" becomes "C:/a.zip".
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"archive:///home/u/a.zip!//x/y//", "/home/u/a.zip", "x/y"},
      {"archive:///home/u/a.zip", "/home/u/a.zip", ""},
      {"archive:///home/u/a.zip!/", "/home/u/a.zip", ""},
      {"archive://a.zip!/b.zip!/c", "a.zip", "b.zip!/c"},
      {"archive:///C:/a.zip!/d", "C:/a.zip", "d"},
      {"archive:// a.zip!/../etc", " a.zip", "../etc"},
  };
  for (const auto& [input, archive, inner] : cases) {
    SCOPED_TRACE(input);
    // The location is a temporary that dies with this statement; the parts own their path and
    // string, so they remain valid afterwards.
    auto parts = VfsUri::parse(input)->parse_archive_parts();
    ASSERT_TRUE(parts.has_value()) << parts.error();
    EXPECT_EQ(parts->archive_path.string(), archive);
    EXPECT_EQ(parts->inner_path, inner);
  }
}

TEST(VfsUriTest, ArchivePartsRefuseOtherSchemesAndBlankArchives) {
  // Parse accepts all four texts; the refusal comes from the split. An archive half of nothing but
  // spaces counts as missing, although " a.zip" keeps its leading space when there is a name.
  const std::pair<std::string, std::string> cases[] = {
      {"local:///tmp/a",
       "Invalid archive URI (expected archive://<path>!/<inner>): local:///tmp/a"},
      {"archive://!/x", "Invalid archive URI (expected archive://<path>!/<inner>): archive://!/x"},
      {"archive://  !/x",
       "Invalid archive URI (expected archive://<path>!/<inner>): archive://  !/x"},
      {"archive://", "Invalid archive URI (expected archive://<path>!/<inner>): archive://"},
  };
  for (const auto& [input, message] : cases) {
    SCOPED_TRACE(input);
    auto parts = VfsUri::parse(input)->parse_archive_parts();
    ASSERT_FALSE(parts.has_value());
    EXPECT_EQ(parts.error().kind(), UriError::Kind::InvalidArchive);
    EXPECT_EQ(parts.error().message(), message);
  }
}

TEST(VfsUriTest, BuildsArchiveLocations) {
  // Backslashes are converted before leading slashes are dropped, so two backslashes followed by
  // "x\y" become "//x/y" and then "x/y". A trailing slash is kept here ("docs/"), whereas
  // parse_archive_parts removes it.
  const std::pair<std::string, std::string> cases[] = {
      {"//docs/", "archive:///home/u/a.zip!/docs/"},
      {"", "archive:///home/u/a.zip!/"},
      {"/", "archive:///home/u/a.zip!/"},
      {"\\\\x\\y", "archive:///home/u/a.zip!/x/y"},
      {"docs/readme.txt", "archive:///home/u/a.zip!/docs/readme.txt"},
  };
  for (const auto& [inner, canonical] : cases) {
    SCOPED_TRACE(inner);
    VfsUri uri = VfsUri::archive("/home/u/a.zip", inner);
    EXPECT_EQ(uri.scheme(), VfsScheme::archive);
    EXPECT_EQ(uri.canonical(), canonical);
    // Equality covers scheme, path and canonical text, so a built location must survive being
    // stored as text and parsed again unchanged.
    EXPECT_EQ(VfsUri::parse(uri.canonical()), uri);
  }
}

TEST(VfsUriTest, LocalReplacesInvalidUtf8AndBackslashes) {
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and "b" is one. The byte 0xFF never occurs in valid UTF-8, so it is replaced by U+FFFD.
  VfsUri uri =
      VfsUri::local(std::filesystem::path("/tmp/a\xff"
                                          "b\\c"));
  EXPECT_EQ(uri.path(), "/tmp/a\uFFFDb/c");
  EXPECT_EQ(uri.canonical(), "local:///tmp/a\uFFFDb/c");
  EXPECT_EQ(VfsUri::local("/home/u").canonical(), "local:///home/u");
}

TEST(VfsUriTest, LocalStringToPathKeepsOrdinaryTexts) {
  // A drive form is one letter and a colon, optionally after a slash. "/C" lacks the colon, "1:"
  // the letter, and "/ab:" has two letters, so they stay unchanged. A slash is added only when
  // nothing follows the colon; "/a:b" just loses its leading one.
  const std::pair<std::string, std::string> cases[] = {
      {"/C:/x", "C:/x"},  {"/C:", "C:/"},
      {"C:", "C:/"},      {"/C", "/C"},
      {"", ""},           {"1:", "1:"},
      {"/a:b", "a:b"},    {"/ab:", "/ab:"},
      {"/1:/x", "/1:/x"}, {"relative/x", "relative/x"},
  };
  for (const auto& [text, path] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(local_string_to_path(text).string(), path);
  }
}

}  // namespace
}  // namespace varmello::core
