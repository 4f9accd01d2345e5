#pragma once
// For tests that run engines in several processes: each endpoint writes its address into a
// shared folder ("<node id>.addr"), and lookups read the folder afresh, so a restarted process
// on a new port is found again.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/discovery.h"
#include "net/endpoint.h"

namespace varmello::sync::test_support {

class FolderAddressBook final : public net::Discovery {
 public:
  explicit FolderAddressBook(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string_view name() const override { return "address folder"; }
  void publish(const net::EndpointAddress& own) override {
    std::filesystem::create_directories(folder_);
    std::ostringstream text;
    for (const auto& address : own.direct_addresses) text << address.to_string() << "\n";
    std::filesystem::path file = folder_ / (own.node_id.to_string() + ".addr");
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::ofstream(temporary) << text.str();
    std::filesystem::rename(temporary, file);
  }
  boost::asio::awaitable<base::Result<std::vector<net::SocketAddress>>> resolve(
      net::NodeId node_id, std::chrono::steady_clock::time_point) override {
    std::vector<net::SocketAddress> found;
    std::ifstream in(folder_ / (node_id.to_string() + ".addr"));
    std::string line;
    while (std::getline(in, line)) {
      if (auto address = net::SocketAddress::parse(line)) found.push_back(*address);
    }
    co_return found;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace varmello::sync::test_support
