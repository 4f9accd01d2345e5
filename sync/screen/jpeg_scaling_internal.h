#pragma once
// Cutting one display out of a screenshot and scaling it down, in JPEG.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/result.h"

namespace varmello::sync::detail {

struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The width and height a JPEG's header gives; none when it is not a readable JPEG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(
    std::span<const std::uint8_t> image);

// The part `rect` of the JPEG `image` (clipped to the image; the whole image when `rect` is
// empty), at most `max_width` pixels wide (0: no limit), as a new JPEG of quality 80. Decoding
// uses libjpeg's DCT scaling first, so a large screen is not decoded at full size.
base::Result<std::vector<std::uint8_t>> crop_and_scale_jpeg(std::span<const std::uint8_t> image,
                                                            PixelRect rect,
                                                            std::uint32_t max_width);

}  // namespace varmello::sync::detail
