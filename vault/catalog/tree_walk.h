#pragma once
// The folder walk of the catalog scan and the drive scan: depth first, each folder before its
// contents, the entries of a folder in the order the system lists them, no depth limit, and
// symbolic links never followed (a link is yielded as an entry of its own, never entered), and a
// folder that is the folder it lies in or one above that (a bind mount below itself) yielded but
// never entered.
// Every entry comes with its own metadata (lstat); entries whose metadata cannot be read and
// folders that cannot be listed are passed over silently.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace varmello::vault {

struct WalkedEntry {
  std::string path;      // full path bytes (the root joined with the entry's components)
  std::string rel_path;  // the components below the root as text (invalid UTF-8 replaced),
                         // joined by "/"
  std::string name;      // the final component as text (invalid UTF-8 replaced)
  bool name_is_valid_utf8 = true;
  // Some component of rel_path had invalid UTF-8 replaced: two such paths may read alike.
  bool rel_path_lossy = false;
  struct stat status {};  // the entry's own metadata (links not followed)

  bool is_dir() const { return S_ISDIR(status.st_mode); }
};

// What the visitor tells the walk about one entry.
enum class WalkAction {
  keep,     // the entry counts; a folder is entered
  exclude,  // the entry and, for a folder, everything below it are left out
  stop,     // the walk ends at once, this entry left out
};

using WalkVisitor = std::function<WalkAction(const WalkedEntry&)>;
// Whether an entry is left out with everything below it, judged from the entry alone. It runs on
// the walk's own threads, several at once, so it must only read shared data.
using WalkFilter = std::function<bool(const WalkedEntry&)>;

struct WalkOptions {
  WalkFilter excluded;
  // How many entries the walk's threads list ahead of the visitor at most; folders beyond that
  // are listed when the visitor reaches them. Bounds the memory of a walk that the visitor stops
  // early.
  std::size_t read_ahead_entries = SIZE_MAX;
};

// Walks the entries below `root` (the root itself is not yielded). Folders are listed, with the
// metadata of every entry, by a few threads ahead of the visitor, which still sees the entries
// one at a time in walk order on the calling thread. Only one folder is open per thread at a
// time, however deep the tree.
void walk_catalog_tree(const std::filesystem::path& root, const WalkVisitor& visit,
                       const WalkOptions& options = {});

// Remembers the relative paths that could read alike (those with replaced bytes, and those
// holding U+FFFD themselves) so that a scan keeps one row per path text.
class RelPathDeduplicator {
 public:
  // False when an earlier entry already had this entry's relative path.
  bool first_time(const WalkedEntry& entry);

 private:
  std::unordered_set<std::string> seen_;
};

// Modification time in unix milliseconds (seconds × 1000 + nanoseconds ÷ 1,000,000, rounded
// down); 0 for times before 1970.
std::uint64_t modified_ms_of(const struct stat& status);

// The extension of a file name: the part after its last ".", ASCII letters lower-cased; empty
// when the name has no "." or its only "." is the first character.
std::string extension_of(std::string_view name);

}  // namespace varmello::vault
