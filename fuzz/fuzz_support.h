#pragma once
// What the fuzz targets share: the entry point every target defines, the input as text, and a
// temporary folder of the process for the readers that take files and for the targets' vaults.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace varmello::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder under the system's temporary folder, made on first use and removed when the
// process ends normally.
const std::filesystem::path& scratch_dir();

}  // namespace varmello::fuzz
