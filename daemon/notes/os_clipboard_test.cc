// The desktop clipboard: real xclip against an X server of the test's own, and clipboard
// programs that hang.

#include "daemon/notes/os_clipboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/route_test_support.h"
#include "testing/xvfb.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::json_of;

// Sets an environment variable for the test's span, and puts the old value back.
class ScopedEnv {
 public:
  // The saved value is copied into a string because later setenv calls may change the storage
  // getenv points to. `name` is kept as a bare pointer, so it must outlive the object; the tests
  // pass literals. A nullopt value removes the variable, which a child process can tell apart from
  // one set to an empty text.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was absent before is removed again rather than left empty. Objects in one
  // scope are undone in reverse order of declaration.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Another X client: xclip owning the clipboard with `text`, or reading it.
void copy_in_another_client(const std::string& display, const std::string& text) {
  // The background xclip outlives this call and inherits its output streams, so the output is
  // discarded: reading it to its end could wait for as long as xclip owns the selection.
  base::ProcessRequest request{.program = "xclip",
                               .args = {"-selection", "clipboard"},
                               .env_overrides = {{"DISPLAY", display}},
                               .stdin_data = text,
                               .timeout = std::chrono::milliseconds(30'000),
                               .discard_output = true};
  auto done = base::run_process(request);
  // A failed assertion leaves this helper only, not the test that called it; the caller notices
  // because its next paste does not match.
  ASSERT_TRUE(done && done->success());
}

// Answers a marker instead of asserting, since gtest's ASSERT macros need a void function. A paste
// made while nobody owns the selection may fail, and the polling loop then just sees a text that
// does not match and tries again.
std::string paste_in_another_client(const std::string& display) {
  base::ProcessRequest request{.program = "xclip",
                               .args = {"-o", "-selection", "clipboard"},
                               .env_overrides = {{"DISPLAY", display}},
                               .timeout = std::chrono::milliseconds(30'000)};
  auto done = base::run_process(request);
  return done && done->success() ? done->stdout_text : std::string("<failed>");
}

// xclip forks into the background before it takes the selection, so the copy's exit does not
// mean another client already sees the text: wait until a paste reads `text` (or give up
// after a generous bound, returning what was read last).
std::string paste_once_it_reads(const std::string& display, const std::string& text) {
  // The bound is looked at between pastes only, and one paste may itself take up to 30 s, so the
  // whole wait can run past it.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string pasted = paste_in_another_client(display);
  while (pasted != text && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pasted = paste_in_another_client(display);
  }
  return pasted;
}

// The near misses fix the edges of the rule: "fn" and "fnx" lack the space after the keyword, and
// "Function f" differs in case. The backticks count anywhere, here in the middle of a sentence.
TEST(CapturedClipKind, Rule) {
  const struct {
    std::string text;
    std::string kind;
  } cases[] = {{"  fn main()", "code"}, {"import os", "code"}, {"\tfunction f() {}", "code"},
               {"Function f", "text"},  {"fnx", "text"},       {"say ```x``` here", "code"},
               {"plain words", "text"}, {"fn", "text"}};
  for (const auto& c : cases) EXPECT_EQ(captured_clip_kind(c.text), c.kind) << c.text;
}

TEST(OsClipboard, CaptureStoresOnceAndCopyBackReachesTheXClipboard) {
  if (!base::find_program("xclip")) GTEST_SKIP() << "xclip is not installed";
  varmello::testing::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start: " << xvfb.failure();
  // Children inherit these variables: DISPLAY sends xclip to the test's own server, and without
  // WAYLAND_DISPLAY the Wayland programs do not reach the desktop of whoever runs the test. Both
  // are declared after `xvfb`, so they are restored before the server object goes away.
  ScopedEnv display("DISPLAY", xvfb.display());
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);

  varmello::base::testing::TempDir config;
  testing::RouteHarness api{config.path()};
  // Nothing owns the new server's clipboard yet. That is an ordinary answer with a null item, not
  // an error, and the whole object is compared, so an extra key would fail too.
  EXPECT_EQ(json_of(api.post("/api/pellinor/capture-os", json::object())),
            json({{"captured", false}, {"item", nullptr}}));

  // The leading "import " makes the kind "code", while the trailing spaces and newline show that
  // the content is filed untrimmed.
  const std::string text = "import sys\nprint(1)  \n";
  copy_in_another_client(xvfb.display(), text);
  // Capturing before this wait ends could still find the clipboard empty.
  ASSERT_EQ(paste_once_it_reads(xvfb.display(), text), text);
  auto first = json_of(api.call(http::Method::post, "/api/pellinor/capture-os"));
  EXPECT_EQ(first["captured"], true);
  EXPECT_EQ(first["deduplicated"], false);
  EXPECT_EQ(first["item"]["content"], text);
  EXPECT_EQ(first["item"]["kind"], "code");
  EXPECT_EQ(first["item"]["source_app"], "OS Vágólap");
  // Capturing the same text again must answer the item already filed, with the same id, instead of
  // adding a second one. The count over the listing below confirms it from the stored side.
  auto second = json_of(api.call(http::Method::post, "/api/pellinor/capture-os"));
  EXPECT_EQ(second["deduplicated"], true);
  EXPECT_EQ(second["item"]["id"], first["item"]["id"]);
  auto items = json_of(api.get("/api/pellinor/items"));
  int copies = 0;
  for (const auto& item : items) copies += item["content"] == text ? 1 : 0;
  EXPECT_EQ(copies, 1);

  auto other = json_of(api.post("/api/pellinor/items", {{"content", "from the history"}}));
  // The way back: a history item is put on the clipboard by its id. Its text differs from the one
  // captured above, so the paste cannot pass on what the clipboard held before.
  auto copied = api.call(http::Method::post, "/api/pellinor/copy/" + std::string(other["id"]));
  EXPECT_EQ(copied.status, 200u) << copied.body;
  EXPECT_EQ(paste_once_it_reads(xvfb.display(), "from the history"), "from the history");
}

TEST(OsClipboard, HungProgramsAnswerWithAClearError) {
  varmello::base::testing::TempDir bin;
  for (const char* name : {"wl-paste", "wl-copy", "xclip"}) {
    const auto path = bin.path() / name;
    // `exec` makes the sleep take the shell's place, so the process started is the one that hangs.
    // With a plain call, ending the shell could leave the sleep running with the output pipe still
    // open.
    ASSERT_TRUE(base::write_file(path, "#!/bin/sh\nexec sleep 60\n"));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  ScopedEnv path("PATH", bin.path().native() + ":/usr/bin:/bin");
  // Far shorter than the 60 s sleep, so only the time-out can end these runs. The message counts
  // in whole seconds and must show 300 ms as 1 s, not 0 s.
  const auto timeout = std::chrono::milliseconds(300);
  auto read = read_os_clipboard_text(timeout);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "Clipboard program wl-paste did not answer within 1 s");
  auto written = write_os_clipboard_text("x", timeout);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "Clipboard program wl-copy did not answer within 1 s");
}

// A clipboard text longer than what is read is refused, not filed cut short as if it were the
// whole text; one of exactly that length is read whole.
TEST(OsClipboard, ATextLongerThanTheReadLimitIsRefusedNotCut) {
  varmello::base::testing::TempDir bin;
  // Set once for the whole test: each pass rewrites the same wl-paste file, and the route call at
  // the end finds it through this PATH as well.
  ScopedEnv path("PATH", bin.path().native() + ":/usr/bin:/bin");
  const auto wl_paste = bin.path() / "wl-paste";
  const std::string too_large =
      "A vágólap szövege túl nagy, legfeljebb 16 MiB menthető (The clipboard text is too "
      "large: at most 16 MiB can be kept.)";
  struct Case {
    std::size_t size;
    bool refused;
  };
  // The two sides of the limit: 16 * 1024 * 1024 = 16777216 bytes are read whole, and 16777217 are
  // refused.
  for (const auto& [size, refused] :
       {Case{kClipboardReadLimitBytes, false}, Case{kClipboardReadLimitBytes + 1, true}}) {
    SCOPED_TRACE(size);
    // The text is generated when the script runs, so the file stays a few bytes long. `tr` turns
    // the zero bytes into the letter a, which gives valid text that is not blank; the doubled
    // backslash leaves the shell a single one.
    ASSERT_TRUE(base::write_file(
        wl_paste, "#!/bin/sh\nhead -c " + std::to_string(size) + " /dev/zero | tr '\\000' a\n"));
    std::filesystem::permissions(wl_paste, std::filesystem::perms::owner_all);
    auto read = read_os_clipboard_text(std::chrono::milliseconds(60'000));
    if (refused) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), too_large);
    } else {
      ASSERT_TRUE(read) << read.error();
      // Two layers are checked: the read succeeded, and it holds a text rather than nothing. Only
      // then may the size be looked at.
      ASSERT_TRUE(*read);
      EXPECT_EQ((*read)->size(), size);
    }
  }

  // Through the route: nothing is filed.
  varmello::base::testing::TempDir config;
  // The script of the last pass is still in place, so the route meets the text that is one byte
  // too long.
  testing::RouteHarness api{config.path()};
  auto captured = api.call(http::Method::post, "/api/pellinor/capture-os");
  EXPECT_EQ(captured.status, 500u);
  EXPECT_EQ(json_of(captured)["error"], too_large);
  for (const auto& item : json_of(api.get("/api/pellinor/items"))) {
    EXPECT_NE(item["source_app"], "OS Vágólap") << item["title"];
  }
}

// A password copied from a password manager carries the clipboard type
// "x-kde-passwordManagerHint" with "secret" beside the text; it is not filed in the history.
// Stand-ins answer as wl-paste and xclip do: the hint type when asked for it, else the text;
// a type the clipboard does not offer fails.
TEST(OsClipboard, ATextThePasswordManagerMarksSecretIsNotFiled) {
  const std::string secret_refused =
      "A vágólap tartalmát a jelszókezelő titkosnak jelölte, ezért nem kerül az előzmények közé "
      "(The clipboard content is marked secret by a password manager and is not kept in the "
      "history.)";
  struct Case {
    std::string program;
    std::string hint;  // empty: the clipboard offers no hint type
    bool refused;
  };
  const Case cases[] = {{"wl-paste", "secret", true},
                        {"xclip", "secret\n", true},
                        {"wl-paste", "", false},
                        {"xclip", "", false},
                        {"wl-paste", "public", false}};
  for (const auto& [program, hint, refused] : cases) {
    SCOPED_TRACE(program + " hint '" + hint + "'");
    varmello::base::testing::TempDir bin;
    ScopedEnv path("PATH", bin.path().native() + ":/usr/bin:/bin");
    // `$*` joins the script's arguments. When they name the hint type, the script prints the hint
    // and exits 0, or exits 1 when there is none; otherwise it runs on past `esac` and prints the
    // text. Because the text ends in the program's own name, it also shows which program answered.
    const std::string answer_hint = hint.empty() ? "exit 1" : "printf '" + hint + "'; exit 0";
    ASSERT_TRUE(base::write_file(bin.path() / program,
                                 "#!/bin/sh\ncase \"$*\" in\n  *x-kde-passwordManagerHint*) " +
                                     answer_hint + " ;;\nesac\nprintf 'hunter2 %s' " + program +
                                     "\n"));
    std::filesystem::permissions(bin.path() / program, std::filesystem::perms::owner_all);
    auto read = read_os_clipboard_text(std::chrono::milliseconds(30'000));
    if (refused) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), secret_refused);
    } else {
      ASSERT_TRUE(read) << read.error();
      // Comparing the optional itself covers both conditions: an empty one is unequal to any
      // string, so it fails the check without being dereferenced.
      EXPECT_EQ(*read, "hunter2 " + program);
    }

    // A new directory for each case, so that `filed` counts this case's capture alone.
    varmello::base::testing::TempDir config;
    testing::RouteHarness api{config.path()};
    auto captured = api.call(http::Method::post, "/api/pellinor/capture-os");
    int filed = 0;
    for (const auto& item : json_of(api.get("/api/pellinor/items"))) {
      filed += item["content"] == "hunter2 " + program ? 1 : 0;
    }
    if (refused) {
      EXPECT_EQ(captured.status, 500u);
      EXPECT_EQ(json_of(captured)["error"], secret_refused);
      // The error answer by itself would not prove that the text stayed out of the history, so the
      // listing is counted too.
      EXPECT_EQ(filed, 0);
    } else {
      EXPECT_EQ(captured.status, 200u) << captured.body;
      EXPECT_EQ(filed, 1);
    }
  }
}

TEST(OsClipboard, NoProgramsMeansNothingCapturedAndNoUtility) {
  varmello::base::testing::TempDir bin;
  // Unlike the tests above, PATH leaves out the system directories, so an installed xclip or
  // wl-paste is not found there; HOME is moved so that the real home directory offers none either.
  ScopedEnv path("PATH", bin.path().native());
  ScopedEnv home("HOME", bin.path().native());
  auto read = read_os_clipboard_text();
  ASSERT_TRUE(read) << read.error();
  // Having no program is a success without a text, unlike a hung one, which is an error.
  EXPECT_EQ(*read, std::nullopt);
}

}  // namespace
}  // namespace varmello::daemon
