#include "sync/config/ignore.h"

#include <array>
#include <span>

#include "base/transfer_temporaries.h"

namespace varmello::sync {
namespace {

constexpr std::array<std::string_view, 3> kReservedTopFolders = {".git", ".varmello-partial",
                                                                 ".varmello-trash"};
constexpr std::array<std::string_view, 4> kReservedNames = {".DS_Store", "Thumbs.db", "desktop.ini",
                                                            kIgnoreFileName};

bool is_one_of(std::string_view text, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace

bool should_ignore(std::string_view relative_path) {
  if (relative_path.empty()) return true;
  if (relative_path.find('\r') != std::string_view::npos) return true;

  std::string_view first = relative_path.substr(0, relative_path.find('/'));
  if (is_one_of(first, kReservedTopFolders)) return true;

  std::size_t last_slash = relative_path.rfind('/');
  std::string_view last =
      last_slash == std::string_view::npos ? relative_path : relative_path.substr(last_slash + 1);
  if (is_one_of(last, kReservedNames)) return true;
  if (last.size() < 2) return false;
  if (last.starts_with("._") || last.starts_with("~$")) return true;
  if (last.ends_with(".varmello_tmp")) return true;
  // A copy or move job's file before it is whole is no file of the user's: a peer would keep
  // a half-written copy under a hidden name, and a paused job's partial file for as long as
  // the job waits.
  if (base::is_transfer_temporary_name(last)) return true;
  if (last.size() < 4) return false;
  return last.ends_with(".tmp") || last.ends_with(".swp");
}

}  // namespace varmello::sync
