/*
 * Keeps two failures apart: a text that does not parse returns the parser's own error, while a
 * location that parses but has no local path returns the caller's `refusal`.
 */
#include "ops/uri_paths_internal.h"

#include <string>
#include <utility>

#include "core/vfs_uri.h"

namespace varmello::ops {

base::Result<std::filesystem::path> local_path_of(std::string_view uri_text,
                                                  std::string_view refusal) {
  auto uri = core::VfsUri::parse(uri_text);
  if (!uri) return uri.error().to_error();
  auto path = uri->as_local_path();
  if (!path) return base::Error::invalid(std::string(refusal));
  return std::move(*path);
}

}  // namespace varmello::ops
