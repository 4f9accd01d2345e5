/*
 * Crashes real child processes and checks the report they leave behind, because a fatal signal or
 * std::terminate would take the test runner down with it. `crash_child` forks, sets the child's
 * environment, installs the hook and runs the crash; the parent waits and then reads the report
 * from disk through `fields`. Parent and child share only the directory under `root_`, which is
 * made anew for each test of the fixture. The last test calls the renderer directly and needs no
 * child.
 */
#include "shell/crash_report.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/file_io.h"

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) { return base::read_file(path).value_or(""); }

class CrashReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep parallel runs apart. `config` and `home` are
    // deliberately not created here, so tests using them also cover the creation of missing
    // folders.
    root_ = fs::temp_directory_path() /
            ("crash-report-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs `crash` in a child with the given variables (a null value unsets one); the child's
  // status.
  int crash_child(std::vector<std::pair<const char*, const char*>> variables, void (*crash)()) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child inherits the runner's environment, so all five candidates are cleared first;
      // otherwise the developer's own HOME could decide where the report goes.
      for (const char* name :
           {"VARMELLO_CONFIG_DIR", "XDG_CONFIG_HOME", "LOCALAPPDATA", "HOME", "USERPROFILE"}) {
        ::unsetenv(name);
      }
      for (auto [name, value] : variables) ::setenv(name, value, 1);
      // The child works in an empty folder, where a report written to a relative path would show
      // up. Exit code 3 is a normal exit, so WIFSIGNALED is false for it.
      if (::chdir((root_ / "work").c_str()) != 0) ::_exit(3);
      install_crash_hook();
      try {
        crash();
      } catch (...) {
        // Catching here keeps the exception from unwinding into the forked copy of the test
        // framework. Inside the catch block it is still the current exception, so a terminate
        // handler can read its message.
        std::terminate();  // what an exception leaving a thread does
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  std::map<std::string, std::string> fields(const fs::path& report) {
    std::map<std::string, std::string> out;
    std::istringstream lines(read_text(report));
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first '=', so a payload may contain more of them. Without any, `npos + 1`
      // wraps to 0 and the whole line becomes both key and value.
      auto equals = line.find('=');
      out[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return out;
  }

  fs::path root_;
};

TEST_F(CrashReportTest, FatalSignalsWriteTheFourLinesAndKeepTheDefaultAction) {
  struct Case {
    void (*crash)();
    int signal;
    const char* payload;
  };
  const Case cases[] = {
      {+[] { std::raise(SIGSEGV); }, SIGSEGV, "fatal signal SIGSEGV"},
      {+[] { std::abort(); }, SIGABRT, "fatal signal SIGABRT"},
  };
  std::string config = (root_ / "config").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    int status = crash_child({{"XDG_CONFIG_HOME", config.c_str()}}, c.crash);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    fs::path report = root_ / "config" / "quendrial-crash" / "last_crash.log";
    std::string text = read_text(report);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    auto values = fields(report);
    // A missing line yields an empty string here, on which std::stoll throws, so the test still
    // fails.
    EXPECT_GT(std::stoll(values["timestamp_s"]), 1'600'000'000);
    EXPECT_EQ(values["os"], "linux/x86_64");
    // Only the prefix is compared, for example "signal:11:" for SIGSEGV on Linux x86-64.
    EXPECT_TRUE(values["location"].starts_with("signal:" + std::to_string(c.signal) + ":"));
    EXPECT_EQ(values["payload"], c.payload);  // each crash replaces the file
  }
}

TEST_F(CrashReportTest, TerminateWithAnExceptionReportsItsMessage) {
  std::string config = (root_ / "config").string();
  int status = crash_child(
      {{"VARMELLO_CONFIG_DIR", config.c_str()}, {"HOME", "/nonexistent"}},
      +[] { throw std::runtime_error("the vault went away"); });
  ASSERT_TRUE(WIFSIGNALED(status));
  auto values = fields(root_ / "config" / "quendrial-crash" / "last_crash.log");
  EXPECT_EQ(values["payload"], "the vault went away");
  EXPECT_EQ(values["location"], "std::terminate:0:0");

  // An int carries no message, so the fixed fallback text is expected, and it must replace the
  // previous child's report.
  crash_child(
      {{"VARMELLO_CONFIG_DIR", config.c_str()}}, +[] { throw 42; });
  EXPECT_EQ(fields(root_ / "config" / "quendrial-crash" / "last_crash.log")["payload"],
            "non-string panic payload");
}

TEST_F(CrashReportTest, AnEmptyVariableDoesNotWriteIntoTheWorkingDirectory) {
  std::string home = (root_ / "home").string();
  crash_child(
      {{"VARMELLO_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", home.c_str()}},
      +[] { std::abort(); });
  EXPECT_FALSE(fs::exists(root_ / "work" / "quendrial-crash"));
  EXPECT_TRUE(fs::exists(root_ / "home" / "quendrial-crash" / "last_crash.log"));

  // Now no variable holds a value, so there is no base directory, and the working directory must
  // still stay empty.
  fs::remove_all(root_ / "home");
  crash_child(
      {{"HOME", ""}}, +[] { std::abort(); });
  EXPECT_FALSE(fs::exists(root_ / "work" / "quendrial-crash"));
}

TEST_F(CrashReportTest, ALinkAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  fs::path folder = root_ / "config" / "quendrial-crash";
  fs::create_directories(folder);
  fs::path victim = root_ / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  // Writing through this link would overwrite `victim`; renaming the link itself into place would
  // leave the report a link. The checks below cover both.
  fs::create_symlink(victim, folder / "last_crash.log.tmp");
  std::string config = (root_ / "config").string();
  crash_child(
      {{"XDG_CONFIG_HOME", config.c_str()}}, +[] { std::abort(); });
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_EQ(fields(folder / "last_crash.log")["payload"], "fatal signal SIGABRT");
  EXPECT_FALSE(fs::is_symlink(folder / "last_crash.log"));
}

// A negative time is clamped: -3 is printed as 0.
TEST(CrashReportText, RendersTheTemplate) {
  EXPECT_EQ(render_crash_report(-3, "a.cc:1:2", "boom"),
            "timestamp_s=0\nos=linux/x86_64\nlocation=a.cc:1:2\npayload=boom\n");
}

}  // namespace
}  // namespace varmello::shell
