#pragma once
// Copies a WAL database's log into the database on a thread of its own, through a connection of
// its own, after a large commit that synced the log itself (see synced_commit.h): the writer's
// answer does not wait for the copy and the database file's sync, and the database's other
// users are not held up by them. The checkpoint is passive: it never waits for a reader or a
// writer and takes none of their locks, so it copies what no reader still needs; what it leaves,
// the next checkpoint copies (SQLite's automatic one after a later commit, or the one at close).
// A checkpoint that fails loses nothing: the synced log still holds every commit.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

namespace varmello::vault::db {

class BackgroundCheckpoint {
 public:
  // The thread starts with the first request.
  explicit BackgroundCheckpoint(std::filesystem::path database);
  // Lets a checkpoint under way finish, then stops; one only asked for is left to the main
  // connection's close.
  ~BackgroundCheckpoint();
  BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
  BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

  // Asks for a checkpoint soon; requests made while one waits are one checkpoint.
  void request();

  // What the checkpoints so far did, once every one asked for has run (for tests).
  struct Done {
    std::uint64_t runs = 0;
    std::uint64_t failures = 0;  // could not open the database or copy from its log
  };
  Done wait_idle();

 private:
  void work();

  const std::filesystem::path database_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool requested_ = false;
  bool running_ = false;
  bool stopping_ = false;
  Done done_;
  std::thread thread_;
};

}  // namespace varmello::vault::db
