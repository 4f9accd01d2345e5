#pragma once
// Address lookup and publishing through pkarr relays: a node's addresses as DNS records signed
// by its own Ed25519 key (its node id), kept by HTTP relays under "<relay>/<z-base-32 key>".
// Anybody may store a packet, so every answer is checked: the signature by the key that was
// asked for, the size, and the age. Requests run on the blocking pool with a time-out.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/discovery.h"

namespace varmello::net {

// The service tags under which the egress gate judges our relay requests.
inline constexpr std::string_view kPkarrPublishService = "pkarr_publish";
inline constexpr std::string_view kPkarrLookupService = "pkarr_lookup";

struct PkarrOptions {
  // The relays, "http://host[:port][/path]" or https; asked in this order, published to all.
  std::vector<std::string> urls;
  // Our key: given, `publish` signs and stores our address; absent, the service only looks up.
  std::optional<SecretKey> own_key;
  // Bound on each HTTP request.
  std::chrono::milliseconds timeout{5000};
  // Records older than this are stale and refused.
  std::chrono::seconds max_age{std::chrono::hours(24)};
  // How long resolvers may cache our record.
  std::uint32_t ttl = 300;
  // Our record is signed anew and stored again this often, so that relays, which drop records
  // after a while, keep it; zero publishes once. A failed round is retried sooner (30 s at
  // first, doubling up to this interval).
  std::chrono::milliseconds republish_interval{std::chrono::hours(1)};
};

class PkarrDiscovery final : public Discovery {
 public:
  // Refuses an empty relay list and URLs that are not http(s)://host...
  static base::Result<std::shared_ptr<PkarrDiscovery>> create(PkarrOptions options);

  // Stops re-publishing (waits for a round in progress, bounded by the request time-out).
  ~PkarrDiscovery() override;

  std::string_view name() const override { return "pkarr"; }
  // Signs our address and stores it on every relay in the background (failures are logged),
  // then again every `republish_interval`, always the address given last.
  void publish(const EndpointAddress& own) override;
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> resolve(
      NodeId node_id, std::chrono::steady_clock::time_point deadline) override;

  // Signs and stores our address now: succeeds when at least one relay accepted it, else the
  // last relay's error. Needs `own_key` and an address of that key.
  boost::asio::awaitable<base::Result<void>> publish_now(EndpointAddress own);
  // The addresses in the first valid record a relay holds for `node_id`: not_found when no
  // relay has one, invalid_input when the records found are forged, stale or garbled.
  boost::asio::awaitable<base::Result<std::vector<SocketAddress>>> lookup(
      NodeId node_id, std::chrono::steady_clock::time_point deadline);

  struct State;

 private:
  explicit PkarrDiscovery(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace varmello::net
