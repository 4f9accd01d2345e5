#include "sync/service/listener_owner.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varmello::sync {
namespace {

TEST(ListenerOwnerTest, ReadsTheOwnersOfListeningSocketsOnThePort) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n"
      "   0: 0100007F:BAC7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
      "       0 1 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:BAC7 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  2000 "
      "       0 2 1 0000000000000000 100 0 0 10 0\n"
      "   2: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 "
      "       0 3 1 0000000000000000 100 0 0 10 0\n";
  EXPECT_EQ(listener_owners_in_table(table, 47815), std::vector<uid_t>{1000});
  EXPECT_EQ(listener_owners_in_table(table, 8080), std::vector<uid_t>{0});
  EXPECT_TRUE(listener_owners_in_table(table, 1).empty());
}

TEST(ListenerOwnerTest, OwnListenerPassesAndAnotherOwnerOrNoListenerFails) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::uint16_t port = ntohs(address.sin_port);
  EXPECT_EQ(check_listener_owner(port, ::getuid()).error().kind(), base::ErrorKind::not_found);
  ASSERT_EQ(::listen(socket, 4), 0);
  EXPECT_TRUE(check_listener_owner(port, ::getuid()));
  auto stranger = check_listener_owner(port, ::getuid() + 1);
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error().kind(), base::ErrorKind::permission);
  ::close(socket);
}

}  // namespace
}  // namespace varmello::sync
