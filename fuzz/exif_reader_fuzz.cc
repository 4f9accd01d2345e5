// The EXIF reader of the rename and duplicate tools: the first bytes of a JPEG photo read for
// its capture date, camera model and make, from memory and from a ".jpg" file. The values go
// into file names and JSON answers, so each must be valid UTF-8 of bounded length.
//
// An input that starts with the JPEG signature (FF D8) is the photo as is. Any other input is
// the TIFF block of an EXIF segment, which the target wraps into a JPEG after a JFIF segment,
// so that mutations reach the directories instead of the marker structure.

#include <cstdlib>
#include <string>

#include "base/text.h"
#include "fuzz/fuzz_support.h"
#include "ops/exif.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;

// The longest text an EXIF value may become: 256 bytes of text, each byte at most a
// three-byte replacement character.
constexpr std::size_t kLongestValue = 3 * 256;

std::string segment(std::uint8_t code, std::string_view payload) {
  std::string out{'\xff', static_cast<char>(code)};
  const std::size_t length = payload.size() + 2;
  out.push_back(static_cast<char>(length >> 8));
  out.push_back(static_cast<char>(length & 0xff));
  return out.append(payload);
}

std::string photo_of(std::string_view bytes) {
  if (bytes.starts_with("\xff\xd8")) return std::string(bytes);
  std::string tiff(bytes.substr(0, 65'000));
  return std::string("\xff\xd8") + segment(0xE0, std::string_view("JFIF\0\1\1", 7)) +
         segment(0xE1, std::string("Exif\0\0", 6) + tiff) + "\xff\xd9";
}

void check(const std::optional<ops::ExifMeta>& meta) {
  if (!meta) return;
  for (const auto* value : {&meta->date_taken, &meta->camera_model, &meta->camera_make}) {
    if (!*value) continue;
    if ((*value)->empty() || (*value)->size() > kLongestValue || !base::is_valid_utf8(**value)) {
      std::abort();
    }
  }
  if (!meta->date_taken && !meta->camera_model && !meta->camera_make) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string photo = photo_of(fuzz::as_text(data, size));
  const auto from_memory = ops::parse_jpeg_exif(photo);
  check(from_memory);
  const fs::path path = fuzz::scratch_dir() / "photo.JPG";
  fuzz::write_file(path, photo);
  const auto from_file = ops::extract_jpeg_exif(path);
  // The file reader examines the same bytes when the photo fits in its one read.
  if (photo.size() <= ops::kExifReadLimit && from_file != from_memory) std::abort();
  return 0;
}
