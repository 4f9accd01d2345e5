#pragma once
// What the fuzz targets share: the entry point every target defines, the input as text, a
// temporary folder of the process for the readers that take files and for the targets' vaults,
// an input read as a list of named parts, and the writing of a file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace varmello::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder under the system's temporary folder, made on first use and removed when the
// process ends normally.
const std::filesystem::path& scratch_dir();

// One part of an input written as a list: lines "--- NAME" each start a part whose bytes run to
// the next such line (the newline before it not included).
struct MarkedPart {
  std::string name;
  std::string data;
};
std::vector<MarkedPart> marked_parts(std::string_view text);

// Writes `bytes` as the file at `path`, replacing it; its folder is made when missing.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace varmello::fuzz
