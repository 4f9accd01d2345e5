/*
 * Moves damaged files aside and keeps a process-wide, mutex-guarded list of the copies until an
 * answer reports them. set_aside_damaged adds to that list and take_set_aside_notices drains the
 * part under one folder, so both pass paths through absolute_or_same to make them comparable. The
 * last two functions turn such a list into a JSON field or a header value.
 */
#include "profile/set_aside_files.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <system_error>

#include "base/json.h"
#include "base/set_aside.h"
#include "base/text.h"

namespace varmello::profile {

namespace {

constexpr std::size_t kNoticesKept = 256;

struct Notices {
  std::mutex mutex;
  std::deque<std::filesystem::path> copies;
};

Notices& notices() {
  static Notices board;
  return board;
}

// Purely lexical after the lookup: symbolic links are not resolved, and "/a/./b/../c" becomes
// "/a/c".
std::filesystem::path absolute_or_same(const std::filesystem::path& path) {
  std::error_code error;
  auto absolute = std::filesystem::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

// Compares whole components, not characters: "/a/bc/x" is not within "/a/b", because "bc" differs
// from "b".
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
  // A trailing separator of the folder reads as one empty last component.
  return folder_end == folder.end() ||
         (std::next(folder_end) == folder.end() && folder_end->empty());
}

}  // namespace

bool set_aside_damaged(const std::filesystem::path& file, std::string_view reason,
                       SetAsideFiles* collected) {
  auto aside = base::set_damaged_file_aside(file, reason);
  if (!aside) return false;
  {
    Notices& board = notices();
    std::lock_guard lock(board.mutex);
    board.copies.push_back(absolute_or_same(*aside));
    // One push per call means one pop is enough to hold the limit.
    if (board.copies.size() > kNoticesKept) board.copies.pop_front();
  }
  // The move comes last because the notice above still reads the path.
  if (collected) collected->push_back(std::move(*aside));
  return true;
}

SetAsideFiles take_set_aside_notices(const std::filesystem::path& folder) {
  auto root = absolute_or_same(folder);
  SetAsideFiles taken;
  Notices& board = notices();
  std::lock_guard lock(board.mutex);
  std::erase_if(board.copies, [&](const std::filesystem::path& copy) {
    if (!is_within(copy, root)) return false;
    taken.push_back(copy);
    return true;
  });
  return taken;
}

std::string with_set_aside_field(std::string object_text, const SetAsideFiles& files) {
  if (files.empty()) return object_text;
  std::size_t close = object_text.rfind('}');
  if (close == std::string::npos) return object_text;
  std::vector<std::string> texts;
  for (const auto& file : files) texts.push_back(base::lossy_utf8(file.native()));
  // For "{}" the first character after the brace is the closing one, so no comma is written;
  // {"a":1} gets one.
  bool empty_object = object_text.find_first_not_of(" \t\r\n", object_text.find('{') + 1) == close;
  std::string field = std::string(empty_object ? "" : ",") + "\"" + std::string(kSetAsideField) +
                      "\":" + base::json::to_json(texts);
  object_text.insert(close, field);
  return object_text;
}

std::string set_aside_header_value(const SetAsideFiles& files) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string value;
  for (const auto& file : files) {
    if (!value.empty()) value += ',';
    const std::string name = file.filename().native();
    // Unsigned, so a byte such as 0xC3 indexes kHex with 12 and 3, giving "%C3"; a comma in a name
    // becomes "%2C" and cannot pass for the separator.
    for (unsigned char c : name) {
      bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '_' || c == '-';
      if (plain) {
        value += static_cast<char>(c);
      } else {
        value += '%';
        value += kHex[c >> 4];
        value += kHex[c & 0xf];
      }
    }
  }
  return value;
}

}  // namespace varmello::profile
