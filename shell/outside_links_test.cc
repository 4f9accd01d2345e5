#include "shell/outside_links.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/file_io.h"
#include "base/process.h"

namespace varmello::shell {
namespace {

TEST(OutsideLinks, OnlyWebAndMailAddressesWithoutTheTokenLeave) {
  // Long and uniform, so that no address in the table holds it by chance: a refusal of the others
  // comes from scheme or host.
  const std::string token(48, 'a');
  struct Case {
    std::string uri;
    bool leaves;
  };
  const Case cases[] = {
      {"https://quendrial.eu/tamogatas/", true},
      {"HTTP://Example.org/a?b=c#d", true},
      {"mailto:support@quendrial.eu", true},
      {"https://quendrial.eu/?token=" + token, false},  // the service's token stays here
      {"mailto:x@example.org?body=" + token, false},
      {"quendrial://localhost/index.html?app=drives", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"https:///no-host", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_in_system_browser(c.uri, token), c.leaves) << c.uri;
  }
}

TEST(OutsideLinks, MailAndTelephoneAddressesLeaveTheWindow) {
  struct Case {
    std::string uri;
    bool leaves;
  };
  const Case cases[] = {
      {"mailto:someone@example.org?subject=Hi", true},
      {"MAILTO:someone@example.org", true},
      {"tel:+3612345678", true},
      {"quendrial://localhost/index.html", false},
      {"https://example.org/mailto:x", false},
      {"http://127.0.0.1:8080/api/health", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"mailto", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(leaves_the_window(c.uri), c.leaves) << c.uri;
  }
}

// A folder's text reaches the file manager as a path only: never as an option, never as an
// address the opener would hand to the browser or a program of its own.
TEST(OutsideLinks, FolderOpenerGetsAnAbsolutePathOnly) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side out of each other's folders; a folder
  // left under the same name is cleared first.
  const fs::path root = fs::temp_directory_path() / ("outside-links-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "bin");
  const fs::path log = root / "opened.log";
  {
    // The script appends the argument count, a bar and the first argument, so an argument split in
    // two would show as "2|". The block closes the file before it is run, so its text is complete
    // on disk.
    std::ofstream opener(root / "bin" / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  }
  // A newly written file has no execute permission, and without it the script could not be started
  // as a program.
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  const fs::path cwd = fs::current_path();
  struct Case {
    std::string folder;
    std::string argument;
  };
  const Case cases[] = {
      {"-x", (cwd / "-x").string()},
      {"--manual", (cwd / "--manual").string()},
      {"https://evil.example/x", (cwd / "https:" / "evil.example" / "x").string()},
      {"file:///usr/bin/xterm", (cwd / "file:" / "usr" / "bin" / "xterm").string()},
      {"/home/user/Varmello", "/home/user/Varmello"},
      {"/home/user/../user/Varmello/", "/home/user/Varmello/"},
  };
  std::string expected;
  for (const Case& c : cases) {
    base::ProcessRequest request = folder_opener_request(c.folder);
    EXPECT_EQ(request.program, "xdg-open");
    // Stops the test here on a wrong count, because `front()` on an empty list is undefined.
    ASSERT_EQ(request.args.size(), 1u) << c.folder;
    EXPECT_EQ(request.args.front(), c.argument) << c.folder;
    request.env_overrides = {{"PATH", (root / "bin").string() + ":/usr/bin:/bin"}};
    auto ran = base::run_process(request);
    ASSERT_TRUE(ran && ran->success()) << c.folder;
    expected += "1|" + c.argument + "\n";
  }
  EXPECT_EQ(base::read_file(log).value_or(""), expected);
  fs::remove_all(root);
}

}  // namespace
}  // namespace varmello::shell
