#pragma once
// The device the sync folder lay on at its last scan, kept in "sync_folder_device" beside the
// state. A drive that is not mounted leaves its bare mount point where the sync folder was: an
// existing, empty folder of another file system. Scanned, it would record every file of the
// state as deleted, and every peer would carry that out. A sync folder that now lies on another
// device and holds none of the files the state records is that other folder, not the user's
// folder emptied: it is not scanned until the drive is back (or the folder holds some of
// its content again). A folder moved to another device with its files, and a folder emptied
// where it lies, are scanned as before.

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "sync/engine/state.h"

namespace varmello::sync {

inline constexpr std::string_view kSyncFolderDeviceFileName = "sync_folder_device";

inline constexpr std::string_view kOtherSyncFolderPrefix =
    "A szinkronizált mappa egy másik, üres mappa (le nem csatolt meghajtó?), ezért a fájljai nem "
    "számítanak töröltnek (the sync folder is another, empty folder, perhaps a drive that is not "
    "mounted; its files are not taken as deleted): ";

// Refuses the scan of `sync_dir` when the device recorded in `device_file` is not the one the
// folder lies on now, `state` records present files, and none of them is there (a regular file
// of its recorded size at its path). No record, or one that does not read, refuses nothing.
base::Result<void> refuse_other_sync_folder(const std::filesystem::path& sync_dir,
                                            const SyncState& state,
                                            const std::filesystem::path& device_file);

// Records the device `sync_dir` lies on in `device_file` (written only when it changed). A
// failure is no error of the scan: the next one writes it again.
void remember_sync_folder_device(const std::filesystem::path& sync_dir,
                                 const std::filesystem::path& device_file);

}  // namespace varmello::sync
