#pragma once
// An answer that sends a file from the disk in blocks while it is written, whole or one byte
// range of it, so that a file of any size is served with flat memory.
//
//   auto work = [path, range] { return file_response(path, range, "video/mp4"); };
//   auto answer = co_await base::blocking(std::move(work));   // it opens the file
//   if (!answer) co_return api_err(404, answer.error());
//   co_return std::move(*answer);

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "base/syscall.h"
#include "daemon/http/response.h"

namespace varmello::daemon::http {

// The file at `path` (a regular file after following links; anything else fails with a
// not-found or invalid error) as the answer to a request with `range_header`: 200 with the
// whole file, 206 with "content-range" for one satisfiable byte range, 416 with
// "content-range: bytes */N" for an unsatisfiable one; always "accept-ranges: bytes" and
// "content-type: <content_type>". Several ranges are answered with the whole file. The file
// stays open in the answer and is read in blocks as it is sent (small files are read at once).
// Blocking: call it on the blocking pool.
base::Result<Response> file_response(const std::filesystem::path& path,
                                     std::optional<std::string_view> range_header,
                                     std::string_view content_type);

// The same over a file already open for reading (one its caller opened and judged, as the
// guarded open of base/guarded_open.h gives it): only that descriptor is read, never a path. A
// descriptor that is not a regular file fails with an invalid error.
base::Result<Response> file_response(base::UniqueFd file,
                                     std::optional<std::string_view> range_header,
                                     std::string_view content_type);

}  // namespace varmello::daemon::http
