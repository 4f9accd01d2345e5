#pragma once
// The folders whose files the knowledge base never takes in: the service's own configuration
// and data folders (settings, keys, the LAN bridge's PIN, partner grants, tokens, the vault),
// which the service hands over. A path is judged by its canonical form, so a symbolic link to
// one of them, or a file added there later under any name, is refused as well; so is a path
// under a second mount of a folder that holds them (it or a folder above it has the identity of
// one of them on the disk).

#include <filesystem>
#include <string>
#include <vector>

#include "base/guarded_open.h"
#include "base/result.h"
#include "base/walled_folders.h"

namespace varmello::knowledge {

class IngestWalls {
 public:
  IngestWalls() = default;
  explicit IngestWalls(std::vector<std::filesystem::path> refused_folders);

  // Whether `path` (links followed) is one of the folders or lies inside one, or is a file that
  // is another name (a hard link) of a file inside one. The files of one walk cost a look-up of
  // their own identity once their folder was judged (see WalledFolders), and a search of the
  // folders only for a file with more than one name.
  bool refuses(const std::filesystem::path& path) const;

  // Opens the file `path` for reading as the guarded open does (base/guarded_open.h): where it
  // leads once its links are resolved, then that path without following any link, judged through
  // the descriptor. A file swapped for a link since it was listed is not followed, and another name
  // (a hard link) of a file inside the folders is refused (kind permission) like the folders
  // themselves; extract from the descriptor (extract_open_file_to_markdown). With `within` (a
  // canonical folder) the file must lead inside it and is opened beneath it, so a link swapped in
  // meanwhile cannot lead the read out of it. Blocking.
  base::Result<base::GuardedFile> open(const std::filesystem::path& path,
                                       const std::filesystem::path& within = {}) const;

  // The refusal for a location the request named itself.
  static std::string refusal(const std::filesystem::path& path);

 private:
  base::WalledFolders folders_;
};

}  // namespace varmello::knowledge
