#include "sync/engine/pull_phase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <fstream>
#include <limits>
#include <regex>

#include "base/file_io.h"
#include "net/endpoint.h"
#include "net/endpoint_memory.h"
#include "net/net_test_support.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/plan.h"
#include "sync/engine/serve_phase.h"
#include "sync/engine/stream_pair_test_support.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace boost::asio::experimental::awaitable_operators;
using net::testing::run_coroutine;

// A modification time of one second after the epoch.
void set_old_mtime(const fs::path& path) {
  struct timeval times[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Two nodes, "here" (pulling) and "there" (serving), each with its own folder and settings.
class PullPhaseTest : public test_support::EngineSandboxTest {
 protected:
  void SetUp() override {
    EngineSandboxTest::SetUp();
    here_ = make_node("here", here_clock_);
    there_ = make_node("there", there_clock_);
  }

  std::unique_ptr<NodeCtx> make_node(const std::string& name, base::Clock& clock,
                                     const std::string& device = {}) {
    Config config;
    config.sync_dir = root() / name / "folder";
    config.device_name = device.empty() ? name : device;
    fs::create_directories(config.sync_dir);
    fs::path settings = root() / name / "settings";
    fs::create_directories(settings);
    auto dashboard =
        DashboardHandle::create(config, StatusWatch{}, std::make_shared<CommandQueue>(), settings);
    return std::make_unique<NodeCtx>(config, "id-" + name, NodePaths::in(settings), RoomAuthKey{},
                                     PeerStore{}, dashboard, clock);
  }
  fs::path here_dir() const { return here_->config().sync_dir; }
  fs::path there_dir() const { return there_->config().sync_dir; }

  // Files both sides already agreed on: the same content, the same stamps, the same baseline.
  void agree_on(const std::map<std::string, std::string>& files) {
    for (const auto& [path, content] : files) {
      write(here_dir() / path, content);
      write(there_dir() / path, content);
    }
    run_coroutine([&]() -> asio::awaitable<void> {
      auto a = co_await here_->reconcile_and_load_state();
      auto b = co_await there_->reconcile_and_load_state();
      CO_ASSERT_OK(a);
      CO_ASSERT_OK(b);
      SyncState here_state = *a;
      for (auto& [path, record] : here_state.entries) {
        auto& mine = std::get<EntryPresent>(record);
        mine.updated_at_ms = 1000;
        here_state.last_synced_hashes[path] = mine.sha256;
      }
      SyncState there_state = *b;
      for (auto& [path, record] : there_state.entries) {
        auto& theirs = std::get<EntryPresent>(record);
        theirs.updated_at_ms = 1000;
        there_state.last_synced_hashes[path] = theirs.sha256;
      }
      for (auto* state : {&here_state, &there_state}) {
        state->logical_clock_ms = 1000;
        for (auto& [path, record] : state->dirs) record = DirPresent{1000};
      }
      CO_ASSERT_OK(here_state.save(here_->paths().state));
      CO_ASSERT_OK(there_state.save(there_->paths().state));
    });
  }

  // Both scan, then "here" pulls from "there" over one stream.
  // `edit_remote` changes the peer's state as it is served and announced.
  // `on_first_request` runs on the serving side once the first file request has come, before it
  // is answered.
  // `edit_served` changes only the records the peer's file answers carry, not its manifest.
  base::Result<PullOutcome> pull(const std::function<void()>& after_scan = {},
                                 const std::function<void(SyncState&)>& edit_remote = {},
                                 const std::function<void()>& on_first_request = {},
                                 const std::function<void(SyncState&)>& edit_served = {}) {
    std::optional<base::Result<PullOutcome>> result;
    run_coroutine([&]() -> asio::awaitable<void> {
      auto here_state = co_await here_->reconcile_and_load_state();
      auto there_state = co_await there_->reconcile_and_load_state();
      CO_ASSERT_OK(here_state);
      CO_ASSERT_OK(there_state);
      if (after_scan) after_scan();
      if (edit_remote) edit_remote(*there_state);
      SyncState served_state = *there_state;
      if (edit_served) edit_served(served_state);

      net::MemoryNetwork network;
      auto pair = co_await test_support::open_stream_pair(network);
      CO_ASSERT_OK(pair);
      net::BiStream& near_stream = *pair->near;
      net::BiStream& far_stream = *pair->far;

      FolderPermissions open_permissions;
      std::map<std::string, EntryState> served;
      ServeInputs serve{*there_,         open_permissions, far_stream.send,
                        far_stream.recv, served_state,     served,
                        "id-here",       "here",           {}};
      SyncState local = *here_state;
      PullInputs pull_inputs{*here_,
                             here_permissions_,
                             near_stream.send,
                             near_stream.recv,
                             local,
                             *there_state,
                             "id-there",
                             "there",
                             true,
                             {}};
      auto serving = [&]() -> asio::awaitable<base::Result<void>> {
        if (on_first_request) {
          auto frame = co_await read_frame(far_stream.recv);
          if (!frame) co_return std::unexpected(frame.error());
          auto request = decode_control_msg(frame->payload);
          if (!request) co_return std::unexpected(request.error());
          std::string path;
          std::optional<std::string> expected;
          std::uint64_t offset = 0;
          if (auto* plain = std::get_if<control::RequestFile>(&*request)) path = plain->path;
          if (auto* from = std::get_if<control::RequestFileFrom>(&*request)) {
            path = from->path;
            offset = from->offset;
            expected = from->expected_sha256;
          }
          on_first_request();
          auto sent = co_await send_file_stream(far_stream.send, there_dir(), path,
                                                served_state.entries.at(path), expected, offset,
                                                "here", nullptr);
          if (!sent) co_return sent;
        }
        co_return co_await serve_pull_phase(serve);
      };
      auto [serve_result, pull_result] = co_await (serving() && apply_pull_phase(pull_inputs));
      CO_ASSERT_OK(serve_result);
      result.emplace(std::move(pull_result));
    });
    return std::move(*result);
  }

  FolderPermissions here_permissions_;  // what "here" accepts from "there"
  base::ManualClock here_clock_{10'000}, there_clock_{10'000};
  std::unique_ptr<NodeCtx> here_, there_;
};

TEST_F(PullPhaseTest, TakesOverNewFilesFoldersRenamesAndDeletions) {
  agree_on({{"a/x.txt", "renamed content"}, {"gone.txt", "to be deleted"}, {"same.txt", "s"}});
  there_clock_.set_ms(50'000);
  fs::create_directories(there_dir() / "b");
  fs::rename(there_dir() / "a" / "x.txt", there_dir() / "b" / "x.txt");
  fs::remove(there_dir() / "gone.txt");
  write(there_dir() / "new" / "deep" / "n.txt", "new file");
  fs::create_directories(there_dir() / "empty-folder");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->changed);
  EXPECT_TRUE(outcome->failures.empty());
  EXPECT_EQ(*base::read_file(here_dir() / "b" / "x.txt"), "renamed content");
  EXPECT_FALSE(fs::exists(here_dir() / "a" / "x.txt"));  // moved, not copied
  EXPECT_EQ(*base::read_file(here_dir() / "new" / "deep" / "n.txt"), "new file");
  EXPECT_TRUE(fs::is_directory(here_dir() / "empty-folder"));
  EXPECT_FALSE(fs::exists(here_dir() / "gone.txt"));
  auto trash = list_trash_items(here_dir());
  ASSERT_EQ(trash->size(), 1u);
  EXPECT_EQ((*trash)[0].rel_path, "gone.txt");

  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(is_present(saved->entries.at("a/x.txt")));
  EXPECT_TRUE(is_present(saved->entries.at("b/x.txt")));
  EXPECT_EQ(saved->last_synced_hashes.at("b/x.txt"),
            std::get<EntryPresent>(saved->entries.at("b/x.txt")).sha256);
  EXPECT_EQ(here_->dashboard()->state->value, *saved);
}

TEST_F(PullPhaseTest, ConcurrentEditsKeepBothVersions) {
  agree_on({{"doc.txt", "original"}});
  // Modification times in the past: the scans' stamps (20 s here, 30 s there) decide.
  here_clock_.set_ms(20'000);
  write(here_dir() / "doc.txt", "my edit");
  set_old_mtime(here_dir() / "doc.txt");
  there_clock_.set_ms(30'000);
  write(there_dir() / "doc.txt", "their edit");
  set_old_mtime(there_dir() / "doc.txt");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "doc.txt"), "their edit");
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(here_dir())) {
    std::string name = entry.path().filename();
    if (std::regex_match(name, std::regex("doc \\(ütközés - here [0-9]{8}-[0-9]{6}\\)\\.txt"))) {
      copies.push_back(name);
      EXPECT_EQ(*base::read_file(entry.path()), "my edit");
    }
  }
  EXPECT_EQ(copies.size(), 1u);
}

// Two machines that meet for the first time each wrote the chat's general channel file from
// their own store: the service's own files are replaced, never kept as conflict copies.
// A conflict whose copy cannot be made (here its name, with a device name this long, does not fit
// a file name) leaves the local version in place: the path fails this round instead of the
// download replacing the only copy of the local edit.
TEST_F(PullPhaseTest, AConflictCopyThatCannotBeMadeLeavesTheLocalEditInPlace) {
  here_ = make_node("here", here_clock_, std::string(300, 'd'));
  agree_on({{"doc.txt", "original"}, {"other.txt", "o"}});
  here_clock_.set_ms(20'000);
  write(here_dir() / "doc.txt", "my edit");
  set_old_mtime(here_dir() / "doc.txt");
  there_clock_.set_ms(30'000);
  write(there_dir() / "doc.txt", "their edit");
  set_old_mtime(there_dir() / "doc.txt");
  write(there_dir() / "other.txt", "still arrives");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "doc.txt"), "my edit");
  EXPECT_EQ(*base::read_file(here_dir() / "other.txt"), "still arrives");
  ASSERT_EQ(outcome->failures.size(), 1u);
  EXPECT_TRUE(outcome->failures[0].starts_with("doc.txt: ")) << outcome->failures[0];
  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  EXPECT_EQ(std::get<EntryPresent>(saved->entries.at("doc.txt")).sha256,
            *hash_file(here_dir() / "doc.txt"));
}

TEST_F(PullPhaseTest, FilesTheServiceWritesMakeNoConflictCopies) {
  const fs::path channels = fs::path(kTalkDirName) / "channels";
  here_clock_.set_ms(20'000);
  write(here_dir() / channels / "chn_general.json", R"({"id":"chn_general","by":"here"})");
  write(here_dir() / "notes.txt", "mine");
  set_old_mtime(here_dir() / "notes.txt");
  there_clock_.set_ms(30'000);
  write(there_dir() / channels / "chn_general.json", R"({"id":"chn_general","by":"there"})");
  write(there_dir() / "notes.txt", "theirs");
  set_old_mtime(there_dir() / "notes.txt");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(here_dir() / channels)) {
    names.push_back(entry.path().filename());
  }
  EXPECT_EQ(names, std::vector<std::string>{"chn_general.json"});
  EXPECT_EQ(*base::read_file(here_dir() / channels / "chn_general.json"),
            R"({"id":"chn_general","by":"there"})");
  // The user's own file beside them still keeps both versions.
  std::size_t copies = 0;
  for (const auto& entry : fs::directory_iterator(here_dir())) {
    if (entry.path().filename().string().starts_with("notes (")) ++copies;
  }
  EXPECT_EQ(copies, 1u);
  EXPECT_TRUE(is_machine_written_path(".quendrial-talk/events/1_x.json"));
  EXPECT_TRUE(is_machine_written_path(".quendrial-remote-nodes/n.json"));
  EXPECT_FALSE(is_machine_written_path(".quendrial-talk"));
  EXPECT_FALSE(is_machine_written_path(".quendrial-talkative/x"));
  EXPECT_FALSE(is_machine_written_path("docs/.quendrial-talk/x"));
}

TEST_F(PullPhaseTest, AnEditMadeDuringTheSessionIsNeverLost) {
  agree_on({{"live.txt", "original"}});
  there_clock_.set_ms(30'000);
  write(there_dir() / "live.txt", "their newer version");

  // The user saves the file after this side's scan, while the session runs.
  auto outcome = pull([&] { write(here_dir() / "live.txt", "typed meanwhile, longer"); });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "live.txt"), "their newer version");
  bool kept = false;
  for (const auto& entry : fs::directory_iterator(here_dir())) {
    if (entry.path().filename().string().starts_with("live (ütközés - here")) {
      kept = *base::read_file(entry.path()) == "typed meanwhile, longer";
    }
  }
  EXPECT_TRUE(kept);
}

// The peer deleted a file that the user saves here after this side's scan, while the session
// runs: the deletion removes only the version it saw, so the edit stays in place (not in the
// trash), and the next round sends it back to the peer.
TEST_F(PullPhaseTest, AnEditMadeDuringTheSessionOutlivesThePeersDeletion) {
  agree_on({{"live.txt", "original"}, {"gone.txt", "unchanged"}});
  there_clock_.set_ms(30'000);
  fs::remove(there_dir() / "live.txt");
  fs::remove(there_dir() / "gone.txt");

  auto outcome = pull([&] { write(here_dir() / "live.txt", "typed meanwhile, longer"); });
  ASSERT_TRUE(outcome) << outcome.error();
  ASSERT_TRUE(fs::exists(here_dir() / "live.txt"));
  EXPECT_EQ(*base::read_file(here_dir() / "live.txt"), "typed meanwhile, longer");
  // The file nobody touched here goes as before.
  EXPECT_FALSE(fs::exists(here_dir() / "gone.txt"));
  auto trashed = list_trash_items(here_dir());
  ASSERT_TRUE(trashed);
  ASSERT_EQ(trashed->size(), 1u);
  EXPECT_EQ((*trashed)[0].rel_path, "gone.txt");

  // The next scan records the edit with a stamp of its own, which the peer's deletion does not
  // beat: the edit goes back to the peer.
  run_coroutine([&]() -> asio::awaitable<void> {
    auto here = co_await here_->reconcile_and_load_state();
    auto there = co_await there_->reconcile_and_load_state();
    CO_ASSERT_OK(here);
    CO_ASSERT_OK(there);
    auto plan = compute_sync_plan(*there, *here);
    EXPECT_EQ(plan.files_to_download, std::vector<std::string>{"live.txt"});
  });
}

// The conflict copies of `name` in `folder` made by "here", with their contents.
std::map<std::string, std::string> conflict_copies(const fs::path& folder,
                                                   const std::string& name) {
  std::map<std::string, std::string> copies;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string file = entry.path().filename();
    if (file.starts_with(name + " (ütközés - here ")) copies[file] = *base::read_file(entry.path());
  }
  return copies;
}

// An edit saved while the file's download is under way (after the look that decides whether a
// conflict copy is needed) is kept all the same, whether the file arrives in memory or through
// its partial file.
TEST_F(PullPhaseTest, AnEditMadeWhileItsDownloadIsUnderWayIsNeverLost) {
  for (std::size_t size : {std::size_t{100}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string name = "live-" + std::to_string(size) + ".txt";
    agree_on({{name, "original"}});
    there_clock_.set_ms(there_clock_.now_ms() + 30'000);
    const std::string theirs(size, 't');
    write(there_dir() / name, theirs);

    auto outcome = pull({}, {}, [&] { write(here_dir() / name, "typed meanwhile, longer"); });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*base::read_file(here_dir() / name), theirs);
    auto copies = conflict_copies(here_dir(), "live-" + std::to_string(size));
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.begin()->second, "typed meanwhile, longer");
  }
}

// A file the peer wrote to after its scan (a log still being written) is not sent: it is held
// back, which is no failure, and the outcome says so, so that the two sides are not taken for in
// step; the next session, after the peer's scan has recorded the file as it then is, brings it.
TEST_F(PullPhaseTest, AFileThePeerChangedSinceItsScanIsHeldBackAndComesNextTime) {
  const std::vector<std::size_t> sizes = {100, std::size_t{3} << 20};
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string name = "growing-" + std::to_string(size) + ".log";
    write(there_dir() / name, std::string(size, 'g'));
    auto outcome = pull([&] {
      std::ofstream out(there_dir() / name, std::ios::binary | std::ios::app);
      out << "one more line";
    });
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->failures.empty());
    EXPECT_TRUE(outcome->held_back);
    EXPECT_FALSE(fs::exists(here_dir() / name));
  }
  auto settled = pull();
  ASSERT_TRUE(settled) << settled.error();
  EXPECT_TRUE(settled->failures.empty());
  EXPECT_FALSE(settled->held_back);
  for (std::size_t size : sizes) {
    EXPECT_EQ(base::read_file(here_dir() / ("growing-" + std::to_string(size) + ".log")),
              std::string(size, 'g') + "one more line");
  }
}

// The peer turned a file into a folder; the user saved the file here after this side's scan.
// The folder arrives and the saved edit is kept beside it as a conflict copy, not put in the
// trash as the deleted version would be.
TEST_F(PullPhaseTest, AnEditMadeDuringTheSessionWhereThePeersFolderGoesIsKeptBesideIt) {
  agree_on({{"clash", "original"}});
  there_clock_.set_ms(30'000);
  fs::remove(there_dir() / "clash");
  write(there_dir() / "clash" / "inner.txt", "i");

  auto outcome = pull([&] { write(here_dir() / "clash", "typed meanwhile, longer"); });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failures.empty()) << outcome->failures.front();
  EXPECT_EQ(base::read_file(here_dir() / "clash" / "inner.txt").value_or(""), "i");
  auto clash = conflict_copies(here_dir(), "clash");
  ASSERT_EQ(clash.size(), 1u);
  EXPECT_EQ(clash.begin()->second, "typed meanwhile, longer");
  EXPECT_TRUE(list_trash_items(here_dir())->empty());
}

// A folder of the peer's where a file is here (the file was turned into a folder there): the
// folder and what it holds arrive, and the file is kept beside it as a conflict copy, recorded
// as gone with the content it held. Nothing fails, so the round completes.
TEST_F(PullPhaseTest, APeersFolderWhereAFileIsHereKeepsTheFileBesideIt) {
  agree_on({});
  there_clock_.set_ms(30'000);
  write(there_dir() / "clash" / "inner.txt", "i");  // a folder there...
  write(here_dir() / "clash", "a file here");       // ...is a file here
  write(here_dir() / "other", "a file here too");   // ...and holds a file there
  write(there_dir() / "other" / "deep" / "below.txt", "b");
  write(there_dir() / "fine.txt", "still arrives");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failures.empty()) << outcome->failures.front();
  EXPECT_EQ(*base::read_file(here_dir() / "fine.txt"), "still arrives");
  EXPECT_EQ(*base::read_file(here_dir() / "clash" / "inner.txt"), "i");
  EXPECT_EQ(*base::read_file(here_dir() / "other" / "deep" / "below.txt"), "b");
  auto clash = conflict_copies(here_dir(), "clash");
  ASSERT_EQ(clash.size(), 1u);
  EXPECT_EQ(clash.begin()->second, "a file here");
  auto other = conflict_copies(here_dir(), "other");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other.begin()->second, "a file here too");
  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  const auto* gone = std::get_if<EntryDeleted>(&saved->entries.at("clash"));
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->sha256, *hash_file(root() / "here" / "folder" / clash.begin()->first));
}

// A file of the peer's where a folder is here: the folder wins and nothing fails (the peer keeps
// its file beside the folder in its own pull).
TEST_F(PullPhaseTest, APeersFileWhereAFolderIsHereLeavesTheFolder) {
  agree_on({});
  there_clock_.set_ms(30'000);
  write(there_dir() / "clash", "a file there");
  write(here_dir() / "clash" / "inner.txt", "mine");
  write(there_dir() / "fine.txt", "still arrives");

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failures.empty()) << outcome->failures.front();
  EXPECT_EQ(*base::read_file(here_dir() / "fine.txt"), "still arrives");
  EXPECT_EQ(*base::read_file(here_dir() / "clash" / "inner.txt"), "mine");
}

// A link the user (or anyone) puts in place of a folder or a file after the scan never lets a
// download land outside the folder: those paths fail, the rest still arrive.
TEST_F(PullPhaseTest, ALinkPlantedAfterTheScanIsNeverWrittenThrough) {
  agree_on({{"docs/old.txt", "o"}, {"notes/old.txt", "o"}});
  there_clock_.set_ms(30'000);
  write(there_dir() / "docs" / "new.txt", "n");
  write(there_dir() / "docs" / "sub" / "deep.txt", "d");
  write(there_dir() / "notes" / "pw.txt", "p");
  write(there_dir() / "top.txt", "still arrives");
  fs::path outside = root() / "outside";
  fs::create_directories(outside);
  write(outside / "pw", "outside content");

  auto outcome = pull([&] {
    fs::rename(here_dir() / "docs", root() / "docs-moved");
    fs::create_directory_symlink(outside, here_dir() / "docs");
    fs::create_symlink(outside / "pw", here_dir() / "notes" / "pw.txt");
  });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "top.txt"), "still arrives");
  std::vector<std::string> outside_names;
  for (const auto& entry : fs::directory_iterator(outside))
    outside_names.push_back(entry.path().filename().string());
  EXPECT_EQ(outside_names, std::vector<std::string>{"pw"});
  EXPECT_EQ(*base::read_file(outside / "pw"), "outside content");
  std::string failures;
  for (const auto& failure : outcome->failures) failures += failure + "\n";
  for (const char* path : {"docs/new.txt", "docs/sub/deep.txt", "notes/pw.txt"})
    EXPECT_NE(failures.find(path), std::string::npos) << path << " in " << failures;
}

TEST_F(PullPhaseTest, FailedPathsAreKeptPerPeerForTheDashboard) {
  run_coroutine([&]() -> asio::awaitable<void> {
    std::string peer = "id-there";
    std::vector<std::string> failures = {"clash: a file is in the way"};
    co_await here_->record_sync_failures(peer, failures);
    EXPECT_EQ(here_->dashboard()->sync_failures->value.at(peer), failures);
    std::vector<std::string> none;
    co_await here_->record_sync_failures(peer, none);
    EXPECT_FALSE(here_->dashboard()->sync_failures->value.contains(peer));
  });
}

// Small files are put in place beside the stream, a large one through its partial file: in path
// order a large file falls between small ones, two files share their content, and every file
// arrives with the time it has on disk, leaving no temporary file behind.
TEST_F(PullPhaseTest, ManySmallFilesAndALargeOneAllArriveInPlace) {
  agree_on({});
  there_clock_.set_ms(30'000);
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 300; ++i) {
    std::string path = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
    expected[path] = "small file " + std::to_string(i) + std::string(i % 50, 'x');
  }
  expected["d3/same-a"] = "shared content";
  expected["d3/same-b"] = "shared content";
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  expected["d3/large.bin"] = large;
  for (const auto& [path, content] : expected) write(there_dir() / path, content);

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failures.empty());
  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path);
    ASSERT_EQ(*base::read_file(here_dir() / path), content);
    const auto& record = std::get<EntryPresent>(saved->entries.at(path));
    struct stat status {};
    ASSERT_EQ(::stat((here_dir() / path).c_str(), &status), 0);
    EXPECT_EQ(record.modified_ms, modified_ms_of(status));
    EXPECT_EQ(saved->last_synced_hashes.at(path), record.sha256);
  }
  for (const auto& entry : fs::recursive_directory_iterator(here_dir())) {
    std::string name = entry.path().filename();
    EXPECT_FALSE(name.ends_with(".varmello_tmp") || name.ends_with(".part")) << entry.path();
  }
}

// A large file that sorts before the small ones, which go on streaming after it: among them one
// whose name is too long for a temporary sibling (placed through a partial file of its own) and
// one with the large file's first bytes. Every file arrives whole, and no partial file is left.
TEST_F(PullPhaseTest, ALargeFileFirstAndSmallFilesAfterItAllArriveWhole) {
  agree_on({});
  std::string large(5 * 1024 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 13 % 241);
  std::map<std::string, std::string> expected;
  expected["a-first/large.bin"] = large;
  expected["a-first/" + std::string(240, 'n') + ".txt"] = "a long name's content";
  expected["b/head-of-large"] = large.substr(0, 4096);
  for (int i = 0; i < 200; ++i) expected["c/f" + std::to_string(i)] = "small " + std::to_string(i);
  for (const auto& [path, content] : expected) write(there_dir() / path, content);

  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->failures.empty());
  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  for (const auto& [path, content] : expected) {
    SCOPED_TRACE(path.substr(0, 40));
    ASSERT_EQ(*base::read_file(here_dir() / path), content);
    EXPECT_EQ(std::get<EntryPresent>(saved->entries.at(path)).size, content.size());
  }
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(here_dir() / kPartialDirName, error))
    ADD_FAILURE() << "left behind: " << entry.path();
}

// A peer's record whose path is not written as a scan writes it ("a/./b", "a//b") names a
// file of a folder whose rule matches by text only: such records are never taken, so a folder
// kept local here cannot be written through another spelling of its path.
TEST(PullPhaseFilter, TakesOnlyPathsWrittenAsTheScanWritesThem) {
  FolderPermissions permissions;
  permissions.set_rule_at("a/b", visibility::LocalOnly{}, 1);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a/c.txt", true},
      {"x/y.txt", true},
      {"a/b/f.txt", false},
      {"a/./b/f.txt", false},
      {"a//b/f.txt", false},
      {"x/./y.txt", false},
      {"x//y.txt", false},
      {"x/y.txt/", false},
      {"x/.", false},
      {"x/../y", false},
      {std::string("x\0y", 3), false},
      {"x\\y.txt", false},
      {"a\\b/f.txt", false},
  };
  SyncState remote;
  for (const auto& [path, kept] : cases) {
    remote.entries[path] = EntryPresent{1, 1, std::string(64, 'a'), 5};
    remote.dirs[path] = DirPresent{5};
  }
  SyncState taken = filter_remote_for_pull(remote, permissions, "peer", 10);
  for (const auto& [path, kept] : cases) {
    EXPECT_EQ(taken.entries.contains(path), kept) << path;
    EXPECT_EQ(taken.dirs.contains(path), kept) << path;
  }
}

TEST_F(PullPhaseTest, ALocalOnlyFolderIsNotWrittenThroughAnotherSpellingOfItsPath) {
  agree_on({});
  here_permissions_.set_rule_at("docs/private", visibility::LocalOnly{}, 1);
  there_clock_.set_ms(30'000);
  write(there_dir() / "docs" / "private" / "planted.txt", "from the peer");
  write(there_dir() / "docs" / "open.txt", "still arrives");

  auto outcome = pull({}, [](SyncState& there) {
    auto record = there.entries.extract("docs/private/planted.txt");
    record.key() = "docs/./private/planted.txt";
    there.entries.insert(std::move(record));
    there.dirs.erase("docs/private");
  });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "docs" / "open.txt"), "still arrives");
  EXPECT_FALSE(fs::exists(here_dir() / "docs" / "private"));
}

// The scan leaves a name with a backslash out (other systems take it for a folder separator), so
// a peer's record naming x\y.txt would make a file here that the next scan leaves out, the
// peer's path recorded as deleted: a deletion the peer then carries out on its own file. Such a
// record (from a peer of an older version, whose scan wrote it) is not taken.
TEST_F(PullPhaseTest, ARecordWithABackslashInItsPathIsNotTaken) {
  agree_on({});
  there_clock_.set_ms(30'000);
  write(there_dir() / "x\\y.txt", "a name with a backslash");
  write(there_dir() / "plain.txt", "still arrives");

  auto outcome = pull({}, [](SyncState& there) {
    ASSERT_FALSE(there.entries.contains("x\\y.txt"));  // left out by the scan
    auto record = there.entries.at("plain.txt");
    there.entries.emplace("x\\y.txt", std::move(record));
  });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "plain.txt"), "still arrives");
  EXPECT_FALSE(fs::exists(here_dir() / "x\\y.txt"));
  run_coroutine([&]() -> asio::awaitable<void> {
    auto rescanned = co_await here_->reconcile_and_load_state();
    CO_ASSERT_OK(rescanned);
    EXPECT_FALSE(rescanned->entries.contains("x\\y.txt"));
    EXPECT_FALSE(rescanned->entries.contains("x/y.txt"));
  });
}

// A peer's record stamped far ahead of this machine's clock (a clock set years wrong, or the
// largest value) is not taken: stamps here only ever grow past the ones taken, and one at the
// ceiling would leave every later change here with that same stamp, so that a deletion made here
// never wins over the peer's copy (a tie keeps the file) and the file comes back each session.
// A clock minutes, hours or a day ahead is followed.
TEST_F(PullPhaseTest, ARecordStampedFarAheadIsNotTakenAndALaterDeletionHereHolds) {
  struct Case {
    std::uint64_t lead_ms;  // of the peer's stamp over this machine's clock
    bool taken;
  };
  const Case cases[] = {
      {10 * 60'000, true},
      {14 * 3'600'000, true},  // a clock kept in local time
      {26 * 3'600'000, true},  // a clock set a day wrong
      {kMaxPeerStampLeadMs + 3'600'000, false},
      {4'102'444'800'000, false},  // the year 2100
      {std::numeric_limits<std::uint64_t>::max(), false},
  };
  int round = 0;
  for (const auto& [lead_ms, taken] : cases) {
    SCOPED_TRACE(lead_ms);
    ++round;
    here_clock_.set_ms(10'000);
    there_clock_.set_ms(10'000);
    here_ = make_node("here-" + std::to_string(round), here_clock_);
    there_ = make_node("there-" + std::to_string(round), there_clock_);
    agree_on({{"doc.txt", "original"}});
    write(there_dir() / "doc.txt", "their version");
    const std::uint64_t now = here_clock_.now_ms();
    const std::uint64_t stamp =
        lead_ms > std::numeric_limits<std::uint64_t>::max() - now ? lead_ms : now + lead_ms;
    auto stamped = [&](SyncState& there) {
      std::get<EntryPresent>(there.entries.at("doc.txt")).updated_at_ms = stamp;
    };

    auto first = pull({}, stamped);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*base::read_file(here_dir() / "doc.txt"), taken ? "their version" : "original");
    auto after_first = SyncState::load(here_->paths().state);
    ASSERT_TRUE(after_first);
    EXPECT_EQ(after_first->logical_clock_ms >= stamp, taken);

    // A minute later the user deletes the file here; the peer still announces its copy.
    here_clock_.advance(std::chrono::minutes(1));
    fs::remove(here_dir() / "doc.txt");
    auto second = pull({}, stamped);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(fs::exists(here_dir() / "doc.txt"));
  }
}

// The file's own answer names its stamp too: one there far ahead of the record the manifest
// announced (which this side took) must not carry this side's clock to the ceiling either.
TEST_F(PullPhaseTest, AFileAnswerStampedFarAheadKeepsTheAnnouncedStamp) {
  agree_on({{"doc.txt", "original"}});
  there_clock_.set_ms(30'000);
  write(there_dir() / "doc.txt", "their version");
  std::uint64_t announced = 0;
  auto outcome = pull(
      {}, [&](SyncState& there) { announced = record_stamp(there.entries.at("doc.txt")); }, {},
      [](SyncState& served) {
        std::get<EntryPresent>(served.entries.at("doc.txt")).updated_at_ms =
            std::numeric_limits<std::uint64_t>::max();
      });
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*base::read_file(here_dir() / "doc.txt"), "their version");
  auto saved = SyncState::load(here_->paths().state);
  ASSERT_TRUE(saved);
  EXPECT_EQ(record_stamp(saved->entries.at("doc.txt")), announced);
  EXPECT_LT(saved->max_timestamp(), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(PullPhaseTest, NothingToDoChangesNothing) {
  agree_on({{"a.txt", "a"}});
  auto outcome = pull();
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->changed);
}

}  // namespace
}  // namespace varmello::sync
