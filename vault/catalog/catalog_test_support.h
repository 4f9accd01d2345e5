#pragma once
// Helpers of the catalog and drive tests: files with given contents and times in the test's
// own temporary folder, and direct reads of the catalog tables.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "vault/catalog/catalog_rows.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault::testing {

// Whether `text` has the shape `pattern`: "H" an upper-case and "h" a lower-case hexadecimal
// digit, "v" one of 8, 9, a and b (the UUID variant), anything else itself.
inline bool has_shape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    switch (pattern[i]) {
      case 'H':
        if (!digit && !(c >= 'A' && c <= 'F')) return false;
        break;
      case 'h':
        if (!digit && !(c >= 'a' && c <= 'f')) return false;
        break;
      case 'v':
        if (c != '8' && c != '9' && c != 'a' && c != 'b') return false;
        break;
      default:
        if (c != pattern[i]) return false;
    }
  }
  return true;
}

class CatalogTest : public VaultTest {
 protected:
  // Writes `content` to `path` (parents created) with the modification time `modified_ms`
  // when given.
  static void put_file(const std::filesystem::path& path, std::string_view content,
                       std::optional<std::uint64_t> modified_ms = std::nullopt) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, content).has_value()) << path;
    if (modified_ms) set_modified_ms(path, *modified_ms);
  }

  static void set_modified_ms(const std::filesystem::path& path, std::uint64_t modified_ms) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(modified_ms / 1000);
    times[0].tv_nsec = static_cast<long>(modified_ms % 1000) * 1'000'000;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  static std::uint64_t modified_ms(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0);
    return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(status.st_mtim.tv_nsec) / 1'000'000;
  }

  // Catalog rows written directly, for fixtures of the readers.
  static void add_volume(VaultManager& vault, std::string_view id, std::string_view label,
                         std::string_view mount_path, bool is_cloud = false) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto done = lock->connection().execute(
        "INSERT INTO volumes (id, label, mount_path, fs_type, last_seen_ms, is_cloud) VALUES "
        "(?1, ?2, ?3, 'local', 0, ?4)",
        id, label, mount_path, std::int64_t{is_cloud ? 1 : 0});
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  static void add_entry(VaultManager& vault, std::string_view volume_id, std::string_view rel_path,
                        std::uint64_t size, std::optional<std::string> blake3, bool is_dir = false,
                        std::uint64_t modified_ms = 0) {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    const std::size_t slash = rel_path.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view extension =
        is_dir || dot == std::string_view::npos || dot == 0 ? "" : name.substr(dot + 1);
    auto statement = lock->connection().prepare(
        "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
        "extension) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind_all(volume_id, rel_path, name, static_cast<std::int64_t>(size),
                                    static_cast<std::int64_t>(modified_ms)));
    ASSERT_TRUE(blake3 ? statement->bind(6, *blake3) : statement->bind_null(6));
    ASSERT_TRUE(statement->bind(7, is_dir));
    ASSERT_TRUE(statement->bind(8, extension));
    auto done = statement->run();
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // A vault of its own in `dir`, beside the test's.
  static VaultManager open_other(const std::filesystem::path& dir) {
    auto vault = VaultManager::open(dir);
    EXPECT_TRUE(vault.has_value()) << vault.error();
    return std::move(vault).value();
  }

  // The volume's rows as a scan gives them, in row-id order.
  static std::vector<ScannedRow> stored_rows(VaultManager& vault, std::string_view volume_id) {
    std::vector<ScannedRow> rows;
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    auto statement = lock->connection().prepare(
        "SELECT rel_path, name, extension, blake3, size, modified_ms, is_dir FROM entries WHERE "
        "volume_id = ?1 ORDER BY rowid");
    EXPECT_TRUE(statement.has_value());
    EXPECT_TRUE(statement->bind_all(volume_id));
    while (true) {
      auto stepped = statement->step();
      EXPECT_TRUE(stepped.has_value()) << stepped.error();  // a failed read, not fewer rows
      if (!stepped || !*stepped) break;
      ScannedRow row;
      row.rel_path = statement->column_text(0).value();
      row.name = statement->column_text(1).value();
      row.extension = statement->column_text(2).value();
      row.blake3 = statement->column_text_if_text(3);
      row.size = static_cast<std::uint64_t>(statement->column_int64(4).value());
      row.modified_ms = static_cast<std::uint64_t>(statement->column_int64(5).value());
      row.is_dir = statement->column_int64(6).value() != 0;
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Zeroes every leaf page of the table or index `object` in the closed database `file`, as a
  // damaged disk would: a read of those rows then fails with "database disk image is malformed".
  static void damage_leaf_pages(const std::filesystem::path& file, std::string_view object) {
    std::vector<std::int64_t> pages;
    std::int64_t page_size = 0;
    {
      auto connection = db::Connection::open(file);
      ASSERT_TRUE(connection.has_value()) << connection.error();
      auto size = connection->query_int64("PRAGMA page_size");
      ASSERT_TRUE(size.has_value()) << size.error();
      page_size = *size;
      auto listed = connection->prepare(
          "SELECT pageno FROM dbstat WHERE name = ?1 AND pagetype = 'leaf' ORDER BY pageno");
      ASSERT_TRUE(listed.has_value()) << listed.error();
      ASSERT_TRUE(listed->bind_all(object));
      while (true) {
        auto stepped = listed->step();
        ASSERT_TRUE(stepped.has_value()) << stepped.error();
        if (!*stepped) break;
        pages.push_back(listed->column_int64(0).value());
      }
    }
    ASSERT_FALSE(pages.empty()) << object;
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(out.is_open()) << file;
    const std::string zeros(static_cast<std::size_t>(page_size), '\0');
    for (std::int64_t page : pages) {
      out.seekp((page - 1) * page_size);
      out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    out.close();
    ASSERT_FALSE(out.fail()) << file;
  }

  // One text column of every row of `sql`, in row order.
  static std::vector<std::string> query_texts(VaultManager& vault, std::string_view sql) {
    std::vector<std::string> out;
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    auto statement = lock->connection().prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql << ": " << statement.error();
    if (!statement) return out;
    while (true) {
      auto stepped = statement->step();
      EXPECT_TRUE(stepped.has_value()) << stepped.error();  // a failed read, not fewer rows
      if (!stepped || !*stepped) break;
      out.push_back(statement->column_is_null(0) ? "<null>"
                                                 : statement->column_text(0).value_or("<?>"));
    }
    return out;
  }
};

}  // namespace varmello::vault::testing
