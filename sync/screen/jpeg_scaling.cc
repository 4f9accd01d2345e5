/*
 * Cuts a rectangle out of a JPEG and encodes it again, no wider than a given limit. The picture
 * passes through three stages: a decode at a coarse DCT reduction, an area average down to the
 * exact size, and an encode. The reduction chosen while decoding travels back with the pixels,
 * because the rectangle is given in full-size pixels and must be divided by it. libjpeg reports
 * failure by a long jump, so each function that calls it sets its own landing point first and
 * turns the jump into a false return. All state is local to a call.
 */
#include "sync/screen/jpeg_scaling_internal.h"

#include "sync/screen/jpeg_errors_internal.h"

#include <algorithm>
#include <memory>

namespace varmello::sync::detail {
namespace {

// Rows are packed without padding, top row first: pixel (x, y) starts at byte (y * width + x) * 3.
// The decoder, the resampler and the encoder all index it so.
struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

// Decodes at the largest DCT reduction (1/1, 1/2, 1/4, 1/8) that keeps the cropped width at
// least `wanted_width`. `pixels` and `error` outlive the jump, so nothing leaks through it.
bool decode(std::span<const std::uint8_t> image, std::uint32_t crop_width,
            std::uint32_t wanted_width, Pixels& pixels, unsigned& denominator, std::string& error) {
  jpeg_decompress_struct info{};
  JpegErrorManager manager{};
  info.err = jpeg_std_error(&manager.base);
  // Has to follow jpeg_std_error, which fills in every handler of `base` and would overwrite this
  // one.
  manager.base.error_exit = jpeg_error_jump;
  // Set before the decompressor is created, since creating it can already fail; a jump without a
  // landing point would be undefined behaviour.
  if (setjmp(manager.jump) != 0) {
    error = manager.message;
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, image.data(), static_cast<unsigned long>(image.size()));
  // TRUE makes a stream that holds tables but no picture an error, so the sizes read below come
  // from a real image header.
  jpeg_read_header(&info, TRUE);
  std::uint32_t width = crop_width == 0 ? info.image_width : crop_width;
  denominator = 1;
  // Halves while the result still covers the wanted width, so resampling never has to enlarge. A
  // 3840 pixel crop wanted at 1000 gives 1920, then 960 would be too narrow: the denominator stays
  // 2. A wanted width of 0 keeps full size.
  while (denominator < 8 && wanted_width > 0 && width / (denominator * 2) >= wanted_width) {
    denominator *= 2;
  }
  // These settings belong between jpeg_read_header, which resets them to defaults, and
  // jpeg_start_decompress, which fixes the output size from them.
  info.scale_num = 1;
  info.scale_denom = denominator;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // Read back instead of computed, because libjpeg rounds the reduced size up: 1367 pixels at 1/2
  // become 684.
  pixels.width = info.output_width;
  pixels.height = info.output_height;
  pixels.rgb.resize(static_cast<std::size_t>(pixels.width) * pixels.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        pixels.rgb.data() + static_cast<std::size_t>(info.output_scanline) * pixels.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

bool encode(const Pixels& pixels, std::vector<std::uint8_t>& out, std::string& error) {
  jpeg_compress_struct info{};
  JpegErrorManager manager{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpeg_error_jump;
  if (setjmp(manager.jump) != 0) {
    error = manager.message;
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&info);
  // With `buffer` null, libjpeg allocates the output itself and enlarges it as needed; freeing it
  // is left to the caller.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = pixels.width;
  info.image_height = pixels.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space set already, and must come before jpeg_set_quality, whose tables it would
  // replace with the default ones.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    auto* row = const_cast<JSAMPROW>(
        pixels.rgb.data() + static_cast<std::size_t>(info.next_scanline) * pixels.width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // Copied after jpeg_finish_compress, which is what stores the final pointer and length in
  // `buffer` and `size`.
  out.assign(buffer, buffer + size);
  std::free(buffer);
  return true;
}

// The area average of `source`'s part `rect` at `width` x `height`.
Pixels resample(const Pixels& source, PixelRect rect, std::uint32_t width, std::uint32_t height) {
  Pixels out;
  out.width = width;
  out.height = height;
  out.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::uint32_t oy = 0; oy < height; ++oy) {
    // Neighbouring target rows share a boundary, so no source row is skipped or counted twice: 5
    // rows onto 2 give 0-2 and 2-5, ends excluded. The lower bound of y0 + 1 keeps a strip from
    // being empty, and with it `count` from being zero. `rect` must already lie inside `source`,
    // as nothing here checks it.
    std::uint64_t y0 = rect.y + static_cast<std::uint64_t>(oy) * rect.height / height;
    std::uint64_t y1 = std::max<std::uint64_t>(
        y0 + 1, rect.y + static_cast<std::uint64_t>(oy + 1) * rect.height / height);
    for (std::uint32_t ox = 0; ox < width; ++ox) {
      std::uint64_t x0 = rect.x + static_cast<std::uint64_t>(ox) * rect.width / width;
      std::uint64_t x1 = std::max<std::uint64_t>(
          x0 + 1, rect.x + static_cast<std::uint64_t>(ox + 1) * rect.width / width);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::uint64_t sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = source.rgb.data() + sy * source.width * 3;
        for (std::uint64_t sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += row[sx * 3 + c];
        }
      }
      std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* target = out.rgb.data() + (static_cast<std::size_t>(oy) * width + ox) * 3;
      for (int c = 0; c < 3; ++c) target[c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return out;
}

// Stops after the header, so no pixels are decoded. The outputs are written on success only.
bool read_dimensions(std::span<const std::uint8_t> image, std::uint32_t& width,
                     std::uint32_t& height) {
  jpeg_decompress_struct info{};
  JpegErrorManager manager{};
  info.err = jpeg_std_error(&manager.base);
  manager.base.error_exit = jpeg_error_jump;
  if (setjmp(manager.jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, image.data(), static_cast<unsigned long>(image.size()));
  jpeg_read_header(&info, TRUE);
  width = info.image_width;
  height = info.image_height;
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(
    std::span<const std::uint8_t> image) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!read_dimensions(image, width, height)) return std::nullopt;
  return std::pair(width, height);
}

base::Result<std::vector<std::uint8_t>> crop_and_scale_jpeg(std::span<const std::uint8_t> image,
                                                            PixelRect rect,
                                                            std::uint32_t max_width) {
  std::string error;
  Pixels decoded;
  unsigned denominator = 1;
  if (!decode(image, rect.width, max_width, decoded, denominator, error)) {
    return base::Error::invalid("the screenshot is not a readable JPEG: " + error);
  }
  // The rectangle in decoded pixels, clipped to the picture.
  PixelRect scaled = rect.width == 0 || rect.height == 0
                         ? PixelRect{0, 0, decoded.width, decoded.height}
                         : PixelRect{rect.x / denominator, rect.y / denominator,
                                     rect.width / denominator, rect.height / denominator};
  // Clamping both edges, not the size, trims what overhangs: x 1280 and width 1280 in a 1920 pixel
  // picture leave 1280 to 1920, 640 wide. A rectangle wholly outside collapses to equal edges and
  // is refused below.
  std::int64_t left = std::clamp<std::int64_t>(scaled.x, 0, decoded.width);
  std::int64_t top = std::clamp<std::int64_t>(scaled.y, 0, decoded.height);
  std::int64_t right = std::clamp<std::int64_t>(scaled.x + scaled.width, 0, decoded.width);
  std::int64_t bottom = std::clamp<std::int64_t>(scaled.y + scaled.height, 0, decoded.height);
  if (right <= left || bottom <= top) {
    return base::Error::invalid("the display lies outside the screenshot");
  }
  PixelRect clipped{left, top, static_cast<std::uint32_t>(right - left),
                    static_cast<std::uint32_t>(bottom - top)};
  std::uint32_t width = clipped.width;
  std::uint32_t height = clipped.height;
  // Height is computed before `width` is overwritten, since it needs the old ratio: 1920x1080
  // limited to 1000 becomes 1000x562. The minimum of 1 keeps a very flat strip from vanishing, as
  // 3000x2 would at that limit.
  if (max_width > 0 && width > max_width) {
    height = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(static_cast<std::uint64_t>(height) * max_width / width));
    width = max_width;
  }
  std::vector<std::uint8_t> out;
  if (!encode(resample(decoded, clipped, width, height), out, error)) {
    return base::Error::internal("cannot encode the screenshot: " + error);
  }
  return out;
}

}  // namespace varmello::sync::detail
