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

#include "base/walled_folders.h"

namespace varmello::knowledge {

class IngestWalls {
 public:
  IngestWalls() = default;
  explicit IngestWalls(std::vector<std::filesystem::path> refused_folders);

  // Whether `path` (links followed) is one of the folders or lies inside one. The files of one
  // walk cost a look-up of their own identity once their folder was judged (see WalledFolders).
  bool refuses(const std::filesystem::path& path) const;

  // The refusal for a location the request named itself.
  static std::string refusal(const std::filesystem::path& path);

 private:
  base::WalledFolders folders_;
};

}  // namespace varmello::knowledge
