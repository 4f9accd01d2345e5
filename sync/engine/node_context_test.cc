#include "sync/engine/node_context.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include <sys/stat.h>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/instant_local_sync.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/serve_phase.h"
#include "sync/engine/stream_pair_test_support.h"
#include "sync/engine/sync_folder_device.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

class NodeCtxTest : public test_support::EngineSandboxTest {
 protected:
  // A node whose sync folder is root()/<name>/folder and settings root()/<name>/settings.
  std::unique_ptr<NodeCtx> make_node(const std::string& name, bool with_dashboard = true) {
    Config config;
    config.sync_dir = root() / name / "folder";
    config.device_name = name;
    fs::create_directories(config.sync_dir);
    fs::path settings = root() / name / "settings";
    fs::create_directories(settings);
    std::shared_ptr<DashboardHandle> dashboard;
    if (with_dashboard) {
      dashboard = DashboardHandle::create(config, StatusWatch{}, std::make_shared<CommandQueue>(),
                                          settings);
    }
    return std::make_unique<NodeCtx>(config, "id-" + name, NodePaths::in(settings), RoomAuthKey{},
                                     PeerStore{}, dashboard);
  }
};

TEST_F(NodeCtxTest, OneSessionPerPeerAndTheWatchWindow) {
  auto node = make_node("a");
  auto first = node->try_acquire_peer("p");
  ASSERT_TRUE(first);
  EXPECT_FALSE(node->try_acquire_peer("p"));
  EXPECT_TRUE(node->try_acquire_peer("q"));  // released at once: a temporary guard
  EXPECT_TRUE(node->is_peer_active("p"));
  first.reset();
  EXPECT_FALSE(node->is_peer_active("p"));
  EXPECT_TRUE(node->try_acquire_peer("p"));

  EXPECT_FALSE(node->is_watch_suppressed());
  node->mark_internal_write();
  EXPECT_TRUE(node->is_watch_suppressed());
}

TEST_F(NodeCtxTest, PeersSnapshotsAndState) {
  auto node = make_node("a");
  run_coroutine([&]() -> asio::awaitable<void> {
    // Arguments are named first: g++ 12 mishandles literals and temporaries in co_await.
    std::vector<std::string> listed = {"", "id-a", "b"};
    std::string c = "c", b = "b", laptop = "laptop", laptop2 = "laptop2", lan = "lan",
                direct = "direct", address = "10.0.0.2:1";
    co_await node->merge_peers(listed, c);
    auto known = co_await node->known_peers();
    EXPECT_EQ(known, (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(fs::exists(node->paths().peers));

    std::map<std::string, EntryState> entries = {{"f", EntryDeleted{3}}};
    std::optional<std::string> where = address, nowhere;
    std::optional<std::uint64_t> rtt = 4, no_rtt;
    co_await node->record_peer_snapshot(b, laptop, lan, where, rtt, entries);
    co_await node->mark_peer_online(b, laptop2, direct, nowhere, no_rtt);
    auto saved = load_peer_snapshots(node->paths().snapshots);
    CO_ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->at("b").device_name, "laptop2");
    EXPECT_EQ(saved->at("b").manifest, entries);  // kept by mark_peer_online
    EXPECT_EQ(node->dashboard()->peers->value.at("b").connection_kind, "direct");

    write(node->config().sync_dir / "x.txt", "x");
    auto state = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(state);
    EXPECT_TRUE(state->entries.contains("x.txt"));
    EXPECT_EQ(node->dashboard()->state->value, *state);
    EXPECT_EQ(*SyncState::load(node->paths().state), *state);
  });
}

TEST_F(NodeCtxTest, AStateFileLostBesideFilesStartsARecoveringScan) {
  auto node = make_node("a");
  write(node->config().sync_dir / "kept.txt", "k");
  std::ofstream(node->paths().state) << "{damaged";
  run_coroutine([&]() -> asio::awaitable<void> {
    auto state = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(state);
    EXPECT_EQ(state->last_synced_hashes.at("kept.txt"), "");  // not agreed with anyone
  });
  bool kept_aside = false;
  for (const auto& entry : fs::directory_iterator(node->paths().state.parent_path())) {
    kept_aside |= entry.path().filename().native().starts_with("state.json.corrupt-");
  }
  EXPECT_TRUE(kept_aside);
}

// A drive that is not mounted leaves its bare mount point, an empty folder of another file
// system, where the sync folder was: its files are not there, but nobody deleted them, and a
// scan must not send them to every peer as deletions. The sync folder here is a link, first to a
// folder on one file system, then to an empty one on another. A folder on another device that
// holds the recorded files (moved or copied there) is scanned as before, and so is a folder
// emptied where it lies.
TEST_F(NodeCtxTest, AnEmptyFolderOnAnotherDeviceIsNoFolderWhoseFilesWereDeleted) {
  fs::path elsewhere = fs::path("/dev/shm") / root().filename();
  std::error_code made;
  fs::create_directories(elsewhere / "drive", made);
  struct stat shm {
  }, here{};
  if (made || ::stat(elsewhere.c_str(), &shm) != 0 || ::stat(root().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  struct Removed {
    fs::path path;
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{elsewhere};
  auto node = make_node("a");
  const fs::path link = node->config().sync_dir;
  auto point_at = [&](const fs::path& target) {
    fs::remove_all(link);
    fs::create_directory_symlink(target, link);
  };
  write(elsewhere / "drive" / "docs" / "a.txt", "a");
  write(elsewhere / "drive" / "b.txt", "b");
  point_at(elsewhere / "drive");
  fs::path mount_point = root() / "a" / "mount-point";
  fs::create_directories(mount_point);
  run_coroutine([&]() -> asio::awaitable<void> {
    auto mounted = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(mounted);
    CO_ASSERT_TRUE(is_present(mounted->entries.at("b.txt")));

    point_at(mount_point);
    auto unmounted = co_await node->reconcile_and_load_state();
    CO_ASSERT_TRUE(!unmounted);
    EXPECT_EQ(unmounted.error().message(), std::string(kOtherSyncFolderPrefix) + link.native());
    auto stored = SyncState::load(node->paths().state);
    CO_ASSERT_OK(stored);
    EXPECT_TRUE(is_present(stored->entries.at("b.txt")));
    EXPECT_TRUE(is_present(stored->entries.at("docs/a.txt")));

    // Mounted again: nothing was lost.
    point_at(elsewhere / "drive");
    auto remounted = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(remounted);
    EXPECT_TRUE(is_present(remounted->entries.at("docs/a.txt")));

    // Moved to this file system with one of its files: scanned, the other file deleted.
    write(mount_point / "b.txt", "b");
    point_at(mount_point);
    auto moved = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(moved);
    EXPECT_TRUE(is_present(moved->entries.at("b.txt")));
    EXPECT_FALSE(is_present(moved->entries.at("docs/a.txt")));

    // Emptied where it lies: the user's deletion, carried as before.
    fs::remove(mount_point / "b.txt");
    auto emptied = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(emptied);
    EXPECT_FALSE(is_present(emptied->entries.at("b.txt")));
  });
}

TEST_F(NodeCtxTest, AScanIsGivenAgainOnlyWhileTheWatchedFolderReportedNothing) {
  auto node = make_node("a");
  fs::path folder = node->config().sync_dir;
  run_coroutine([&]() -> asio::awaitable<void> {
    // Unwatched, every call walks the folder.
    write(folder / "one.txt", "1");
    auto first = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(first);
    write(folder / "two.txt", "2");
    auto second = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(second);
    EXPECT_TRUE(second->entries.contains("two.txt"));

    // Watched: a scan right after one with no report in between is the same scan. (A change
    // made behind the watcher's back, as here, shows that no walk took place.)
    node->set_folder_watched(true);
    auto made = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(made);
    write(folder / "three.txt", "3");
    auto given_again = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(given_again);
    EXPECT_EQ(*given_again, *made);
    EXPECT_FALSE(given_again->entries.contains("three.txt"));
    // Still the same scan a few seconds later: an idle folder is not walked on every round.
    std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
    auto later = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(later);
    EXPECT_FALSE(later->entries.contains("three.txt"));

    // A report that names no path makes the next call walk again.
    node->note_unnamed_change();
    auto after_report = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(after_report);
    EXPECT_TRUE(after_report->entries.contains("three.txt"));

    // So does a state file that something else replaced (the sync service re-stamping it).
    write(folder / "four.txt", "4");
    SyncState restamped = *after_report;
    restamped.logical_clock_ms += 1000;
    CO_ASSERT_OK(restamped.save(node->paths().state));
    auto after_save = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(after_save);
    EXPECT_TRUE(after_save->entries.contains("four.txt"));
    EXPECT_GE(after_save->logical_clock_ms, restamped.logical_clock_ms);

    // And the end of the watch.
    node->set_folder_watched(false);
    write(folder / "five.txt", "5");
    auto unwatched = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(unwatched);
    EXPECT_TRUE(unwatched->entries.contains("five.txt"));
  });
}

// What a scan of reported paths finds is kept in memory until the round saves it: the state
// file and the dashboard's copy then both hold it, the dashboard's the very state written.
TEST_F(NodeCtxTest, ReportedChangesReachTheFileAndTheDashboardWithTheirSave) {
  auto node = make_node("a");
  fs::path folder = node->config().sync_dir;
  run_coroutine([&]() -> asio::awaitable<void> {
    node->set_folder_watched(true);
    write(folder / "one.txt", "1");
    CO_ASSERT_OK(co_await node->reconcile());
    write(folder / "two.txt", "2");
    fs::remove(folder / "one.txt");
    std::vector<std::string> reported = {"one.txt", "two.txt"};
    node->note_changed_paths(reported);
    CO_ASSERT_OK(co_await node->reconcile());
    {
      auto lock = co_await node->session_lock().lock();
      co_await node->save_unsaved_state();
    }
    auto saved = SyncState::load(node->paths().state);
    CO_ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(is_present(saved->entries.at("two.txt")));
    EXPECT_FALSE(is_present(saved->entries.at("one.txt")));
    EXPECT_EQ(node->dashboard()->state->value, *saved);
    // Nothing more to save leaves both as they are.
    {
      auto lock = co_await node->session_lock().lock();
      co_await node->save_unsaved_state();
    }
    EXPECT_EQ(node->dashboard()->state->value, *saved);
    EXPECT_EQ(*SyncState::load(node->paths().state), *saved);
  });
}

TEST_F(NodeCtxTest, AdoptsScopesOnlyForUntouchedFolders) {
  auto node = make_node("a", false);
  FolderPermissions start;
  start.set_rule_at("mine", visibility::LocalOnly{}, 50);
  ASSERT_TRUE(start.save(node->paths().permissions));
  run_coroutine([&]() -> asio::awaitable<void> {
    std::map<std::string, std::vector<std::string>> scopes = {
        {"mine", {"peer", "x"}}, {"/shared/", {"peer", "id-a", ""}}, {"only-me", {"id-a"}}};
    std::string sender = "peer";
    std::map<std::string, FolderScopeUpdate> no_updates;
    co_await node->adopt_folder_scope_updates(sender, scopes, no_updates);
    auto permissions = co_await node->current_permissions();
    EXPECT_EQ(permissions.rules.at("mine"), FolderVisibility(visibility::LocalOnly{}));
    EXPECT_EQ(permissions.rules.at("shared"),
              FolderVisibility(visibility::SelectedPeers{{"peer"}, {}}));
    EXPECT_FALSE(permissions.rules.contains("only-me"));
  });
}

// A peer's scope for a folder below one that has a rule here never reaches further than that
// rule: not into a local-only folder, not to a peer the folder above leaves out, and not to
// writing for a peer that may only read there.
TEST_F(NodeCtxTest, ScopesNeverWidenTheRuleOfTheFolderAbove) {
  auto node = make_node("a", false);
  FolderPermissions start;
  start.set_rule_at("private", visibility::LocalOnly{}, 50);
  start.set_rule_at("club", visibility::SelectedPeers{{"other"}, {}}, 50);
  start.set_rule_at("team", visibility::SelectedPeers{{"peer", "other"}, {"peer"}}, 50);
  ASSERT_TRUE(start.save(node->paths().permissions));
  run_coroutine([&]() -> asio::awaitable<void> {
    std::map<std::string, std::vector<std::string>> scopes = {{"private/sub", {"peer"}},
                                                              {"club/sub", {"peer"}},
                                                              {"team/sub", {"peer"}},
                                                              {"open/sub", {"peer"}}};
    std::string sender = "peer";
    std::map<std::string, FolderScopeUpdate> no_updates;
    co_await node->adopt_folder_scope_updates(sender, scopes, no_updates);
    auto permissions = co_await node->current_permissions();
    EXPECT_FALSE(permissions.can_peer_read("private/sub/x.txt", "peer"));
    EXPECT_FALSE(permissions.can_peer_write("private/sub/x.txt", "peer"));
    EXPECT_FALSE(permissions.can_peer_read("club/sub/x.txt", "peer"));
    EXPECT_TRUE(permissions.can_peer_read("team/sub/x.txt", "peer"));
    EXPECT_FALSE(permissions.can_peer_write("team/sub/x.txt", "peer"));
    EXPECT_FALSE(permissions.can_peer_read("team/sub/x.txt", "other"));
    EXPECT_EQ(permissions.rules.at("open/sub"),
              FolderVisibility(visibility::SelectedPeers{{"peer"}, {}}));
  });
}

// Two nodes in one process: one serves its folder, the other pulls file by file.
class TwoNodesTest : public NodeCtxTest {
 protected:
  // The puller's side: ask for each path, receive it, then end the phase.
  static asio::awaitable<base::Result<std::map<std::string, std::optional<EntryPresent>>>> pull(
      net::BiStream& stream, fs::path root, std::vector<std::pair<std::string, std::uint64_t>> asks,
      std::string expected_hash) {
    std::map<std::string, std::optional<EntryPresent>> got;
    for (const auto& [path, offset] : asks) {
      ControlMsg request = offset
                               ? ControlMsg(control::RequestFileFrom{path, offset, expected_hash})
                               : ControlMsg(control::RequestFile{path});
      auto sent = co_await send_control(stream.send, request);
      if (!sent) co_return std::unexpected(sent.error());
      std::string peer_name = "server";
      auto received = co_await recv_file_stream(stream.recv, root, path, peer_name, nullptr);
      if (!received) co_return std::unexpected(received.error());
      got[path] = *received;
    }
    ControlMsg done = control::PhaseDone{};
    auto sent = co_await send_control(stream.send, done);
    if (!sent) co_return std::unexpected(sent.error());
    co_return got;
  }
};

TEST_F(TwoNodesTest, ServesAllowedFilesResumesAndRefusesTheRest) {
  auto server = make_node("server");
  auto puller = make_node("puller");
  std::string big(300'000, 'b');
  write(server->config().sync_dir / "docs" / "big.bin", big);
  write(server->config().sync_dir / "private" / "p.txt", "secret");
  FolderPermissions permissions;
  permissions.set_rule_at("private", visibility::LocalOnly{}, 10);

  run_coroutine([&]() -> asio::awaitable<void> {
    auto state = co_await server->reconcile_and_load_state();
    CO_ASSERT_OK(state);
    std::string hash = std::get<EntryPresent>(state->entries.at("docs/big.bin")).sha256;
    // Half of the file arrived in an earlier, broken session.
    write(partial_file_path(puller->config().sync_dir, hash), big.substr(0, 100'000));

    net::MemoryNetwork network;
    auto link = co_await test_support::open_stream_pair(network);
    CO_ASSERT_OK(link);
    std::map<std::string, EntryState> peer_entries;
    ServeInputs inputs{*server,         permissions, link->far->send,
                       link->far->recv, *state,      peer_entries,
                       "id-puller",     "puller",    {}};
    std::vector<std::pair<std::string, std::uint64_t>> asks = {
        {"docs/big.bin", 100'000}, {"private/p.txt", 0}, {"docs", 0}, {"missing", 0}};
    auto [served, pulled] = co_await (serve_pull_phase(inputs) &&
                                      pull(*link->near, puller->config().sync_dir, asks, hash));
    CO_ASSERT_OK(served);
    CO_ASSERT_OK(pulled);
    EXPECT_TRUE(pulled->at("docs/big.bin").has_value());
    EXPECT_FALSE(pulled->at("private/p.txt").has_value());
    EXPECT_FALSE(pulled->at("docs").has_value());
    EXPECT_FALSE(pulled->at("missing").has_value());
    EXPECT_EQ(*base::read_file(puller->config().sync_dir / "docs" / "big.bin"), big);
    EXPECT_EQ(peer_entries.size(), 1u);
    EXPECT_TRUE(peer_entries.contains("docs/big.bin"));
  });
}

TEST_F(TwoNodesTest, InstantLocalSyncTakesContentFromThisMachine) {
  auto node = make_node("local");
  fs::path dir = node->config().sync_dir;
  write(dir / "old-name.txt", "moved content");
  write(dir / "dup-source.txt", "shared content");
  run_coroutine([&]() -> asio::awaitable<void> {
    auto loaded = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(loaded);
    SyncState state = *loaded;
    auto present = [&](const std::string& path) {
      return std::get<EntryPresent>(state.entries.at(path));
    };

    // The peer renamed old-name.txt: its deletion is pending, its content is wanted elsewhere.
    std::map<std::string, std::uint64_t> deletions = {{"old-name.txt", 999}};
    std::set<std::string> moved_away;
    EntryPresent wanted = present("old-name.txt");
    wanted.updated_at_ms = 1234;
    InstantLocalSyncInputs move_inputs{*node, state,     "new/name.txt", wanted,
                                       1,     deletions, moved_away};
    auto moved = co_await try_instant_local_sync(move_inputs);
    CO_ASSERT_OK(moved);
    CO_ASSERT_TRUE(moved->has_value());
    EXPECT_EQ((*moved)->updated_at_ms, 1234u);
    EXPECT_FALSE(fs::exists(dir / "old-name.txt"));
    EXPECT_EQ(*base::read_file(dir / "new" / "name.txt"), "moved content");
    // The tombstone names the content that moved.
    EXPECT_EQ(state.entries.at("old-name.txt"), EntryState(EntryDeleted{999, wanted.sha256}));
    EXPECT_TRUE(moved_away.contains("old-name.txt"));

    // Another local file with the content: copied, the source stays.
    std::map<std::string, std::uint64_t> none;
    InstantLocalSyncInputs copy_inputs{*node, state, "copy.txt", present("dup-source.txt"),
                                       1,     none,  moved_away};
    auto copied = co_await try_instant_local_sync(copy_inputs);
    CO_ASSERT_OK(copied);
    CO_ASSERT_TRUE(copied->has_value());
    EXPECT_EQ(*base::read_file(dir / "copy.txt"), "shared content");
    EXPECT_TRUE(fs::exists(dir / "dup-source.txt"));

    // The trash keeps a copy of what it gives back.
    write(dir / "trashme.txt", "from the trash");
    auto rescanned = co_await node->reconcile_and_load_state();
    CO_ASSERT_OK(rescanned);
    EntryPresent trashed = std::get<EntryPresent>(rescanned->entries.at("trashme.txt"));
    CO_ASSERT_OK(move_to_trash(dir, "trashme.txt"));
    SyncState empty;
    InstantLocalSyncInputs trash_inputs{*node, empty, "back.txt", trashed, 1, none, moved_away};
    auto recovered = co_await try_instant_local_sync(trash_inputs);
    CO_ASSERT_OK(recovered);
    CO_ASSERT_TRUE(recovered->has_value());
    EXPECT_EQ(*base::read_file(dir / "back.txt"), "from the trash");
    EXPECT_EQ(list_trash_items(dir)->size(), 1u);

    // Nothing local: the disk is left alone.
    EntryPresent unknown{5, 1, std::string(64, 'e'), 1};
    InstantLocalSyncInputs none_inputs{*node, empty, "none.txt", unknown, 1, none, moved_away};
    auto nothing = co_await try_instant_local_sync(none_inputs);
    CO_ASSERT_OK(nothing);
    EXPECT_FALSE(nothing->has_value());
    EXPECT_FALSE(fs::exists(dir / "none.txt"));
  });
}

// What the index of a pull phase saw on disk when it was made: a partial download it listed is
// still finalised through it (with the trash searched too), and what it did not see is not
// looked for.
TEST_F(TwoNodesTest, TheContentIndexListsPartialFilesAndTheTrashOnce) {
  auto node = make_node("indexed");
  fs::path dir = node->config().sync_dir;
  std::string hash_a = std::string(63, 'a') + "1", hash_b = std::string(63, 'b') + "2";
  SyncState empty;
  {
    LocalContentIndex bare(empty, dir);  // neither folder exists
    EXPECT_FALSE(bare.may_have_partial(hash_a));
    EXPECT_FALSE(bare.may_have_trash());
    LocalContentIndex unlisted(empty);  // no folder given: anything may be there
    EXPECT_TRUE(unlisted.may_have_partial(hash_a));
    EXPECT_TRUE(unlisted.may_have_trash());
  }
  write(dir / "listed.txt", "complete partial");
  auto hashed = hash_file(dir / "listed.txt");
  ASSERT_TRUE(hashed);
  fs::create_directories(partial_file_path(dir, *hashed).parent_path());
  fs::rename(dir / "listed.txt", partial_file_path(dir, *hashed));
  write(partial_file_path(dir, hash_b), "other");
  fs::create_directories(dir / kTrashDirName);
  LocalContentIndex index(empty, dir);
  EXPECT_TRUE(index.may_have_partial(*hashed));
  EXPECT_TRUE(index.may_have_partial(hash_b));
  EXPECT_FALSE(index.may_have_partial(hash_a));
  EXPECT_TRUE(index.may_have_trash());

  run_coroutine([&]() -> asio::awaitable<void> {
    std::map<std::string, std::uint64_t> none;
    std::set<std::string> moved_away;
    EntryPresent wanted{16, 1, *hashed, 1};
    InstantLocalSyncInputs inputs{*node,      empty,  "arrived.txt",      wanted, 1, none,
                                  moved_away, &index, dir / "arrived.txt"};
    auto finalised = co_await try_instant_local_sync(inputs);
    CO_ASSERT_OK(finalised);
    EXPECT_TRUE(finalised->has_value());
    EXPECT_EQ(*base::read_file(dir / "arrived.txt"), "complete partial");
  });
}

}  // namespace
}  // namespace varmello::sync
