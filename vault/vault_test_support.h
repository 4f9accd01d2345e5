#pragma once
// Test fixture of the vault tests: a fresh temporary vault directory per test, a manual clock,
// and helpers to open the vault and to query its database directly.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::vault::testing {

// 2023-11-14T22:13:20Z: any fixed time after the epoch.
inline constexpr std::uint64_t kStartMs = 1'700'000'000'000;

inline constexpr std::uint64_t kYearMs = 365ull * 24 * 3600 * 1000;

// Time stamps a machine with a wrong clock, or a hostile one, may send: years ahead of kStartMs,
// and the largest values a signed and an unsigned 64-bit stamp hold.
struct FarAheadStamp {
  const char* label;
  std::uint64_t ms;
};
inline constexpr FarAheadStamp kFarAheadStamps[] = {
    {"ten years ahead", kStartMs + 10 * kYearMs},
    {"largest signed value", static_cast<std::uint64_t>(INT64_MAX)},
    {"largest value", UINT64_MAX}};

// Runs `body(k)` for k = 0 .. count-1, each in its own forked process, all released at the same
// moment once every child is ready; returns what each body returned, in order. A child that
// does not end normally gives "<child failed>".
inline std::vector<std::string> run_in_processes_at_once(
    int count, const std::function<std::string(int)>& body) {
  auto barrier = base::sys::pipe();
  EXPECT_TRUE(barrier.has_value());
  if (!barrier) return {};
  std::vector<pid_t> children;
  std::vector<base::UniqueFd> outputs;
  for (int k = 0; k < count; ++k) {
    auto output = base::sys::pipe();
    EXPECT_TRUE(output.has_value());
    if (!output) break;
    const pid_t child = ::fork();
    EXPECT_GE(child, 0);
    if (child < 0) break;
    if (child == 0) {
      barrier->write_end.reset();
      output->read_end.reset();
      char go;
      (void)base::sys::read(barrier->read_end.get(), {&go, 1});  // end of file: everyone goes
      const std::string result = body(k);
      (void)base::sys::write_all(output->write_end.get(), result);
      ::_exit(0);
    }
    children.push_back(child);
    outputs.push_back(std::move(output->read_end));
  }
  barrier->write_end.reset();
  std::vector<std::string> results;
  for (std::size_t k = 0; k < children.size(); ++k) {
    auto text = base::sys::read_to_end(outputs[k].get(), 1 << 20);
    auto exit = base::sys::wait_child(children[k]);
    const bool ended_well = text && exit && exit->exit_code == 0;
    results.push_back(ended_well ? std::move(*text) : "<child failed>");
  }
  return results;
}

// Rows that share their time stamps, as rows made within one millisecond do: `groups` groups of
// `per_group` rows, every row of a group made at the same millisecond of `clock`, the clock one
// millisecond on between groups. `make(k)` makes the k-th row and returns its id. Returns the
// ids in the order they were made.
inline std::vector<std::string> make_rows_in_shared_milliseconds(
    base::ManualClock& clock, int groups, int per_group,
    const std::function<std::string(int)>& make) {
  std::vector<std::string> made;
  for (int group = 0; group < groups; ++group) {
    if (group > 0) clock.advance(std::chrono::milliseconds(1));
    for (int k = 0; k < per_group; ++k) made.push_back(make(group * per_group + k));
  }
  return made;
}

// The order of a list kept newest first over rows made in that order: the row made last first.
inline std::vector<std::string> newest_made_first(std::vector<std::string> made) {
  std::reverse(made.begin(), made.end());
  return made;
}

// The ids of `rows`, in their order.
template <typename Row>
std::vector<std::string> ids_of(const std::vector<Row>& rows) {
  std::vector<std::string> ids;
  for (const Row& row : rows) ids.push_back(row.id);
  return ids;
}

class VaultTest : public base::testing::SandboxedTest {
 protected:
  VaultTest() : clock_(kStartMs) {}

  const std::filesystem::path& dir() const { return root(); }
  std::filesystem::path vault_dir() const { return root() / "vault"; }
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
  base::ManualClock clock_;
};

}  // namespace varmello::vault::testing
