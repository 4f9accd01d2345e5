// Two endpoints in two network namespaces, joined by a veth pair, that know nothing of each
// other but their node ids: the dialler finds the listener by mDNS alone and connects. Needs
// root (network namespaces) and `ip` from iproute2; skipped with a message otherwise.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <future>
#include <optional>
#include <random>
#include <thread>

#include "base/process.h"
#include "base/syscall.h"
#include "net/endpoint.h"
#include "net/mdns.h"

namespace varmello::net {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kAlpn = "test/netns/1";

base::Result<void> run_ip(std::vector<std::string> args) {
  base::ProcessRequest request;
  request.program = "ip";
  request.args = std::move(args);
  request.timeout = std::chrono::milliseconds(10'000);
  auto output = TRY(base::run_process(request));
  if (!output.success()) return base::Error::io("ip failed: " + output.stderr_text);
  return base::ok();
}

// Two namespaces, "<prefix>a" (10.77.0.1/24) and "<prefix>b" (10.77.0.2/24), joined by a veth
// pair; deleted again on destruction.
class NamespacePair {
 public:
  static base::Result<std::unique_ptr<NamespacePair>> create(const std::string& prefix) {
    auto pair = std::unique_ptr<NamespacePair>(new NamespacePair(prefix));
    TRY(run_ip({"netns", "add", pair->a}));
    pair->created_a_ = true;
    TRY(run_ip({"netns", "add", pair->b}));
    pair->created_b_ = true;
    std::string veth_a = prefix + "va";
    std::string veth_b = prefix + "vb";
    TRY(run_ip({"link", "add", veth_a, "type", "veth", "peer", "name", veth_b}));
    TRY(run_ip({"link", "set", veth_a, "netns", pair->a}));
    TRY(run_ip({"link", "set", veth_b, "netns", pair->b}));
    TRY(run_ip({"-n", pair->a, "addr", "add", "10.77.0.1/24", "dev", veth_a}));
    TRY(run_ip({"-n", pair->b, "addr", "add", "10.77.0.2/24", "dev", veth_b}));
    for (const auto& [ns, veth] : {std::pair{pair->a, veth_a}, std::pair{pair->b, veth_b}}) {
      TRY(run_ip({"-n", ns, "link", "set", veth, "up"}));
      TRY(run_ip({"-n", ns, "link", "set", "lo", "up"}));
    }
    return pair;
  }

  ~NamespacePair() {
    if (created_a_) (void)run_ip({"netns", "del", a});
    if (created_b_) (void)run_ip({"netns", "del", b});
  }

  std::string a;
  std::string b;

 private:
  explicit NamespacePair(const std::string& prefix) : a(prefix + "a"), b(prefix + "b") {}
  bool created_a_ = false;
  bool created_b_ = false;
};

// An io_context run by one thread that entered a network namespace first, so that every socket
// created by its coroutines belongs to that namespace.
class NamespaceThread {
 public:
  explicit NamespaceThread(const std::string& ns) : work_(asio::make_work_guard(io)) {
    std::promise<base::Result<void>> entered;
    auto entered_future = entered.get_future();
    thread_ = std::thread([this, ns, &entered] {
      auto fd = base::sys::open("/run/netns/" + ns, O_RDONLY);
      if (!fd) {
        entered.set_value(fd.error());
        return;
      }
      auto joined = base::sys::check_system_call("setns", ::setns(fd->get(), CLONE_NEWNET));
      if (!joined) {
        entered.set_value(joined.error());
        return;
      }
      entered.set_value(base::ok());
      io.run();
    });
    status = entered_future.get();
  }

  ~NamespaceThread() {
    work_.reset();
    io.stop();
    thread_.join();
  }

  asio::io_context io;
  base::Result<void> status = base::ok();

 private:
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

asio::awaitable<base::Result<Endpoint>> bind_with_mdns() {
  EndpointConfig config;  // every interface, ephemeral port
  config.alpns = {std::string(kAlpn)};
  CO_TRY_ASSIGN(Endpoint endpoint, co_await Endpoint::bind(std::move(config)));
  CO_TRY_ASSIGN(auto mdns, co_await MdnsDiscovery::create(endpoint.node_id()));
  endpoint.add_discovery(std::move(mdns));
  co_return endpoint;
}

TEST(MdnsNamespaces, EndpointsInTwoNamespacesFindEachOtherByMdnsAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create network namespaces";
  if (!base::find_program("ip")) GTEST_SKIP() << "needs `ip` (iproute2)";
  std::mt19937 random(
      static_cast<unsigned>(::getpid()) ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::string prefix = "vm" + std::to_string(random() % 100000) + "-";
  auto namespaces = NamespacePair::create(prefix);
  if (!namespaces) GTEST_SKIP() << "cannot set up network namespaces: " << namespaces.error();

  // Declared before the threads, so that they outlive the coroutines that fill them.
  std::promise<base::Result<NodeId>> listener_id;
  std::promise<base::Result<std::string>> served;
  std::promise<void> listener_done;
  std::promise<void> dialler_done;
  std::promise<base::Result<std::string>> answered;
  std::promise<std::optional<SocketAddress>> dialled_address;

  NamespaceThread listener((*namespaces)->a);
  ASSERT_TRUE(listener.status.has_value()) << listener.status.error();
  NamespaceThread dialler((*namespaces)->b);
  ASSERT_TRUE(dialler.status.has_value()) << dialler.status.error();

  asio::co_spawn(
      listener.io,
      [&]() -> asio::awaitable<void> {
        auto endpoint = co_await bind_with_mdns();
        if (!endpoint) {
          listener_id.set_value(endpoint.error());
          co_return;
        }
        listener_id.set_value(endpoint->node_id());
        auto connection = co_await endpoint->accept();
        if (!connection) {
          served.set_value(connection.error());
          co_return;
        }
        auto stream = co_await connection->accept_bi();
        if (!stream) {
          served.set_value(stream.error());
          co_return;
        }
        auto request = co_await stream->recv.read_to_end(1024);
        if (request) {
          (void)co_await stream->send.write_all("echo: " + *request);
          (void)stream->send.finish();
          served.set_value(connection->remote_address().value_or(SocketAddress()).to_string());
        } else {
          served.set_value(request.error());
        }
        co_await connection->closed();
        co_await endpoint->close();
      },
      [&](std::exception_ptr) { listener_done.set_value(); });

  auto id_future = listener_id.get_future();
  ASSERT_EQ(id_future.wait_for(20s), std::future_status::ready);
  auto id = id_future.get();
  ASSERT_TRUE(id.has_value()) << id.error();

  asio::co_spawn(
      dialler.io,
      [&]() -> asio::awaitable<void> {
        auto endpoint = co_await bind_with_mdns();
        if (!endpoint) {
          answered.set_value(endpoint.error());
          co_return;
        }
        // Only the node id: the address comes from mDNS.
        auto connection = co_await endpoint->connect(*id, kAlpn, {15s});
        if (!connection) {
          answered.set_value(connection.error());
          co_return;
        }
        dialled_address.set_value(connection->remote_address());
        auto stream = co_await connection->open_bi();
        if (!stream) {
          answered.set_value(stream.error());
          co_return;
        }
        (void)co_await stream->send.write_all(std::string("hello"));
        (void)stream->send.finish();
        answered.set_value(co_await stream->recv.read_to_end(1024));
        connection->close(0, "done");
        co_await endpoint->close();
      },
      [&](std::exception_ptr) { dialler_done.set_value(); });

  auto answer_future = answered.get_future();
  ASSERT_EQ(answer_future.wait_for(30s), std::future_status::ready);
  auto answer = answer_future.get();
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, "echo: hello");
  auto address = dialled_address.get_future().get();
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->ip_string(), "10.77.0.1");
  auto served_future = served.get_future();
  ASSERT_EQ(served_future.wait_for(10s), std::future_status::ready);
  auto served_from = served_future.get();
  ASSERT_TRUE(served_from.has_value()) << served_from.error();
  EXPECT_TRUE(served_from->starts_with("10.77.0.2:")) << *served_from;
  // Both sides close their endpoints before the namespaces go.
  EXPECT_EQ(dialler_done.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(listener_done.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace varmello::net
