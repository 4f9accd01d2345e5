#pragma once
// Test helper: while it lives, SQLite's default file system is a thin layer over the real one
// that watches the write-ahead logs ("-wal" files): whether a log was written after its last
// sync by the watching thread (the one that made the watch), and how many syncs that thread
// made of them. What a commit leaves unsynced can be lost to a power cut; a sync made by another
// thread (a background checkpoint) does not count for the watching thread's commits.

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

namespace varmello::vault::db::testing {

class LogSyncWatch {
 public:
  LogSyncWatch() {
    real_ = sqlite3_vfs_find(nullptr);
    watching_ = std::this_thread::get_id();
    self() = this;
    vfs_ = *real_;
    vfs_.zName = "log-sync-watch";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~LogSyncWatch() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
    self() = nullptr;
  }
  LogSyncWatch(const LogSyncWatch&) = delete;
  LogSyncWatch& operator=(const LogSyncWatch&) = delete;

  // Some log was written after the watching thread's last sync of it.
  bool unsynced() const { return unsynced_.load(); }
  int syncs() const { return syncs_.load(); }

 private:
  struct File {
    sqlite3_file base;
    sqlite3_file* real;
    bool log;
  };

  static LogSyncWatch*& self() {
    static LogSyncWatch* watch = nullptr;
    return watch;
  }
  static sqlite3_file* real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

  static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* watch = static_cast<LogSyncWatch*>(vfs->pAppData);
    auto* ours = reinterpret_cast<File*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    ours->log = name != nullptr && std::string_view(name).ends_with("-wal");
    const int code = watch->real_->xOpen(watch->real_, name, ours->real, flags, out_flags);
    ours->base.pMethods = ours->real->pMethods != nullptr ? &methods() : nullptr;
    return code;
  }

  static const sqlite3_io_methods& methods() {
    static const sqlite3_io_methods table = [] {
      sqlite3_io_methods m{};
      m.iVersion = 3;
      m.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
      m.xRead = [](sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), out, n, at);
      };
      m.xWrite = [](sqlite3_file* f, const void* in, int n, sqlite3_int64 at) {
        if (reinterpret_cast<File*>(f)->log) self()->unsynced_.store(true);
        return real(f)->pMethods->xWrite(real(f), in, n, at);
      };
      m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
      };
      m.xSync = [](sqlite3_file* f, int flags) {
        const bool watched =
            reinterpret_cast<File*>(f)->log && std::this_thread::get_id() == self()->watching_;
        const int code = real(f)->pMethods->xSync(real(f), flags);
        if (watched && code == SQLITE_OK) {
          self()->unsynced_.store(false);
          self()->syncs_.fetch_add(1);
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
  std::atomic<bool> unsynced_{false};
  std::atomic<int> syncs_{0};
};

}  // namespace varmello::vault::db::testing
