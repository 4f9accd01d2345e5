#pragma once
// Local-network discovery by multicast DNS (UDP 5353, group 224.0.0.251): every node answers
// queries for its own name, "<node id in base32>._varmello._udp.local", with a TXT record of
// its direct addresses ("addr=IP:PORT"), announces itself when it publishes, and keeps what it
// hears from others. A lookup answers from that cache or asks the network until its deadline.
// This is how the local-only mode finds peers that it dials by bare node id.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"
#include "net/discovery.h"

namespace varmello::net {

struct MdnsOptions {
  std::string service = "_varmello._udp.local";
  // The group and port; tests of the responder may use another port.
  SocketAddress group = SocketAddress::ipv4({224, 0, 0, 251}, 5353);
  // How long others keep our record.
  std::chrono::seconds ttl{120};
};

class MdnsDiscovery final : public Discovery {
 public:
  // Joins the group on every multicast interface; its network task runs on the calling
  // coroutine's executor. Fails when no socket can be bound or no interface carries multicast.
  static boost::asio::awaitable<base::Result<std::shared_ptr<MdnsDiscovery>>> create(
      NodeId own_id, MdnsOptions options);
  // With the default options. (Not a default argument: g++ 12 frees a coroutine's defaulted
  // class-type argument too early.)
  static boost::asio::awaitable<base::Result<std::shared_ptr<MdnsDiscovery>>> create(NodeId own_id);
  ~MdnsDiscovery() override;

  std::string_view name() const override { return "mdns"; }
  // Sets the addresses we answer with and announces them (three times, a second apart).
  void publish(const EndpointAddress& own) override;
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) override;
  // Stops answering and leaves the group.
  void close();

  struct State;

 private:
  explicit MdnsDiscovery(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace varmello::net
