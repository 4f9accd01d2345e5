/*
 * Turns raw failure texts into group messages and gathers failed items under them. A text is first
 * searched for known needles in a lower-cased copy; if none occurs, its first line is cleaned up
 * and shortened. The grouping function uses that message as a map key, counts and samples in item
 * order, then sorts by count and drops the groups beyond the limit.
 */
#include "core/transfer_item.h"

#include <algorithm>
#include <array>
#include <map>

#include "base/text.h"

namespace varmello::core {
namespace {

// Needle slots a rule doesn't fill are empty views. The first matching rule in the table wins, so
// rule order decides for a text that holds needles of several rules.
struct GroupRule {
  std::array<std::string_view, 5> needles;
  std::string_view message;
};

// Needles are lower case; "os error N" matches only the whole number.
constexpr std::array<GroupRule, 6> kGroupRules = {{
    {{"no space left on device", "os error 28", "there is not enough space", "disk full",
      "c\u00e9l meghajt\u00f3 megtelt"},
     "Nincs el\u00e9g szabad hely a c\u00e9l meghajt\u00f3n (No space left on device, os error "
     "28)"},
    {{"permission denied", "os error 13"},
     "Hozz\u00e1f\u00e9r\u00e9s megtagadva (Permission denied, os error 13)"},
    {{"no such file or directory", "os error 2"},
     "Forr\u00e1s vagy c\u00e9l nem tal\u00e1lhat\u00f3 (No such file or directory)"},
    {{"read-only file system", "os error 30"},
     "Csak olvashat\u00f3 f\u00e1jlrendszer (Read-only file system)"},
    {{"blake3 verification mismatch"},
     "BLAKE3 ellen\u0151rz\u00e9si elt\u00e9r\u00e9s (adatkorrupci\u00f3 m\u00e1sol\u00e1s "
     "k\u00f6zben)"},
    {{"lev\u00e1lt", "nem \u00e9rhet\u0151 el"},
     "A c\u00e9l meghajt\u00f3 vagy \u00fatvonal nem \u00e9rhet\u0151 el"},
}};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool contains_needle(std::string_view text, std::string_view needle) {
  // For "os error 2" in "os error 28" the character after the match is 8, so the match is rejected
  // and the search goes on behind it. "os error 2x" does match, as x is no digit.
  bool whole_number = needle.starts_with("os error ");
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + 1)) {
    std::size_t after = at + needle.size();
    if (!whole_number || after == text.size() || !is_digit(text[after])) return true;
  }
  return false;
}

// The first `limit` characters (code points) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx; every other byte starts a character.
    // Cutting just before the first character past the limit never splits one.
    bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && characters++ == limit) return text.substr(0, i);
  }
  return text;
}

}  // namespace

std::string normalize_error_group_key(std::string_view failure_text) {
  std::string lowered = base::ascii_lowercase(failure_text);
  for (const GroupRule& rule : kGroupRules) {
    for (std::string_view needle : rule.needles) {
      // Without the empty check an unused slot would match every text, because an empty needle is
      // found at position 0.
      if (!needle.empty() && contains_needle(lowered, needle)) return std::string(rule.message);
    }
  }
  // The fallback works on the original text, not the lowered copy, so its letter case survives.
  // With no line break, find gives npos and substr keeps everything.
  std::string_view line = failure_text.substr(0, failure_text.find('\n'));
  if (line.size() < failure_text.size() && line.ends_with('\r')) line.remove_suffix(1);
  std::string message(base::trim_white_space(line));
  // Replaces from the slash up to the next colon, so failures that differ only in the temporary
  // name share one group. Without a colon the end of the name is unknown and the text stays as it
  // is.
  if (std::size_t temp = message.find("/.varmello-"); temp != std::string::npos) {
    if (std::size_t colon = message.find(':', temp); colon != std::string::npos) {
      message.replace(temp, colon - temp, "<temp-part>");
    }
  }
  return std::string(first_characters(message, kMaxGroupMessageCharacters));
}

std::vector<TransferErrorGroup> build_error_groups(const std::vector<TransferItem>& items) {
  std::map<std::string, TransferErrorGroup> by_message;
  for (const TransferItem& item : items) {
    if (item.status != TransferItemStatus::failed) continue;
    std::string message =
        normalize_error_group_key(item.error ? std::string_view(*item.error) : kMissingFailureText);
    TransferErrorGroup& group = by_message[message];
    // The first item of a group creates the map entry with an empty message, which is filled in
    // here.
    if (group.message.empty()) group.message = message;
    ++group.count;
    if (group.sample_paths.size() < kMaxGroupSamplePaths) {
      group.sample_paths.push_back(item.source_path);
    }
  }
  std::vector<TransferErrorGroup> groups;
  groups.reserve(by_message.size());
  for (auto& [message, group] : by_message) groups.push_back(std::move(group));
  // The map already orders by message; a stable sort by count keeps that order for ties.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.count > b.count; });
  if (groups.size() > kMaxErrorGroups) groups.resize(kMaxErrorGroups);
  return groups;
}

}  // namespace varmello::core
