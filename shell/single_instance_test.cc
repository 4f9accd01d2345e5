#include "shell/single_instance.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/full_descriptor_table_test_support.h"
#include "base/log_file_test_support.h"
#include "shell/intents.h"

namespace varmello::shell {
namespace {

namespace fs = std::filesystem;

TEST(SingleInstance, ALaterLaunchHandsItsArgumentsOver) {
  fs::path root = fs::temp_directory_path() / ("instance-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::path socket = root / "run" / "instance.sock";
  EXPECT_FALSE(hand_over_to_running_instance(socket, {"x"}));  // nobody listens yet

  std::mutex mutex;
  std::vector<std::vector<std::string>> received;
  ASSERT_TRUE(listen_for_later_launches(socket, [&](std::vector<std::string> args) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(args));
  }));
  EXPECT_FALSE(listen_for_later_launches(socket, [](std::vector<std::string>) {}));

  fs::path file = root / "a.txt";
  std::ofstream(file) << "a";
  fs::path previous = fs::current_path();
  fs::current_path(root);
  bool handed = hand_over_to_running_instance(socket, {"a.txt", "--move", "missing"});
  fs::current_path(previous);
  EXPECT_TRUE(handed);
  EXPECT_TRUE(base::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return received.size() == 1;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(received[0], (std::vector<std::string>{file.string(), "--move", "missing"}));
  fs::remove_all(root);
}

// The running copy has a working folder of its own: whatever the launch's command line reads as
// a path or a destination arrives absolute, from the launch's folder. Left relative, a folder
// still to be made would be made in the running copy's folder, and a file named like an option
// ("-notes.txt") would be taken from there: another file, or none. A target stays a target, even
// when a file of its name lies in the launch's folder.
TEST(SingleInstance, ALaterLaunchsPathsArriveFromItsOwnFolder) {
  fs::path root = fs::temp_directory_path() / ("instance-paths-" + std::to_string(::getpid()));
  fs::create_directories(root / "launch");
  fs::create_directories(root / "running");
  fs::path socket = root / "run" / "instance.sock";
  std::ofstream(root / "launch" / "-notes.txt") << "the launch's file";
  std::ofstream(root / "running" / "-notes.txt") << "another file";
  std::ofstream(root / "launch" / "Notes") << "a file named like the target";

  std::mutex mutex;
  std::vector<std::vector<std::string>> received;
  ASSERT_TRUE(listen_for_later_launches(socket, [&](std::vector<std::string> args) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(args));
  }));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const std::string launch = (root / "launch").string();
  const std::vector<Case> cases = {
      {"a destination still to be made",
       {"--brindlet-dest", "backup"},
       {"--brindlet-dest", launch + "/backup"}},
      {"a file named like an option", {"-notes.txt"}, {launch + "/-notes.txt"}},
      {"a missing path after a target",
       {"--pass", "notes", "new.txt", "--move"},
       {"--pass", "notes", launch + "/new.txt", "--move"}},
      {"a target and a link stay",
       {"--pass", "Notes", "vurad.quendrial.desktop://murrowen?channel=x"},
       {"--pass", "Notes", "vurad.quendrial.desktop://murrowen?channel=x"}},
      {"a missing path that nothing asks for stays", {"missing"}, {"missing"}},
  };
  fs::path previous = fs::current_path();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    fs::current_path(root / "launch");
    bool handed = hand_over_to_running_instance(socket, cases[i].args);
    fs::current_path(previous);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(base::testing::eventually([&] {
      std::lock_guard lock(mutex);
      return received.size() == i + 1;
    }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(received[i], cases[i].expected);
  }

  // Read in the running copy's folder, the file is the launch's one.
  fs::current_path(root / "running");
  CommandLinePlan plan;
  {
    std::lock_guard lock(mutex);
    plan = read_command_line(received[1]);
  }
  fs::current_path(previous);
  EXPECT_EQ(plan.paths, (std::vector<std::string>{launch + "/-notes.txt"}));
  fs::remove_all(root);
}

// A listener of another user (one that got to the shared temporary folder first) is never
// handed a launch's arguments, and the launch then starts a copy of its own.
TEST(SingleInstance, AListenerOfAnotherUserGetsNothing) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  fs::path root = fs::temp_directory_path() / ("instance-other-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::permissions(root, fs::perms::all);
  fs::path socket = root / "instance.sock";
  fs::path got = root / "got.txt";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As "nobody": listen, then keep whatever a peer sends.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    if (::listen(listener, 4) != 0) ::_exit(4);
    (void)!::write(ready[1], "r", 1);
    int peer = ::accept(listener, nullptr, nullptr);
    char buffer[256];
    ssize_t count = ::read(peer, buffer, sizeof buffer);
    (void)!::send(peer, "ok\n", 3, MSG_NOSIGNAL);
    if (count > 0) {
      int out = ::open(got.c_str(), O_WRONLY | O_CREAT, 0666);
      (void)!::write(out, buffer, static_cast<size_t>(count));
    }
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_FALSE(hand_over_to_running_instance(socket, {"/home/user/secret.txt"}));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(got));
  ::close(ready[0]);
  ::close(ready[1]);
  fs::remove_all(root);
}

// The socket's folder is the user's own: a folder another user made first, a link planted under
// its name, or a folder inside one that others may change is refused, and no mode is changed
// through a link.
TEST(SingleInstance, OnlyAFolderOfThisUserHoldsTheSocket) {
  constexpr uid_t kNobody = 65534;
  struct Case {
    const char* name;
    bool needs_root;
    // Prepares the socket's folder below `root`; answers the socket's path.
    std::function<fs::path(const fs::path& root)> prepare;
  };
  const std::vector<Case> cases = {
      {"a link to a folder of this user", false,
       [](const fs::path& root) {
         fs::create_directories(root / "elsewhere");
         fs::permissions(root / "elsewhere", fs::perms(0755));
         fs::create_directory_symlink(root / "elsewhere", root / "run");
         return root / "run" / "instance.sock";
       }},
      {"a folder of another user", true,
       [](const fs::path& root) {
         fs::create_directories(root / "run");
         fs::permissions(root / "run", fs::perms::all);
         EXPECT_EQ(::chown((root / "run").c_str(), kNobody, kNobody), 0);
         return root / "run" / "instance.sock";
       }},
      {"inside a folder of another user", true,
       [](const fs::path& root) {
         fs::create_directories(root / "base" / "run");
         fs::permissions(root / "base", fs::perms(0755));
         EXPECT_EQ(::chown((root / "base").c_str(), kNobody, kNobody), 0);
         return root / "base" / "run" / "instance.sock";
       }},
      {"inside a folder anyone may change", false,
       [](const fs::path& root) {
         fs::create_directories(root / "base");
         fs::permissions(root / "base", fs::perms::all);
         return root / "base" / "run" / "instance.sock";
       }},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    if (entry.needs_root && ::getuid() != 0) continue;
    fs::path root = fs::temp_directory_path() / ("instance-folder-" + std::to_string(::getpid()));
    fs::create_directories(root);
    fs::path socket = entry.prepare(root);
    EXPECT_FALSE(listen_for_later_launches(socket, [](std::vector<std::string>) {}));
    std::error_code error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket, error)));
    if (fs::exists(root / "elsewhere")) {
      EXPECT_EQ(fs::status(root / "elsewhere").permissions(), fs::perms(0755));
    }
    fs::remove_all(root);
  }
}

TEST(SingleInstance, AnOwnFolderIsMadeOwnerOnly) {
  fs::path root = fs::temp_directory_path() / ("instance-own-" + std::to_string(::getpid()));
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms(0755));
  fs::path socket = root / "run" / "instance.sock";
  ASSERT_TRUE(listen_for_later_launches(socket, [](std::vector<std::string>) {}));
  EXPECT_EQ(fs::status(root / "run").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_socket(socket));
  fs::remove_all(root);
}

TEST(SingleInstance, ALeftOverSocketIsTakenOver) {
  fs::path root = fs::temp_directory_path() / ("instance-stale-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::path socket = root / "instance.sock";
  std::ofstream(socket) << "";  // a file where the socket was: bind fails, nobody answers
  fs::remove(socket);
  EXPECT_TRUE(listen_for_later_launches(socket, [](std::vector<std::string>) {}));
  fs::remove_all(root);
}

// The descriptors this process holds that are sockets.
std::set<int> open_sockets() {
  std::set<int> sockets;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error).string().starts_with("socket:")) {
      sockets.insert(std::stoi(entry.path().filename().string()));
    }
  }
  return sockets;
}

// With every descriptor taken, the running copy cannot accept a launch's connection. It keeps
// listening and serves the waiting launch once descriptors are free again; had it stopped, the
// socket would answer nobody and the next launch would start a second copy. The failure is
// written once for the whole time accept fails, not on every retry.
TEST(SingleInstance, ListeningOutlastsRunningOutOfDescriptors) {
  fs::path root = fs::temp_directory_path() / ("instance-fd-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::path socket = root / "run" / "instance.sock";
  base::testing::LogFile log(root / "shell.log");
  ASSERT_TRUE(log.ready());

  // The first launch's arguments are held in the listener until the table is full, so that
  // its next accept starts with no descriptor free.
  std::mutex mutex;
  std::condition_variable full_changed;
  bool full = false;
  std::vector<std::vector<std::string>> received;
  ASSERT_TRUE(listen_for_later_launches(socket, [&](std::vector<std::string> args) {
    std::unique_lock lock(mutex);
    full_changed.wait(lock, [&] { return full; });
    received.push_back(std::move(args));
  }));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  auto launch = [&](std::string_view arguments) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      ::send(fd, arguments.data(), arguments.size(), MSG_NOSIGNAL);
      ::shutdown(fd, SHUT_WR);
    }
    return fd;
  };
  // The first launch reads its answer, not to the end: the listener keeps its end open while
  // it hands the arguments on.
  const std::set<int> before = open_sockets();
  const int first = launch(R"({"args":["first"]})");
  char answered[3] = {};
  ASSERT_EQ(::recv(first, answered, sizeof answered, MSG_WAITALL), 3);
  ASSERT_EQ(std::string_view(answered, 3), "ok\n");
  // The listener's end of the first launch, closed once its arguments are handed on.
  std::set<int> held;
  std::ranges::set_difference(open_sockets(), before, std::inserter(held, held.end()));
  held.erase(first);
  ASSERT_EQ(held.size(), 1u);

  const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  // Every number below the limit taken, and the limit at the held descriptor: the number it
  // gives back when it closes cannot be handed out again.
  base::testing::FullDescriptorTable table;
  ASSERT_TRUE(table.full());
  ASSERT_TRUE(table.limit_at(*held.begin()));

  // The second launch connects (its connection waits in the listener's queue) and sends its
  // arguments.
  const bool connected =
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string message = R"({"args":["second"]})";
  const bool sent = connected && ::send(client, message.data(), message.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(message.size());
  ::shutdown(client, SHUT_WR);
  {
    std::lock_guard lock(mutex);
    full = true;
  }
  full_changed.notify_all();
  // Accept has failed (and said so), or the listener ended and dropped the waiting connection.
  auto dropped = [&] {
    char byte;
    const ssize_t got = ::recv(client, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  };
  const bool failed_or_dropped =
      sent && base::testing::eventually([&] {
        return base::testing::count_of(log.text(), "hand-over accept failed") > 0 || dropped();
      });
  const bool dropped_while_full = dropped();

  table.release();
  ASSERT_TRUE(sent);
  EXPECT_TRUE(failed_or_dropped);
  EXPECT_FALSE(dropped_while_full) << "the listener dropped the waiting launch";

  // Descriptors are free again: the waiting launch is answered and its arguments arrive.
  timeval limit{30, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  char buffer[64];
  for (ssize_t got; (got = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(client);
  ::close(first);
  EXPECT_EQ(answer, "ok\n");
  EXPECT_TRUE(hand_over_to_running_instance(socket, {"third"}));
  EXPECT_TRUE(base::testing::eventually([&] {
    std::lock_guard lock(mutex);
    return received.size() == 3;
  }));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{"first"}, {"second"}, {"third"}}));
  }
  EXPECT_EQ(base::testing::count_of(log.text(), "hand-over accept failed"), 1u) << log.text();
  fs::remove_all(root);
}

}  // namespace
}  // namespace varmello::shell
