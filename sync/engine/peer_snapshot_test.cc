#include "sync/engine/peer_snapshot.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <fstream>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

net::PathInfo ip_path(std::uint64_t id, const char* address) {
  net::PathInfo path;
  path.id = id;
  path.kind = net::PathKind::ip;
  path.ip_address = *net::SocketAddress::parse(address);
  path.rtt = 1'500'000ns;
  return path;
}

net::PathInfo relay_path(std::uint64_t id) {
  net::PathInfo path;
  path.id = id;
  path.kind = net::PathKind::relay;
  path.relay_url = "https://relay.example/";
  path.rtt = 20ms;
  return path;
}

TEST(ConnectionPaths, Classification) {
  EXPECT_EQ(classify_paths({}, std::nullopt),
            (ConnectionPath{"relay", std::nullopt, std::nullopt}));
  struct Case {
    const char* address;
    const char* kind;
  };
  const Case cases[] = {{"172.31.0.5:1", "lan"},
                        {"172.32.0.5:1", "direct"},
                        {"169.254.1.1:1", "lan"},
                        {"192.169.0.1:1", "direct"},
                        {"10.1.2.3:1", "lan"},
                        {"127.0.0.1:1", "lan"},
                        {"[fd00::1]:1", "lan"},
                        {"[fe80::1]:1", "lan"},
                        {"[::1]:1", "lan"},
                        {"[::ffff:192.168.1.1]:1", "direct"},
                        {"[2001:db8::1]:1", "direct"},
                        {"0.0.0.0:1", "direct"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto path = classify_paths({ip_path(7, c.address)}, 7);
    EXPECT_EQ(path.kind, c.kind);
    EXPECT_EQ(path.rtt_ms, 1u);
  }
  auto relay_selected = classify_paths({ip_path(1, "10.0.0.1:5"), relay_path(2)}, 2);
  EXPECT_EQ(relay_selected, (ConnectionPath{"relay", "https://relay.example/", 20}));
  auto first_ip = classify_paths({relay_path(1), ip_path(2, "8.8.8.8:5")}, std::nullopt);
  EXPECT_EQ(first_ip, (ConnectionPath{"direct", "8.8.8.8:5", 1}));
}

class SnapshotFileTest : public test_support::EngineSandboxTest {};

TEST_F(SnapshotFileTest, SavesPrettyAndReadsBack) {
  PeerSnapshotMap map;
  map["b-peer"] = PeerSnapshot{"b-peer", "laptop", true, "lan", "10.0.0.2:7", 3, 99, {}};
  map["a-peer"] = PeerSnapshot{"a-peer",     "pc",         false, "offline",
                               std::nullopt, std::nullopt, 0,     {{"f", EntryDeleted{4}}}};
  fs::path file = root() / "dir" / "peer_snapshots.json";
  ASSERT_TRUE(save_peer_snapshots(file, map));
  std::string text = *base::read_file(file);
  EXPECT_TRUE(text.starts_with("{\n  \"a-peer\": {\n    \"endpoint_id\": \"a-peer\",")) << text;
  EXPECT_NE(text.find("\"remote_addr\": null"), std::string::npos);
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(*load_peer_snapshots(file), map);

  std::ofstream(file) << R"({"x": {"endpoint_id": "x", "device_name": "d", "online": true,
    "connection_kind": "lan", "last_seen_ms": 1, "manifest": {}, "extra": 1}})";
  auto lenient = load_peer_snapshots(file);
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->at("x").remote_addr);
  std::ofstream(file) << R"({"x": {"endpoint_id": "x", "device_name": "d", "online": true,
    "connection_kind": "lan", "last_seen_ms": 1}})";
  EXPECT_FALSE(load_peer_snapshots(file));
}

TEST_F(SnapshotFileTest, DiskModifiedMs) {
  EXPECT_EQ(disk_modified_ms(root() / "missing", 77), 77u);
  write(root() / "f", "x");
  struct timeval times[2] = {{1, 500'000}, {1, 500'000}};
  ASSERT_EQ(::utimes((root() / "f").c_str(), times), 0);
  EXPECT_EQ(disk_modified_ms(root() / "f", 77), 1500u);
}

TEST_F(SnapshotFileTest, DashboardHandleFallsBackFilePerFile) {
  SyncState state;
  state.entries["a"] = EntryDeleted{3};
  ASSERT_TRUE(state.save(root() / "state.json"));
  std::ofstream(root() / "peer_snapshots.json") << R"({"x": {"endpoint_id": "x"}})";

  auto handle =
      DashboardHandle::create(Config{}, StatusWatch{}, std::make_shared<CommandQueue>(), root());
  EXPECT_EQ(handle->state->value, state);
  EXPECT_TRUE(handle->peers->value.empty());
  EXPECT_FALSE(handle->progress->progress.has_value());
  EngineStatus initial = handle->status.current();
  EXPECT_EQ(initial, (EngineStatus{"", 0, 0, std::nullopt, false, "Indítás…", std::nullopt}));

  auto nothing = DashboardHandle::create(Config{}, StatusWatch{}, nullptr, std::nullopt);
  EXPECT_TRUE(nothing->state->value.entries.empty());
}

TEST(EngineStatusJson, ReadingRules) {
  auto lenient = base::json::read_json<EngineStatus>(
      R"({"endpoint_id": "e", "connected_peers": 1, "known_peers": 2, "paused": false,
          "state_label": "x", "other": true})");
  ASSERT_TRUE(lenient);
  EXPECT_FALSE(lenient->last_sync);
  EXPECT_FALSE(base::json::read_json<EngineStatus>(
      R"({"endpoint_id": "e", "connected_peers": 1, "known_peers": 2, "state_label": "x"})"));
}

TEST(CommandQueue, RefusesWhenFullOrClosed) {
  CommandQueue queue(2);
  EXPECT_TRUE(queue.try_send(EngineCommand::sync_now));
  EXPECT_TRUE(queue.try_send(EngineCommand::toggle_pause));
  EXPECT_FALSE(queue.try_send(EngineCommand::sync_now));
  queue.close();
  EXPECT_FALSE(queue.try_send(EngineCommand::shutdown));
}

}  // namespace
}  // namespace varmello::sync
