#pragma once
// Naming and walking file-system entries for the preflight estimate and the smart-copy plan.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace varmello::core::internal {

// The final name of a path as Path::file_name reads it: trailing "/" and "." components are
// ignored; a root, an empty path or a final ".." has none. Bytes as they are (not validated).
std::optional<std::string> final_name_bytes(const std::filesystem::path& path);

// The final name when there is one and it is valid UTF-8.
std::optional<std::string> final_name_text(const std::filesystem::path& path);

// What the visitor tells the walk after seeing one entry.
enum class WalkStep { enter, skip_children, stop };

// Visits the entries below `root` depth first, each folder before its contents and the entries
// of one folder in the order the system lists them. Symbolic links inside the tree are not
// followed (a folder link is visited as an entry, not entered); `root` itself is opened even
// when it is a link. Entries that cannot be read and folders that cannot be listed are passed
// over. Returning WalkStep::stop ends the walk at once.
using WalkVisitor = std::function<WalkStep(const std::filesystem::directory_entry&)>;
void walk_tree(const std::filesystem::path& root, const WalkVisitor& visit);

// Whether `folder` can be listed and yields at least one entry.
bool folder_has_entries(const std::filesystem::path& folder);

}  // namespace varmello::core::internal
