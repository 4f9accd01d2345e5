// The sync service's folder operations: creating, renaming and sharing a folder of the sync
// folder, each with its rule kept in force and on disk, or refused whole.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "net/net_test_support.h"
#include "sync/config/folder_permissions.h"
#include "sync/service/sync_service.h"
#include "sync/service/sync_service_test_support.h"

namespace varmello::sync {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net::testing::run_coroutine;
using SyncServiceTest = test_support::EmbeddedServiceTest;
using test_support::handle_of;

TEST_F(SyncServiceTest, FolderOperationsChangeTheFolderAndItsRules) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      fs::path sync_dir = handle->config.sync_dir;
      fs::path permissions = settings_dir("a") / "permissions.json";

      std::vector<std::string> allowed = {"p1"};
      std::string docs_name = " /docs/ ", selected = "selected_peers", shared = "shared_all";
      CO_ASSERT_OK(co_await service.create_folder(docs_name, selected, allowed));
      EXPECT_TRUE(fs::is_directory(sync_dir / "docs"));
      auto saved = FolderPermissions::load(permissions);
      CO_ASSERT_OK(saved);
      EXPECT_EQ(saved->rules.at("docs"), FolderVisibility(visibility::SelectedPeers{{"p1"}, {}}));
      std::vector<std::string> none;
      std::string slash_name = " / ";
      auto empty = co_await service.create_folder(slash_name, shared, none);
      EXPECT_EQ(empty.error().message(), "Érvénytelen mappanév");
      std::string outside = "../outside";
      auto escape = co_await service.create_folder(outside, shared, none);
      EXPECT_FALSE(escape);
      EXPECT_FALSE(fs::exists(sync_dir.parent_path() / "outside"));

      // A folder key that is empty is refused rather than made a rule of the whole folder.
      std::string root_name = "/", local = "local_only";
      auto whole = co_await service.set_folder_permission(root_name, local, none, none);
      EXPECT_EQ(whole.error().message(), "Érvénytelen mappanév");

      write(sync_dir / "docs" / "sub" / "f.txt", "x");
      write(sync_dir / "taken.txt", "x");
      std::string docs = "docs", taken = "taken.txt", nothing = "nothing", other = "else";
      std::string docs_slash = "docs/", moved = "archive/2026/docs";
      auto onto_file = co_await service.rename_folder(docs, taken);
      EXPECT_EQ(onto_file.error().message(), "Már létezik ilyen nevű mappa vagy fájl: taken.txt");
      auto missing = co_await service.rename_folder(nothing, other);
      EXPECT_EQ(missing.error().message(), "A forrásmappa nem található: nothing");
      // Into itself: refused, and no folder is made inside it on the way.
      std::string into_itself = "docs/sub/new/docs";
      auto inside_itself = co_await service.rename_folder(docs, into_itself);
      CO_ASSERT_TRUE(!inside_itself);
      EXPECT_EQ(inside_itself.error().message(),
                "Nem sikerült átnevezni: docs -> docs/sub/new/docs");
      EXPECT_FALSE(fs::exists(sync_dir / "docs" / "sub" / "new"));
      CO_ASSERT_OK(co_await service.rename_folder(docs_slash, docs));
      CO_ASSERT_OK(co_await service.rename_folder(docs, moved));
      EXPECT_TRUE(fs::exists(sync_dir / "archive" / "2026" / "docs" / "sub" / "f.txt"));
      saved = FolderPermissions::load(permissions);
      CO_ASSERT_OK(saved);
      EXPECT_EQ(saved->rules.count("docs"), 0u);
      EXPECT_EQ(saved->rules.count("archive/2026/docs"), 1u);

      fs::path inside = sync_dir / "archive/2026/docs/sub/f", file = sync_dir / "taken.txt";
      fs::path elsewhere = root() / "elsewhere";
      auto inside_mode = co_await service.share_mode_for_local_path(inside);
      EXPECT_EQ(inside_mode, "selected_peers");
      auto file_mode = co_await service.share_mode_for_local_path(file);
      EXPECT_EQ(file_mode, "shared_all");
      auto root_mode = co_await service.share_mode_for_local_path(sync_dir);
      EXPECT_EQ(root_mode, std::nullopt);
      auto outside_mode = co_await service.share_mode_for_local_path(elsewhere);
      EXPECT_EQ(outside_mode, std::nullopt);

      auto dashboard = co_await service.dashboard();
      bool listed = false;
      for (const auto& row : dashboard.folders) listed |= row.name == "archive/2026/docs";
      EXPECT_TRUE(listed);
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// A folder change whose rules cannot be stored (here a folder stands at the rules' temporary
// name, as a full disk would refuse the file) is undone whole: the folder stays where it was and
// keeps its rule, in force and on disk. A rename that stayed done would lose the folder's rule at
// the next start (the stored rules still name the old place), and a local-only folder would then
// be shared with every peer.
TEST_F(SyncServiceTest, ARenameWhoseRulesCannotBeStoredIsUndone) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      fs::path sync_dir = handle->config.sync_dir;
      fs::path permissions = settings_dir("a") / "permissions.json";
      std::vector<std::string> none;
      std::string name = "private", local = "local_only", moved = "archive/private";
      CO_ASSERT_OK(co_await service.create_folder(name, local, none));
      write(sync_dir / "private" / "f.txt", "x");

      fs::path blocker = permissions;
      blocker += ".tmp";
      fs::create_directory(blocker);
      auto refused = co_await service.rename_folder(name, moved);
      fs::remove(blocker);
      EXPECT_FALSE(refused);
      EXPECT_TRUE(fs::exists(sync_dir / "private" / "f.txt"));
      EXPECT_FALSE(fs::exists(sync_dir / "archive" / "private"));
      auto stored = FolderPermissions::load(permissions);
      CO_ASSERT_OK(stored);
      EXPECT_EQ(stored->rules.count("private"), 1u);
      EXPECT_EQ(stored->rules.count("archive/private"), 0u);
      auto mode = co_await service.share_mode_for_local_path(sync_dir / "private" / "f.txt");
      EXPECT_EQ(mode, "local_only");

      CO_ASSERT_OK(co_await service.rename_folder(name, moved));
      mode = co_await service.share_mode_for_local_path(sync_dir / "archive/private/f.txt");
      EXPECT_EQ(mode, "local_only");
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// A folder rule that cannot be stored is never put in force: a share answered as failed must not
// share the folder for the rest of the run, nor a narrowing hold only until the next start. A
// folder created with a rule that cannot be stored is not left behind without its rule.
TEST_F(SyncServiceTest, ARuleThatCannotBeStoredIsNotPutInForce) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      fs::path sync_dir = handle->config.sync_dir;
      fs::path permissions = settings_dir("a") / "permissions.json";
      std::vector<std::string> none;
      std::string name = "private", fresh = "fresh", local = "local_only", shared = "shared_all";
      CO_ASSERT_OK(co_await service.create_folder(name, local, none));
      write(sync_dir / "private" / "f.txt", "x");

      fs::path blocker = permissions;
      blocker += ".tmp";
      fs::create_directory(blocker);
      auto widened = co_await service.set_folder_permission(name, shared, none, none);
      auto created = co_await service.create_folder(fresh, local, none);
      fs::remove(blocker);
      EXPECT_FALSE(widened);
      EXPECT_FALSE(created);
      auto mode = co_await service.share_mode_for_local_path(sync_dir / "private" / "f.txt");
      EXPECT_EQ(mode, "local_only");
      EXPECT_FALSE(fs::exists(sync_dir / "fresh"));
      auto stored = FolderPermissions::load(permissions);
      CO_ASSERT_OK(stored);
      EXPECT_EQ(stored->rules.at("private"), FolderVisibility(visibility::LocalOnly{}));
      EXPECT_EQ(stored->rules.count("fresh"), 0u);
    };
    co_await checks();
    co_await service.shutdown();
  });
}

// A rules file that no longer reads leaves the service with no rules in memory, that is every
// folder shared with every peer (the engine does not start on it). A rule change made then must
// not write that empty set, with the one new rule, in the file's place: the next start would
// share every folder the user had kept local-only. The change is refused and the file kept.
TEST_F(SyncServiceTest, ARuleChangeOverADamagedRulesFileIsRefused) {
  const fs::path permissions = settings_dir("a") / "permissions.json";
  fs::path sync_dir;
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto made = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      sync_dir = handle->config.sync_dir;
      std::vector<std::string> none;
      std::string name = "private", local = "local_only";
      CO_ASSERT_OK(co_await service.create_folder(name, local, none));
    };
    co_await made();
    co_await service.shutdown();
  });
  ASSERT_FALSE(sync_dir.empty());
  write(sync_dir / "private" / "f.txt", "x");
  const std::string damaged = "{\"rules\": {\"private\": ";
  write(permissions, damaged);

  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      std::vector<std::string> none;
      std::string other = "other", fresh = "fresh", shared = "shared_all", local = "local_only";
      std::string renamed = "kept";
      write(sync_dir / "other" / "g.txt", "x");
      auto shared_other = co_await service.set_folder_permission(other, shared, none, none);
      CO_ASSERT_TRUE(!shared_other);
      EXPECT_NE(shared_other.error().message().find("permissions.json"), std::string::npos)
          << shared_other.error();
      EXPECT_FALSE(co_await service.create_folder(fresh, local, none));
      EXPECT_FALSE(fs::exists(sync_dir / "fresh"));
      EXPECT_FALSE(co_await service.rename_folder(other, renamed));
      EXPECT_TRUE(fs::exists(sync_dir / "other" / "g.txt"));
    };
    co_await checks();
    co_await service.shutdown();
  });
  // The file is as it was: the folder the user kept local-only is not shared at the next start.
  std::string text;
  ASSERT_TRUE(base::read_file(permissions).has_value());
  EXPECT_EQ(base::read_file(permissions).value(), damaged);
}

// A folder rule is looked up by the path as the scan writes it ("private/notes"), so a rule
// stored under another spelling of that folder ("private//notes", "private/./notes") governs no
// file at all. Such a name is refused by every folder operation, instead of answering success
// while the folder the user meant (which the file system made or moved all the same) stays
// shared with every peer.
TEST_F(SyncServiceTest, AFolderNameSpelledOtherThanItsPathIsRefused) {
  run_coroutine([&]() -> asio::awaitable<void> {
    auto service = co_await start_embedded("a");
    auto checks = [&]() -> asio::awaitable<void> {
      auto handle = co_await handle_of(service);
      CO_ASSERT_TRUE(handle != nullptr);
      fs::path sync_dir = handle->config.sync_dir;
      fs::path permissions = settings_dir("a") / "permissions.json";
      std::vector<std::string> none;
      std::string local = "local_only", vault = "vault";
      CO_ASSERT_OK(co_await service.create_folder(vault, local, none));
      write(sync_dir / "vault" / "secret.txt", "x");
      fs::create_directories(sync_dir / "private" / "notes");

      for (std::string name : {"private//notes", "private/./notes", "private/notes/."}) {
        SCOPED_TRACE(name);
        auto created = co_await service.create_folder(name, local, none);
        CO_ASSERT_TRUE(!created);
        EXPECT_EQ(created.error().message(), "Érvénytelen mappanév");
        auto set = co_await service.set_folder_permission(name, local, none, none);
        CO_ASSERT_TRUE(!set);
        EXPECT_EQ(set.error().message(), "Érvénytelen mappanév");
        auto renamed = co_await service.rename_folder(vault, "moved/" + name);
        CO_ASSERT_TRUE(!renamed);
        EXPECT_EQ(renamed.error().message(), "Érvénytelen mappanév");
        auto renamed_from = co_await service.rename_folder(name, "elsewhere");
        CO_ASSERT_TRUE(!renamed_from);
        EXPECT_EQ(renamed_from.error().message(), "Érvénytelen mappanév");
      }
      // Not a place in the folder at all: no rule is stored for it either.
      std::string climbing = "other/../private/notes";
      auto climbed = co_await service.set_folder_permission(climbing, local, none, none);
      CO_ASSERT_TRUE(!climbed);
      EXPECT_EQ(climbed.error().message(), "Érvénytelen mappanév");
      EXPECT_FALSE(fs::exists(sync_dir / "moved"));
      EXPECT_FALSE(fs::exists(sync_dir / "elsewhere"));
      EXPECT_TRUE(fs::exists(sync_dir / "vault" / "secret.txt"));
      auto vault_mode = co_await service.share_mode_for_local_path(sync_dir / "vault" / "a");
      EXPECT_EQ(vault_mode, "local_only");
      {
        auto guard = co_await handle->permissions->lock.read();
        const FolderPermissions& rules = handle->permissions->value;
        EXPECT_EQ(rules.rules.size(), 1u);
        EXPECT_TRUE(rules.is_local_only("vault/secret.txt"));
      }
      auto stored = FolderPermissions::load(permissions);
      CO_ASSERT_OK(stored);
      EXPECT_EQ(stored->rules.size(), 1u);
      EXPECT_EQ(stored->rules.count("vault"), 1u);

      // The plain spelling, with blanks and slashes around it, is taken as before.
      std::string plain = " /private/notes/ ";
      CO_ASSERT_OK(co_await service.set_folder_permission(plain, local, none, none));
      auto notes_mode =
          co_await service.share_mode_for_local_path(sync_dir / "private" / "notes" / "a.txt");
      EXPECT_EQ(notes_mode, "local_only");
    };
    co_await checks();
    co_await service.shutdown();
  });
}

}  // namespace
}  // namespace varmello::sync
