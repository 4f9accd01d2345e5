#pragma once
// Test helper: while it lives, SQLite's default file system is a thin layer over the real one
// that watches what the watching thread (the one that made the watch) leaves unsynced: a
// database or write-ahead log it wrote after its last sync of that file, or a rollback journal
// it removed without syncing the folder (the journal could come back after a power cut and roll
// a committed transaction back). What a commit leaves unsynced can be lost to a power cut; what
// another thread (a background checkpoint) writes or syncs does not count.

#include <sqlite3.h>

#include <atomic>
#include <string_view>
#include <thread>

namespace varmello::vault::db::testing {

class SyncWatch {
 public:
  SyncWatch() {
    real_ = sqlite3_vfs_find(nullptr);
    watching_ = std::this_thread::get_id();
    self() = this;
    vfs_ = *real_;
    vfs_.zName = "sync-watch";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    vfs_.xDelete = &remove;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SyncWatch() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    self() = nullptr;
  }
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;

  // Some database or log the watching thread wrote is not synced since, or a journal it removed
  // was removed without a sync of its folder.
  bool unsynced() const { return unsynced_files_.load() > 0 || unsynced_removal_.load(); }
  // Forgets what was left unsynced so far: what follows is watched alone.
  void forget() {
    generation_.fetch_add(1);
    unsynced_files_.store(0);
    unsynced_removal_.store(false);
  }
  // The watching thread's syncs of logs.
  int syncs() const { return syncs_.load(); }
  // Whether the watching thread has written a write-ahead log.
  bool wrote_log() const { return wrote_log_.load(); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool log;        // a write-ahead log
    bool watched;    // a database or a log
    bool dirty;      // written by the watching thread since its last sync
    int generation;  // of the watch when it was last written dirty
  };

  static SyncWatch*& self() {
    static SyncWatch* watch = nullptr;
    return watch;
  }
  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
  static bool on_watching_thread() { return std::this_thread::get_id() == self()->watching_; }

  static int remove(sqlite3_vfs* vfs, const char* name, int sync_folder) {
    auto* watch = static_cast<SyncWatch*>(vfs->pAppData);
    const bool journal = name != nullptr && std::string_view(name).ends_with("-journal");
    if (journal && sync_folder == 0 && on_watching_thread()) watch->unsynced_removal_.store(true);
    return watch->real_->xDelete(watch->real_, name, sync_folder);
  }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* watch = static_cast<SyncWatch*>(vfs->pAppData);
    auto* ours = reinterpret_cast<File*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->log = (flags & SQLITE_OPEN_WAL) != 0;
    ours->watched = ours->log || (flags & SQLITE_OPEN_MAIN_DB) != 0;
    ours->dirty = false;
    ours->generation = 0;
    const int code = watch->real_->xOpen(watch->real_, name, ours->real, flags, out_flags);
    ours->base.pMethods = ours->real->pMethods != nullptr ? &methods() : nullptr;
    return code;
  }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods table = [] {
      sqlite3_io_methods m{};
      m.iVersion = 3;
      // A file closed unsynced stays counted.
      m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
      m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), out, n, at);
      };
      m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        File* file = reinterpret_cast<File*>(f);
        if (file->watched && on_watching_thread()) {
          const int now = self()->generation_.load();
          if (!file->dirty || file->generation != now) self()->unsynced_files_.fetch_add(1);
          file->dirty = true;
          file->generation = now;
          if (file->log) self()->wrote_log_.store(true);
        }
        return real(f)->pMethods->xWrite(real(f), in, n, at);
      };
      m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
      };
      m.xSync = [](sqlite3_file* f, int flags) {
        File* file = reinterpret_cast<File*>(f);
        const int code = real(f)->pMethods->xSync(real(f), flags);
        if (file->watched && on_watching_thread() && code == SQLITE_OK) {
          if (file->dirty && file->generation == self()->generation_.load()) {
            self()->unsynced_files_.fetch_sub(1);
          }
          file->dirty = false;
          if (file->log) self()->syncs_.fetch_add(1);
        }
        return code;
      };
      m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
      };
      m.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
      m.xUnlock = [](sqlite3_file* f, int level) {
        return real(f)->pMethods->xUnlock(real(f), level);
      };
      m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
      };
      m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
      };
      m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
      m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
      };
      m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
      };
      m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
      };
      m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
      m.xShmUnmap = [](sqlite3_file* f, int remove) {
        return real(f)->pMethods->xShmUnmap(real(f), remove);
      };
      m.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), at, n, out);
      };
      m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), at, p);
      };
      return m;
    }();
    return table;
  }

  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  std::thread::id watching_;
  std::atomic<int> generation_{0};
  std::atomic<int> unsynced_files_{0};
  std::atomic<bool> unsynced_removal_{false};
  std::atomic<bool> wrote_log_{false};
  std::atomic<int> syncs_{0};
};

}  // namespace varmello::vault::db::testing
