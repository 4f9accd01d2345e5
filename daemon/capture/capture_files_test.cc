#include "daemon/capture/capture_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/bounded_child_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

TEST(CaptureFiles, SavedNamesStayInTheirFolder) {
  const struct {
    std::string requested;
    std::string name;
  } cases[] = {
      {"", "capture.png"},
      {"  shot.png ", "shot.png"},
      {"sub/dir/shot.png", "shot.png"},
      {"/", "capture.png"},
      {"a\\b.png", "b.png"},
      {"/abs/x.jpg", "x.jpg"},
      // A name that could lead out, or that no file can have, is saved as "capture.png".
      {"a..b.png", "capture.png"},
      {"report..v2.png", "capture.png"},
      {"..", "capture.png"},
      {"x/..", "capture.png"},
      {"../../etc/passwd", "passwd"},
      {"../escape.png", "escape.png"},
      {std::string("a\0b.png", 7), "capture.png"},
      {"\xff.png", "capture.png"},
      {"\xff/shot.png", "shot.png"},
  };
  for (const auto& c : cases) {
    auto name = capture_file_name(c.requested);
    ASSERT_TRUE(name) << c.requested << ": " << name.error().message();
    EXPECT_EQ(*name, c.name) << c.requested;
  }
}

TEST(CaptureFiles, LenientBase64) {
  const struct {
    std::string text;
    std::string bytes;
  } decoded[] = {{"data:image/png;base64,QUJD", "ABC"},
                 {"QQ==Qg==", "AB"},
                 {"", ""},
                 {"QU\nJD\r\n", "ABC"}};
  for (const auto& c : decoded) EXPECT_EQ(decode_base64_lenient(c.text).value(), c.bytes) << c.text;
  EXPECT_EQ(decode_base64_lenient("QUJ").error().message(), "Invalid base64 length");
  EXPECT_EQ(decode_base64_lenient("QUJ*").error().message(), "Invalid base64 byte");
  EXPECT_EQ(decode_base64_lenient("QU-_").error().message(), "Invalid base64 byte");
}

TEST(CaptureFiles, LatestIsTheNewestImageOfTheFolderItself) {
  base::testing::TempDir dir;
  EXPECT_EQ(latest_omberlayne_capture_in_dir(dir.path() / "missing").value(), std::nullopt);
  EXPECT_EQ(latest_omberlayne_capture_in_dir(dir.path()).value(), std::nullopt);
  const auto when = fs::file_time_type::clock::now();
  for (const char* name : {"a.png", "b.PNG", "c.gif"}) {
    ASSERT_TRUE(base::write_file(dir.path() / name, name));
    fs::last_write_time(dir.path() / name, when);
  }
  fs::create_directories(dir.path() / "sub");
  ASSERT_TRUE(base::write_file(dir.path() / "sub" / "z.png", "newer"));
  auto latest = latest_omberlayne_capture_in_dir(dir.path()).value();
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->name, "b.PNG");
  EXPECT_EQ(latest->mime, "image/png");
  EXPECT_EQ(latest->data_url, "data:image/png;base64,Yi5QTkc=");
  EXPECT_EQ(latest->local_uri, "local://" + (dir.path() / "b.PNG").native());

  ASSERT_TRUE(base::write_file(dir.path() / "old.jpeg", "j"));
  fs::last_write_time(dir.path() / "old.jpeg", when + std::chrono::seconds(5));
  EXPECT_EQ(latest_omberlayne_capture_in_dir(dir.path()).value()->mime, "image/jpeg");
}

// A link among the captures to a file of the system's that reports 0 bytes and reads without end
// (/proc/self/pagemap yields hundreds of gigabytes) is a regular file, and the newest: it is read
// no further than any capture could be (64 MiB), and answered as an error instead of filling
// memory.
TEST(CaptureFiles, LatestReadsNoEndlessFile) {
  base::testing::TempDir dir;
  fs::create_symlink("/proc/self/pagemap", dir.path() / "shot.png");
  auto answer = base::testing::answer_within(std::chrono::seconds(60), [&] {
    auto latest = latest_omberlayne_capture_in_dir(dir.path());
    if (!latest) return latest.error().message();
    return *latest ? "an image of " + std::to_string((*latest)->data_url.size()) + " bytes"
                   : std::string("nothing");
  });
  // Stopped at the limit: "file too large", or the read's own refusal of the pagemap's last
  // partial entry there ("read PATH"); either way an error naming the file, not an image.
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find((dir.path() / "shot.png").native()), std::string::npos) << *answer;
  EXPECT_FALSE(answer->starts_with("an image")) << *answer;
}

}  // namespace
}  // namespace varmello::daemon
