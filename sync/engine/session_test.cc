/*
 * Runs whole sync sessions between nodes in one process, over an in-memory network or real QUIC on
 * loopback, and checks the folders, statuses and errors that result. Most tests make their nodes,
 * write files, spawn an accept loop on the test's executor, introduce the peer to the dialler and
 * run a round. Tests that need the acceptor's own result run handle_incoming_connection beside the
 * dialler instead, since the accept loop discards it. Waiting is done by awaiting, so that the
 * sessions sharing the executor can go on. Each test closes its endpoints last, which also ends
 * the accept loops.
 */
#include "sync/engine/session.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/endpoint_quic_internal.h"
#include "net/net_test_support.h"
#include "sync/config/sync_key.h"
#include "sync/engine/peer_snapshot.h"
#include "sync/engine/session_nodes_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

using test_support::TestNode;

class SessionTest : public test_support::SessionNodesTest {};

// Nodes given the same key derive the same room key and accept each other; a node with kOtherKey
// is a stranger to them.
const std::string kKey = generate_sync_key();
const std::string kOtherKey = generate_sync_key();

// Only a runs a round, yet files must move both ways: one session serves the dialler and the
// acceptor alike.
TEST_F(SessionTest, ARoundKeepsTwoFoldersInStep) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "from-a.txt", "alpha");
    write(b->folder / "docs" / "from-b.txt", "beta");
    SessionOptions options;
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    // Only a is told of b. That b knows a at the end can therefore come only from the session.
    co_await introduce(*a, *b);

    // The folders are read straight after this returns, without polling, so the round has to last
    // until b has written its file too.
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    EXPECT_EQ(*base::read_file(b->folder / "from-a.txt"), "alpha");
    EXPECT_EQ(*base::read_file(a->folder / "docs" / "from-b.txt"), "beta");
    EngineStatus status = a->status.current();
    EXPECT_EQ(status.connected_peers, 1u);
    // The label counts this machine as well: one connected peer and a itself make 2.
    EXPECT_EQ(status.state_label, "Online (2 aktív gép)");
    EXPECT_TRUE(status.last_sync.has_value());
    // The acceptor learned the dialling peer from the connection itself.
    auto known = co_await b->node->known_peers();
    EXPECT_EQ(known, std::vector<std::string>{a->node->endpoint_id()});
    // Closing makes accept() fail, which ends the detached accept loop. The loop holds a reference
    // to the node in this coroutine's frame, so it should not be left running.
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// Two nodes on real QUIC endpoints over loopback, whose dials find each other's address.
class QuicSessionTest : public test_support::SessionNodesTest {
 protected:
  // Makes a node as make_node does, but on a real socket. introduce() passes on only the peer's
  // id, so a dial depends on the address registered here.
  asio::awaitable<base::Result<TestNode>> make_quic_node(const std::string& name) {
    net::EndpointConfig config;
    config.alpns = {std::string(kSyncAlpn)};
    config.bind_addresses = {net::SocketAddress::loopback_v4()};
    config.discovery = {addresses_};
    auto endpoint = co_await net::Endpoint::bind(std::move(config));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    TestNode made;
    made.endpoint.emplace(std::move(*endpoint));
    // Registered after the bind, when the endpoint has its actual address. The discovery object is
    // shared, so a node made earlier also finds one made later.
    addresses_->add(made.endpoint->address());
    made.node = make_context(name, kKey, made.endpoint->node_id().to_string(), made.status);
    made.folder = made.node->config().sync_dir;
    co_return made;
  }

  // GoogleTest builds a new fixture for each test, so addresses do not carry over from one test to
  // the next.
  std::shared_ptr<net::StaticDiscovery> addresses_ = std::make_shared<net::StaticDiscovery>();
};

TEST_F(QuicSessionTest, AConnectionLostUnderTheSessionIsDialledAgainInTheSameRound) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_quic_node("a");
    auto b = co_await make_quic_node("b");
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(a->folder / "from-a.txt", "alpha");
    SessionOptions options;
    // The first connection b accepts it forgets at once, as a machine that lost its state
    // would: the dialler's session meets stateless resets and must not wait for the next round.
    auto forget_first = [](TestNode& node, SessionOptions options) -> asio::awaitable<void> {
      auto first = co_await node.endpoint->accept();
      if (!first) co_return;
      net::detail::forget_quic_connection(*first);
      // Sessions are served only from the second connection on, so the file can arrive only if a
      // dials again.
      co_await accept_loop(node, options);
    };
    asio::co_spawn(co_await asio::this_coro::executor, forget_first(*b, options), asio::detached);
    co_await introduce(*a, *b);

    // Called once: the second dial has to happen inside this round.
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    // With value_or a missing file fails the expectation instead of dereferencing an empty result.
    EXPECT_EQ(base::read_file(b->folder / "from-a.txt").value_or(""), "alpha");
    EXPECT_EQ(a->status.current().connected_peers, 1u);
    // Shows that b really answered with a reset, so the second dial was not brought about in some
    // other way, such as by a time-out.
    EXPECT_GE(net::detail::quic_endpoint_stats(*b->endpoint).stateless_resets_sent, 1u);
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, ManifestsInPartsCarryEveryFile) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    // Spreads 60 files over the seven folders d0 to d6: f59, for example, goes to d3, as 59 % 7 is
    // 3. The files are all b's, so it is the acceptor's manifest that has to arrive complete from
    // its parts.
    for (int i = 0; i < 60; ++i)
      write(b->folder / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)), "x");
    SessionOptions options;
    options.manifest_part_bytes = 512;  // a few records a part
    asio::co_spawn(co_await asio::this_coro::executor, accept_loop(*b, options), asio::detached);
    co_await introduce(*a, *b);
    co_await run_sync_round(*a->endpoint, *a->node, a->status, options);
    // Counting gives one failure that tells how many files came, instead of one for each missing
    // file.
    int arrived = 0;
    for (int i = 0; i < 60; ++i)
      arrived += fs::exists(a->folder / ("d" + std::to_string(i % 7)) / ("f" + std::to_string(i)));
    EXPECT_EQ(arrived, 60);
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// Waits (on the coroutine's executor) until `condition` holds or `limit` passes.
asio::awaitable<bool> holds_within(std::function<bool()> condition,
                                   std::chrono::milliseconds limit) {
  // The condition is tested before the deadline, so one that already holds returns at once, and
  // one that comes true during the last pause still counts. The timer suspends only this
  // coroutine; a blocking sleep would hold up the sessions it waits for. Whatever the condition
  // refers to must outlive the await.
  auto deadline = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) co_return false;
    timer.expires_after(10ms);
    co_await timer.async_wait(asio::use_awaitable);
  }
  co_return true;
}

// Marking the peer online at the handshake saves the snapshots file, which holds every peer's
// whole file list: the session goes on beside that save instead of waiting for it. While one
// side's snapshots are held (a save that does not end), the change still arrives; the round
// ends, with the snapshot of its end, once they are free again.
TEST_F(SessionTest, TheExchangeGoesOnBesideTheSnapshotsSaveOfTheHandshake) {
  for (bool hold_dialler : {true, false}) {
    run_coroutine([&]() -> asio::awaitable<void> {
      // Both passes share one sandbox, and a node's folders are named after it. The suffix keeps
      // the second pass from finding the first one's note.txt and snapshots.
      const std::string suffix = hold_dialler ? "-dialler" : "-acceptor";
      auto a = co_await make_node("a" + suffix, kKey);
      auto b = co_await make_node("b" + suffix, kKey);
      CO_ASSERT_OK(a);
      CO_ASSERT_OK(b);
      write(a->folder / "note.txt", "from a");
      SessionOptions options;
      auto executor = co_await asio::this_coro::executor;
      asio::co_spawn(executor, accept_loop(*b, options), asio::detached);
      co_await introduce(*a, *b);
      TestNode& held_side = hold_dialler ? *a : *b;
      TestNode& other_side = hold_dialler ? *b : *a;
      // Stands in for a save that does not end: whatever needs these snapshots on the chosen side
      // waits until the release below.
      auto held = co_await held_side.node->dashboard()->peers->lock.write();

      // Shared with the completion handler, which may still run after this coroutine's frame is
      // gone if the wait below runs out.
      auto round_done = std::make_shared<std::atomic<bool>>(false);
      // Spawned, not awaited: with the dialler's snapshots held the round cannot end, and the
      // release further down would never be reached.
      asio::co_spawn(executor, run_sync_round(*a->endpoint, *a->node, a->status, options),
                     [round_done](std::exception_ptr) { *round_done = true; });
      auto arrived = [&] {
        return base::read_file(b->folder / "note.txt").value_or("") == "from a";
      };
      EXPECT_TRUE(co_await holds_within(arrived, 30s)) << suffix;
      // The dialler's round ends with the snapshot of its session's end, which waits.
      if (hold_dialler) {
        // Checked for the dialler only. When b is the held side, a's snapshots are free and its
        // round may or may not have ended by now.
        EXPECT_FALSE(round_done->load());
      }
      // Must come before the wait for the round, which otherwise could not succeed while the
      // dialler is held.
      held.release();
      EXPECT_TRUE(co_await holds_within([&] { return round_done->load(); }, 30s)) << suffix;
      // The held side's session ends too, its snapshot of the peer saved.
      auto recorded = [&] {
        // Reads the saved file, not the state in memory; a failed load counts as not yet saved,
        // and the poll tries again.
        auto saved = load_peer_snapshots(held_side.node->paths().snapshots);
        if (!saved) return false;
        auto snapshot = saved->find(other_side.node->endpoint_id());
        // Being online could come from the handshake's mark alone, so the file list is checked
        // too. When a is the held side, b began without note.txt, and its presence shows a list
        // taken after the exchange.
        return snapshot != saved->end() && snapshot->second.online &&
               snapshot->second.manifest.contains("note.txt");
      };
      EXPECT_TRUE(co_await holds_within(recorded, 30s)) << suffix;
      co_await a->endpoint->close();
      co_await b->endpoint->close();
    });
  }
}

TEST_F(SessionTest, APeerWithAnotherKeyIsRefused) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kOtherKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    write(b->folder / "secret.txt", "s");
    co_await introduce(*a, *b);
    // Takes one connection and hands back the session's result, so the acceptor's error can be
    // compared.
    auto incoming_task = [&]() -> asio::awaitable<base::Result<bool>> {
      auto incoming = co_await b->endpoint->accept();
      if (!incoming) co_return std::unexpected(incoming.error());
      co_return co_await handle_incoming_connection(*b->node, std::move(*incoming), b->status);
    };
    auto peer = b->endpoint->node_id();
    auto dialler_task = [&]() -> asio::awaitable<base::Result<void>> {
      // Calls the session directly, not through a round, to get its error as a value.
      co_return co_await run_outgoing_session(*a->endpoint, *a->node, a->status, peer);
    };
    // `&&` waits for both tasks and would cancel one if the other threw. Failures here are
    // returned as results, so each side's own error is kept.
    auto [accepted, dialled] = co_await (incoming_task() && dialler_task());
    CO_ASSERT_TRUE(!dialled);
    // The two sides word the refusal differently: the dialler learns the reason, while the
    // acceptor's error names the peer it turned away.
    EXPECT_EQ(dialled.error().message(),
              "Peer rejected connection: Authentication failed: VARMELLO_KEY mismatch");
    CO_ASSERT_TRUE(!accepted);
    EXPECT_EQ(accepted.error().message(), "Rejected unauthorized peer " + a->node->endpoint_id());
    // The file was in b's folder before the dial, so this shows that the refusal came before any
    // file was handed over.
    EXPECT_FALSE(fs::exists(a->folder / "secret.txt"));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// What a stranger sends before it has proven anything is bounded: a first message larger than
// kMaxUnprovenControlFrame is refused by its length, before its bytes are read.
TEST_F(SessionTest, AStrangersLargeFirstMessageIsRefusedByItsLength) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kOtherKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    auto incoming_task = [&]() -> asio::awaitable<base::Result<bool>> {
      auto incoming = co_await b->endpoint->accept();
      if (!incoming) co_return std::unexpected(incoming.error());
      co_return co_await handle_incoming_connection(*b->node, std::move(*incoming), b->status);
    };
    // The text alone is twice the limit, so the encoded message exceeds it whatever the other
    // fields add.
    const control::Hello hello{1, std::string(2 * kMaxUnprovenControlFrame, 'n'), {}, {}, {}, {}};
    // The error names the size of the whole encoded message, not of the long text in it, so the
    // expected number is taken from the encoding.
    const std::size_t length = encode_control_msg(hello).size();
    // Writes the frame by hand, as the oversized hello has to reach b exactly as built.
    auto stranger_task = [&]() -> asio::awaitable<base::Result<void>> {
      auto connection = co_await a->endpoint->connect(b->endpoint->node_id(), kSyncAlpn);
      if (!connection) co_return std::unexpected(connection.error());
      auto stream = co_await connection->open_bi();
      if (!stream) co_return std::unexpected(stream.error());
      std::string frame;
      append_control(frame, hello);
      // The outcome is kept but not asserted: b may refuse while the frame is still on its way, so
      // the write can succeed or fail. Reading to the end of the reply afterwards keeps a's
      // connection open until b has finished with it.
      auto sent = co_await write_frames(stream->send, frame);
      (void)stream->send.finish();
      (void)co_await stream->recv.read_to_end(64);
      co_return sent;
    };
    auto [accepted, sent] = co_await (incoming_task() && stranger_task());
    CO_ASSERT_TRUE(!accepted);
    // An exact match on the length shows that the size check refused the message, not a failed
    // decoding or a wrong key, although a's key is wrong too.
    EXPECT_EQ(accepted.error().message(), "Frame length " + std::to_string(length) +
                                              " exceeds maximum " +
                                              std::to_string(kMaxUnprovenControlFrame));
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

TEST_F(SessionTest, ABusyMachineRefusesSoonInsteadOfHoldingTheCaller) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto a = co_await make_node("a", kKey);
    auto b = co_await make_node("b", kKey);
    CO_ASSERT_OK(a);
    CO_ASSERT_OK(b);
    co_await introduce(*a, *b);
    SessionOptions options;
    // Both sides get these options, but it is b, whose lock is taken, that has to give up after
    // 200 ms.
    options.session_lock_wait = 200ms;
    // b is busy with another session for longer than a would wait.
    auto held = co_await b->node->session_lock().lock();
    auto incoming_task = [&]() -> asio::awaitable<base::Result<bool>> {
      auto incoming = co_await b->endpoint->accept();
      if (!incoming) co_return std::unexpected(incoming.error());
      co_return co_await handle_incoming_connection(*b->node, std::move(*incoming), b->status,
                                                    options);
    };
    auto peer = b->endpoint->node_id();
    auto dialler_task = [&]() -> asio::awaitable<base::Result<void>> {
      co_return co_await run_outgoing_session(*a->endpoint, *a->node, a->status, peer, options);
    };
    auto started = std::chrono::steady_clock::now();
    auto [accepted, dialled] = co_await (incoming_task() && dialler_task());
    auto took = std::chrono::steady_clock::now() - started;
    CO_ASSERT_TRUE(!accepted);
    CO_ASSERT_TRUE(!dialled);
    // The keys match, so the handshake passes and the refusal reaches a where it expects b's
    // manifest. The dialler's error quotes the message it got in its place.
    EXPECT_EQ(
        dialled.error().message(),
        "Expected Manifest, got Error { message: \"Sync session lock busy; try again later\" }");
    // Far below the 45 s frame time-out a waiting acceptor would have cost.
    EXPECT_LT(took, std::chrono::seconds(10));
    held.release();
    co_await a->endpoint->close();
    co_await b->endpoint->close();
  });
}

// The circle is a to b, b to c and c to a, so no machine is told of more than one other, and some
// files have to travel through a third machine or over a connection the other side dialled. The 40
// s given to run_coroutine is shorter than the frame time-out, so a session stuck for that long
// fails the test.
TEST_F(SessionTest, ThreeMachinesDiallingInACircleAllConverge) {
  // A deadlock on the session locks would hold every session for the 45 s frame time-out.
  run_coroutine(
      [&]() -> asio::awaitable<void> {
        std::vector<TestNode> nodes;
        for (const char* name : {"a", "b", "c"}) {
          auto made = co_await make_node(name, kKey);
          CO_ASSERT_OK(made);
          nodes.push_back(std::move(*made));
        }
        SessionOptions options;
        // A session that finds the lock taken gives up after a second, and a later round can try
        // again.
        options.session_lock_wait = 1s;
        // The loops keep references to the vector's elements, so they start only after the last
        // push_back: growing the vector would move the nodes away from under them.
        for (auto& node : nodes) {
          asio::co_spawn(co_await asio::this_coro::executor, accept_loop(node, options),
                         asio::detached);
        }
        for (std::size_t i = 0; i < 3; ++i) {
          write(nodes[i].folder / ("file-" + std::to_string(i) + ".txt"),
                "content " + std::to_string(i));
          // The modulo closes the circle: for i = 2 the peer is node 0.
          co_await introduce(nodes[i], nodes[(i + 1) % 3]);
        }
        // Looks for all three files in all three folders, nine in total, by their presence and not
        // their contents.
        auto converged = [&] {
          for (auto& node : nodes) {
            for (int i = 0; i < 3; ++i) {
              if (!fs::exists(node.folder / ("file-" + std::to_string(i) + ".txt"))) return false;
            }
          }
          return true;
        };
        // Every machine runs its rounds at the same moments, as engines woken together would.
        for (int round = 0; round < 6 && !converged(); ++round) {
          auto r0 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[0].endpoint, *nodes[0].node, nodes[0].status, options),
              asio::use_awaitable);
          auto r1 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[1].endpoint, *nodes[1].node, nodes[1].status, options),
              asio::use_awaitable);
          auto r2 = asio::co_spawn(
              co_await asio::this_coro::executor,
              run_sync_round(*nodes[2].endpoint, *nodes[2].node, nodes[2].status, options),
              asio::use_awaitable);
          co_await std::move(r0);
          co_await std::move(r1);
          co_await std::move(r2);
        }
        // The rounds stop as soon as the folders agree, so this fails only when six of them were
        // not enough.
        EXPECT_TRUE(converged());
        for (auto& node : nodes) co_await node.endpoint->close();
      },
      std::chrono::seconds(40));
}

}  // namespace
}  // namespace varmello::sync
