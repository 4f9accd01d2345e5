#include "anonymise/media_tools.h"

#include <gtest/gtest.h>

#include "anonymise/capabilities.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"

namespace varmello::anonymise {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

class MediaToolsTest : public base::testing::SandboxedTest {
 protected:
  std::filesystem::path file(const char* name, std::string bytes) {
    EXPECT_TRUE(base::write_file_atomic(root() / name, bytes).has_value());
    return root() / name;
  }
};

TEST_F(MediaToolsTest, ImageSizeFromPngAndGifHeaders) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x07\x80\0\0\x04\x38", 24);
  EXPECT_EQ(read_image_dimensions_lossy(file("a.png", png)),
            (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  EXPECT_FALSE(read_image_dimensions_lossy(file("short.png", png.substr(0, 23))));
  EXPECT_EQ(
      read_image_dimensions_lossy(file("a.gif", std::string("GIF87a\x40\x01\x10\x00", 10)))->first,
      320u);
  EXPECT_FALSE(read_image_dimensions_lossy(file("a.jpg", "\xff\xd8\xff\xe0 not parsed here")));
}

TEST_F(MediaToolsTest, OcrOfAnImageWithoutTextIsNothingAndATimeOutIsAnError) {
  MediaTools tools;
  auto blank = run_tesseract_ocr(tools, file("blank.txt", "not an image"));
  ASSERT_TRUE(blank.has_value());
  EXPECT_FALSE(blank->has_value());
  const auto hang = file("hang.sh", "#!/bin/sh\nexec sleep 600\n");
  std::filesystem::permissions(hang, std::filesystem::perms::owner_all);
  tools.tesseract = hang.string();
  tools.ocr_timeout = std::chrono::milliseconds(200);
  auto slow = run_tesseract_ocr(tools, file("slow.png", std::string(kPngSignature)));
  ASSERT_FALSE(slow.has_value());
  EXPECT_NE(slow.error().message().find("nem végzett"), std::string::npos);
}

// The tools run inside a work folder of their own: they are given the file's absolute path, so
// that a relative one still names the file that was found and a name like "-l" is no option.
TEST_F(MediaToolsTest, ToolsAreGivenTheAbsolutePath) {
  const auto echo = file("echo-first.sh", "#!/bin/sh\nprintf '%s' \"$1\"\n");
  std::filesystem::permissions(echo, std::filesystem::perms::owner_all);
  MediaTools tools;
  tools.tesseract = echo.string();
  // The relative names are found in the sandbox, as the service finds them in its own folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root());
  struct Back {
    std::filesystem::path folder;
    ~Back() { std::filesystem::current_path(folder); }
  } back{before};
  for (const std::filesystem::path& input :
       {std::filesystem::path("-l.png"), std::filesystem::path("scans/a.png"), root() / "b.png"}) {
    SCOPED_TRACE(input.string());
    std::filesystem::create_directories(std::filesystem::absolute(input).parent_path());
    ASSERT_TRUE(base::write_file_atomic(input, kPngSignature).has_value());
    auto read = run_tesseract_ocr(tools, input);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, std::filesystem::absolute(input).string());
  }
}

// What does not open like a picture is never handed to tesseract, which takes a text file for a
// list of images to read: a "scan.png" listing another picture's path reads nothing.
TEST_F(MediaToolsTest, OcrIsGivenOnlyWhatOpensLikeAPicture) {
  const auto echo = file("echo-first.sh", "#!/bin/sh\nprintf 'read %s' \"$1\"\n");
  std::filesystem::permissions(echo, std::filesystem::perms::owner_all);
  MediaTools tools;
  tools.tesseract = echo.string();
  const struct {
    const char* name;
    std::string bytes;
    bool given;
  } cases[] = {
      {"list.png", (root() / "elsewhere.png").string() + "\n", false},
      {"empty.jpg", "", false},
      {"heic.heic", std::string("\0\0\0\x18" "ftypheic", 12), false},
      {"a.png", std::string(kPngSignature) + "rest", true},
      {"a.jpg", "\xff\xd8\xff\xe0 rest", true},
      {"a.gif", "GIF89a rest", true},
      {"a.bmp", "BM rest", true},
      {"a.tif", std::string("II*\0rest", 8), true},
      {"b.tiff", std::string("MM\0*rest", 8), true},
      {"a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = run_tesseract_ocr(tools, file(c.name, c.bytes));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->has_value(), c.given);
  }
}

// A PNG whose header declares hundreds of millions of pixels (a few hundred kilobytes of deflate
// make one) would take tesseract gigabytes: it is not read, while large scans and photos are.
TEST_F(MediaToolsTest, OcrLeavesPicturesDeclaringTooManyPixelsUnread) {
  const auto echo = file("echo-first.sh", "#!/bin/sh\nprintf 'read %s' \"$1\"\n");
  std::filesystem::permissions(echo, std::filesystem::perms::owner_all);
  MediaTools tools;
  tools.tesseract = echo.string();
  const auto be32 = [](std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
  };
  const auto png = [&](std::uint32_t width, std::uint32_t height) {
    return std::string(kPngSignature) + std::string("\0\0\0\rIHDR", 8) + be32(width) +
           be32(height) + std::string("\x08\0\0\0\0", 5);
  };
  const auto gif = [](std::uint16_t width, std::uint16_t height) {
    return std::string("GIF89a") + static_cast<char>(width & 0xff) + static_cast<char>(width >> 8) +
           static_cast<char>(height & 0xff) + static_cast<char>(height >> 8) + " rest";
  };
  const struct {
    const char* name;
    std::string bytes;
    bool given;
  } cases[] = {
      {"scan-a4-1200dpi.png", png(9921, 14031), true},
      {"square-limit.png", png(12000, 15000), true},
      {"just-over.png", png(12000, 15001), false},
      {"bomb.png", png(20000, 20000), false},
      {"widest.png", png(0xffffffff, 0xffffffff), false},
      // The size a GIF's header gives is its screen's, not its picture's: not judged.
      {"screen.gif", gif(65535, 65535), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = run_tesseract_ocr(tools, file(c.name, c.bytes));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->has_value(), c.given);
  }
}

// A playlist saved under a video's name names another video by its path; the tools must not
// open it, or its frames would be taken for this file's (and so could any video on the disk).
TEST_F(MediaToolsTest, AVideoIsReadOnlyAsAVideoContainerNeverAsAPlaylist) {
  MediaTools tools;
  const ToolProbes probes = get_tool_probes(tools);
  if (!probes.ffmpeg || !probes.ffprobe) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const std::filesystem::path elsewhere = root() / "elsewhere" / "private.mp4";
  std::filesystem::create_directories(elsewhere.parent_path());
  auto made = base::run_process({.program = tools.ffmpeg,
                                 .args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=duration=11:size=64x48:rate=5", elsewhere.string()},
                                 .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(made && made->success()) << (made ? made->stderr_text : made.error().to_string());

  const auto playlist = file("holiday.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\n" +
                                                elsewhere.string() + "\n#EXT-X-ENDLIST\n");
  EXPECT_FALSE(probe_video_metadata(tools, playlist).has_value());
  auto work = PrivateWorkFolder::create("qv_test").value();
  auto cut = extract_video_keyframes_and_transcript(tools, playlist, work.path(), false);
  ASSERT_TRUE(cut.has_value()) << cut.error();
  EXPECT_TRUE(cut->keyframes.empty());

  // The video itself is read as before.
  auto probed = probe_video_metadata(tools, elsewhere);
  ASSERT_TRUE(probed.has_value()) << probed.error();
  EXPECT_NE(probed->summary.find("64x48"), std::string::npos) << probed->summary;
  auto frames = extract_video_keyframes_and_transcript(tools, elsewhere, work.path(), false);
  ASSERT_TRUE(frames.has_value()) << frames.error();
  EXPECT_FALSE(frames->keyframes.empty());
}

// A video's length is read from ffprobe's "11.000000" as written, not cut at the point when the
// process locale (set by the desktop's toolkit) makes the decimal mark a comma.
TEST_F(MediaToolsTest, AVideoLengthDoesNotFollowTheProcessLocale) {
  MediaTools tools;
  const ToolProbes probes = get_tool_probes(tools);
  if (!probes.ffmpeg || !probes.ffprobe) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const std::filesystem::path video = root() / "clip.mp4";
  auto made = base::run_process({.program = tools.ffmpeg,
                                 .args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=duration=3:size=64x48:rate=5", video.string()},
                                 .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(made && made->success()) << (made ? made->stderr_text : made.error().to_string());
  const base::testing::CommaDecimalNumbers comma(root());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  auto probed = probe_video_metadata(tools, video);
  ASSERT_TRUE(probed.has_value()) << probed.error();
  EXPECT_NE(probed->summary.find("Videó hossz: 3.0 mp,"), std::string::npos) << probed->summary;
}

TEST_F(MediaToolsTest, WorkFolderIsPrivateAndRemoved) {
  std::filesystem::path kept;
  {
    auto folder = PrivateWorkFolder::create("qv_test").value();
    kept = folder.path();
    EXPECT_TRUE(kept.filename().string().starts_with("qv_test_"));
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    ASSERT_TRUE(base::write_file_atomic(kept / "frame_01.png", "x").has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(Capabilities, VisionNamesAndWarningOrder) {
  for (auto [name, vision] : {std::pair{"llava:7b", true}, std::pair{"qwen2.5vl:7b", true},
                              std::pair{"MiniCPM-V", true}, std::pair{"qwen2.5:3b", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_vision_model_name(name), vision);
  }
  auto all = build_capabilities_warnings(false, false, 0, 5.96, 0, false, false);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].code, "low_ram_or_mobile");
  EXPECT_TRUE(all[0].detail_hu.starts_with("Észlelt memória: 6.0 GB. "));
  EXPECT_EQ(all[1].severity, "warn");
  EXPECT_EQ(all[3].code, "video_ffmpeg_unavailable");
  auto none = build_capabilities_warnings(false, true, 1, 6.0, 1, false, true);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(probe_cli_exists("/no/such/program"));
  EXPECT_TRUE(probe_cli_exists("sh"));
}

}  // namespace
}  // namespace varmello::anonymise
