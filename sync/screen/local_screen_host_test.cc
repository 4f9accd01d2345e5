#include "sync/screen/local_screen_host.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Bool) must come after GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"
#include "testing/xvfb.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small X client of the test's own: a window that records what the server delivers to it.
class Client {
 public:
  explicit Client(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 640, 480, 0, 0, 0);
    XSelectInput(display_, window_,
                 KeyPressMask | ButtonPressMask | StructureNotifyMask | ExposureMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  ~Client() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  std::pair<int, int> pointer() {
    Window root, child;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    return {root_x, root_y};
  }

  // The text of the key presses and the buttons pressed that arrive within `timeout` after
  // `expected_events` have come (or the time ran out).
  struct Received {
    std::string typed;
    std::vector<KeySym> keysyms;
    std::vector<unsigned> buttons;
    int events = 0;
  };
  Received receive(int expected_events) {
    Received received;
    base::testing::eventually(
        [&] {
          while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MappingNotify) {
              XRefreshKeyboardMapping(&event.xmapping);
            } else if (event.type == KeyPress) {
              char text[16] = {};
              KeySym keysym = 0;
              int length = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
              if (IsModifierKey(keysym)) continue;  // the Shift held for "H" and "!"
              received.typed.append(text, length);
              received.keysyms.push_back(keysym);
              ++received.events;
            } else if (event.type == ButtonPress) {
              received.buttons.push_back(event.xbutton.button);
              ++received.events;
            }
          }
          return received.events >= expected_events;
        },
        5s);
    return received;
  }

  Display* display() const { return display_; }

 private:
  Display* display_;
  Window window_ = 0;
};

class LocalScreenHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!xvfb_.display().empty()) options_.x_display = xvfb_.display();
  }
  varmello::testing::Xvfb xvfb_;
  LocalScreenOptions options_;
  fs::path testing_dir_;
};

TEST(LocalScreenHostWithoutDisplay, SaysNotSupportedInsteadOfPretending) {
  LocalScreenOptions options;
  options.x_display = ":1999";  // nothing listens there
  auto displays = list_local_displays(options);
  ASSERT_FALSE(displays.has_value());
  EXPECT_EQ(displays.error().message(), kDisplaysUnsupported);
  for (const char* action : {"move", "click", "text", "key"}) {
    SCOPED_TRACE(action);
    RemoteInputEvent event;
    event.action = action;
    event.key = "a";
    EXPECT_EQ(send_local_input(event, options),
              (RemoteInputResult{false, false, std::string(kInputUnsupported)}));
  }
  HostPermissionStatus permissions = host_permissions(options);
  EXPECT_FALSE(permissions.accessibility);
}

TEST_F(LocalScreenHostTest, ListsTheRealScreenNotAnInventedOne) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  auto displays = list_local_displays(options_);
  ASSERT_TRUE(displays.has_value()) << displays.error();
  ASSERT_EQ(displays->size(), 1u);
  const RemoteDisplayInfo& only = displays->front();
  EXPECT_EQ(only.index, 1u);
  EXPECT_EQ(only.name, "Monitor 1 (Fő)");
  EXPECT_TRUE(only.is_main);
  EXPECT_EQ(std::pair(only.width, only.height), std::pair(640u, 480u));
  EXPECT_EQ(std::pair(only.pixel_width, only.pixel_height), std::pair(640u, 480u));
  EXPECT_TRUE(host_permissions(options_).accessibility);
}

TEST_F(LocalScreenHostTest, PointerEventsMoveTheRealPointerAndPressItsButtons) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  Client client(xvfb_.display());
  ASSERT_TRUE(client.ok());
  struct Case {
    std::string action;
    double x_pct;
    double y_pct;
    int delta_y;
    std::pair<int, int> pointer;
    std::vector<unsigned> buttons;
    std::string detail;
  };
  for (const auto& c : std::vector<Case>{
           {"move", 25, 50, 0, {160, 240}, {}, "Bevitel továbbítva (move, 25.0%, 50.0%)"},
           {"click", 12.345, 50, 0, {79, 240}, {1}, "Bevitel továbbítva (click, 12.3%, 50.0%)"},
           {"dblclick",
            50,
            10,
            0,
            {320, 48},
            {1, 1},
            "Bevitel továbbítva (dblclick, 50.0%, 10.0%)"},
           {"rightclick",
            100,
            100,
            0,
            {639, 479},
            {3},
            "Bevitel továbbítva (rightclick, 100.0%, 100.0%)"},
           {"scroll", 0, 0, 2, {0, 0}, {4, 4}, "Bevitel továbbítva (scroll, 0.0%, 0.0%)"},
           {"scroll",
            5,
            5,
            -30,
            {32, 24},
            std::vector<unsigned>(12, 5u),
            "Bevitel továbbítva (scroll, 5.0%, 5.0%)"},
           // The least 32-bit amount has no positive twin: it still scrolls the most steps.
           {"scroll",
            5,
            5,
            std::numeric_limits<std::int32_t>::min(),
            {32, 24},
            std::vector<unsigned>(12, 5u),
            "Bevitel továbbítva (scroll, 5.0%, 5.0%)"},
       }) {
    SCOPED_TRACE(c.action + " " + std::to_string(c.x_pct));
    RemoteInputEvent event;
    event.action = c.action;
    event.x_pct = c.x_pct;
    event.y_pct = c.y_pct;
    event.delta_y = c.delta_y;
    EXPECT_EQ(send_local_input(event, options_), (RemoteInputResult{true, false, c.detail}));
    auto received = client.receive(static_cast<int>(c.buttons.size()));
    EXPECT_EQ(received.buttons, c.buttons);
    EXPECT_EQ(client.pointer(), c.pointer);
  }
}

// The position in the answer keeps its decimal point when the process locale (set by the
// desktop's toolkit) writes a comma: "12,3%, 50,0%" would not tell the two figures apart.
TEST_F(LocalScreenHostTest, ThePositionAnsweredDoesNotFollowTheProcessLocale) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  const base::testing::TempDir scratch;
  const base::testing::CommaDecimalNumbers comma(scratch.path());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  RemoteInputEvent event;
  event.action = "move";
  event.x_pct = 12.345;
  event.y_pct = 50;
  EXPECT_EQ(send_local_input(event, options_),
            (RemoteInputResult{true, false, "Bevitel továbbítva (move, 12.3%, 50.0%)"}));
}

TEST_F(LocalScreenHostTest, TextAndKeysArriveAtTheFocusedWindow) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  Client client(xvfb_.display());
  ASSERT_TRUE(client.ok());
  RemoteInputEvent text;
  text.action = "text";
  text.text = "Hi! éő";
  ASSERT_TRUE(send_local_input(text, options_).ok);
  RemoteInputEvent enter;
  enter.action = "key";
  enter.key = "Enter";
  ASSERT_TRUE(send_local_input(enter, options_).ok);
  RemoteInputEvent letter;
  letter.action = "key";
  letter.key = "q";
  ASSERT_TRUE(send_local_input(letter, options_).ok);
  // "H", "i", "!", " ", "é", "ő" (the last two on keys mapped for them), Enter, "q".
  auto received = client.receive(8);
  EXPECT_EQ(received.keysyms, (std::vector<KeySym>{XK_H, XK_i, XK_exclam, XK_space, XK_eacute,
                                                   0x1000151, XK_Return, XK_q}));
  EXPECT_EQ(received.typed, "Hi! \xe9\rq");  // Latin-1, which has no "ő"
}

TEST_F(LocalScreenHostTest, UnknownActionsAndKeysAreRefused) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  RemoteInputEvent event;
  event.action = "teleport";
  auto result = send_local_input(event, options_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.detail, "Ismeretlen bemeneti művelet: teleport");
  event.action = "key";
  event.key = "NoSuchKeyName";
  result = send_local_input(event, options_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.detail, "Ismeretlen billentyű: NoSuchKeyName");
}

// Symbols whose key acts on the X server or the keyboard rather than typing are no key a
// viewer may name: pressed through XTest, "Terminate_Server" ends the X server itself, and
// "XF86_Ungrab" breaks the grab of a screen locker.
TEST_F(LocalScreenHostTest, KeysThatActOnTheServerAreRefused) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  for (const char* key :
       {"Terminate_Server", "0xfed5", "XF86_Ungrab", "XF86_ClearGrab", "XF86_Switch_VT_1",
        "XF86_LogGrabInfo", "ISO_Next_Group", "Pointer_EnableKeys", "AccessX_Enable"}) {
    RemoteInputEvent event;
    event.action = "key";
    event.key = key;
    auto result = send_local_input(event, options_);
    EXPECT_FALSE(result.ok) << key;
    EXPECT_EQ(result.detail, std::string("Ismeretlen billentyű: ") + key);
  }
  // The server is still there and still takes keys, those of the same block that type too.
  Client client(xvfb_.display());
  ASSERT_TRUE(client.ok());
  for (const char* key : {"F5", "ISO_Left_Tab"}) {
    RemoteInputEvent typed;
    typed.action = "key";
    typed.key = key;
    ASSERT_TRUE(send_local_input(typed, options_).ok) << key;
  }
  EXPECT_EQ(client.receive(2).keysyms, (std::vector<KeySym>{XK_F5, XK_ISO_Left_Tab}));
}

// Sets the X server's keyboard map with setxkbmap and the given arguments; false (with why in
// `failure`) when it cannot.
bool set_keyboard_map(const std::string& display, std::vector<std::string> args,
                      std::string& failure) {
  args.insert(args.begin(), {"-display", display});
  base::ProcessRequest request{.program = "setxkbmap", .args = std::move(args), .timeout = 30s};
  auto ran = base::run_process(request);
  if (ran && ran->success()) return true;
  failure = ran ? ran->stderr_text : ran.error().to_string();
  return false;
}

RemoteInputEvent key_event(const std::string& key, std::vector<std::string> modifiers) {
  RemoteInputEvent event;
  event.action = "key";
  event.key = key;
  event.modifiers = std::move(modifiers);
  return event;
}

// A key with modifiers gives what the keyboard map binds to that combination: every standard
// map binds Ctrl+Alt+F1 to F12 to the switch to a console, and the common option
// "terminate:ctrl_alt_bksp" binds Ctrl+Alt+Backspace to Terminate_Server, which ends the X
// server. Such a combination is refused like the symbol's own name, before any key goes down.
TEST_F(LocalScreenHostTest, KeyCombinationsThatActOnTheServerAreRefused) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  if (!base::find_program("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  std::string failure;
  ASSERT_TRUE(set_keyboard_map(xvfb_.display(), {"-option", "terminate:ctrl_alt_bksp"}, failure))
      << failure;

  struct Combination {
    std::string key;
    std::vector<std::string> modifiers;
    std::string refused_as;
  };
  const std::vector<Combination> refused = {
      {"Backspace", {"ctrl", "alt"}, "ctrl+alt+Backspace"},
      {"F1", {"ctrl", "alt"}, "ctrl+alt+F1"},
      {"F12", {"alt", "ctrl"}, "alt+ctrl+F12"},
  };
  for (const Combination& combination : refused) {
    auto result = send_local_input(key_event(combination.key, combination.modifiers), options_);
    EXPECT_FALSE(result.ok) << combination.refused_as;
    EXPECT_EQ(result.detail, "Ismeretlen billentyű: " + combination.refused_as);
  }

  // The server is still there, and combinations that act on windows still arrive, Shift with
  // Ctrl+Alt+F3 too: the map binds the console switch to Ctrl+Alt alone.
  Client client(xvfb_.display());
  ASSERT_TRUE(client.ok());
  const std::vector<Combination> typed = {{"c", {"ctrl"}, ""},
                                          {"F4", {"alt"}, ""},
                                          {"Delete", {"ctrl", "alt"}, ""},
                                          {"F3", {"ctrl", "alt", "shift"}, ""},
                                          {"F1", {}, ""}};
  for (const Combination& combination : typed) {
    auto result = send_local_input(key_event(combination.key, combination.modifiers), options_);
    EXPECT_TRUE(result.ok) << combination.key << ": " << result.detail;
  }
  EXPECT_EQ(client.receive(5).keysyms, (std::vector<KeySym>{XK_c, XK_F4, XK_Delete, XK_F3, XK_F1}));
}

// A modifier is a key too: with "grp:ctrl_alt_toggle" the map binds Alt pressed under Ctrl to
// the switch of the keyboard's layout group, which the combination would set off on its way
// to its key.
TEST_F(LocalScreenHostTest, AModifierTheMapBindsToAnActionIsRefused) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  if (!base::find_program("setxkbmap")) GTEST_SKIP() << "setxkbmap is not installed";
  std::string failure;
  ASSERT_TRUE(set_keyboard_map(xvfb_.display(),
                               {"-layout", "us,de", "-option", "grp:ctrl_alt_toggle"}, failure))
      << failure;
  auto result = send_local_input(key_event("t", {"ctrl", "alt"}), options_);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.detail, "Ismeretlen billentyű: ctrl+alt+t");
  // Ctrl alone switches nothing.
  EXPECT_TRUE(send_local_input(key_event("t", {"ctrl"}), options_).ok);
}

// The width and height in a JPEG's frame header.
std::pair<unsigned, unsigned> jpeg_size(const std::vector<std::uint8_t>& jpeg) {
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    if (jpeg[i] != 0xFF) return {0, 0};
    std::uint8_t marker = jpeg[i + 1];
    std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (marker >= 0xC0 && marker <= 0xC2) {
      return {static_cast<unsigned>((jpeg[i + 7] << 8) | jpeg[i + 8]),
              static_cast<unsigned>((jpeg[i + 5] << 8) | jpeg[i + 6])};
    }
    i += 2 + length;
  }
  return {0, 0};
}

TEST_F(LocalScreenHostTest, CapturesAreCutToTheirDisplayAndScaledToTheWidthAsked) {
  if (!base::find_program("scrot")) GTEST_SKIP() << "scrot is not installed";
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  fs::path temporary = fs::temp_directory_path();
  options_.capture.temporary_root = temporary;

  auto whole = capture_display_jpeg(0, 0, options_);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(jpeg_size(whole->jpeg), std::pair(640u, 480u));
  EXPECT_EQ(std::pair(whole->width, whole->height), std::pair(640u, 480u));
  auto small = capture_display_jpeg(1, 100, options_);
  ASSERT_TRUE(small.has_value()) << small.error();
  EXPECT_EQ(jpeg_size(small->jpeg), std::pair(100u, 75u));

  // Split the screen into two monitors of 320 x 480, as a second screen would: the left one
  // takes over the screen's output, the right one is virtual. A client's monitors last as long
  // as its connection, so it stays open to the end.
  Display* display = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(display, nullptr);
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  for (int i = 0; i < 2; ++i) {
    XRRMonitorInfo* monitor = XRRAllocateMonitor(display, i == 0 ? 1 : 0);
    if (i == 0) monitor->outputs[0] = resources->outputs[0];
    monitor->name = XInternAtom(display, i == 0 ? "LEFT" : "RIGHT", False);
    monitor->primary = i == 1;
    monitor->x = i * 320;
    monitor->width = 320;
    monitor->height = 480;
    monitor->mwidth = 100;
    monitor->mheight = 150;
    XRRSetMonitor(display, DefaultRootWindow(display), monitor);
    XRRFreeMonitors(monitor);
  }
  XRRFreeScreenResources(resources);
  XSync(display, False);
  auto displays = list_local_displays(options_);
  ASSERT_TRUE(displays.has_value()) << displays.error();
  std::vector<std::string> layout;
  for (const auto& d : *displays) {
    layout.push_back(d.name + " @" + std::to_string(d.x) + " " + std::to_string(d.width));
  }
  // The primary one, on the right, is the main display and comes first.
  EXPECT_EQ(layout, (std::vector<std::string>{"Monitor 1 (Fő) @320 320", "Monitor 2 @0 320"}));
  auto second = capture_display_jpeg(2, 0, options_);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(jpeg_size(second->jpeg), std::pair(320u, 480u));
  auto all = capture_all_displays_parallel(160, options_);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& capture : all) {
    ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(capture.jpeg_or_error))
        << std::get<std::string>(capture.jpeg_or_error);
    EXPECT_EQ(jpeg_size(std::get<std::vector<std::uint8_t>>(capture.jpeg_or_error)),
              std::pair(160u, 240u));
  }
  EXPECT_EQ(all[0].display.index, 1u);
  XCloseDisplay(display);
}

TEST_F(LocalScreenHostTest, AnX11ScreenIsReadWithoutAnyTool) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  testing_dir_ = fs::temp_directory_path() / ("no-tools-x-" + std::to_string(::getpid()));
  fs::create_directories(testing_dir_);
  options_.capture.env_overrides = {{"PATH", testing_dir_.native()}};
  NativeRemoteHostBackend backend(options_);
  auto one = backend.capture_display(1, 0);
  auto all = backend.capture_all_displays(0);
  fs::remove_all(testing_dir_);
  ASSERT_TRUE(one.has_value()) << one.error();
  EXPECT_EQ(jpeg_size(*one), std::pair(640u, 480u));
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(all[0].jpeg_or_error));
}

TEST_F(LocalScreenHostTest, EveryDisplaysFailureStaysInItsEntry) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  testing_dir_ = fs::temp_directory_path() / ("no-tools-" + std::to_string(::getpid()));
  fs::create_directories(testing_dir_);
  // No X11 display to read in process, and no tool on PATH.
  options_.x_display = ":1999";
  options_.capture.env_overrides = {{"PATH", testing_dir_.native()}};
  NativeRemoteHostBackend backend(options_);
  auto all = backend.capture_all_displays(0);
  fs::remove_all(testing_dir_);
  ASSERT_EQ(all.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<std::string>(all[0].jpeg_or_error));
  EXPECT_TRUE(std::get<std::string>(all[0].jpeg_or_error)
                  .starts_with("Képernyőfelvétel nem érhető el (scrot / grim hiányzik)."));
  auto one = backend.capture_display(1, 0);
  ASSERT_FALSE(one.has_value());
  EXPECT_EQ(one.error().message(), kCaptureUnavailable);
}

}  // namespace
}  // namespace varmello::sync

namespace varmello::sync {
namespace {

TEST_F(LocalScreenHostTest, WithoutADisplayListThePictureGivesTheSize) {
  if (!base::find_program("scrot")) GTEST_SKIP() << "scrot is not installed";
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  auto real = capture_display_jpeg(1, 0, options_);
  ASSERT_TRUE(real.has_value()) << real.error();
  // A session without X11 (as under Wayland with grim): a stand-in tool writes that picture.
  testing_dir_ = fs::temp_directory_path() / ("stand-in-" + std::to_string(::getpid()));
  fs::create_directories(testing_dir_ / "bin");
  ASSERT_TRUE(base::write_file(testing_dir_ / "shot.jpg",
                               std::string(real->jpeg.begin(), real->jpeg.end())));
  ASSERT_TRUE(
      base::write_file(testing_dir_ / "bin" / "scrot",
                       "#!/bin/sh\ncp " + (testing_dir_ / "shot.jpg").native() + " \"$2\"\n"));
  fs::permissions(testing_dir_ / "bin" / "scrot", fs::perms::owner_all);
  LocalScreenOptions no_x;
  no_x.x_display = ":1999";
  no_x.capture.env_overrides = {{"PATH", (testing_dir_ / "bin").native() + ":/usr/bin:/bin"}};
  auto frame = capture_display_jpeg(3, 0, no_x);
  auto scaled = capture_display_jpeg(3, 64, no_x);
  auto all = capture_all_displays_parallel(0, no_x);
  fs::remove_all(testing_dir_);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].display.name, "Monitor 1 (Fő)");
  EXPECT_EQ(std::pair(all[0].display.width, all[0].display.height), std::pair(640u, 480u));
  EXPECT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(all[0].jpeg_or_error));
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(640u, 480u));
  EXPECT_EQ(frame->jpeg, real->jpeg);
  ASSERT_TRUE(scaled.has_value()) << scaled.error();
  EXPECT_EQ(jpeg_size(scaled->jpeg), std::pair(64u, 48u));
}

// The display list, frames and input are served on different threads, each opening its own
// connection: many threads listing the displays at once must neither crash nor fail.
TEST_F(LocalScreenHostTest, ManyThreadsListingTheDisplaysAtOnceAllSucceed) {
  ASSERT_FALSE(xvfb_.display().empty()) << "Xvfb did not start: " << xvfb_.failure();
  constexpr int kThreads = 12;
  constexpr int kRounds = 40;
  std::atomic<int> listed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        auto displays = list_local_displays(options_);
        if (displays && displays->size() == 1) ++listed;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(listed.load(), kThreads * kRounds);
}

}  // namespace
}  // namespace varmello::sync
