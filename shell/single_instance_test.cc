#include "shell/single_instance.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/eventually_test_support.h"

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

TEST(SingleInstance, ALeftOverSocketIsTakenOver) {
  fs::path root = fs::temp_directory_path() / ("instance-stale-" + std::to_string(::getpid()));
  fs::create_directories(root);
  fs::path socket = root / "instance.sock";
  std::ofstream(socket) << "";  // a file where the socket was: bind fails, nobody answers
  fs::remove(socket);
  EXPECT_TRUE(listen_for_later_launches(socket, [](std::vector<std::string>) {}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace varmello::shell
