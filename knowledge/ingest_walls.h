#pragma once
// The folders whose files the knowledge base never takes in: the service's own configuration
// and data folders (settings, keys, the LAN bridge's PIN, partner grants, tokens, the vault),
// which the service hands over. A path is judged by its canonical form, so a symbolic link to
// one of them, or a file added there later under any name, is refused as well.

#include <filesystem>
#include <string>
#include <vector>

namespace varmello::knowledge {

class IngestWalls {
 public:
  IngestWalls() = default;
  explicit IngestWalls(std::vector<std::filesystem::path> refused_folders);

  // Whether `path` (links followed) is one of the folders or lies inside one.
  bool refuses(const std::filesystem::path& path) const;

  // The refusal for a location the request named itself.
  static std::string refusal(const std::filesystem::path& path);

 private:
  std::vector<std::filesystem::path> folders_;
};

}  // namespace varmello::knowledge
