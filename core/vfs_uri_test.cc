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
      {"  LOCAL://C:\\Users\\x  ", VfsScheme::local, "C:/Users/x", "local://C:/Users/x"},
      {"/home/u/docs", VfsScheme::local, "/home/u/docs", "local:///home/u/docs"},
      {"C:\\data\\a.txt", VfsScheme::local, "C:/data/a.txt", "local://C:/data/a.txt"},
      {"Archive://a.zip!/b", VfsScheme::archive, "a.zip!/b", "archive://a.zip!/b"},
      {"local:// x", VfsScheme::local, " x", "local:// x"},
      {"local://a://b", VfsScheme::local, "a://b", "local://a://b"},
      {"catalog://vol/x", VfsScheme::catalog, "vol/x", "catalog://vol/x"},
      {"\t s3 ://bucket/k", VfsScheme::s3, "bucket/k", "s3://bucket/k"},
      {"peer://node/p%20q", VfsScheme::peer, "node/p%20q", "peer://node/p%20q"},
      {"sftp://", VfsScheme::sftp, "", "sftp://"},
      {"\u00a0gdrive://f\u00a0", VfsScheme::gdrive, "f", "gdrive://f"},
  };
  for (const auto& [input, scheme, path, canonical] : cases) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_TRUE(uri.has_value()) << uri.error();
    EXPECT_EQ(uri->scheme(), scheme);
    EXPECT_EQ(uri->path(), path);
    EXPECT_EQ(uri->canonical(), canonical);
  }
}

TEST(VfsUriTest, ParseRefusesWithExactMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "Empty VFS URI"},
      {" \t\n ", "Empty VFS URI"},
      {"FTPS://host/x", "Unsupported VFS scheme: ftps"},
      {"://x", "Unsupported VFS scheme: "},
      {" Smb ://share", "Unsupported VFS scheme: smb"},
      {"file:///etc", "Unsupported VFS scheme: file"},
  };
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
    EXPECT_EQ(parse_vfs_scheme(" " + name + " "), scheme);
  }
  EXPECT_FALSE(parse_vfs_scheme("").has_value());
  // Only ASCII letters are lower-cased: a dotless capital I stays what it is.
  EXPECT_FALSE(parse_vfs_scheme("\u0130ocal").has_value());
}

TEST(VfsUriTest, AsLocalPathResolvesDriveForms) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"local:///C:/x", "C:/x"},
      {"local://C:", "C:/"},
      {"local:///c:", "c:/"},
      {"local:///1:/x", "/1:/x"},
      {"local:///home/u", "/home/u"},
      {"local://", ""},
      {"catalog://vol/x", std::nullopt},
      {"archive:///a.zip!/b", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    auto uri = VfsUri::parse(input);
    ASSERT_TRUE(uri.has_value());
    auto path = uri->as_local_path();
    ASSERT_EQ(path.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(path->string(), *expected);
    }
  }
}

TEST(VfsUriTest, ArchivePartsSplitAtTheFirstSeparator) {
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
    auto parts = VfsUri::parse(input)->parse_archive_parts();
    ASSERT_TRUE(parts.has_value()) << parts.error();
    EXPECT_EQ(parts->archive_path.string(), archive);
    EXPECT_EQ(parts->inner_path, inner);
  }
}

TEST(VfsUriTest, ArchivePartsRefuseOtherSchemesAndBlankArchives) {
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
    EXPECT_EQ(VfsUri::parse(uri.canonical()), uri);
  }
}

TEST(VfsUriTest, LocalReplacesInvalidUtf8AndBackslashes) {
  VfsUri uri =
      VfsUri::local(std::filesystem::path("/tmp/a\xff"
                                          "b\\c"));
  EXPECT_EQ(uri.path(), "/tmp/a\uFFFDb/c");
  EXPECT_EQ(uri.canonical(), "local:///tmp/a\uFFFDb/c");
  EXPECT_EQ(VfsUri::local("/home/u").canonical(), "local:///home/u");
}

TEST(VfsUriTest, LocalStringToPathKeepsOrdinaryTexts) {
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
