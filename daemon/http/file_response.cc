/*
 * Builds the answer for a file, whole or one byte range of it. Both entry points take the size
 * from the open descriptor, refuse what is not a regular file and hand over to open_file_response,
 * which sets status and headers. A short part is read into the body at once; a longer one leaves
 * with its descriptor in a FileSource, which is read block by block until the length fixed at the
 * start is used up.
 */
#include "daemon/http/file_response.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "base/syscall.h"
#include "daemon/http/byte_range.h"

namespace varmello::daemon::http {

namespace {

// Files up to this size are read into the answer at once: one trip to the blocking pool
// instead of two or more.
constexpr std::uint64_t kReadAtOnce = 65'536;

// One open file, read from `offset` for `length` bytes.
class FileSource final : public BodySource {
 public:
  FileSource(base::UniqueFd file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), remaining_(length), size_(length) {}

  // Stays the full length of the part while remaining_ falls with each read.
  std::uint64_t size() const override { return size_; }

  // Returns 0 once the whole part is delivered. Until then the buffer must not be empty, since a
  // read of 0 bytes counts as the end of the file.
  base::Result<std::size_t> read(std::span<char> buffer) override {
    if (remaining_ == 0) return std::size_t{0};
    std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer.size()));
    std::size_t got = TRY(base::sys::pread(file_.get(), buffer.first(wanted), offset_));
    // The length was fixed beforehand, so an early end must fail rather than pass for a complete
    // answer.
    if (got == 0) return base::Error::io("the file became shorter while it was sent");
    offset_ += got;
    remaining_ -= got;
    return got;
  }

 private:
  base::UniqueFd file_;
  std::uint64_t offset_;
  std::uint64_t remaining_;
  std::uint64_t size_;
};

// A pread may return less than asked, so it is repeated until the string is full. The descriptor
// is only borrowed, and its file position stays unchanged.
base::Result<std::string> read_part(int file, std::uint64_t offset, std::uint64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got =
        TRY(base::sys::pread(file, std::span<char>(bytes).subspan(done), offset + done));
    if (got == 0) return base::Error::io("the file became shorter while it was read");
    done += got;
  }
  return bytes;
}

// The answer from the regular file open as `file`, of `size` bytes.
base::Result<Response> open_file_response(base::UniqueFd file, std::uint64_t size,
                                          std::optional<std::string_view> range_header,
                                          std::string_view content_type) {
  RangeRequest request = parse_range(range_header, size);

  Response response;
  response.headers.reserve(6);  // room for the cross-origin headers without moving
  response.add_header("content-type", std::string(content_type));
  response.add_header("accept-ranges", "bytes");
  if (request.outcome == RangeOutcome::unsatisfiable) {
    response.status = 416;
    response.add_header("content-range", unsatisfiable_content_range(size));
    return response;
  }
  // For an empty file size - 1 would wrap around, so the last byte is set to 0; the length still
  // comes from size and stays 0.
  ByteRange range{0, size == 0 ? 0 : size - 1};
  std::uint64_t length = size;
  if (request.outcome == RangeOutcome::range) {
    response.status = 206;
    // For "bytes=10-19" the first byte is 10 and the length 10, as both ends count.
    range = request.range;
    length = range.length();
    response.add_header("content-range", content_range(range, size));
  }
  if (length <= kReadAtOnce) {
    response.body = TRY(read_part(file.get(), range.first, length));
  } else {
    response.source = std::make_shared<FileSource>(std::move(file), range.first, length);
  }
  return response;
}

}  // namespace

base::Result<Response> file_response(const std::filesystem::path& path,
                                     std::optional<std::string_view> range_header,
                                     std::string_view content_type) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  base::UniqueFd file = TRY(base::sys::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Asked of the descriptor, not the path, so this check and the later reads concern the same file
  // even if the path is replaced meanwhile.
  struct stat status = TRY(base::sys::fstat(file.get()));
  if (!S_ISREG(status.st_mode)) {
    return base::Error::invalid("not a regular file: " + path.string());
  }
  return open_file_response(std::move(file), static_cast<std::uint64_t>(status.st_size),
                            range_header, content_type);
}

base::Result<Response> file_response(base::UniqueFd file,
                                     std::optional<std::string_view> range_header,
                                     std::string_view content_type) {
  struct stat status = TRY(base::sys::fstat(file.get()));
  if (!S_ISREG(status.st_mode)) return base::Error::invalid("not a regular file");
  return open_file_response(std::move(file), static_cast<std::uint64_t>(status.st_size),
                            range_header, content_type);
}

}  // namespace varmello::daemon::http
