// The page's contact import (the vCard and CSV readers of web/src/views/contacts, which run in
// the page, not in the service) fuzzed by libFuzzer: each input goes to one node process
// (contacts_parse_runner.mjs) that runs the import with its promises checked
// (contact-import.test-support.ts) and answers with the blocks of the page's code it ran. Those
// blocks are this target's extra coverage counters, so libFuzzer's mutations follow what the
// JavaScript reaches. A broken promise or an exception in the page's code is a crash with the
// error's text; an input that runs too long is libFuzzer's time-out; node's end is a crash.
//
// Built only with libFuzzer (the fuzz preset): the g++ build replays this corpus in the page's
// unit tests (contact-import-corpus.test.ts) instead.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

// libFuzzer reads these as coverage beside the compiler's own counters, clearing them before
// each input.
constexpr std::size_t kCounters = 1 << 16;
[[gnu::used, gnu::section("__libfuzzer_extra_counters")]] std::uint8_t page_blocks[kCounters];

pid_t node_pid = -1;

// Says how node ended when it did (after its pipe closed, it may take a moment to be reaped).
void say_how_node_ended() {
  int status = 0;
  pid_t ended = -1;
  do {
    ended = node_pid > 0 ? ::waitpid(node_pid, &status, 0) : -1;
  } while (ended < 0 && errno == EINTR);
  if (ended != node_pid) return;
  if (WIFEXITED(status))
    std::fprintf(stderr, "contacts_parse: node exited with %d\n", WEXITSTATUS(status));
  if (WIFSIGNALED(status))
    std::fprintf(stderr, "contacts_parse: node ended by signal %d\n", WTERMSIG(status));
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "contacts_parse: %s\n", what);
  say_how_node_ended();
  std::abort();
}

void write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t wrote = ::write(fd, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;  // libFuzzer's time-out alarm, every few seconds
    if (wrote <= 0) fail("the page's runner stopped reading (did node end?)");
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

void read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ::read(fd, bytes, size);
    if (got < 0 && errno == EINTR) continue;  // libFuzzer's time-out alarm, every few seconds
    if (got <= 0) fail("the page's runner ended without an answer (see node's output above)");
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::uint32_t read_number(int fd) {
  std::array<std::uint8_t, 4> bytes{};
  read_all(fd, bytes.data(), bytes.size());
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The node process, started on the first input. When this process ends normally its input is
// closed and it is waited for, so that it says how many blocks the inputs ran; if this one dies,
// its death kills node.
struct Runner {
  int to = -1;
  int from = -1;
};
int node_input = -1;

void end_runner() {
  ::close(node_input);
  int status = 0;
  while (::waitpid(node_pid, &status, 0) < 0 && errno == EINTR) {
  }
}

const Runner& runner() {
  static const Runner started = [] {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) fail("no pipes for the page's runner");
    ::signal(SIGPIPE, SIG_IGN);
    const pid_t child = ::fork();
    if (child < 0) fail("could not start the page's runner");
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::close(input[1]);
      ::close(output[0]);
      const char* argv[] = {VARMELLO_NODE, VARMELLO_CONTACTS_RUNNER, VARMELLO_CONTACTS_BUNDLE,
                            nullptr};
      ::execv(VARMELLO_NODE, const_cast<char* const*>(argv));
      std::_Exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    node_pid = child;
    node_input = input[1];
    std::atexit(end_runner);
    return Runner{input[1], output[0]};
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Runner& node = runner();
  const std::uint32_t length = static_cast<std::uint32_t>(size);
  const std::array<std::uint8_t, 4> header{
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  write_all(node.to, header.data(), header.size());
  write_all(node.to, data, size);
  std::uint8_t status = 0;
  read_all(node.from, &status, 1);
  const std::uint32_t count = read_number(node.from);
  if (status == 0) {
    std::vector<std::uint32_t> blocks(2 * static_cast<std::size_t>(count));
    read_all(node.from, blocks.data(), blocks.size() * sizeof(std::uint32_t));
    for (std::size_t i = 0; i < blocks.size(); i += 2) {
      std::uint8_t& counter = page_blocks[blocks[i] % kCounters];
      const std::uint32_t runs = counter + blocks[i + 1];
      counter = static_cast<std::uint8_t>(runs > 255 ? 255 : runs);
    }
    return 0;
  }
  std::string fault(count, '\0');
  read_all(node.from, fault.data(), fault.size());
  std::fprintf(stderr, "contacts_parse: the page's import failed on this input:\n%s\n",
               fault.c_str());
  std::abort();
}
