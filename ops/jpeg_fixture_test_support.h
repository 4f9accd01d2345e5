#pragma once
// Builds JPEG files with EXIF blocks for tests: a TIFF block in either byte order with the
// directories and entries a test asks for, wrapped in APP1 segments among others.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varmello::ops::test_support {

struct TiffTag {
  std::uint16_t tag;
  std::uint16_t type;
  std::string data;                    // the value's bytes (text without an added NUL)
  std::optional<std::uint32_t> count;  // the stored count; data.size() when absent
};

inline TiffTag ascii_tag(std::uint16_t tag, std::string text) {
  return {tag, 2, std::move(text), std::nullopt};
}

class TiffBuilder {
 public:
  explicit TiffBuilder(bool little_endian) : little_(little_endian) {}

  // The block: header, the first directory (with a pointer to the Exif sub-directory when
  // `exif` is given), the sub-directory, then the values longer than four bytes.
  // `stored_count` overrides the first directory's entry count.
  std::string build(std::vector<TiffTag> ifd0, std::optional<std::vector<TiffTag>> exif = {},
                    std::optional<std::uint16_t> stored_count = {}) const {
    std::size_t n0 = ifd0.size() + (exif ? 1 : 0);
    std::size_t ifd0_size = 2 + 12 * n0 + 4;
    std::size_t exif_offset = 8 + ifd0_size;
    std::size_t exif_size = exif ? 2 + 12 * exif->size() + 4 : 0;
    std::size_t data_offset = exif_offset + exif_size;
    std::string data;
    std::string out = little_ ? "II" : "MM";
    out += u16(42) + u32(8);
    auto directory = [&](const std::vector<TiffTag>& tags, std::optional<std::uint32_t> pointer,
                         std::optional<std::uint16_t> count) {
      std::string ifd =
          u16(count.value_or(static_cast<std::uint16_t>(tags.size() + (pointer ? 1 : 0))));
      for (const TiffTag& tag : tags) {
        ifd += u16(tag.tag) + u16(tag.type) +
               u32(tag.count.value_or(static_cast<std::uint32_t>(tag.data.size())));
        if (tag.data.size() <= 4) {
          ifd += tag.data + std::string(4 - tag.data.size(), '\0');
        } else {
          ifd += u32(static_cast<std::uint32_t>(data_offset + data.size()));
          data += tag.data;
        }
      }
      if (pointer) ifd += u16(0x8769) + u16(4) + u32(1) + u32(*pointer);
      return ifd + u32(0);
    };
    out += directory(ifd0, exif ? std::optional<std::uint32_t>(exif_offset) : std::nullopt,
                     stored_count);
    if (exif) out += directory(*exif, std::nullopt, std::nullopt);
    return out + data;
  }

 private:
  std::string u16(std::uint16_t v) const {
    std::string s(2, '\0');
    s[little_ ? 0 : 1] = static_cast<char>(v & 0xFF);
    s[little_ ? 1 : 0] = static_cast<char>(v >> 8);
    return s;
  }
  std::string u32(std::uint32_t v) const {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
      s[little_ ? i : 3 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return s;
  }
  bool little_;
};

// One marker segment: FF, the code, the big-endian length and the payload.
inline std::string jpeg_segment(std::uint8_t code, const std::string& payload) {
  std::size_t length = payload.size() + 2;
  std::string out = {'\xFF', static_cast<char>(code), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)};
  return out + payload;
}

inline std::string exif_segment(const std::string& tiff) {
  return jpeg_segment(0xE1, std::string("Exif\0\0", 6) + tiff);
}

// A JPEG: start of image, the given segments, a start of scan with a little data, end of image.
inline std::string jpeg_file(const std::vector<std::string>& segments) {
  std::string out = "\xFF\xD8";
  for (const std::string& segment : segments) out += segment;
  out += jpeg_segment(0xDA, std::string(10, '\x01')) + "scan-data" + "\xFF\xD9";
  return out;
}

}  // namespace varmello::ops::test_support
