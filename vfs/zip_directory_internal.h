#pragma once
// The member names of a zip archive as its central directory records them, the names that
// other zip tools show. The zip reader takes each member's name from its local header; an
// archive whose local headers name members differently from the central directory would show
// one name here and write another there, so such an archive is refused.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace varmello::vfs {

struct ZipDirectoryName {
  std::string name;  // the stored bytes
  std::uint64_t local_header_offset = 0;
};

// The central directory's names in the order of their local headers in the file (the order in
// which the zip reader visits the members). Fails when the directory cannot be read, when two
// records share one local header, or when a local header's name differs from the directory's.
base::Result<std::vector<ZipDirectoryName>> read_zip_directory_names(int fd);

}  // namespace varmello::vfs
