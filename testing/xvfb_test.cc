#include "testing/xvfb.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"

namespace varmello::testing {
namespace {

// Whether the X server of `display` (":N") takes a connection on its local socket.
bool accepts_clients(const std::string& display) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// Servers started at the same moment each get a display of their own, ready for clients.
TEST(Xvfb, ServersStartedAtOnceEachGetTheirOwnDisplay) {
  if (!base::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  constexpr int kServers = 8;
  std::vector<std::unique_ptr<Xvfb>> servers(kServers);
  std::vector<std::thread> starters;
  for (int i = 0; i < kServers; ++i) {
    starters.emplace_back([&servers, i] { servers[i] = std::make_unique<Xvfb>(); });
  }
  for (auto& starter : starters) starter.join();
  std::set<std::string> displays;
  for (const auto& server : servers) {
    ASSERT_FALSE(server->display().empty()) << server->failure();
    EXPECT_TRUE(accepts_clients(server->display())) << server->display();
    displays.insert(server->display());
  }
  EXPECT_EQ(displays.size(), static_cast<std::size_t>(kServers));
}

TEST(Xvfb, AServerThatCannotStartSaysWhy) {
  if (!base::find_program("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  // An argument Xvfb refuses ends every attempt before a display is reported.
  Xvfb refused(XvfbOptions{.extra_arguments = {"-no-such-option"}, .attempts = 2});
  EXPECT_TRUE(refused.display().empty());
  EXPECT_NE(refused.failure().find("attempt 2"), std::string::npos) << refused.failure();
  EXPECT_NE(refused.failure().find("ended before it reported a display"), std::string::npos)
      << refused.failure();
}

}  // namespace
}  // namespace varmello::testing
