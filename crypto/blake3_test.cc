/*
 * Checks the BLAKE3 wrapper against the b3sum command-line tool and against itself. The file tests
 * write reproducible data to a sandbox directory, run b3sum on it as a child process and compare
 * its hex output with the in-memory hash, and in some tests with the file hash too. The tests
 * without files check that streaming, copying, resetting and extended output agree with the
 * one-shot functions. b3sum must be on the PATH, or the comparisons with it fail.
 */
#include "crypto/blake3.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/sandbox_test_support.h"

// POSIX leaves this declaration to the program; run_b3sum hands the variable on so that the child
// inherits the environment.
extern char** environ;

namespace varmello::crypto {
namespace {

namespace fs = std::filesystem;

// Deterministic pseudo-random bytes (splitmix64), so that a failure reproduces.
std::vector<uint8_t> pseudo_random_bytes(std::size_t size, uint64_t seed) {
  std::vector<uint8_t> bytes(size);
  uint64_t state = seed;
  // Each round yields 8 bytes and the inner loop cuts the last round short: for size 1025 the
  // 129th round starts at i = 1024 and writes a single byte.
  for (std::size_t i = 0; i < size; i += 8) {
    state += 0x9e3779b97f4a7c15;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    z ^= z >> 31;
    // Shifting out the low byte first gives the same data whatever the machine's byte order.
    for (std::size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = uint8_t(z >> (8 * j));
  }
  return bytes;
}

// The seed is fixed, so a failure in keyed mode reproduces as well.
Blake3Key test_key() {
  Blake3Key key;
  const auto bytes = pseudo_random_bytes(key.size(), 0x6b6579);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// This also goes to b3sum as a command-line argument, so it must not contain a NUL, which would
// end the argument early.
constexpr std::string_view kContext = "quendrial crypto tests 2024-05-01 derive-key oracle";

// Replaces what the file held, so a test may reuse one path in a loop. ASSERT_TRUE needs a
// function returning void, and on failure it leaves only this function: the calling test is marked
// as failed but goes on.
void write_file(const fs::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// Runs b3sum (no shell) with `stdin_path` as its standard input; its standard output, or no
// value when it could not run or exited with a failure.
std::optional<std::string> run_b3sum(const std::vector<std::string>& arguments,
                                     const fs::path& stdin_path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added: the write end must be duplicated
  // onto standard output before the original descriptor is closed.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

  std::vector<std::string> argv_strings = {"b3sum"};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into argv_strings, which must stay alive and unchanged until the spawn
  // below has returned.
  for (auto& argument : argv_strings) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The error number is the return value, with 0 for success, so errno is not consulted.
  const int spawn_status = posix_spawnp(&pid, "b3sum", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed before reading: while it is open, read()
  // never reports end of file and the loop would hang.
  close(pipe_fds[1]);
  std::string output;
  if (spawn_status == 0) {
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
  }
  close(pipe_fds[0]);
  if (spawn_status != 0) return std::nullopt;
  int wait_status = 0;
  // The wait comes after the output has been read to its end, because a child blocked on a full
  // pipe would never exit.
  if (waitpid(pid, &wait_status, 0) != pid) return std::nullopt;
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) return std::nullopt;
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

// A fresh directory per test, so that tests running in parallel never share files.
class Blake3FileTest : public varmello::base::testing::SandboxedTest {
 protected:
  // The empty file serves as standard input whenever no key is passed, so b3sum does not inherit
  // the test runner's.
  void SetUp() override {
    empty_file_ = root() / "empty";
    write_file(empty_file_, {});
  }

  // b3sum's hex output for `file` in the given extra mode arguments.
  std::string b3sum(const fs::path& file, std::vector<std::string> mode_arguments = {},
                    const fs::path* stdin_file = nullptr) {
    // Without names the output is only the hash, which can be compared directly with to_hex().
    mode_arguments.push_back("--no-names");
    mode_arguments.push_back(file.string());
    auto output = run_b3sum(mode_arguments, stdin_file ? *stdin_file : empty_file_);
    // A function that returns a value cannot use ASSERT_TRUE. After a failure the empty string
    // goes back, which differs from the hex of any non-empty digest.
    EXPECT_TRUE(output.has_value()) << "b3sum failed on " << file;
    return output.value_or("");
  }

  fs::path empty_file_;
};

TEST_F(Blake3FileTest, AgreesWithB3sumInEveryModeAcrossChunkBoundaries) {
  const Blake3Key key = test_key();
  const fs::path key_file = root() / "key";
  write_file(key_file, key);

  // BLAKE3 splits its input into chunks of 1024 bytes: the sizes lie just below, at and just above
  // one chunk, at exactly 64 chunks, and one byte past 1024 chunks.
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 65536, (std::size_t{1} << 20) + 1};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE("input size " + std::to_string(size));
    const auto data = pseudo_random_bytes(size, size + 1);
    const fs::path file = root() / ("input-" + std::to_string(size));
    write_file(file, data);

    const std::string expected_plain = b3sum(file);
    EXPECT_EQ(to_hex(blake3(data)), expected_plain);
    auto from_file = blake3_file(file);
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(to_hex(*from_file), expected_plain);

    // In keyed mode b3sum reads the 32 raw key bytes from standard input, so the key file takes
    // the place of the empty one.
    EXPECT_EQ(to_hex(blake3_keyed(key, data)), b3sum(file, {"--keyed"}, &key_file));
    EXPECT_EQ(to_hex(blake3_derive_key(kContext, data)),
              b3sum(file, {"--derive-key", std::string(kContext)}));
  }
}

TEST_F(Blake3FileTest, ExtendedOutputAgreesWithB3sumLength) {
  const Blake3Key key = test_key();
  const fs::path key_file = root() / "key";
  write_file(key_file, key);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1025}, std::size_t{70000}}) {
    // Output comes in blocks of 64 bytes: 1 is shorter than a digest, 65 goes one byte into the
    // second block, and 1000 takes 15 full blocks and 40 bytes.
    for (const std::size_t length : {std::size_t{1}, std::size_t{65}, std::size_t{1000}}) {
      SCOPED_TRACE("input size " + std::to_string(size) + ", output " + std::to_string(length));
      const auto data = pseudo_random_bytes(size, 7 * size + 3);
      const fs::path file = root() / "input";
      write_file(file, data);
      const std::string length_argument = std::to_string(length);

      EXPECT_EQ(to_hex(Blake3Hasher().update(data).finalize_xof(length)),
                b3sum(file, {"--length", length_argument}));
      EXPECT_EQ(to_hex(Blake3Hasher::keyed(key).update(data).finalize_xof(length)),
                b3sum(file, {"--keyed", "--length", length_argument}, &key_file));
      EXPECT_EQ(to_hex(Blake3Hasher::derive_key(kContext).update(data).finalize_xof(length)),
                b3sum(file, {"--derive-key", std::string(kContext), "--length", length_argument}));
    }
  }
}

TEST_F(Blake3FileTest, LargeFilesAgreeWithB3sum) {
  // Large files are read ahead on a second thread: an exact number of blocks, and a tail.
  for (const std::size_t size : {std::size_t{64} << 20, (std::size_t{8} << 20) + 12345}) {
    SCOPED_TRACE("input size " + std::to_string(size));
    const auto data = pseudo_random_bytes(size, size);
    const fs::path file = root() / "large";
    write_file(file, data);
    const std::string expected = b3sum(file);
    auto from_file = blake3_file(file);
    ASSERT_TRUE(from_file) << from_file.error();
    EXPECT_EQ(to_hex(*from_file), expected);
    EXPECT_EQ(to_hex(blake3(data)), expected);
  }
}

TEST_F(Blake3FileTest, FileErrorsAreReported) {
  auto missing = blake3_file(root() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), base::ErrorKind::not_found) << missing.error();

  // Opening a directory read-only succeeds on Linux, so this error comes from the file type check
  // that follows in blake3_file.
  auto directory = blake3_file(root());
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().kind(), base::ErrorKind::invalid_input) << directory.error();
}

TEST(Blake3Test, EmptyInputMatchesPublishedHash) {
  EXPECT_EQ(to_hex(blake3(std::string_view())),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
}

TEST(Blake3Test, StreamingInOddChunksEqualsOneShot) {
  const auto data = pseudo_random_bytes((std::size_t{1} << 20) + 4099, 99);
  const Blake3Key key = test_key();
  // The sizes surround the 64-byte block and the 1024-byte chunk, so pieces end at, before and
  // after these boundaries. The data is 1052675 bytes long: pieces of 333333 make three full ones
  // and a last one of 52676.
  const std::size_t chunk_sizes[] = {1, 3, 63, 64, 65, 1023, 1024, 1025, 4097, 65537, 333333};
  for (const std::size_t chunk_size : chunk_sizes) {
    SCOPED_TRACE("chunk size " + std::to_string(chunk_size));
    Blake3Hasher plain;
    Blake3Hasher keyed = Blake3Hasher::keyed(key);
    Blake3Hasher derived = Blake3Hasher::derive_key(kContext);
    for (std::size_t offset = 0; offset < data.size(); offset += chunk_size) {
      const ByteView piece =
          ByteView(data).subspan(offset, std::min(chunk_size, data.size() - offset));
      plain.update(piece);
      keyed.update(piece);
      derived.update(piece);
    }
    EXPECT_EQ(plain.finalize(), blake3(data));
    EXPECT_EQ(keyed.finalize(), blake3_keyed(key, data));
    EXPECT_EQ(derived.finalize(), blake3_derive_key(kContext, data));
  }
}

TEST(Blake3Test, FinalizeKeepsStateAndResetKeepsMode) {
  const Blake3Key key = test_key();
  Blake3Hasher hasher = Blake3Hasher::keyed(key);
  hasher.update("ab");
  EXPECT_EQ(hasher.finalize(), blake3_keyed(key, byte_view("ab")));
  // Copied after a finalize() and before more input: the copy must still give the hash of "ab"
  // once the original has moved on to "abc".
  Blake3Hasher copy = hasher;
  hasher.update("c");
  EXPECT_EQ(hasher.finalize(), blake3_keyed(key, byte_view("abc")));
  EXPECT_EQ(copy.finalize(), blake3_keyed(key, byte_view("ab")));

  // The expected value is the keyed hash of "xyz" alone, so the reset must drop "abc" and keep the
  // key.
  hasher.reset();
  hasher.update("xyz");
  EXPECT_EQ(hasher.finalize(), blake3_keyed(key, byte_view("xyz")));
}

TEST(Blake3Test, ExtendedOutputStartsWithTheDigest) {
  Blake3Hasher hasher;
  hasher.update("extended output");
  const Blake3Digest digest = hasher.finalize();
  const std::vector<uint8_t> long_output = hasher.finalize_xof(200);
  // The std::equal calls below read 32 and 70 elements of long_output without checking its end, so
  // the size has to be asserted first.
  ASSERT_EQ(long_output.size(), 200u);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), long_output.begin()));
  std::array<uint8_t, 70> into_span;
  hasher.finalize(into_span);
  EXPECT_TRUE(std::equal(into_span.begin(), into_span.end(), long_output.begin()));
  EXPECT_TRUE(hasher.finalize_xof(0).empty());
}

TEST(Blake3Test, DeriveKeyContextIsNotCutAtNul) {
  // The length is explicit, 7 + 1 + 6 = 14, because a string_view made from the bare literal would
  // stop at the NUL and make both contexts equal.
  const std::string_view with_nul("context\0suffix", 14);
  EXPECT_NE(blake3_derive_key(with_nul, byte_view("material")),
            blake3_derive_key("context", byte_view("material")));
}

TEST(BytesTest, HexIsLowerCaseTwoDigitsPerByte) {
  // The bytes 00 and 0a show that leading zeros are kept.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0a, 0xff, 0x10, 0xab}, "0aff10ab"},
  };
  for (const auto& [bytes, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(to_hex(bytes), expected);
  }
}

}  // namespace
}  // namespace varmello::crypto
