#include "net/local_name_resolver.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <thread>

#include "base/file_io.h"
#include "base/ids.h"
#include "net/dns_message_internal.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A folder of the test's own, removed afterwards.
struct ScratchDir {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("local-name-test-" + base::random_hex(16));
  ScratchDir() { std::filesystem::create_directories(root); }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  const std::filesystem::path& path() const { return root; }
};

TEST(LocalNameResolver, ReadsTheHostsFile) {
  const std::string hosts =
      "127.0.0.1 localhost\n"
      "# 10.0.0.9 nas.lan\n"
      "192.168.1.20  nas.lan nas   # the file server\n"
      "fd00::20 NAS.lan\n"
      "fe80::1%eth0 nas.lan\n"
      "10.0.0.7 printer.local\n";
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nas.lan", {"192.168.1.20", "fd00::20"}},
      {"nas", {"192.168.1.20"}},
      {"Printer.Local", {"10.0.0.7"}},
      {"printer.lan", {}},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(hosts_file_addresses(hosts, name), expected);
  }
}

// A multicast DNS responder stand-in on 127.0.0.1: answers the first question it gets for
// `name` with an A record, and records every question's name.
class Responder {
 public:
  explicit Responder(std::string name, std::array<uint8_t, 4> address)
      : socket_(context_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, name, address] {
      std::vector<uint8_t> buffer(2048);
      asio::ip::udp::endpoint from;
      boost::system::error_code error;
      std::size_t size = socket_.receive_from(asio::buffer(buffer), from, 0, error);
      if (error) return;
      auto query = detail::decode_dns({buffer.data(), size});
      if (!query) return;
      for (const auto& question : query->questions) asked_.push_back(question.name);
      if (query->questions.empty() || !detail::dns_name_equal(query->questions[0].name, name)) {
        return;
      }
      detail::DnsMessage answer;
      answer.flags = detail::kDnsFlagResponse | detail::kDnsFlagAuthoritative;
      detail::DnsRecord record;
      record.name = name;
      record.type = detail::kDnsTypeA;
      record.ttl = 120;
      record.address = SocketAddress::ipv4(address, 0);
      answer.answers.push_back(record);
      auto bytes = detail::encode_dns(answer);
      socket_.send_to(asio::buffer(bytes), from, 0, error);
    });
  }
  // The shutdown wakes a receive still waiting; the socket is closed only once the thread, which
  // reads its descriptor, has ended.
  ~Responder() {
    boost::system::error_code ignored;
    socket_.shutdown(asio::ip::udp::socket::shutdown_both, ignored);
    if (thread_.joinable()) thread_.join();
    socket_.close(ignored);
  }
  SocketAddress address() { return SocketAddress::loopback_v4(socket_.local_endpoint().port()); }
  // Once the resolver returned: the thread has answered and ends, and is joined so that what it
  // recorded is read after it wrote it (the datagram it sent orders nothing between threads).
  const std::vector<std::string>& asked() {
    if (thread_.joinable()) thread_.join();
    return asked_;
  }

 private:
  asio::io_context context_;
  asio::ip::udp::socket socket_;
  std::thread thread_;
  std::vector<std::string> asked_;
};

TEST(LocalNameResolver, AsksTheLocalLinkWhenTheHostsFileDoesNotKnowTheName) {
  ScratchDir dir;
  ASSERT_TRUE(base::write_file(dir.path() / "hosts", "10.1.1.1 other.lan\n"));
  Responder responder("nas.lan", {192, 168, 7, 7});
  LocalNameOptions options{
      .hosts_file = dir.path() / "hosts", .timeout = 5s, .mdns_group = responder.address()};
  auto found = resolve_local_name("nas.lan", options);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::vector<std::string>{"192.168.7.7"});
  EXPECT_EQ(responder.asked(), (std::vector<std::string>{"nas.lan", "nas.lan"}));

  // The hosts file answers first, without a question on the network.
  options.timeout = 200ms;
  auto listed = resolve_local_name("other.lan", options);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(*listed, std::vector<std::string>{"10.1.1.1"});
}

TEST(LocalNameResolver, ANameNobodyAnswersForIsNotFound) {
  ScratchDir dir;
  Responder responder("nas.lan", {192, 168, 7, 7});
  LocalNameOptions options{
      .hosts_file = dir.path() / "missing", .timeout = 300ms, .mdns_group = responder.address()};
  auto found = resolve_local_name("printer.lan", options);
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), base::ErrorKind::not_found);
}

}  // namespace
}  // namespace varmello::net
