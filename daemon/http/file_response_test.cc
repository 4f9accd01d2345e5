#include "daemon/http/file_response.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/blocking.h"
#include "daemon/http/http_test_support.h"
#include "daemon/http/router.h"

namespace varmello::daemon::http {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using testing::Reply;
using testing::TestServer;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 1000) & 0xff);
  return bytes;
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that takes no room on the disk (a hole): reads give zeros.
void make_sparse_file(const fs::path& path, std::uint64_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

std::function<base::Result<Response>()> open_file(fs::path path, std::optional<std::string> range) {
  return [path = std::move(path), range = std::move(range)] {
    return file_response(path, range, "application/octet-stream");
  };
}

// The way the file API serves raw reads: GET /files/{name} from a folder.
Router file_routes(AppState& state, fs::path folder) {
  Router router;
  router
      .get("/files/{name}",
           [folder](AppState&, Request& request) -> asio::awaitable<Response> {
             std::optional<std::string> range;
             if (auto header = request.header("range")) range = std::string(*header);
             auto work = open_file(folder / std::string(request.path_param("name")), range);
             auto answer = co_await base::blocking(std::move(work));
             if (!answer) co_return text_response(404, answer.error().message());
             co_return std::move(*answer);
           })
      .with_state(state);
  return router;
}

class FileResponseTest : public ::testing::Test {
 protected:
  FileResponseTest() : server_(file_routes(state_, folder_.path())) {}
  AppState state_;
  base::testing::TempDir folder_;
  TestServer server_;
};

TEST_F(FileResponseTest, WholeFilesAndSingleRanges) {
  // One file small enough to be read at once, one sent in blocks (several of them).
  for (std::size_t size : {std::size_t{1000}, std::size_t{700'001}}) {
    SCOPED_TRACE(size);
    const std::string bytes = pattern(size);
    write_file(folder_.path() / "data.bin", bytes);
    const std::string total = std::to_string(size);
    struct Case {
      std::optional<std::string> range;
      unsigned status;
      std::string body;
      std::optional<std::string> content_range;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 200, bytes, std::nullopt},
        {"bytes=0-0", 206, bytes.substr(0, 1), "bytes 0-0/" + total},
        {"bytes=10-19", 206, bytes.substr(10, 10), "bytes 10-19/" + total},
        {"bytes=500-", 206, bytes.substr(500),
         "bytes 500-" + std::to_string(size - 1) + "/" + total},
        {"bytes=-7", 206, bytes.substr(size - 7),
         "bytes " + std::to_string(size - 7) + "-" + std::to_string(size - 1) + "/" + total},
        {"bytes=900-99999999", 206, bytes.substr(900),
         "bytes 900-" + std::to_string(size - 1) + "/" + total},
        {"bytes=" + total + "-", 416, "", "bytes */" + total},
        {"bytes=-0", 416, "", "bytes */" + total},
        // Several ranges, another unit or a range backwards: the whole file.
        {"bytes=0-1,5-6", 200, bytes, std::nullopt},
        {"items=0-1", 200, bytes, std::nullopt},
        {"bytes=9-2", 200, bytes, std::nullopt},
    };
    testing::Client client(server_.port());
    for (const auto& [range, status, body, content_range] : cases) {
      SCOPED_TRACE(range.value_or("no range"));
      Headers headers;
      if (range) headers.emplace_back("range", *range);
      Reply reply = client.send("GET", "/files/data.bin", headers);
      EXPECT_EQ(reply.status, status);
      EXPECT_TRUE(reply.body == body) << reply.body.size() << " bytes";
      EXPECT_EQ(reply.header("content-range"), content_range);
      EXPECT_EQ(reply.header("accept-ranges"), "bytes");
      EXPECT_EQ(reply.header("content-length"), std::to_string(body.size()));
    }
    // HEAD: the length of the answer, no body; the connection goes on.
    Reply head = client.send("HEAD", "/files/data.bin", {{"range", "bytes=1-3"}});
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.header("content-length"), "3");
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(client.send("GET", "/files/data.bin", {{"range", "bytes=1-3"}}).body,
              bytes.substr(1, 3));
  }
}

TEST_F(FileResponseTest, OnlyRegularFiles) {
  fs::create_directory(folder_.path() / "folder");
  ASSERT_EQ(::mkfifo((folder_.path() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(folder_.path() / "target.txt", folder_.path() / "link.txt");
  write_file(folder_.path() / "target.txt", "linked");

  auto folder = file_response(folder_.path() / "folder", std::nullopt, "text/plain");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), base::ErrorKind::invalid_input);
  // A FIFO with no writer is refused at once, not waited on.
  EXPECT_FALSE(file_response(folder_.path() / "pipe", std::nullopt, "text/plain"));
  auto missing = file_response(folder_.path() / "missing", std::nullopt, "text/plain");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), base::ErrorKind::not_found);

  auto linked = file_response(folder_.path() / "link.txt", std::nullopt, "text/plain");
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->body, "linked");
  EXPECT_EQ(linked->header("content-type"), "text/plain");
}

// A file answer holds one block in memory, whatever the size of the file or the range: a
// one-byte range of a 2 GiB file, a whole 256 MiB file, and eight clients that stop reading a
// 64 MiB answer cost a few blocks, not the files. (bench/ serves the whole 2 GiB file.)
TEST_F(FileResponseTest, LargeFilesAreSentWithFlatMemory) {
  constexpr std::uint64_t kTwoGiB = std::uint64_t{2} << 30;
  make_sparse_file(folder_.path() / "huge.bin", kTwoGiB);
  make_sparse_file(folder_.path() / "big.bin", std::uint64_t{64} << 20);
  constexpr std::uint64_t kWhole = std::uint64_t{256} << 20;
  make_sparse_file(folder_.path() / "whole.bin", kWhole);
  constexpr std::size_t kAllowedGrowth = 48u << 20;
  const std::size_t before = testing::resident_bytes();

  Reply last = testing::request(server_.port(), "GET", "/files/huge.bin",
                                {{"range", "bytes=" + std::to_string(kTwoGiB - 1) + "-"}});
  EXPECT_EQ(last.status, 206);
  EXPECT_EQ(last.body, std::string(1, '\0'));
  EXPECT_LT(testing::resident_bytes(), before + kAllowedGrowth);

  {
    // The whole file, counted as it arrives rather than kept.
    testing::Client client(server_.port());
    client.write("GET /files/whole.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    std::string head;
    while (!head.ends_with("\r\n\r\n")) head += client.read_exactly(1);
    EXPECT_NE(head.find("content-length: " + std::to_string(kWhole)), std::string::npos);
    std::uint64_t received = 0;
    std::size_t peak = 0;
    while (received < kWhole) {
      std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(kWhole - received, 8u << 20));
      std::string block = client.read_exactly(step);
      ASSERT_EQ(block.find_first_not_of('\0'), std::string::npos);
      received += step;
      peak = std::max(peak, testing::resident_bytes());
    }
    EXPECT_LT(peak, before + kAllowedGrowth);
  }

  std::vector<std::unique_ptr<testing::Client>> stalled;
  for (int i = 0; i < 8; ++i) {
    auto client = std::make_unique<testing::Client>(server_.port());
    client->write("GET /files/big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    client->read_exactly(1 << 20);  // the answer is under way; then the client stops reading
    stalled.push_back(std::move(client));
  }
  EXPECT_LT(testing::resident_bytes(), before + kAllowedGrowth);
}

}  // namespace
}  // namespace varmello::daemon::http
