#pragma once
// The signing store file "tessorin-store.json": every envelope, template, signing provider,
// local digital ID, stamp, the e-signature audit chain, the event cursor and the reminder
// settings, in one pretty-printed JSON object beside the workspaces directory.
//
// One process-wide lock guards the file. Every change is one read-modify-write under it
// (`update_tessorin_store`): concurrent routes, the reminder pass and agent tools never lose
// each other's updates. Writes go to "tessorin-store.json.tmp" and are renamed over the file.

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign::store {

// The parent of `workspaces_dir` (the configuration directory) joined with
// "tessorin-store.json"; the directory itself when it has no parent.
std::filesystem::path tessorin_store_path(const std::filesystem::path& workspaces_dir);

// The empty store: no records, cursor 0, reminders off (48 hours, 3 reminders).
TessorinStoreFile empty_tessorin_store();

// The whole store under base/state_file.h's rule: a missing file gives the empty store; a
// damaged one (not JSON, not an object, a value of the wrong type) is set aside as
// "<name>.corrupt-<ms>" first and the empty store is used; keys another version wrote are kept
// through every write; a file that cannot be read, or that holds a value this version does not
// know (an envelope status or provider kind a newer version wrote), is an error, and nothing is
// written over it. Empty provider or template lists are seeded with the defaults and written
// back, except while a damaged copy awaits (see the notice).
base::Result<TessorinStoreFile> read_tessorin_store(const std::filesystem::path& workspaces_dir);

// The same for the readers that only show the store: the seeded empty store, with a warning, when
// the file cannot be read.
TessorinStoreFile load_tessorin_store(const std::filesystem::path& workspaces_dir);

// The notice to show while the store file is missing and a damaged copy lies set aside beside it
// (until the next change writes the store again).
std::optional<std::string> tessorin_store_notice(const std::filesystem::path& workspaces_dir);

// Writes the whole store (directory created, temporary file renamed over the store).
base::Result<void> save_tessorin_store(const std::filesystem::path& workspaces_dir,
                                       const TessorinStoreFile& store);

// The store last read or written is kept in memory, so that a burst of reads and changes does not
// parse the file again; for a store of thousands of envelopes it is megabytes. Forgets it when
// it has not been used for `unused` by `now`, its memory freed on the calling thread. Whether a
// copy was forgotten.
bool forget_unused_tessorin_store(std::chrono::steady_clock::time_point now,
                                  std::chrono::steady_clock::duration unused);

// The lock and the unlocked halves, for update_tessorin_store.
std::mutex& tessorin_store_lock();
base::Result<TessorinStoreFile> read_tessorin_store_locked(
    const std::filesystem::path& workspaces_dir);
TessorinStoreFile load_tessorin_store_locked(const std::filesystem::path& workspaces_dir);
base::Result<void> save_tessorin_store_locked(const std::filesystem::path& workspaces_dir,
                                              const TessorinStoreFile& store);

// What update_tessorin_store does after the save when no file goes with the change.
struct NoFileToPlace {
  base::Result<void> operator()() const { return base::ok(); }
};

// Loads, runs `change(store)` and, when it succeeds, saves, all under the lock. `change`
// returns a base::Result; its failure leaves the file untouched and is returned. A store that
// cannot be read is returned as the error (the change does not run). A failed save is returned
// as the error.
//
// A change that replaces a file the store vouches for (an envelope's document) passes the step
// that puts the file in place as `after_save`: it runs under the lock once the changed store is
// saved, so that a save that fails leaves the old file, and a file that cannot be put in place
// leaves the old store (it is written back as it was read) and the step's error is returned.
template <class Change, class AfterSave = NoFileToPlace>
auto update_tessorin_store(const std::filesystem::path& workspaces_dir, Change&& change,
                           AfterSave&& after_save = {})
    -> std::invoke_result_t<Change&, TessorinStoreFile&> {
  constexpr bool kPlacesFile = !std::is_same_v<std::decay_t<AfterSave>, NoFileToPlace>;
  std::lock_guard lock(tessorin_store_lock());
  auto loaded = read_tessorin_store_locked(workspaces_dir);
  if (!loaded) return std::move(loaded).error();
  std::optional<TessorinStoreFile> before;
  if constexpr (kPlacesFile) before = *loaded;
  TessorinStoreFile store = std::move(*loaded);
  auto outcome = change(store);
  if (!outcome) return outcome;
  if (auto saved = save_tessorin_store_locked(workspaces_dir, store); !saved) {
    return std::move(saved).error();
  }
  if constexpr (kPlacesFile) {
    if (base::Result<void> placed = after_save(); !placed) {
      (void)save_tessorin_store_locked(workspaces_dir, *before);
      return std::move(placed).error();
    }
  }
  return outcome;
}

}  // namespace varmello::sign::store
