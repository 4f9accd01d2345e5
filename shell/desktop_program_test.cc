// The desktop program itself under an Xvfb of its own, driven through WebKitWebDriver: the page
// from the quendrial scheme, the bridge and its origin checks, a module pop-out, a later launch
// handing its file over, a screenshot of the main window, the chat bubble and popover
// windows photographed, the bubble's heads following a message sent through the service, and
// the window's camera and microphone for calls, with the browser fallback where WebKit lacks
// WebRTC, and the bubble cut to its orb where no compositor runs.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/desktop_program_test_fixture.h"
#include "shell/x11_shape_test_support.h"

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;
using desktop_testing::DesktopProgramTest;
using desktop_testing::in_window_shape;
using desktop_testing::read_text;
using desktop_testing::webdriver;
using desktop_testing::WindowShapeKind;
using nlohmann::json;
using namespace std::chrono_literals;

TEST_F(DesktopProgramTest, MainWindowServesThePageAndBridgesToTheService) {
  EXPECT_EQ(current_url(), "quendrial://localhost/index.html");

  json connection = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(done, e => "
      "done(String(e)));");
  ASSERT_TRUE(connection.is_object()) << connection.dump();
  std::string url = connection["url"].get<std::string>();
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  EXPECT_EQ(connection["token"].get<std::string>().size(), 48u);

  // The page's own request: the service admits the scheme's origin.
  json health = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c =>"
      "  fetch(c.url + '/api/health', { headers: { 'X-Varmello-Token': c.token } }))"
      "  .then(r => done({ status: r.status, type: r.type }),"
      "        e => done(String(e)));");
  ASSERT_TRUE(health.is_object()) << health.dump();
  EXPECT_EQ(health["status"], 200);
  // A cross-origin answer the page may read: the service admitted the scheme's origin.
  EXPECT_EQ(health["type"], "cors");

  // The page's own sockets open too: the service refuses only pages of other origins.
  json socket = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c => {"
      "  const socket = new WebSocket(c.url.replace(/^http/, 'ws') + '/ws/signal?token=' + "
      "c.token);"
      "  socket.onopen = () => { socket.close(); done('open'); };"
      "  socket.onerror = () => done('error');"
      "}, e => done(String(e)));");
  EXPECT_EQ(socket, "open");

  // The proxy command, its refusal, an unknown command and a mistyped argument.
  json proxied = run_async(
      "const done = arguments[0]; const s = window.__QUENDRIAL_SHELL__; const out = {};"
      "s.invoke('daemon_api_proxy', { method: ' get ', path: '/api/health' })"
      " .then(r => { out.ok = r.status; return s.invoke('daemon_api_proxy', { method: 'GET', path: "
      "'/health' }); })"
      " .catch(e => { out.refused = e.message; return s.invoke('Get_Daemon_Connection'); })"
      " .catch(e => { out.unknown = e.message; return s.invoke('set_autostart_enabled', { enabled: "
      "'yes' }); })"
      " .catch(e => { out.mistyped = e.message; }).then(() => done(out));");
  EXPECT_EQ(proxied["ok"], 200) << proxied.dump();
  EXPECT_EQ(proxied["refused"], "Only /api/* paths may be proxied");
  EXPECT_NE(proxied["unknown"].get<std::string>().find("not found"), std::string::npos);
  EXPECT_NE(proxied["mistyped"].get<std::string>().find("enabled"), std::string::npos);

  // The page itself started: its title and a rendered root.
  json started;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        started = run(
            "const root = document.getElementById('root');"
            "return { title: document.title, rendered: !!root && root.childElementCount > 0 };");
        return started.is_object() && started["rendered"] == true;
      },
      20s))
      << started.dump();
  EXPECT_EQ(started["title"], "Quendrial Zozuz · Varmello & Vault");

  json shot = webdriver("GET", driver_url("/session/" + session_ + "/screenshot"));
  ASSERT_TRUE(shot.is_string()) << shot.dump();
  auto png = base::base64_decode(shot.get<std::string>());
  ASSERT_TRUE(png);
  fs::path saved = fs::path(QUENDRIAL_ARTIFACTS) / "main-window.png";
  fs::create_directories(saved.parent_path());
  std::ofstream(saved, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  EXPECT_GT(png->size(), 1000u);

  // A module pop-out opens on "?app=".
  json opened = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('open_app_window', { appId: 'dri ves.9', title: 'Popped "
      "drives' })"
      " .then(() => done('ok'), e => done(String(e)));");
  EXPECT_EQ(opened, "ok");
  EXPECT_TRUE(base::testing::eventually(
      [&] { return window_tree().find("\"Popped drives\"") != std::string::npos; }, 10s))
      << window_tree();

  // Without a tray host the program runs on and says why there is no icon.
  EXPECT_NE(read_text(root_ / "driver.log").find("No tray host"), std::string::npos);
}

TEST_F(DesktopProgramTest, NewWindowLinksOpenInTheDesktopsBrowserAndNothingElseLeaves) {
  // Two links asking for a new window, clicked as a user clicks them: a local file's address
  // first, then a web page. Only the web page reaches the opener, and no window is made.
  json placed =
      run("const links = [['file-link', 'file:///etc/hostname'],"
          "               ['web-link', 'https://example.invalid/help?from=desktop']];"
          "links.forEach(([id, href], i) => {"
          "  const a = document.createElement('a'); a.id = id; a.href = href; a.target = '_blank';"
          "  a.textContent = id;"
          "  a.style = `position:fixed;left:0;top:${i * 80}px;z-index:2147483647;display:block;"
          "             width:300px;height:60px;background:#fff;font-size:30px`;"
          "  document.body.appendChild(a); });"
          "return document.querySelectorAll('a[target=_blank]').length;");
  ASSERT_GE(placed.get<int>(), 2) << placed.dump();
  for (const char* id : {"#file-link", "#web-link"}) {
    json found = webdriver("POST", driver_url("/session/" + session_ + "/element"),
                           json{{"using", "css selector"}, {"value", id}});
    ASSERT_TRUE(found.is_object() && !found.empty()) << found.dump();
    std::string element = found.begin().value().get<std::string>();
    json clicked =
        webdriver("POST", driver_url("/session/" + session_ + "/element/" + element + "/click"),
                  json::object());
    EXPECT_TRUE(clicked.is_null()) << clicked.dump();
  }
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        return read_text(root_ / "opened.log").find("https://example.invalid/help?from=desktop") !=
               std::string::npos;
      },
      20s))
      << read_text(root_ / "opened.log");
  EXPECT_EQ(read_text(root_ / "opened.log"), "https://example.invalid/help?from=desktop\n");
  EXPECT_EQ(current_url(), "quendrial://localhost/index.html");
  EXPECT_EQ(window_tree().find("example.invalid"), std::string::npos) << window_tree();
}

TEST_F(DesktopProgramTest, MailAndTelephoneLinksLeaveTheWindowWithoutReloadingThePage) {
  // Plain links, as a contact's mail and call buttons are, clicked as a user clicks them. The
  // page keeps a mark of its own: a load of the interface afresh would lose it.
  json placed =
      run("window.__kept = 'still here';"
          "const links = [['mail-link', 'mailto:someone@example.invalid?subject=Hello'],"
          "               ['tel-link', 'tel:+3612345678']];"
          "links.forEach(([id, href], i) => {"
          "  const a = document.createElement('a'); a.id = id; a.href = href; a.textContent = id;"
          "  a.style = `position:fixed;left:0;top:${i * 80}px;z-index:2147483647;display:block;"
          "             width:300px;height:60px;background:#fff;font-size:30px`;"
          "  document.body.appendChild(a); });"
          "return document.querySelectorAll('#mail-link, #tel-link').length;");
  ASSERT_EQ(placed, 2) << placed.dump();
  for (const char* id : {"#tel-link", "#mail-link"}) {
    json found = webdriver("POST", driver_url("/session/" + session_ + "/element"),
                           json{{"using", "css selector"}, {"value", id}});
    ASSERT_TRUE(found.is_object() && !found.empty()) << found.dump();
    std::string element = found.begin().value().get<std::string>();
    json clicked =
        webdriver("POST", driver_url("/session/" + session_ + "/element/" + element + "/click"),
                  json::object());
    EXPECT_TRUE(clicked.is_null()) << clicked.dump();
  }
  // The mail link reaches the desktop's mail program through the opener; the telephone link,
  // which no opener rule admits, is dropped.
  EXPECT_TRUE(base::testing::eventually(
      [&] { return read_text(root_ / "opened.log").find("mailto:") != std::string::npos; }, 20s))
      << read_text(root_ / "opened.log");
  EXPECT_EQ(read_text(root_ / "opened.log"), "mailto:someone@example.invalid?subject=Hello\n");
  EXPECT_EQ(current_url(), "quendrial://localhost/index.html");
  EXPECT_EQ(run("return window.__kept;"), "still here");
}

TEST_F(DesktopProgramTest, AWebPageWindowOpensAnOutsidePageOnlyWhereTheEgressGuardLetsItOut) {
  auto open_page = [&](const std::string& url) {
    return run_async(
        "const done = arguments[0];"
        "window.__QUENDRIAL_SHELL__.invoke('open_skarvel_window', { url: " +
        json(url).dump() + ", title: '' }).then(() => done('ok'), e => done(String(e.message)));");
  };
  // A brand-new program: the terms are not accepted, so an outside page is not fetched and no
  // window is made for it.
  json refused = open_page("https://example.invalid/help");
  EXPECT_EQ(refused,
            "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat "
            "blokkolva (skarvel_window → example.invalid).")
      << refused.dump();
  // A page on this machine never leaves it: its window opens.
  EXPECT_EQ(open_page("https://127.0.0.1:1/"), "ok");
  EXPECT_TRUE(base::testing::eventually(
      [&] { return window_tree().find("127.0.0.1") != std::string::npos; }, 20s))
      << window_tree();
  EXPECT_EQ(window_tree().find("example.invalid"), std::string::npos) << window_tree();
}

TEST_F(DesktopProgramTest, LaterLaunchHandsItsFileToTheRunningCopy) {
  run("window.__intents = [];"
      "window.__QUENDRIAL_SHELL__.listen('pass-intent', p => window.__intents.push(p)); return 1;");
  fs::path file = root_ / "home" / "photo.jpg";
  std::ofstream(file) << "x";
  const auto overrides = env_overrides();
  auto later = base::run_process({.program = QUENDRIAL_PROGRAM,
                                  .args = {file.string()},
                                  .env_overrides = overrides,
                                  .timeout = 30s});
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->success()) << later->stderr_text;
  json intents;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        intents = run("return window.__intents;");
        return intents.is_array() && !intents.empty();
      },
      10s));
  ASSERT_TRUE(intents.is_array() && !intents.empty());
  EXPECT_EQ(intents[0]["app_id"], "brindlet");
  EXPECT_EQ(intents[0]["sources"], json::array({file.string()}));
}

// The desktop program and the headless service on one configuration folder: whichever starts
// second is refused, with the folder and the holder's process named, and the first goes on.
TEST_F(DesktopProgramTest, TheServiceAndTheDesktopProgramRefuseAFolderTheOtherHolds) {
  const auto overrides = env_overrides();
  const auto refusal = [](const fs::path& folder, pid_t holder) {
    return "Another Quendrial service already uses the configuration folder " + folder.string() +
           " (process " + std::to_string(holder) + ")";
  };

  // The service on the running desktop program's folder.
  const fs::path desktop_folder = root_ / "service";
  const std::string recorded = read_text(desktop_folder / "service.lock");
  ASSERT_FALSE(recorded.empty());
  const pid_t desktop = std::stoi(recorded);
  std::error_code error;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(desktop) + "/exe", error),
            fs::path(QUENDRIAL_PROGRAM));
  auto service = base::run_process({.program = QUENDRIAL_SERVICE_PROGRAM,
                                    .args = {"--bind", "127.0.0.1:0", "--isolated"},
                                    .env_overrides = overrides,
                                    .timeout = 60s});
  ASSERT_TRUE(service);
  EXPECT_EQ(service->exit_code, 1);
  EXPECT_NE(service->stderr_text.find(refusal(desktop_folder, desktop)), std::string::npos)
      << service->stderr_text;
  EXPECT_EQ(service->stdout_text, "");
  json health = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c =>"
      "  fetch(c.url + '/api/health', { headers: { 'X-Varmello-Token': c.token } }))"
      "  .then(r => done(r.status), e => done(String(e)));");
  EXPECT_EQ(health, 200);

  // The desktop program on a folder a service holds. A runtime folder of its own keeps it from
  // handing its launch over to the copy that runs.
  const fs::path service_folder = root_ / "other";
  desktop_testing::Child holder({QUENDRIAL_SERVICE_PROGRAM, "--config-dir", service_folder.string(),
                                 "--bind", "127.0.0.1:0", "--isolated"},
                                env_, root_ / "other-service.log");
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        return read_text(root_ / "other-service.log").find("Quendrial service listening on") !=
               std::string::npos;
      },
      60s))
      << read_text(root_ / "other-service.log");
  fs::create_directories(root_ / "run-other");
  fs::permissions(root_ / "run-other", fs::perms::owner_all);
  auto desktop_overrides = overrides;
  for (auto& [name, value] : desktop_overrides) {
    if (name == "QUENDRIAL_CONFIG_DIR") value = service_folder.string();
    if (name == "XDG_RUNTIME_DIR") value = (root_ / "run-other").string();
  }
  auto refused = base::run_process(
      {.program = QUENDRIAL_PROGRAM, .env_overrides = desktop_overrides, .timeout = 60s});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->timed_out);
  EXPECT_FALSE(refused->success()) << refused->stderr_text;
  EXPECT_NE(refused->stderr_text.find("failed to start embedded quendrial-daemon: "),
            std::string::npos)
      << refused->stderr_text;
  EXPECT_NE(refused->stderr_text.find(refusal(service_folder, holder.pid())), std::string::npos)
      << refused->stderr_text;
  EXPECT_EQ(::waitpid(holder.pid(), nullptr, WNOHANG), 0) << "the service ended";
}

// The X id of the top-level window with this title in an `xwininfo -tree` listing, or "".
std::string window_id_of(const std::string& tree, const std::string& title) {
  std::istringstream lines(tree);
  std::string line;
  const std::string quoted = "\"" + title + "\"";
  while (std::getline(lines, line)) {
    auto at = line.find(quoted);
    if (at == std::string::npos) continue;
    std::istringstream words(line);
    std::string id;
    words >> id;
    if (id.starts_with("0x")) return id;
  }
  return "";
}

// Where a window is on the screen and its size, as xwininfo reads them; none when it cannot.
struct XWindowGeometry {
  int left = 0, top = 0, width = 0, height = 0;
};
std::optional<XWindowGeometry> x_window_geometry(const std::string& display,
                                                 const std::string& id) {
  auto info = base::run_process(
      {.program = "xwininfo", .args = {"-display", display, "-id", id}, .timeout = 30s});
  if (!info || !info->success()) return std::nullopt;
  auto field = [&](const std::string& name) {
    auto at = info->stdout_text.find(name);
    return at == std::string::npos ? -1 : std::atoi(info->stdout_text.c_str() + at + name.size());
  };
  return XWindowGeometry{field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                         field("Width:"), field("Height:")};
}

TEST_F(DesktopProgramTest, ChatBubbleAndPopoverOpenAndTheBubbleFollowsNewMessages) {
  const fs::path shots = fs::path(QUENDRIAL_ARTIFACTS);
  fs::create_directories(shots);
  auto window_geometry = [&](const std::string& id) { return x_window_geometry(display_, id); };
  // Captures what the screen shows of one window as a PNG (the root window cropped to it: a
  // window with an alpha channel reads back blank on its own); true when the picture has more
  // than one colour, that is when the page has drawn.
  auto capture = [&](const std::string& id, const fs::path& out) {
    const auto at = window_geometry(id);
    if (!at) return false;
    const int x = at->left, y = at->top, w = at->width, h = at->height;
    if (x < 0 || y < 0 || w <= 0 || h <= 0) return false;
    const std::string crop = std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) +
                             "+" + std::to_string(y);
    auto shot = base::run_process(
        {.program = "import",
         .args = {"-display", display_, "-window", "root", "-crop", crop, "+repage", out.string()},
         .timeout = 30s});
    if (!shot || !shot->success() || !fs::exists(out)) return false;
    auto colours = base::run_process(
        {.program = "identify", .args = {"-format", "%k", out.string()}, .timeout = 30s});
    return colours && colours->success() && std::atoi(colours->stdout_text.c_str()) > 1;
  };
  // The number of pixels two captures differ in (ImageMagick's absolute-error metric).
  auto differing_pixels = [&](const fs::path& a, const fs::path& b) -> long {
    auto compared = base::run_process({.program = "compare",
                                       .args = {"-metric", "AE", a.string(), b.string(), "null:"},
                                       .timeout = 30s});
    if (!compared) return -1;
    try {
      return std::stol(compared->stderr_text);
    } catch (...) {
      return -1;
    }
  };
  auto invoke = [&](const std::string& command) {
    return run_async(
        "const done = arguments[0];"
        "window.__QUENDRIAL_SHELL__.invoke('" +
        command + "').then(() => done('ok'), e => done(String(e)));");
  };

  ASSERT_EQ(invoke("show_talk_bubble"), "ok");
  std::string bubble;
  ASSERT_TRUE(base::testing::eventually(
      [&] { return !(bubble = window_id_of(window_tree(), "Quendrial Zozuz Orb")).empty(); }, 20s))
      << window_tree();
  // The area of the bubble's bounding shape: the outline its page reports once it has laid out
  // the orb, growing by a chat head when a message arrives. Under Xvfb no compositor runs, so the
  // window is shaped; what the screen shows inside the shape is kept as a picture, not compared
  // (the page's pixels may reach the screen well after its outline under load).
  auto shape_area = [&] {
    long area = 0;
    for (const auto& box : window_shape(display_, bubble, WindowShapeKind::bounding)) {
      area += long(box.width) * box.height;
    }
    return area;
  };
  // The idle bubble once its page has reported its outline: no longer the circle the window has
  // before (the point below the orb is then outside), and the same area twice in a row.
  const fs::path idle = shots / "talk-bubble-idle.png";
  long idle_area = 0;
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        const long first = shape_area();
        const auto size = window_geometry(bubble);
        if (first == 0 || !size ||
            in_window_shape(display_, bubble, WindowShapeKind::bounding, size->width / 2,
                            size->height - 3)) {
          return false;
        }
        idle_area = shape_area();
        return idle_area == first;
      },
      30s))
      << "shape area: " << shape_area();
  (void)capture(bubble, idle);

  // A message from elsewhere: posted through the service's API and handed to every window as
  // the shell hands on a message that arrived from a peer (a message this machine sent never
  // counts). The bubble grows a head for its room. Messages are sent until the head shows, so a
  // page that listened late still gets one.
  json room = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c =>"
      "  fetch(c.url + '/api/talk/channels', { method: 'POST', headers: { 'X-Varmello-Token': "
      "c.token, 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'Launch' }) }))"
      "  .then(r => r.json()).then(done, e => done(String(e)));");
  ASSERT_TRUE(room.is_object() && room.contains("id")) << room.dump();
  const std::string room_id = room["id"];
  const fs::path with_head = shots / "talk-bubble-unread.png";
  long changed = 0;
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        json sent = run_async(
            "const done = arguments[0];"
            "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c =>"
            "  fetch(c.url + '/api/talk/channels/" +
            room_id +
            "/messages', { method: 'POST', headers: { 'X-Varmello-Token': c.token, "
            "'Content-Type': 'application/json' }, body: JSON.stringify({ sender: 'Anna', body: "
            "'Kész a terv' }) }))"
            "  .then(r => r.json()).then(m => { window.__QUENDRIAL_SHELL__.emit("
            "'talk-incoming-message', Object.assign({}, m, { sender_device_id: 'peer-node' }));"
            "  done(200); }, e => done(String(e)));");
        if (sent != 200) return false;
        changed = shape_area() - idle_area;
        return changed > 50;
      },
      30s))
      << "shape area grew by: " << changed;
  (void)capture(bubble, with_head);

  ASSERT_EQ(invoke("toggle_talk_popover"), "ok");
  std::string popover;
  ASSERT_TRUE(base::testing::eventually(
      [&] { return !(popover = window_id_of(window_tree(), "Murrowen Mini-Chat")).empty(); }, 20s))
      << window_tree();
  const fs::path popover_shot = shots / "talk-popover.png";
  const fs::path popover_probe = root_ / "popover-probe.png";
  EXPECT_TRUE(base::testing::eventually(
      [&] {
        return capture(popover, popover_shot) && capture(popover, popover_probe) &&
               differing_pixels(popover_shot, popover_probe) == 0;
      },
      30s));
  json visibility = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_talk_overlay_state').then(done, e => "
      "done(String(e)));");
  EXPECT_EQ(visibility, json({{"bubble_visible", true}, {"popover_visible", true}}))
      << visibility.dump();
}

// The bubble's window is larger than the orb (the web view's smallest size): placed by its real
// size, it starts wholly on the 1600x1000 screen, and a move far down stops with its bottom edge
// on the screen's.
TEST_F(DesktopProgramTest, TheBubbleStartsAndMovesWhollyOnTheScreen) {
  auto invoke = [&](const std::string& command, const json& args = json::object()) {
    return run_async(
        "const done = arguments[0];"
        "window.__QUENDRIAL_SHELL__.invoke('" +
        command + "', " + args.dump() + ").then(() => done('ok'), e => done(String(e)));");
  };
  ASSERT_EQ(invoke("show_talk_bubble"), "ok");
  std::string bubble;
  ASSERT_TRUE(base::testing::eventually(
      [&] { return !(bubble = window_id_of(window_tree(), "Quendrial Zozuz Orb")).empty(); }, 20s))
      << window_tree();
  std::optional<XWindowGeometry> at;
  auto on_screen = [&] {
    return at && at->left >= 0 && at->top >= 0 && at->left + at->width <= 1600 &&
           at->top + at->height <= 1000;
  };
  // Mapped at its first place: the window has its real size by then.
  ASSERT_TRUE(base::testing::eventually(
      [&] { return (at = x_window_geometry(display_, bubble)) && at->width > 60; }, 20s));
  EXPECT_TRUE(on_screen()) << at->left << "," << at->top << " " << at->width << "x" << at->height;

  ASSERT_EQ(invoke("move_talk_bubble_by", {{"dx", 0}, {"dy", 5000}}), "ok");
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        at = x_window_geometry(display_, bubble);
        return at && at->top + at->height >= 1000 - 1;
      },
      20s))
      << (at ? std::to_string(at->top) : "?");
  EXPECT_TRUE(on_screen()) << at->left << "," << at->top << " " << at->width << "x" << at->height;
  EXPECT_EQ(at->top + at->height, 1000);
}

// Xvfb runs no compositor: the bubble's transparent pixels would show black, so the window is
// cut to what its page paints (its bounding and input shapes): the orb and its satellites are
// in both shapes, the corners and the empty place below the orb in neither, and the screen
// shows the desktop there.
TEST_F(DesktopProgramTest, WithoutACompositorTheBubbleIsCutToItsOrb) {
  auto invoke = [&](const std::string& command, const json& args = json::object()) {
    return run_async(
        "const done = arguments[0];"
        "window.__QUENDRIAL_SHELL__.invoke('" +
        command + "', " + args.dump() + ").then(() => done('ok'), e => done(String(e)));");
  };
  // A green desktop: black would not tell the desktop from the unpainted pixels of the window.
  ASSERT_TRUE(desktop_testing::paint_desktop(display_, 0x2e8b57));
  ASSERT_EQ(invoke("show_talk_bubble"), "ok");
  std::string bubble;
  ASSERT_TRUE(base::testing::eventually(
      [&] { return !(bubble = window_id_of(window_tree(), "Quendrial Zozuz Orb")).empty(); }, 20s))
      << window_tree();
  // Into the screen's top right corner, wholly on the screen and off the main window.
  ASSERT_EQ(invoke("move_talk_bubble_by", {{"dx", 5000}, {"dy", -5000}}), "ok");
  int left = -1, top = -1, width = 0, height = 0;
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        auto info = base::run_process(
            {.program = "xwininfo", .args = {"-display", display_, "-id", bubble}, .timeout = 30s});
        if (!info || !info->success()) return false;
        auto field = [&](const std::string& name) {
          auto at = info->stdout_text.find(name);
          return at == std::string::npos ? -1
                                         : std::atoi(info->stdout_text.c_str() + at + name.size());
        };
        left = field("Absolute upper-left X:"), top = field("Absolute upper-left Y:");
        width = field("Width:"), height = field("Height:");
        return width > 60 && height > 60 && left + width <= 1600 && top + height <= 1000;
      },
      20s))
      << left << "," << top;

  // The page reports what it paints once it has drawn; until then the window is the circle
  // inside it, which still covers the point below the orb.
  const struct {
    int x, y;
  } outside[] = {
      {1, 1}, {width - 2, 1}, {1, height - 2}, {width - 2, height - 2}, {width / 2, height - 3}};
  auto cut_to_the_page = [&] {
    for (auto kind : {WindowShapeKind::bounding, WindowShapeKind::input}) {
      if (window_shape(display_, bubble, kind).empty()) return false;
      for (const auto& p : outside) {
        if (in_window_shape(display_, bubble, kind, p.x, p.y)) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(base::testing::eventually(cut_to_the_page, 30s));
  for (const auto& p : outside) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_FALSE(in_window_shape(display_, bubble, WindowShapeKind::bounding, p.x, p.y));
    EXPECT_FALSE(in_window_shape(display_, bubble, WindowShapeKind::input, p.x, p.y));
  }
  // The orb: the middle of the shape's widest row, a point of both shapes.
  desktop_testing::ShapeBox widest;
  for (const auto& box : window_shape(display_, bubble, WindowShapeKind::bounding)) {
    if (box.width > widest.width) widest = box;
  }
  const int orb_x = widest.x + widest.width / 2, orb_y = widest.y;
  EXPECT_GE(widest.width, 40);
  EXPECT_TRUE(in_window_shape(display_, bubble, WindowShapeKind::input, orb_x, orb_y));

  // What the screen shows over the window.
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" +
                           std::to_string(left) + "+" + std::to_string(top);
  auto screen_at = [&](const fs::path& out) {
    auto shot = base::run_process(
        {.program = "import",
         .args = {"-display", display_, "-window", "root", "-crop", crop, "+repage", out.string()},
         .timeout = 30s});
    return shot && shot->success() && fs::exists(out);
  };
  auto pixel = [&](const fs::path& picture, int x, int y) {
    auto read = base::run_process(
        {.program = "identify",
         .args = {"-format", "%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) + "}]",
                  picture.string()},
         .timeout = 30s});
    return read && read->success() ? read->stdout_text : std::string("?");
  };
  const fs::path shots = fs::path(QUENDRIAL_ARTIFACTS);
  fs::create_directories(shots);
  const fs::path shown = shots / "talk-bubble-shaped.png";
  const std::string green = "srgb(46,139,87)";
  // What the screen shows there (kept as a picture): the desktop wherever the window is cut
  // away, whether or not the page has drawn yet.
  ASSERT_TRUE(screen_at(shown));
  for (const auto& p : outside) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(pixel(shown, p.x, p.y), green);
  }
  // Inside the shape the screen shows the page's own orb (#2563eb), not a flat fill of the
  // window: the window's area is captured until the page's paint reaches the screen (outside
  // the shape the capture is the green desktop, so the orb's colour can only be the page's).
  const fs::path orb_shot = shots / "talk-bubble-orb.png";
  std::string colours;
  auto shows_the_orb = [&] {
    if (!screen_at(orb_shot)) return false;
    auto read = base::run_process({.program = "convert",
                                   .args = {orb_shot.string(), "-format", "%c", "histogram:info:-"},
                                   .timeout = 30s});
    if (!read || !read->success()) return false;
    colours = read->stdout_text;
    for (size_t at = colours.find("#2563EB"); at != std::string::npos;
         at = colours.find("#2563EB", at + 1)) {
      const size_t line = colours.rfind('\n', at);
      const int count = std::atoi(colours.c_str() + (line == std::string::npos ? 0 : line + 1));
      if (count >= 200) return true;
    }
    return false;
  };
  EXPECT_TRUE(base::testing::eventually(shows_the_orb, 30s)) << colours;
}

TEST_F(DesktopProgramTest, TheWindowCapturesForCallsAndFallsBackToTheBrowserWithoutWebRtc) {
  // Camera and microphone for the interface's own page: granted (the program driven by
  // WebKitWebDriver captures from WebKit's test sources), with the devices' names.
  json captured = run_async(
      "const done = arguments[0];"
      "navigator.mediaDevices.getUserMedia({ audio: true, video: true })"
      "  .then(s => navigator.mediaDevices.enumerateDevices().then(list => {"
      "    const out = { audio: s.getAudioTracks().length, video: s.getVideoTracks().length,"
      "      labelled: list.filter(d => d.label).length };"
      "    s.getTracks().forEach(t => t.stop()); done(out); }),"
      "    e => done(e.name + ': ' + e.message));");
  ASSERT_TRUE(captured.is_object()) << captured.dump();
  EXPECT_EQ(captured["audio"], 1);
  EXPECT_EQ(captured["video"], 1);
  EXPECT_GT(captured["labelled"].get<int>(), 0) << captured.dump();
  // Screen capture is not among what the window grants.
  json screen = run_async(
      "const done = arguments[0];"
      "if (!navigator.mediaDevices.getDisplayMedia) { done('none'); return; }"
      "navigator.mediaDevices.getDisplayMedia({ video: true })"
      "  .then(s => { s.getTracks().forEach(t => t.stop()); done('granted'); }, e => "
      "done(e.name));");
  EXPECT_NE(screen, "granted");

  json support = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_call_support').then(done, e => done(String(e)));");
  EXPECT_EQ(support, json({{"webrtc", true}, {"mediaStream", true}})) << support.dump();
  // Debian's WebKitGTK is built without a peer connection backend: the setting is on, yet the
  // page has no RTCPeerConnection however GStreamer's WebRTC elements are installed.
  const bool peer_connections = run("return typeof RTCPeerConnection;") == "function";

  // The chat view of a new room, the terms accepted as a returning user has them.
  json room = run_async(
      "const done = arguments[0];"
      "window.__QUENDRIAL_SHELL__.invoke('get_daemon_connection').then(c =>"
      "  fetch(c.url + '/api/talk/channels', { method: 'POST', headers: { 'X-Varmello-Token': "
      "c.token, 'Content-Type': 'application/json' }, body: JSON.stringify({ name: 'Standup' }) }))"
      "  .then(r => r.json()).then(done, e => done(String(e)));");
  ASSERT_TRUE(room.is_object() && room.contains("id")) << room.dump();
  run("localStorage.setItem('quendrial-alpha-terms-acceptance-v1', JSON.stringify({ accepted: "
      "true, terms_version: '2026.05-alpha', accepted_at_ms: 1, locale: 'en', app_version: "
      "'2.32.0' }));"
      "localStorage.setItem('quendrial-network-sovereignty-v1', JSON.stringify({ mode: "
      "'local_only' }));"
      "location.href = 'quendrial://localhost/index.html?app=murrowen'; return 1;");
  json panel;
  ASSERT_TRUE(base::testing::eventually(
      [&] {
        panel =
            run("const p = document.querySelector('[data-testid=call-panel]');"
                "const note = document.querySelector('[data-testid=call-browser-note]');"
                "return p ? { note: note ? note.textContent : null } : null;");
        return panel.is_object();
      },
      60s))
      << panel.dump() << " " << run("return document.body.innerText.slice(0, 600);").dump();
  fs::remove(root_ / "opened.log");
  // Clicked as a user clicks it: the browser opens only on the user's own gesture.
  json start =
      webdriver("POST", driver_url("/session/" + session_ + "/element"),
                json{{"using", "css selector"}, {"value", "[data-testid=call-start-video]"}});
  ASSERT_TRUE(start.is_object() && !start.empty()) << start.dump();
  json clicked = webdriver("POST",
                           driver_url("/session/" + session_ + "/element/" +
                                      start.begin().value().get<std::string>() + "/click"),
                           json::object());
  EXPECT_TRUE(clicked.is_null()) << clicked.dump();
  if (!peer_connections) {
    // The page says why, and the call opens in the desktop's browser on the guest call page.
    EXPECT_TRUE(base::testing::eventually(
        [&] {
          panel =
              run("const note = document.querySelector('[data-testid=call-browser-note]');"
                  "return { note: note ? note.textContent : null };");
          return panel["note"].is_string();
        },
        20s))
        << panel.dump();
    EXPECT_NE(panel["note"].get<std::string>().find("WebRTC"), std::string::npos);
    std::string opened;
    EXPECT_TRUE(base::testing::eventually(
        [&] {
          return (opened = read_text(root_ / "opened.log")).find("/call/") != std::string::npos;
        },
        20s))
        << opened;
    EXPECT_TRUE(opened.starts_with("http://127.0.0.1:")) << opened;
    EXPECT_EQ(opened.find("token="), std::string::npos) << opened;
    json shot = webdriver("GET", driver_url("/session/" + session_ + "/screenshot"));
    ASSERT_TRUE(shot.is_string()) << shot.dump();
    auto png = base::base64_decode(shot.get<std::string>());
    ASSERT_TRUE(png);
    fs::path saved = fs::path(QUENDRIAL_ARTIFACTS) / "call-panel-browser-fallback.png";
    fs::create_directories(saved.parent_path());
    std::ofstream(saved, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
  } else {
    // The call runs in the window: the panel joins with the test camera and microphone.
    EXPECT_TRUE(panel["note"].is_null()) << panel.dump();
    json status;
    EXPECT_TRUE(base::testing::eventually(
        [&] {
          status = run("return document.querySelector('[data-testid=call-panel]').dataset.status;");
          return status == "connected";
        },
        60s))
        << status.dump();
    EXPECT_FALSE(fs::exists(root_ / "opened.log"));
  }
}

}  // namespace
}  // namespace varmello::shell
