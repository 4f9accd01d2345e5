/*
 * Each test gets a scratch directory, an X display, a session bus and a driver process, started in
 * that order because the environment list handed to the driver must already name the first three.
 * The driver is then asked over HTTP for a session, which launches the program, and the returned
 * session id goes into the path of later script and URL requests. Teardown runs in reverse, ending
 * the program before the services it uses. The framed page is served from a thread of its own and
 * reports back through window messages.
 */
#pragma once
// The fixture of the desktop program tests: the program under an Xvfb of its own, driven
// through WebKitWebDriver, and a loopback page of another origin to frame in its window.

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/encoding.h"
#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "base/process.h"
#include "testing/xvfb.h"

namespace varmello::shell::desktop_testing {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

#ifndef QUENDRIAL_PROGRAM
#error "QUENDRIAL_PROGRAM must name the desktop program"
#endif

// A file that cannot be read gives empty text, so failure messages can print a log that was never
// written.
inline std::string read_text(const fs::path& path) { return base::read_file(path).value_or(""); }

// A child process with its own environment and output file; killed (SIGTERM, then SIGKILL) at
// the end.
class Child {
 public:
  // The strings are taken by value because exec wants mutable char pointers. The child leads a
  // process group of its own, which lets the destructor signal its descendants too. A failed exec
  // ends in exit code 127 and is not reported here; callers notice it when the process does not do
  // its work.
  Child(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& output) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // Both streams share one open file and so one write offset; opening the file twice would let
      // them overwrite each other.
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      // Both pointer arrays must end in a null pointer. The program name is looked up in the PATH
      // of the test process, not in the one inside env.
      std::vector<char*> args, envp;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execvpe(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Child() {
    // A failed fork leaves -1, which the negation below would turn into a signal to process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    // Polls for about one second (50 times 20 ms) before the hard kill. Collecting the exit status
    // here also keeps the child from staying behind as a zombie.
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Port 0, left by the zeroed address, makes the kernel choose a port, which getsockname then reads
// back. The socket is closed before returning so that the driver can bind that number itself.
inline int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  int port = ntohs(address.sin_port);
  ::close(fd);
  return port;
}

// Called by curl for each piece of the answer, possibly several times. Returning anything but the
// full byte count would make curl abort the transfer.
inline size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One WebDriver request; the answer's "value".
inline json webdriver(const std::string& method, const std::string& url,
                      const json& body = nullptr) {
  // Does not throw on a failed transfer or a malformed answer: the first gives an object with
  // "curl_error", the second a discarded JSON value. Callers tell success by looking for the
  // member they need.
  CURL* curl = curl_easy_init();
  std::string answer, payload = body.is_null() ? "" : body.dump();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps loopback requests away from a proxy named in the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Generous: starting the program's web view (a new session) takes long on a busy machine.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 180L);
  // Curl keeps just the pointer, so payload has to live until the transfer is done. A POST with a
  // null body sends an empty one.
  if (method == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) return json{{"curl_error", curl_easy_strerror(code)}};
  // With exceptions off, text that is not JSON gives a discarded value, on which is_object() is
  // false.
  json parsed = json::parse(answer, nullptr, false);
  return parsed.is_object() && parsed.contains("value") ? parsed["value"] : parsed;
}

// What the foreign page runs by default: the bridge tried with guessed secrets, the answers
// reported to the framing page.
constexpr std::string_view kSecretGuessingScript = R"(
      (async () => {
        const report = { shell: typeof window.__QUENDRIAL_SHELL__ };
        try {
          const handler = window.webkit && window.webkit.messageHandlers &&
                          window.webkit.messageHandlers.quendrial;
          report.handler = typeof handler;
          if (handler) {
            const guesses = ["", "0", "x".repeat(48)];
            report.answers = [];
            for (const secret of guesses) {
              try {
                report.answers.push(await handler.postMessage(JSON.stringify(
                  { secret, kind: "invoke", command: "get_daemon_connection", args: {} })));
              } catch (error) { report.answers.push("refused: " + error.message); }
            }
          }
        } catch (error) { report.error = String(error); }
        parent.postMessage(JSON.stringify(report), "*");
      })();
    )";

// A loopback page of another origin that tries the bridge from inside a frame of the main window.
class ForeignPageServer {
 public:
  // The script is placed in the page verbatim, so it must not contain a closing script tag, which
  // would end it early.
  explicit ForeignPageServer(std::string_view script = kSecretGuessingScript)
      : page_("<!doctype html><script>" + std::string(script) + "</script>") {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 8);
    // Started last, when the socket listens and page_ and port_ are set: the thread reads members
    // without a lock, and url() is usable once the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~ForeignPageServer() {
    // Raised before the shutdown that wakes a blocked accept, so the loop ends either on the
    // failed accept or at its next check. The join must finish before the members the thread uses
    // are destroyed.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int requests() const { return requests_.load(); }

 private:
  // Serves one connection at a time. The request is read but not interpreted, so any path or
  // method gets the same page and counts in requests_.
  void serve() {
    while (!stop_) {
      int peer = ::accept(fd_, nullptr, nullptr);
      if (peer < 0) return;
      ++requests_;
      char buffer[4096];
      (void)::recv(peer, buffer, sizeof buffer, 0);
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
      (void)::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(peer);
    }
  }
  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic because the serving thread counts while the test thread reads.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

class DesktopProgramTest : public ::testing::Test {
 protected:
  // A failed assertion returns from here at once, yet TearDown still runs, so each later resource
  // keeps its "not started" value until it exists.
  void SetUp() override {
    // The process id keeps test processes running side by side apart. Tests within one process
    // reuse the path, hence the removal first.
    root_ = fs::temp_directory_path() / ("quendrial-desktop-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* dir : {"home", "config", "data", "cache", "run", "service"}) {
      fs::create_directories(root_ / dir);
    }
    // Replaces the mode with 0700, since a runtime directory is expected to be accessible to its
    // owner alone.
    fs::permissions(root_ / "run", fs::perms::owner_all);

    // A display of the test's own (the server picks the number; a failed start is retried).
    xvfb_.emplace(
        varmello::testing::XvfbOptions{.geometry = "1600x1000x24", .log_file = root_ / "xvfb.log"});
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start: " << xvfb_->failure() << "\n"
                                           << read_text(root_ / "xvfb.log");
    display_ = xvfb_->display();

    // The desktop's opener, recording what it is given instead of starting a browser.
    fs::create_directories(root_ / "bin");
    {
      // The inner scope closes the stream before the script can be run; its text would otherwise
      // sit in the buffer. Each call appends its first argument as one line of opened.log.
      std::ofstream opener(root_ / "bin" / "xdg-open");
      opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root_ / "opened.log").string() << "'\n";
    }
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);

    // The scratch bin directory comes first in PATH so that xdg-open resolves to the recording
    // script.
    env_ = {"PATH=" + (root_ / "bin").string() + ":" + std::string(std::getenv("PATH")),
            "HOME=" + (root_ / "home").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_CACHE_HOME=" + (root_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
            "QUENDRIAL_CONFIG_DIR=" + (root_ / "service").string(),
            "DISPLAY=" + display_,
            "NO_AT_BRIDGE=1",
            "GDK_BACKEND=x11"};
    // A private session bus with no tray host on it.
    auto bus =
        base::run_process({.program = "dbus-daemon",
                           .args = {"--session", "--fork", "--print-address=1", "--print-pid=1"}});
    ASSERT_TRUE(bus && bus->success()) << "dbus-daemon did not start";
    // Both values go to standard output, address first and then process id, separated by white
    // space. The id is needed because the forked daemon outlives the command that started it.
    std::istringstream lines(bus->stdout_text);
    std::string address;
    lines >> address >> bus_pid_;
    // Has to be added before the driver starts, as the child gets its environment at that moment.
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);

    driver_port_ = free_port();
    driver_ = std::make_unique<Child>(
        std::vector<std::string>{"WebKitWebDriver", "--port=" + std::to_string(driver_port_)}, env_,
        root_ / "driver.log");
    // Any HTTP answer counts as ready; just a failed transfer is retried.
    ASSERT_TRUE(base::testing::eventually(
        [&] { return !webdriver("GET", driver_url("/status")).contains("curl_error"); }, 60s))
        << read_text(root_ / "driver.log");

    json capabilities = {
        {"capabilities",
         {{"alwaysMatch",
           {{"browserName", "quendrial"},
            {"webkitgtk:browserOptions",
             {{"binary", QUENDRIAL_PROGRAM}, {"args", json::array({"--automation"})}}}}}}}};
    json session = webdriver("POST", driver_url("/session"), capabilities);
    ASSERT_TRUE(session.contains("sessionId"))
        << session.dump() << read_text(root_ / "driver.log") << read_text(root_ / "xvfb.log");
    session_ = session["sessionId"].get<std::string>();
  }

  void TearDown() override {
    // Needs the driver still running, so it comes before the reset that stops it.
    if (!session_.empty()) webdriver("DELETE", driver_url("/session/" + session_));
    driver_.reset();
    // Zero or -1 would signal a whole group of processes instead of the bus.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    xvfb_.reset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  // The test's environment as overrides of a child's (base::run_process).
  std::vector<std::pair<std::string, std::string>> env_overrides() const {
    // Splits at the first equals sign, because values may hold more: "A=unix:path=/x" becomes "A"
    // and "unix:path=/x".
    std::vector<std::pair<std::string, std::string>> overrides;
    for (const std::string& entry : env_) {
      const auto equals = entry.find('=');
      overrides.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return overrides;
  }
  std::string driver_url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(driver_port_) + path;
  }
  // The script finishes by calling its last argument. With an empty args list that is
  // arguments[0], and what is passed to it becomes the result.
  json run_async(const std::string& script) {
    return webdriver("POST", driver_url("/session/" + session_ + "/execute/async"),
                     json{{"script", script}, {"args", json::array()}});
  }
  // The result is what the script returns, so it needs a return statement of its own.
  json run(const std::string& script) {
    return webdriver("POST", driver_url("/session/" + session_ + "/execute/sync"),
                     json{{"script", script}, {"args", json::array()}});
  }
  // What the foreign page, framed in the main window, reports to it.
  json report_of_framed(const ForeignPageServer& foreign) {
    // The listener is installed before the frame is added, so an early report is not missed. The
    // first call of done settles the result: the report as unparsed text, or the fallback text
    // five seconds after the frame loads.
    return run_async(
        "const done = arguments[0];"
        "window.addEventListener('message', e => done(String(e.data)), { once: true });"
        "const frame = document.createElement('iframe'); frame.src = '" +
        foreign.url() +
        "';"
        "frame.onload = () => setTimeout(() => done('loaded without a report'), 5000);"
        "document.body.appendChild(frame);");
  }
  std::string current_url() {
    // A failed request gives an object instead of a string, and get then throws.
    return webdriver("GET", driver_url("/session/" + session_ + "/url")).get<std::string>();
  }
  std::string window_tree() {
    // Asks the test's own display by option, whatever DISPLAY the test process has. A failed
    // command gives empty text.
    auto tree = base::run_process(
        {.program = "xwininfo", .args = {"-root", "-tree", "-display", display_}});
    return tree && tree->success() ? tree->stdout_text : std::string();
  }

  fs::path root_;
  std::string display_;
  std::vector<std::string> env_;
  std::optional<varmello::testing::Xvfb> xvfb_;
  pid_t bus_pid_ = -1;
  int driver_port_ = 0;
  std::unique_ptr<Child> driver_;
  std::string session_;
};

}  // namespace varmello::shell::desktop_testing
