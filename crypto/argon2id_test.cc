/*
 * Compares argon2id with the reference command-line program over several parameter sets, and
 * checks the exact message for each refused parameter. The program "argon2" must be installed, or
 * the comparison test fails.
 */
#include "crypto/argon2id.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "base/process.h"
#include "crypto/bytes.h"

namespace varmello::crypto {
namespace {

// The reference implementation's command-line program (Debian's "argon2") as the oracle: it
// reads the password from standard input and prints the raw hash in hex.
std::string reference_argon2id(const std::string& password, const std::string& salt,
                               const Argon2idParams& params, std::size_t length) {
  base::ProcessRequest request;
  request.program = "argon2";
  // The -k option takes KiB, the unit of memory_kib, so no conversion is needed. With -r only the
  // raw hash is printed, which makes the output directly comparable.
  request.args = {salt, "-id",
                  "-t", std::to_string(params.passes),
                  "-k", std::to_string(params.memory_kib),
                  "-p", std::to_string(params.lanes),
                  "-l", std::to_string(length),
                  "-r"};
  request.stdin_data = password;
  auto output = base::run_process(request);
  // A fatal assertion needs a function returning void, so this one records the failure and returns
  // an empty string, which then fails the caller's comparison as well.
  EXPECT_TRUE(output.has_value()) << output.error();
  if (!output) return {};
  EXPECT_TRUE(output->success()) << output->stderr_text;
  // The program ends its line with a newline, which would break the comparison with plain hex.
  std::string hex = output->stdout_text;
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) hex.pop_back();
  return hex;
}

TEST(Argon2idTest, MatchesTheReferenceImplementation) {
  struct Case {
    std::string password;
    std::string salt;
    Argon2idParams params;
  };
  // Empty braces take the struct's defaults: 19,456 KiB, two passes, one lane. The third password
  // contains multi-byte UTF-8, so its length in bytes differs from its length in characters. Each
  // salt has exactly 16 bytes.
  const Case cases[] = {
      {"correct horse", "0123456789abcdef", {}},  // the vault's parameters
      {" ", "saltsaltsaltsalt", {}},
      {"\xc3\xa1rv\xc3\xadzt\xc5\xb1r\xc5\x91", "ABCDEFGHIJKLMNOP", {64, 1, 1}},
      {"password", "somesaltsomesalt", {256, 3, 1}},
  };
  for (const auto& [password, salt, params] : cases) {
    SCOPED_TRACE(password + " / " + salt);
    std::array<uint8_t, 32> out{};
    ASSERT_TRUE(argon2id(byte_view(password), byte_view(salt), params, out).has_value());
    EXPECT_EQ(to_hex(out), reference_argon2id(password, salt, params, out.size()));
  }
}

TEST(Argon2idTest, RefusesBadParameters) {
  std::array<uint8_t, 32> out{};
  const std::string password = "pw";
  struct Case {
    std::string salt;
    Argon2idParams params;
    std::size_t out_size;
    std::string message;
  };
  // Each row breaks a single rule, so its message can come from one check only; the salts of 5 and
  // 17 bytes lie on either side of 16.
  const Case cases[] = {
      {"short", {}, 32, "salt must be 16 bytes, got 5"},
      {"0123456789abcdef0", {}, 32, "salt must be 16 bytes, got 17"},
      {"0123456789abcdef", {19'456, 2, 4}, 32, "only one lane is supported, got 4"},
      {"0123456789abcdef", {}, 8, "output must be at least 16 bytes"},
      {"0123456789abcdef", {19'456, 0, 1}, 32, "at least one pass is needed"},
  };
  for (const auto& [salt, params, out_size, message] : cases) {
    SCOPED_TRACE(message);
    // The span shortens the view of the 32-byte array, so the row with 8 exercises the minimum
    // output size without a second buffer.
    auto result = argon2id(byte_view(password), byte_view(salt), params,
                           std::span<uint8_t>(out.data(), out_size));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), message);
  }
}

}  // namespace
}  // namespace varmello::crypto
