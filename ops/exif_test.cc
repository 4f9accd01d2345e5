/*
 * Feeds hand-built JPEG bytes to the EXIF reader, first through files on disk and then straight
 * into the parser. The file tests cover what depends on the name, the kind of file and the read
 * limit; the parser tests cover segment order, entry counts and text rules; the last one covers
 * the date format alone. The fixture helpers build the blocks, and most cases change one detail of
 * an otherwise readable photo.
 */
#include "ops/exif.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "ops/jpeg_fixture_test_support.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::ops {
namespace {

using test_support::ascii_tag;
using test_support::exif_segment;
using test_support::jpeg_file;
using test_support::jpeg_segment;
using test_support::TiffBuilder;
using test_support::TiffTag;

// The tag numbers are repeated because those in exif.cc sit in an unnamed namespace and cannot be
// reached from here.
constexpr std::uint16_t kMake = 0x010F;
constexpr std::uint16_t kModel = 0x0110;
constexpr std::uint16_t kDateTime = 0x0132;
constexpr std::uint16_t kDateTimeOriginal = 0x9003;

// One photo that exercises several rules at once: a segment to step over before the EXIF one, a
// make with two closing NULs, a model with spaces around it, and two dates that disagree. The
// strings carry explicit lengths because a plain literal would end at its first NUL.
std::string camera_jpeg(bool little_endian) {
  TiffBuilder tiff(little_endian);
  return jpeg_file({jpeg_segment(0xE0, std::string("JFIF\0\1\1", 7)),
                    exif_segment(tiff.build(
                        {ascii_tag(kMake, std::string("Canon\0\0", 7)),
                         ascii_tag(kModel, std::string("  NIKON D750  \0", 15)),
                         ascii_tag(kDateTime, std::string("2020:01:01 00:00:00\0", 20))},
                        std::vector<TiffTag>{ascii_tag(
                            kDateTimeOriginal, std::string("2019:12:31 23:59:59\0", 20))}))});
}

class ExifFileTest : public vfs::test_support::SandboxedTest {};

TEST_F(ExifFileTest, ReadsJpegNamesOnly) {
  // The date is the 2019 one from DateTimeOriginal, not the 2020 one from DateTime.
  const ExifMeta expected{
      .date_taken = "2019-12-31_235959", .camera_model = "NIKON D750", .camera_make = "Canon"};
  // The same readable bytes are written under each name, so only the name can decide the outcome.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"photo.JPG", true},   {"photo.Jpeg", true}, {"photo.jpg", true}, {"photo.jpe", false},
      {"photo.jfif", false}, {"photo", false},     {".jpg", false},
  };
  for (const auto& [name, read] : cases) {
    SCOPED_TRACE(name);
    auto path = write(name, camera_jpeg(true));
    auto meta = extract_jpeg_exif(path);
    if (read) {
      ASSERT_TRUE(meta);
      EXPECT_EQ(*meta, expected);
    } else {
      EXPECT_EQ(meta, std::nullopt);
    }
  }
  EXPECT_EQ(extract_jpeg_exif(root() / "missing.jpg"), std::nullopt);
}

TEST_F(ExifFileTest, APipeNamedLikeAPhotoIsNeverWaitedOn) {
  auto fifo = make_fifo("camera.jpg");
  // Opening a pipe for reading can block until a writer comes, so the call runs on its own thread.
  // Without std::launch::async the work could be deferred, and wait_for would report that instead
  // of ready.
  auto meta = std::async(std::launch::async, [&] { return extract_jpeg_exif(fifo); });
  ASSERT_EQ(meta.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(meta.get(), std::nullopt);
}

TEST_F(ExifFileTest, OnlyTheFirst128KiBAreRead) {
  TiffBuilder tiff(true);
  // A segment's length field is 16 bits wide, so one segment cannot fill the 128 KiB. The three
  // paddings hold 65000 + 65000 + 1100 = 131100 bytes, which puts the EXIF segment past the limit
  // of 131072.
  std::string padding = jpeg_segment(0xE2, std::string(65'000, 'p'));
  std::string late = jpeg_file({padding, padding, jpeg_segment(0xE2, std::string(1'100, 'p')),
                                exif_segment(tiff.build({ascii_tag(kMake, "Late")}))});
  EXPECT_EQ(extract_jpeg_exif(write("late.jpg", late)), std::nullopt);
  // With a single padding segment the EXIF block lies well inside the bytes that are read.
  std::string early = jpeg_file({padding, exif_segment(tiff.build({ascii_tag(kMake, "Early")}))});
  EXPECT_EQ(extract_jpeg_exif(write("early.jpg", early))->camera_make, "Early");
}

TEST(ParseJpegExif, ByteOrdersAndSegmentWalk) {
  EXPECT_EQ(parse_jpeg_exif(camera_jpeg(true)), parse_jpeg_exif(camera_jpeg(false)));
  // The comparison above would also hold if both orders gave nothing; this line rules that out.
  ASSERT_TRUE(parse_jpeg_exif(camera_jpeg(false)));

  TiffBuilder tiff(true);
  std::string make_only = tiff.build({ascii_tag(kMake, "Fuji")});
  std::string xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>");
  struct Case {
    std::string label;
    std::string bytes;
    std::optional<ExifMeta> expected;
  };
  // Two cases hold a readable EXIF block that must not be reached: one stands after the start of
  // scan, the other after a first block without a wanted tag. In the fill case the two zero bytes
  // are skipped singly, then the extra 0xFF is passed over to find the code.
  const std::vector<Case> cases = {
      {"XMP before EXIF", jpeg_file({xmp, exif_segment(make_only)}),
       ExifMeta{.camera_make = "Fuji"}},
      {"start of scan first",
       std::string("\xFF\xD8") + jpeg_segment(0xDA, "xx") + exif_segment(make_only), std::nullopt},
      {"three bytes", "\xFF\xD8\xFF", std::nullopt},
      {"no start of image", std::string("\x00\x00", 2) + exif_segment(make_only), std::nullopt},
      {"fill bytes and stray bytes",
       std::string("\xFF\xD8\x00\x00\xFF\xFF", 6) + exif_segment(make_only).substr(1),
       ExifMeta{.camera_make = "Fuji"}},
      {"no wanted tag", jpeg_file({exif_segment(tiff.build({ascii_tag(0x0131, "Software")}))}),
       std::nullopt},
      {"bad byte order", jpeg_file({exif_segment("XX" + make_only.substr(2))}), std::nullopt},
      {"segment longer than the file", std::string("\xFF\xD8\xFF\xE1\x40\x00Exif"), std::nullopt},
      {"second EXIF block ignored",
       jpeg_file({exif_segment(tiff.build({ascii_tag(0x0131, "x")})), exif_segment(make_only)}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_jpeg_exif(c.bytes), c.expected);
  }
}

TEST(ParseJpegExif, EntryLimitsAndTextRules) {
  TiffBuilder tiff(true);
  // Returns just the make, and none also when the whole block gives no values. The cases below use
  // `stored` to state an entry count other than the number of tags.
  auto make_of = [&](std::vector<TiffTag> tags, std::optional<std::uint16_t> stored = {}) {
    auto meta = parse_jpeg_exif(jpeg_file({exif_segment(tiff.build(std::move(tags), {}, stored))}));
    return meta ? meta->camera_make : std::nullopt;
  };
  // 199 entries with an unwanted tag put the Make at place 200, the last one read. One more filler
  // moves it to 201, past the cap, although the stated count of 500 would cover both.
  std::vector<TiffTag> filler(199, ascii_tag(0x0131, "s"));
  auto at_200 = filler;
  at_200.push_back(ascii_tag(kMake, "Two hundredth"));
  EXPECT_EQ(make_of(at_200, 500), "Two hundredth");
  auto at_201 = filler;
  at_201.push_back(ascii_tag(0x0131, "s"));
  at_201.push_back(ascii_tag(kMake, "Too far"));
  EXPECT_EQ(make_of(at_201, 500), std::nullopt);
  // A count that runs past the block reads the entries that fit.
  EXPECT_EQ(make_of({ascii_tag(kMake, "Fits")}, 60), "Fits");

  // 256 and 257 characters stand on either side of the text limit. The 200 in the last row is a
  // stated count that passes that limit but not the bounds check. In "ab\0\0 " the closing space
  // shields the NULs: they are stripped only from the very end, and that happens before the space
  // is trimmed.
  const std::vector<std::pair<TiffTag, std::optional<std::string>>> texts = {
      {ascii_tag(kMake, "Sony"), "Sony"},  // four characters in the value field itself
      {{kMake, 2, std::string(257, 'a'), std::nullopt}, std::nullopt},
      {{kMake, 2, std::string(256, 'a'), std::nullopt}, std::string(256, 'a')},
      {{kMake, 7, "Canon", std::nullopt}, std::nullopt},  // not ASCII type
      {ascii_tag(kMake, std::string("ab\0\0 ", 5)), std::string("ab\0\0", 4)},
      {ascii_tag(kMake, std::string("\0\0\0\0\0", 5)), std::nullopt},
      {{kMake, 2, "Canon", 200}, std::nullopt},  // runs out of the block
  };
  for (const auto& [tag, expected] : texts) {
    SCOPED_TRACE(tag.data.size());
    EXPECT_EQ(make_of({tag}), expected);
  }
  // The first usable Make wins.
  EXPECT_EQ(make_of({ascii_tag(kMake, "First"), ascii_tag(kMake, "Second")}), "First");
}

TEST(FormatExifDate, FileNameForms) {
  // 19 bytes are needed for the full form: "2023:01:15 14:30" has 16, so its space and colons all
  // become dashes. The last input has exactly 19, but its first 10 bytes end in the middle of the
  // character, which sends it to the short form as well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2023:01:15 14:30:22", "2023-01-15_143022"},
      {"2023:01:15 14:30:22+02:00", "2023-01-15_143022"},
      {"  2023:01:15 14:30:22  ", "2023-01-15_143022"},
      {"2023:01:15", "2023-01-15"},
      {"2023:01:15 14:30", "2023-01-15-14-30"},
      // Byte 10 falls inside a two-byte character: the short form keeps the text whole.
      {"2023:01:1\xc3\xa9 4:30:22", "2023-01-1\xc3\xa9-4-30-22"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(format_exif_date(input), expected);
  }
}

}  // namespace
}  // namespace varmello::ops
