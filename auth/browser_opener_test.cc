/*
 * Tests the address check, the search on PATH and the choice of program without starting a real
 * browser. Small shell scripts stand in for the programs, and a guard object replaces PATH for the
 * length of a test. The opening test has its scripts append what they were given to a log file,
 * then reads that log to see which program received which address.
 */
#include "auth/browser_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "base/eventually_test_support.h"
#include "base/sandbox_test_support.h"

namespace varmello::auth {
namespace {

// Puts only `dir` on PATH for one test.
class OnlyPath {
 public:
  // Changes the environment of the whole process, so the object must outlive every lookup and
  // program start that relies on it.
  explicit OnlyPath(const std::string& path) {
    const char* old = ::getenv("PATH");
    saved_ = old ? old : "";
    ::setenv("PATH", path.c_str(), 1);
  }
  ~OnlyPath() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// Creates missing parent directories and an executable script; the default body just exits with
// success.
void make_program(const std::filesystem::path& path, const std::string& body = "exit 0") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
}

TEST(ValidateBrowserUrl, HttpsOrLoopbackHttpOnly) {
  struct Case {
    std::string url;
    std::string result;
  };
  const Case cases[] = {
      {"HTTPS://ID.Example.COM/auth?x=1", "https://id.example.com/auth?x=1"},
      {"http://localhost:8080/callback", "http://localhost:8080/callback"},
      {"http://127.0.0.1:1/x", "http://127.0.0.1:1/x"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
      {"http://example.com/",
       "Refusing to open non-loopback HTTP auth URL in system browser: example.com"},
      {"ftp://example.com/", "Unsupported browser URL scheme: ftp"},
      {"javascript:alert(1)", "Unsupported browser URL scheme: javascript"},
      {"example.com", "relative URL without a base"},
  };
  for (const auto& [url, result] : cases) {
    SCOPED_TRACE(url);
    auto checked = validate_browser_url(url);
    EXPECT_EQ(checked ? checked->text() : checked.error().message(), result);
  }
}

TEST(ProbeLinuxBrowserBin, FirstDirectoryThenTableOrder) {
  varmello::base::testing::TempDir dir;
  auto first = dir.path() / "first";
  auto second = dir.path() / "second";
  make_program(second / "google-chrome");
  make_program(first / "google-chrome-stable");
  make_program(second / "firefox");
  OnlyPath path(first.string() + ":" + second.string());
  // The table lists "google-chrome" first, but the first directory holds only
  // "google-chrome-stable", so the directory order decides.
  EXPECT_EQ(probe_linux_browser_bin("chrome"), "google-chrome-stable");
  EXPECT_EQ(probe_linux_browser_bin("firefox"), "firefox");
  // Ids are compared exactly, so a capital letter makes this one unknown; "edge" below is known
  // but has no program on this PATH.
  EXPECT_EQ(probe_linux_browser_bin("Firefox"), std::nullopt);
  EXPECT_EQ(probe_linux_browser_bin("edge"), std::nullopt);

  auto list = detect_installed_browsers();
  std::vector<std::string> ids;
  for (const auto& browser : list) ids.push_back(browser.id);
  // Detected browsers follow the table's order, not PATH's, between the two fixed entries.
  EXPECT_EQ(ids, (std::vector<std::string>{"default", "chrome", "firefox", "copy_only"}));
  EXPECT_TRUE(list.front().is_default);
}

TEST(SystemBrowserOpener, OpensTheCheckedAddressWithTheChosenProgram) {
  varmello::base::testing::TempDir dir;
  auto log = dir.path() / "opened";
  make_program(dir.path() / "bin" / "xdg-open", "echo \"xdg-open $1\" >> '" + log.string() + "'");
  // The browser's output reaches no pipe that the service would have to keep reading.
  make_program(dir.path() / "bin" / "firefox",
               "echo \"firefox $1 $(readlink /proc/$$/fd/1)\" >> '" + log.string() + "'");
  // The scripts' folder comes first so that they hide installed programs of the same name; the
  // system folders stay for readlink, which the firefox script calls.
  OnlyPath path((dir.path() / "bin").string() + ":/usr/bin:/bin");
  SystemBrowserOpener opener;
  // Covers two steps at once: the spaces around the id are trimmed, and the script gets the
  // normalized address.
  ASSERT_TRUE(opener.open_with_browser("HTTPS://ID.Example.com/a", std::string(" firefox ")));
  ASSERT_TRUE(opener.open_with_browser("https://id.example.com/b", std::nullopt));
  ASSERT_TRUE(opener.open_with_browser("https://id.example.com/c", std::string("brave")));
  ASSERT_TRUE(opener.open_with_browser("https://id.example.com/d", std::string("copy_only")));
  // Refused although "copy_only" opens nothing, because the address is checked before the choice.
  auto refused = opener.open_with_browser("http://example.com/", std::string("copy_only"));
  ASSERT_FALSE(refused);
  auto read_log = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The opener does not wait for what it starts, so the log is polled until the three expected
  // addresses appear, in whatever order the scripts write them.
  ASSERT_TRUE(base::testing::eventually([&] {
    std::string text = read_log();
    return text.find("/a") != std::string::npos && text.find("/b") != std::string::npos &&
           text.find("/c") != std::string::npos;
  }));
  std::string text = read_log();
  // The last word is where the script's standard output points, which shows that it was started
  // with /dev/null there.
  EXPECT_NE(text.find("firefox https://id.example.com/a /dev/null"), std::string::npos) << text;
  EXPECT_NE(text.find("xdg-open https://id.example.com/b"), std::string::npos);
  EXPECT_NE(text.find("xdg-open https://id.example.com/c"), std::string::npos);  // not installed
  // The address marked "copy_only" was accepted, yet no program was given it.
  EXPECT_EQ(text.find("example.com/d"), std::string::npos);
}

}  // namespace
}  // namespace varmello::auth
