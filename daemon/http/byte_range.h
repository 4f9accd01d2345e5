#pragma once
// The single byte range a "Range" header asks of a body of known size (RFC 9110 section 14):
// "bytes=a-b", "bytes=a-" and "bytes=-n". Several ranges, or a header of another unit, are
// answered with the whole body, as a server that does not serve multipart ranges may.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varmello::daemon::http {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeOutcome { whole, unsatisfiable, range };

struct RangeRequest {
  RangeOutcome outcome = RangeOutcome::whole;
  ByteRange range;  // for RangeOutcome::range
};

RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

// "bytes 0-99/1000"
std::string content_range(const ByteRange& range, std::uint64_t size);
// "bytes */1000"
std::string unsatisfiable_content_range(std::uint64_t size);

}  // namespace varmello::daemon::http
