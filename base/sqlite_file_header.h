#pragma once
// What the header of an SQLite database file says about the library that last wrote it, read
// from the file's first 100 bytes without opening it as a database. A store whose schema this
// program's SQLite cannot read tells a newer version's file (a newer SQLite wrote it) from a
// damaged one by it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace varmello::base {

// The version number (3046000 for 3.46.0) of the SQLite library that last committed a change to
// the first page of `file`: the header's number at offset 96, valid only while the number at
// offset 92 equals the change counter at offset 24 (SQLite writes the three together). None when
// the file is shorter than a header, cannot be read, or the number is not valid.
std::optional<std::uint32_t> sqlite_last_writer(const std::filesystem::path& file);

// "3.46.0" for 3046000.
std::string sqlite_version_text(std::uint32_t number);

}  // namespace varmello::base
