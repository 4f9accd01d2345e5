// POST /api/monitor/speed-test: disk, LAN round-trip times and, unless the local-only mode is
// in force, the internet latency and download rate through the egress guard.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

#include <nlohmann/json.hpp>

#include "auth/http_client.h"
#include "base/clock.h"
#include "base/json_bounded_parse.h"
#include "base/text.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/http/response.h"
#include "daemon/monitor/monitor_handlers.h"
#include "daemon/monitor/monitor_sources.h"
#include "daemon/network/egress.h"
#include "monitor/hardware_probes.h"
#include "monitor/numbers.h"
#include "monitor/speed_test.h"
#include "net/address.h"
#include "net/egress_gate.h"
#include "sync/config/sovereignty.h"
#include "sync/remote/remote_p2p_node.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon {

namespace {

using Clock = std::chrono::steady_clock;

// The most of the update endpoint's release list that is read, as the update check reads it.
constexpr std::uint64_t kReleaseListMaxBytes = 8ull << 20;
// The installer download asks for the first 4 MiB only; an endpoint that ignores the range and
// sends more does not have the rest read: the download then counts as failed.
constexpr std::uint64_t kInstallerRangeBytes = 4'194'304;

double throughput_mbps(std::size_t bytes, Clock::duration taken) {
  double seconds = std::max(0.005, std::chrono::duration<double>(taken).count());
  return monitor::round_to(8.0 * static_cast<double>(bytes) / 1'000'000.0 / seconds, 2);
}

boost::asio::awaitable<void> measure_internet(AppState& state, const std::string& url,
                                              monitor::MonitorSpeedTestResultDto& result) {
  if (enforce_outbound_egress(state, "monitor_speed_test", url)) co_return;
  result.internet_tested = true;
  auto build_client = [] {
    return auth::build_http_client("Quendrial/2.32.0", std::chrono::seconds(12));
  };
  auto client = co_await blocking_task(std::move(build_client));
  if (!client) co_return;
  auto started = Clock::now();
  auth::HttpRequest asked_first{
      .url = url, .service = "monitor_speed_test", .max_body_bytes = kReleaseListMaxBytes};
  auto first = co_await client->send(std::move(asked_first));
  // An answer whose body could not be read (longer than the bound, cut short) was still
  // answered: it times the latency, and its body counts as empty.
  const bool answered = first || (first.error().kind == auth::HttpErrorKind::body &&
                                  first.error().status.has_value());
  if (!answered) {
    result.note = "Külső mérés nem elérhető: " + first.error().text();
    co_return;
  }
  const std::string first_body = first ? std::move(first->body) : std::string();
  auto headers_at = Clock::now();
  result.internet_latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(headers_at - started).count());
  result.quendrial_vurad_latency_ms = result.internet_latency_ms;
  // A release list nested deeper than the JSON reader's limit would build a tree hundreds of
  // times its size: it reads as no list.
  auto decoded = base::json::parse_bounded_tree(first_body);
  std::string download =
      decoded.is_discarded() ? url : monitor::pick_speedtest_binary_url(decoded, url);
  if (download != url && !enforce_outbound_egress(state, "monitor_speed_test_bin", download)) {
    auto asked = Clock::now();
    auth::HttpRequest ranged{.url = download,
                             .service = "monitor_speed_test_bin",
                             .max_body_bytes = kInstallerRangeBytes};
    ranged.headers.push_back({.name = "Range", .value = "bytes=0-4194303"});
    auto binary = co_await client->send(std::move(ranged));
    if (binary && !binary->body.empty()) {
      double mbps = throughput_mbps(binary->body.size(), Clock::now() - asked);
      result.internet_download_mbps = mbps;
      result.quendrial_vurad_mbps = mbps;
      result.note = "Szuverén tükör mérve (" +
                    monitor::fixed(static_cast<double>(binary->body.size()) / 1048576.0, 1) +
                    " MB Range): " + download;
      co_return;
    }
  }
  if (!first_body.empty()) {
    double mbps = throughput_mbps(first_body.size(), Clock::now() - headers_at);
    result.internet_download_mbps = mbps;
    result.quendrial_vurad_mbps = mbps;
    result.note = "Szuverén végpont mérve: " + url;
  }
}

// The time to a TCP answer (a connection or a refusal) from a mesh peer's first address, within
// 800 ms; nothing on a time-out, an address that does not read, or one the network mode bars.
boost::asio::awaitable<std::optional<std::uint64_t>> probe_mesh_peer(std::string address_text) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto address = net::SocketAddress::parse(address_text);
  if (!address) co_return std::nullopt;
  auto gate = net::egress_gate();
  if (gate && gate->local_only() && !gate->allows_address(address->ip_string())) {
    co_return std::nullopt;
  }
  boost::system::error_code parse_error;
  auto ip = boost::asio::ip::make_address(address->ip_string(), parse_error);
  if (parse_error) co_return std::nullopt;
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::ip::tcp::socket socket(executor);
  boost::asio::steady_timer timer(executor, std::chrono::milliseconds(800));
  boost::asio::ip::tcp::endpoint endpoint(ip, address->port());
  auto started = Clock::now();
  auto outcome =
      co_await (socket.async_connect(endpoint, boost::asio::as_tuple(boost::asio::use_awaitable)) ||
                timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)));
  if (outcome.index() != 0) co_return std::nullopt;
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

}  // namespace

http::HandlerResult monitor_speed_test_handler(AppState& state, http::Request&) {
  auto profile = load_network_profile(state);
  auto endpoints = profile.effective_endpoints();
  monitor::MonitorSpeedTestResultDto result;
  auto task1 = [] { return monitor::measure_local_disk_speed(); };
  auto disk = co_await blocking_task(std::move(task1));
  if (disk) {
    result.local_disk_write_mbps = disk->first;
    result.local_disk_read_mbps = disk->second;
  }
  result.local_disk_mbps =
      monitor::round_to((result.local_disk_read_mbps + result.local_disk_write_mbps) / 2, 1);
  if (state.sync) {
    auto dashboard = co_await state.sync->dashboard();
    for (const auto& peer : dashboard.peers) {
      if (!peer.online || !peer.rtt_ms) continue;
      ++result.lan_peers_tested;
      if (!result.lan_best_rtt_ms || *peer.rtt_ms < *result.lan_best_rtt_ms) {
        result.lan_best_rtt_ms = peer.rtt_ms;
      }
    }
  }
  if (state.remote_p2p) {
    for (const auto& record : state.remote_p2p->snapshot_mesh_records()) {
      if (record.addrs.empty()) continue;
      auto rtt = co_await probe_mesh_peer(record.addrs.front());
      if (!rtt) continue;
      ++result.lan_peers_tested;
      if (!result.lan_best_rtt_ms || *rtt < *result.lan_best_rtt_ms) result.lan_best_rtt_ms = rtt;
    }
  }
  auto link = monitor::detect_link_media_cached(std::nullopt);
  result.lan_speed_mbps = link.link_speed_mbps
                              ? std::optional<double>(static_cast<double>(*link.link_speed_mbps))
                              : monitor::estimate_lan_speed_mbps(result.lan_best_rtt_ms);
  std::string mode(sync::mode_text(endpoints.mode));
  std::string url(base::trim_white_space(endpoints.updates_url));
  if (mode == "local_only" || url.empty()) {
    result.note =
        "Air-Gapped / Local-Only mód aktív: kizárólag lokális lemez és LAN/VPN mérés futott.";
  } else {
    co_await measure_internet(state, url, result);
  }
  result.tested_at_ms = base::unix_ms();
  result.sovereignty_mode = mode;
  monitor::store_speed_result(result);
  co_return http::json_response(result);
}

}  // namespace varmello::daemon
