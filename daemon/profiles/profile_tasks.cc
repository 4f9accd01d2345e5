/*
 * Turns blocking calls on the profile file, its history, the import, the account registry and the
 * cloud sealing into callables without parameters. Building a task does no file work: that starts
 * when the caller invokes the returned function, on whichever thread it chooses. Each builder
 * takes its arguments by value and copies them into the closure, so a task still holds its inputs
 * after the builder's caller has gone on. Results and errors come back as the task's return value.
 */
#include "daemon/profiles/profile_tasks.h"

#include "profile/cloud_document.h"

namespace varmello::daemon::profiles {

Task<base::Result<std::optional<profile::ProfileHistoryEntryDto>>> snapshot_task(
    std::filesystem::path profile_path, std::string source, std::string label,
    profile::VuradProfileConfig document, profile::SkipIfUnchanged skip) {
  // The closure is not mutable, so its captures stay const and a second run would pass the same
  // inputs. The inner optional leaves room for a run that succeeds without a new entry, apart from
  // one that fails.
  return [profile_path, source, label, document, skip] {
    return profile::record_profile_history_snapshot(profile_path, source, label, document, skip,
                                                    30);
  };
}

Task<std::vector<profile::ProfileHistoryEntryDto>> list_history_task(std::filesystem::path path) {
  return [path] { return profile::list_profile_history(path); };
}

Task<base::Result<profile::ProfileHistoryEnvelope>> load_history_task(std::filesystem::path path,
                                                                      std::string id) {
  return [path, id] { return profile::load_profile_history_entry(path, id); };
}

Task<base::Result<bool>> delete_history_task(std::filesystem::path path, std::string id) {
  return [path, id] { return profile::delete_profile_history_entry(path, id); };
}

Task<base::Result<profile::VuradProfileConfig>> apply_task(profile::ImportPaths paths,
                                                           profile::VuradProfileConfig incoming,
                                                           profile::ProfileSyncMask mask,
                                                           profile::KeptSyncMask kept) {
  return [paths, incoming, mask, kept] {
    return profile::apply_profile_import_sync(paths, incoming, mask, kept);
  };
}

Task<base::Result<void>> save_with_history_task(std::filesystem::path path,
                                                profile::VuradProfileConfig payload,
                                                profile::VuradProfileConfig history_copy) {
  // The return type is spelled out because `return {}` gives the compiler nothing to deduce it
  // from.
  return [path, payload, history_copy]() -> base::Result<void> {
    // The save comes first and a failure ends the task here, so no history entry is recorded for a
    // document that did not reach the file. The result of the history call below is dropped on
    // purpose: by then the save has been made.
    TRY(profile::save_profile_file(path, payload));
    (void)profile::record_profile_history_snapshot(path, "manual-save", "Beállítások mentése",
                                                   history_copy, profile::SkipIfUnchanged::yes, 30);
    // Success here speaks for the profile file alone, not for the history entry.
    return {};
  };
}

Task<base::Result<profile::VuradProfileConfig>> update_profile_task(
    std::filesystem::path path,
    std::function<base::Result<void>(profile::VuradProfileConfig&)> change) {
  // `change` runs on the thread that runs the task, so whatever it captures by reference must live
  // until the task has finished. Its Result lets it report an error.
  return [path, change] { return profile::update_profile_file(path, change); };
}

Task<base::Result<profile::VuradProfileConfig>> seal_task(vault::VaultManager vault,
                                                          std::string account,
                                                          profile::VuradProfileConfig document) {
  // `mutable` gives the call the captured vault as a non-const object.
  return [vault, account, document]() mutable {
    return profile::seal_profile_for_cloud(vault, account, document);
  };
}

Task<base::Result<profile::VuradProfileConfig>> open_task(vault::VaultManager vault,
                                                          std::string account,
                                                          profile::VuradProfileConfig document) {
  return [vault, account, document]() mutable {
    return profile::open_profile_from_cloud(vault, account, document);
  };
}

Task<profile::ProfileRegistryDto> load_registry_task(std::filesystem::path path) {
  return [path] { return profile::load_profile_registry_sync(path); };
}

// Unlike the profile's `change`, this one returns void and has no way to report a refusal; the
// Result covers the update as a whole.
Task<base::Result<profile::ProfileRegistryDto>> update_registry_task(
    std::filesystem::path path, std::function<void(profile::ProfileRegistryDto&)> change) {
  return [path, change] { return profile::update_profile_registry_sync(path, change); };
}

}  // namespace varmello::daemon::profiles
