#pragma once
// VfsRouter: the one entry point through which the rest of the program lists, previews, reads
// and changes files by location text. It parses the location, picks the local or the archive
// provider by scheme, refuses every other scheme with a fixed message, and runs the blocking
// file work on the blocking pool. Folder creation, renaming and deletion are local only.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/listing.h"
#include "vfs/provider_local.h"

namespace varmello::vfs {

// The name rule of folder creation and renaming: the name trimmed of white space; refused with
// "Invalid entry name: '<name as given>'" when empty, "." or "..", or holding "/", "\" or a NUL
// byte.
base::Result<std::string> sanitize_single_segment(std::string_view name);

// Stateless: every call is independent, and a call's file work runs to its end even when the
// caller stops waiting.
class VfsRouter {
 public:
  template <class T>
  using Async = boost::asio::awaitable<base::Result<T>>;

  Async<core::ListDirResponse> list_dir(std::string uri, HiddenEntries hidden) const;
  Async<core::PreviewPayload> preview(std::string uri) const;
  // The bytes and MIME type of a file or archive member no larger than `max_bytes`.
  Async<RawFile> read_raw_bytes(std::string uri, std::uint64_t max_bytes) const;
  // Saves a local text file; the number of bytes written.
  Async<std::uint64_t> write_text(std::string uri, std::string text) const;
  // Creates folder `name` (and missing folders above it) in a local folder; its location text.
  Async<std::string> mkdir(std::string parent_uri, std::string name) const;
  // Renames a local entry within its own folder; the location text under the new name.
  Async<std::string> rename(std::string uri, std::string new_name) const;
  // Deletes local entries (folders with everything inside) in the order given, stopping at the
  // first failure; locations where nothing is found are skipped (a link whose target is missing
  // is an entry and is removed; a location that cannot be looked at is a failure). The number
  // removed.
  Async<std::uint64_t> delete_entries(std::vector<std::string> uris) const;
};

}  // namespace varmello::vfs
