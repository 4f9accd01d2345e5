#include "sync/engine/manifest_memory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sync/engine/manifest_exchange.h"

namespace varmello::sync {
namespace {

EntryState file(std::uint64_t stamp, char content = 'a') {
  return EntryPresent{stamp, stamp, std::string(64, content), stamp};
}

control::Manifest folder_of(std::size_t files) {
  control::Manifest manifest;
  for (std::size_t i = 0; i < files; ++i) {
    manifest.entries["d" + std::to_string(i % 10) + "/f" + std::to_string(i)] = file(100 + i);
  }
  for (int d = 0; d < 10; ++d) manifest.dirs["d" + std::to_string(d)] = DirPresent{50};
  manifest.folder_scope_updates["d1"] = FolderScopeUpdate{"shared_all", {"peer"}, 5};
  return manifest;
}

// What travels: the message encoded, decoded, and in parts of a few records each.
control::Manifest over_the_wire(control::Manifest message) {
  ControlMsg encoded = std::move(message);
  auto decoded = decode_control_msg(encode_control_msg(encoded));
  EXPECT_TRUE(decoded.has_value());
  auto parts = split_manifest(std::get<control::Manifest>(*decoded), 600);
  control::Manifest joined;
  joined.folder_scopes = parts[0].folder_scopes;
  joined.folder_scope_updates = parts[0].folder_scope_updates;
  joined.manifest_id = parts[0].manifest_id;
  joined.changes_since = parts[0].changes_since;
  for (auto& part : parts) {
    joined.entries.merge(part.entries);
    joined.dirs.merge(part.dirs);
    joined.agreed_hashes.merge(part.agreed_hashes);
    joined.removed_entries.insert(joined.removed_entries.end(), part.removed_entries.begin(),
                                  part.removed_entries.end());
    joined.removed_dirs.insert(joined.removed_dirs.end(), part.removed_dirs.begin(),
                               part.removed_dirs.end());
  }
  return joined;
}

struct Step {
  const char* what;
  std::function<void(control::Manifest&)> change;
  bool changes;         // whether the sender sends only the changes
  std::size_t records;  // how many records the message lists (changed, added or removed)
};

// A sender's folder changes between sessions; at each one the receiver, from what it was sent,
// holds exactly the sender's whole manifest again.
TEST(ManifestMemory, TheReceiverRebuildsTheWholeManifestFromTheChanges) {
  const std::vector<Step> steps = {
      {"first meeting", [](control::Manifest&) {}, false, 210},
      {"nothing changed", [](control::Manifest&) {}, true, 0},
      {"three renamed",
       [](control::Manifest& m) {
         for (int i : {3, 13, 23}) {
           std::string from = "d3/f" + std::to_string(i);
           m.entries["d3/r" + std::to_string(i)] = m.entries[from];
           m.entries[from] = EntryDeleted{900, std::string(64, 'a')};
         }
       },
       true, 6},
      {"tombstones purged, a folder removed",
       [](control::Manifest& m) {
         for (int i : {3, 13, 23}) m.entries.erase("d3/f" + std::to_string(i));
         std::erase_if(m.entries, [](const auto& e) { return e.first.starts_with("d9/"); });
         m.dirs.erase("d9");
       },
       true, 3 + 20 + 1},
      {"an edit, a new folder, agreed hashes and rules",
       [](control::Manifest& m) {
         m.entries["d1/f1"] = file(1000, 'b');
         m.agreed_hashes["d1/f1"] = std::string(64, 'a');
         m.dirs["new"] = DirPresent{1000};
         m.entries["new/x"] = file(1000, 'c');
         m.folder_scopes["d2"] = {"peer"};
       },
       true, 3},
  };
  ManifestMemory sender, receiver;
  control::Manifest folder = folder_of(200);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(folder);
    control::Manifest sent = sender.to_send("receiver", folder, receiver.held_id("sender"));
    EXPECT_EQ(sent.changes_since.empty(), !step.changes);
    EXPECT_EQ(sender.last_sent("receiver").changes, step.changes);
    EXPECT_EQ(sender.last_sent("receiver").records, step.records);
    auto whole = receiver.received_from("sender", over_the_wire(std::move(sent)));
    ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
    EXPECT_EQ(whole->entries, folder.entries);
    EXPECT_EQ(whole->dirs, folder.dirs);
    EXPECT_EQ(whole->agreed_hashes, folder.agreed_hashes);
    EXPECT_EQ(whole->folder_scopes, folder.folder_scopes);
    EXPECT_EQ(whole->folder_scope_updates, folder.folder_scope_updates);
    EXPECT_TRUE(whole->removed_entries.empty());
    EXPECT_EQ(receiver.held_id("sender"), whole->manifest_id);
  }
}

// A manifest that never arrived (the session broke off) leaves the two sides with different
// ids: the next one is whole, and the receiver holds the sender's folder again.
TEST(ManifestMemory, AManifestThatNeverArrivedMakesTheNextOneWhole) {
  ManifestMemory sender, receiver;
  control::Manifest folder = folder_of(20);
  ASSERT_TRUE(receiver.received_from("s", sender.to_send("r", folder, "")).has_value());
  folder.entries.erase("d0/f0");
  (void)sender.to_send("r", folder, receiver.held_id("s"));  // lost on its way
  folder.entries.erase("d1/f1");
  control::Manifest next = sender.to_send("r", folder, receiver.held_id("s"));
  EXPECT_TRUE(next.changes_since.empty());
  auto whole = receiver.received_from("s", std::move(next));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->entries, folder.entries);
}

// Changes since a manifest the receiver does not hold (it restarted, or the sender is wrong)
// are refused, never applied to another one; the next Hello then names none.
TEST(ManifestMemory, ChangesSinceAManifestNotHeldAreRefused) {
  ManifestMemory sender, receiver;
  control::Manifest folder = folder_of(20);
  ASSERT_TRUE(receiver.received_from("s", sender.to_send("r", folder, "")).has_value());
  const std::string held = receiver.held_id("s");
  control::Manifest changes = sender.to_send("r", folder, held);
  ASSERT_FALSE(changes.changes_since.empty());
  changes.changes_since = "0123456789abcdef0123456789abcdef";
  auto refused = receiver.received_from("s", std::move(changes));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "Peer manifest changes follow a manifest this machine does not hold");
  EXPECT_EQ(receiver.held_id("s"), "");

  // A receiver that restarted since holds nothing to apply changes to.
  ManifestMemory before_restart, restarted;
  ASSERT_TRUE(before_restart.received_from("s", sender.to_send("r2", folder, "")).has_value());
  control::Manifest later = sender.to_send("r2", folder, before_restart.held_id("s"));
  ASSERT_FALSE(later.changes_since.empty());
  auto none_held = restarted.received_from("s", std::move(later));
  ASSERT_FALSE(none_held.has_value());
  EXPECT_EQ(none_held.error().message(),
            "Peer manifest changes follow a manifest this machine does not hold");
}

}  // namespace
}  // namespace varmello::sync
