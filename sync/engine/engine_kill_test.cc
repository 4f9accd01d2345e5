// A receiving engine killed at random points of a large transfer resumes after each restart,
// and the file ends byte-identical; a partial download is never taken for the real file.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_test_support.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"

// POSIX leaves it to the program to declare this variable; posix_spawn is given it so that the
// child runs in the test's own environment.
extern char** environ;

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;
using base::testing::eventually;
using namespace std::chrono_literals;

// A child engine process with a pipe on its standard input (closing it stops the engine).
struct Child {
  pid_t pid = -1;
  int stdin_fd = -1;

  // The first argument is the path of the program itself, since posix_spawn does no search along
  // PATH. The caller keeps the write end of the pipe.
  static Child start(const std::vector<std::string>& args) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // A child holding the write end of its own input pipe could not see that input end when the
    // test closes its copy.
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    // The pointers borrow from the strings in `args`, which outlive the spawn call; the cast only
    // fits the C signature.
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(::posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    child.stdin_fd = fds[1];
    return child;
  }
  // SIGKILL cannot be caught, so the engine gets no chance to flush or tidy up. Once waitpid
  // returns the process is gone, and it writes nothing more to its folders.
  void kill_now() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(stdin_fd);
    // Makes a later kill_now() or stop() return at once, so neither signals a reused process id.
    pid = -1;
  }
  // The newline ends the child's getchar(), which queues a shutdown command; the wait then lasts
  // until the engine has finished the round under way.
  void stop() {
    if (pid <= 0) return;
    (void)::write(stdin_fd, "\n", 1);
    ::close(stdin_fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
};

// A missing file counts as empty, so the polls below can begin before the receiver has created its
// partial file.
std::uint64_t size_of(const fs::path& path) {
  std::error_code error;
  auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

class EngineKillTest : public test_support::EngineSandboxTest {};

TEST_F(EngineKillTest, AKilledReceiverResumesAndEndsByteIdentical) {
  constexpr std::uint64_t kSize = 1ull << 30;
  fs::path sender_folder = root() / "a" / "folder", receiver_folder = root() / "b" / "folder";
  fs::path book = root() / "addresses";
  fs::create_directories(sender_folder);
  {
    // Every 1 MiB block differs, so that no block can be taken for another.
    std::vector<std::uint64_t> block(1 << 17);
    // The fixed seed gives the same content in each run; only the kill points vary.
    std::mt19937_64 random(7);
    for (auto& word : block) word = random();
    std::ofstream out(sender_folder / "big.bin", std::ios::binary);
    for (std::uint64_t i = 0; i < kSize / (1 << 20); ++i) {
      // The buffer is 131072 words of 8 bytes, or 1 MiB, and is written 1024 times; changing this
      // one word is enough to make each copy unique.
      block[0] = i;
      out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
    }
    ASSERT_TRUE(out.good());
  }
  std::string hash = *hash_file(sender_folder / "big.bin");
  std::string key = generate_sync_key();

  Child sender = Child::start({SYNC_ENGINE_CHILD, (root() / "a" / "settings").native(),
                               sender_folder.native(), key, "sender", book.native()});
  std::string sender_id;
  ASSERT_TRUE(eventually(
      [&] {
        // The child writes this file atomically, so a non-empty read is the complete id.
        sender_id = base::read_file(root() / "a" / "settings" / "node_id").value_or("");
        return !sender_id.empty();
      },
      20s));
  // The sender hashes its 1 GiB file before it binds and publishes its address.
  ASSERT_TRUE(eventually([&] { return fs::exists(book / (sender_id + ".addr")); }, 120s))
      << "the sender " << sender_id << " never published its address; the folder holds: "
      << [&] {
           std::string names;
           // With an error code, a folder that does not exist yet gives an empty listing instead
           // of an exception.
           std::error_code error;
           for (const auto& entry : fs::directory_iterator(book, error))
             names += entry.path().filename().native() + " ";
           return names;
         }();
  std::vector<std::string> receiver_args = {SYNC_ENGINE_CHILD,
                                            (root() / "b" / "settings").native(),
                                            receiver_folder.native(),
                                            key,
                                            "receiver",
                                            book.native(),
                                            sender_id};
  // The path depends on the folder and the content hash, so it can be worked out before the
  // receiver starts and stays the same across restarts.
  fs::path partial = partial_file_path(receiver_folder, hash);
  fs::path target = receiver_folder / "big.bin";

  std::mt19937 random(std::random_device{}());
  Child receiver = Child::start(receiver_args);
  std::uint64_t kept_at_kill = 0;
  int kills = 0;
  // At most five passes, with windows of 5-20%, 25-40%, 45-60%, 65-80% and 85-100%. The gaps make
  // each threshold at least 5% of the file above the last: the second falls between about 268 and
  // 429 million bytes.
  for (double low = 0.05; low < 0.9 && !fs::exists(target); low += 0.2) {
    std::uniform_real_distribution<double> share(low, low + 0.15);
    auto threshold = static_cast<std::uint64_t>(share(random) * kSize);
    if (!eventually([&] { return size_of(partial) >= threshold || fs::exists(target); }, 120s))
      break;
    // The kill comes before the checks, so that they look at files no process is still changing.
    receiver.kill_now();
    ++kills;
    // What stands at the file's name is the whole, checked file or nothing at all.
    if (fs::exists(target)) {
      EXPECT_EQ(*hash_file(target), hash);
      break;
    }
    // Measured after the kill, as the file may have grown past the threshold between the last poll
    // and the signal.
    kept_at_kill = size_of(partial);
    // The same settings folder gives the new process the same device identity and known peer.
    receiver = Child::start(receiver_args);
    // The restarted engine continues the partial file instead of starting over.
    ASSERT_TRUE(
        eventually([&] { return size_of(partial) > kept_at_kill || fs::exists(target); }, 60s));
    EXPECT_TRUE(fs::exists(target) || size_of(partial) >= kept_at_kill);
  }
  // If the first wait times out, the loop ends without a kill; the test must not pass without
  // having interrupted a transfer.
  EXPECT_GE(kills, 1);
  // Not an ASSERT, so that both children are still stopped when the file never arrives.
  EXPECT_TRUE(eventually([&] { return fs::exists(target); }, 180s));
  receiver.stop();
  sender.stop();
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(size_of(target), kSize);
  EXPECT_EQ(*hash_file(target), hash);
  EXPECT_FALSE(fs::exists(partial));
}

}  // namespace
}  // namespace varmello::sync
