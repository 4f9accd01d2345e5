#pragma once
// Test fixture of the vault tests: a fresh temporary vault directory per test, a manual clock,
// and helpers to open the vault and to query its database directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::vault::testing {

// 2023-11-14T22:13:20Z: any fixed time after the epoch.
inline constexpr std::uint64_t kStartMs = 1'700'000'000'000;

class VaultTest : public ::testing::Test {
 protected:
  VaultTest()
      : dir_(std::filesystem::temp_directory_path() / ("vault-test-" + base::random_hex(16))),
        clock_(kStartMs) {
    std::filesystem::create_directories(dir_);
  }
  ~VaultTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path vault_dir() const { return dir_ / "vault"; }
  base::ManualClock& clock() { return clock_; }

  VaultManager open_vault() {
    auto vault = VaultManager::open(vault_dir(), VaultOpenOptions{.clock = &clock_});
    EXPECT_TRUE(vault.has_value()) << vault.error();
    return std::move(vault).value();
  }

  // Direct reads and writes of the database, for checks and for damage the tests inflict.
 public:
  static std::int64_t query_int(VaultManager& vault, std::string_view sql) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    auto value = lock->connection().query_int64(sql);
    EXPECT_TRUE(value.has_value()) << sql << ": " << value.error();
    return value.value_or(-1);
  }

  static std::string query_text(VaultManager& vault, std::string_view sql) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    auto statement = lock->connection().prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error();
    if (!statement || !statement->step().value_or(false)) return "<no row>";
    return statement->column_text(0).value_or("<not text>");
  }

  static void exec(VaultManager& vault, std::string_view sql) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto done = lock->connection().execute_batch(sql);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error();
  }

  static std::string read_text(const std::filesystem::path& path) {
    auto text = base::read_file(path);
    EXPECT_TRUE(text.has_value()) << path;
    return text.value_or("");
  }

 private:
  std::filesystem::path dir_;
  base::ManualClock clock_;
};

}  // namespace varmello::vault::testing
