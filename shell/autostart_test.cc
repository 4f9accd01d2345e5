#include "shell/autostart.h"

#include <gio/gdesktopappinfo.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) { return base::read_file(path).value_or(""); }

// A temporary HOME for each test; the real one is never touched.
class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("autostart-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "home");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      ::unsetenv(name);
    }
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    fs::remove_all(root_);
  }
  fs::path entry() const { return root_ / "home/.config/autostart/quendrial-vurad.desktop"; }
  fs::path marker() const {
    return root_ / "home/.config/vurad.quendrial.desktop/autostart.disabled";
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(AutostartTest, OnOffAndTheStartUpDefault) {
  EXPECT_FALSE(is_enabled());
  apply_startup_default();  // fresh: turned on
  EXPECT_TRUE(is_enabled());
  EXPECT_NE(read_text(entry()).find("\" --autostart\n"), std::string::npos);

  auto off = set_enabled(false, "/opt/q/quendrial");
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(read_text(marker()), "disabled\n");
  apply_startup_default();  // the marker keeps it off
  EXPECT_FALSE(is_enabled());
  EXPECT_TRUE(set_enabled(false, "/opt/q/quendrial"));  // already off: no error

  auto on = set_enabled(true, "/opt/new place/quendrial");
  ASSERT_TRUE(on);
  EXPECT_TRUE(*on);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_NE(read_text(entry()).find("Exec=\"/opt/new place/quendrial\" --autostart"),
            std::string::npos);
}

TEST_F(AutostartTest, WithoutHomeTheEntryCannotBeNamed) {
  ::unsetenv("HOME");
  auto result = set_enabled(true, "/x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "HOME not set");
  EXPECT_FALSE(is_enabled());
}

// An entry that cannot be written fails with the system's reason (here a file size limit, as a
// full disk would), not with the bare name of the file, and leaves no entry behind.
TEST_F(AutostartTest, AnEntryThatCannotBeWrittenSaysWhy) {
  auto outcome = base::testing::outcome_under_file_size_limit(16, [] {
    auto result = set_enabled(true, "/opt/q/quendrial");
    if (result) return false;
    const std::string text = result.error().to_string();
    return text.find("File too large (os error 27)") != std::string::npos;
  });
  EXPECT_EQ(outcome, std::optional<bool>(true));
  EXPECT_FALSE(fs::exists(entry()));
}

// Quoted as an argument (a backslash before " ` $ \, % doubled), then escaped as a string value
// (every backslash doubled): the format's "\\$" for a literal dollar sign.
TEST(DesktopEntry, QuotesTheExecutableAsTheFormatRequires) {
  EXPECT_EQ(desktop_entry_text("/a \"b\" `c` $d \\e 100%/q"),
            "[Desktop Entry]\nType=Application\nName=Quendrial Zozuz\n"
            R"(Exec="/a \\"b\\" \\`c\\` \\$d \\\\e 100%%/q" --autostart)"
            "\nX-GNOME-Autostart-enabled=true\n");
}

// A folder name with a line break cannot add a key of its own (a second Exec line) to the entry.
TEST(DesktopEntry, ALineBreakInThePathStaysInsideTheExecLine) {
  EXPECT_EQ(desktop_entry_text("/opt/a\nExec=/bin/evil\r/q"),
            "[Desktop Entry]\nType=Application\nName=Quendrial Zozuz\n"
            "Exec=\"/opt/a\\nExec=/bin/evil\\r/q\" --autostart\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// The Exec line as a desktop reads it: GLib's key file reader decodes the string value (an
// escape that the format does not define is an error), the launcher splits it as a command line
// and then expands each argument's field codes, where "%%" is a literal '%'.
struct ReadExec {
  std::string error;
  std::vector<std::string> argv;
  std::vector<std::string> keys;
};

// A launcher's expansion of one argument's field codes, with only "%%" allowed.
std::string expand_field_codes(std::string_view word, std::string& error) {
  std::string argument;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      argument.push_back(word[i]);
    } else if (i + 1 < word.size() && word[i + 1] == '%') {
      argument.push_back('%');
      ++i;
    } else {
      error = "a field code in " + std::string(word);
    }
  }
  return argument;
}

ReadExec read_exec(const std::string& entry) {
  ReadExec read;
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  gchar* exec = nullptr;
  gchar** words = nullptr;
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, &error)) {
    exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
  }
  if (!error) g_shell_parse_argv(exec, nullptr, &words, &error);
  if (error) {
    read.error = error->message;
    g_clear_error(&error);
  } else {
    for (gchar** word = words; *word; ++word) {
      read.argv.push_back(expand_field_codes(*word, read.error));
    }
    gchar** keys = g_key_file_get_keys(file, "Desktop Entry", nullptr, nullptr);
    for (gchar** key = keys; key && *key; ++key) read.keys.emplace_back(*key);
    g_strfreev(keys);
  }
  g_strfreev(words);
  g_free(exec);
  g_key_file_free(file);
  return read;
}

// Folder names of every kind read back as exactly the program and "--autostart": field codes stay
// literal, shell characters do nothing, and a line break adds no key.
TEST(DesktopEntry, EveryFolderNameReadsBackAsTheProgramItself) {
  const std::vector<std::string> keys = {"Type", "Name", "Exec", "X-GNOME-Autostart-enabled"};
  for (const std::string path : {
           "/opt/Quendrial Zozuz/quendrial",
           "/opt/100%/quendrial",
           "/opt/%f %U %k %%/quendrial",
           "/opt/$HOME `id` \"q\" 'x'/quendrial",
           "/opt/back\\slash/quendrial",
           "/opt/a\\\"b \\$c \\`d/quendrial",
           "/opt/a\nExec=/bin/evil\r/quendrial",
           "/opt/tab\there;|&<>*?#~()=/quendrial",
           "/opt/\xc3\xa9 \xc3\xbc/quendrial",
       }) {
    SCOPED_TRACE(path);
    const ReadExec read = read_exec(desktop_entry_text(path));
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.argv, (std::vector<std::string>{path, "--autostart"}));
    EXPECT_EQ(read.keys, keys);
  }
}

// GLib's own launcher runs the entry: the program in a folder with quotes, shell characters,
// backslashes and a line break in its name starts with "--autostart" and nothing else. (GLib
// looks the program up before it expands "%%", so a folder with '%' is left to the test above.)
TEST_F(AutostartTest, GLibLaunchesExactlyTheProgramOfTheEntry) {
  const fs::path output = root_ / "argv";
  for (const std::string folder : {
           "Quendrial Zozuz",
           "$HOME `id` \"q\" 'x'",
           "back\\slash \\\"q\\",
           "line\nExec=/bin/false\rbreak",
           "\xc3\xa9;|&<>*?#~()",
       }) {
    SCOPED_TRACE(folder);
    const fs::path program = root_ / folder / "quendrial";
    fs::create_directories(program.parent_path());
    {
      // Writes its arguments, each ended by a NUL, then renames the file into place whole.
      std::ofstream script(program);
      script << "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > '" << output.string() << ".tmp' && mv '"
             << output.string() << ".tmp' '" << output.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    fs::remove(output);
    ASSERT_TRUE(set_enabled(true, program));

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry().c_str());
    ASSERT_NE(info, nullptr) << read_text(entry());
    GError* error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    g_object_unref(info);
    ASSERT_TRUE(launched) << (error ? error->message : "");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(output) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(read_text(output), program.string() + '\0' + "--autostart" + '\0');
  }
}

}  // namespace
}  // namespace varmello::shell
