#pragma once
// The generated asset table's layout (asset_table_generator writes its definitions).

#include <cstddef>

namespace varmello::shell {

struct AssetRecord {
  const char* path;  // "/index.html", "/assets/..."
  std::size_t offset;
  std::size_t compressed_size;
  std::size_t decoded_size;
};

const unsigned char* asset_blob();
extern const AssetRecord kAssetRecords[];  // sorted by path
extern const std::size_t kAssetRecordCount;
extern const char* const kScriptHashSources[];
extern const std::size_t kScriptHashSourceCount;

}  // namespace varmello::shell
