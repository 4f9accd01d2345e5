#include "apps/quendrial-service/token_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::apps {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text, fs::perms mode) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

class TokenFileTest : public base::testing::SandboxedTest {};

TEST_F(TokenFileTest, AMissingFileIsNoTokenUntilOneIsWritten) {
  const fs::path path = root() / "token";
  auto missing = read_token_file(path);
  ASSERT_TRUE(missing) << missing.error().to_string();
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(write_token_file(path, "a-fresh-token"));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // The next start reads the same token.
  EXPECT_EQ(read_token_file(path).value(), "a-fresh-token");
}

TEST_F(TokenFileTest, AnOwnPrivateFileGivesItsTrimmedText) {
  const fs::path path = root() / "token";
  write_text(path, "  a-token-of-mine\n", fs::perms(0600));
  EXPECT_EQ(read_token_file(path).value(), "a-token-of-mine");
}

// Each of these is refused with a message naming the file, promptly, and the file at the name
// is left as it was.
TEST_F(TokenFileTest, WhatIsNotAPrivateTokenFileIsRefused) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
    std::string message;
  };
  const fs::path secret = root() / "some-private-file";
  write_text(secret, "the text of another private file", fs::perms(0600));
  const std::vector<Case> cases = {
      {"empty", [](const fs::path& p) { write_text(p, " \n\t", fs::perms(0600)); }, "is empty"},
      // No client could present these: the header is trimmed and refuses control characters,
      // and the link carries the token unencoded.
      {"line break inside",
       [](const fs::path& p) { write_text(p, "first-half\nsecond-half\n", fs::perms(0600)); },
       "must consist of visible ASCII characters"},
      {"beyond ASCII", [](const fs::path& p) { write_text(p, "tok\xc3\xa9n", fs::perms(0600)); },
       "must consist of visible ASCII characters"},
      {"readable by others", [](const fs::path& p) { write_text(p, "a-token", fs::perms(0644)); },
       "Other users may read or change the token file"},
      // A link planted at the name: its target's text must not become the API token.
      {"symbolic link to a private file", [&](const fs::path& p) { fs::create_symlink(secret, p); },
       "is a symbolic link"},
      // A pipe planted at the name: the start must not wait for a writer.
      {"named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "is not a regular file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is not a regular file"},
      {"far longer than a token",
       [](const fs::path& p) { write_text(p, std::string(64 * 1024, 'a'), fs::perms(0600)); },
       "is longer than"},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path path = root() / ("token-" + std::to_string(index++));
    test.plant(path);
    const auto before = fs::symlink_status(path).type();
    auto token = read_token_file(path);
    ASSERT_FALSE(token) << token->value_or("(no file)");
    EXPECT_NE(token.error().to_string().find(test.message), std::string::npos)
        << token.error().to_string();
    EXPECT_NE(token.error().to_string().find(path.string()), std::string::npos);
    EXPECT_EQ(fs::symlink_status(path).type(), before);
  }
  EXPECT_EQ(base::read_file(secret).value(), "the text of another private file");
}

TEST_F(TokenFileTest, AFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
  const fs::path path = root() / "their-token";
  write_text(path, "a-token-they-chose", fs::perms(0600));
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  auto token = read_token_file(path);
  ASSERT_FALSE(token);
  EXPECT_NE(token.error().to_string().find("belongs to another user"), std::string::npos)
      << token.error().to_string();
}

}  // namespace
}  // namespace varmello::apps
