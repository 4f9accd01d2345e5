// The archive routes on a full disk, through the service itself on a loopback port: a pack
// that runs out of room answers 507 with the full disk named, never a client error, and the
// archive it was to replace stays as it was.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/file_io.h"
#include "base/small_disk_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::ServiceProcess;
using testing::TempDir;

class ArchiveDiskFullTest : public ::testing::Test {
 protected:
  std::unique_ptr<ServiceProcess> start() {
    auto service = std::make_unique<ServiceProcess>(
        std::vector<std::string>{"--config-dir", (dir_.path() / "config").string(), "--bind",
                                 "127.0.0.1:0", "--isolated"},
        dir_.path() / "stderr.txt",
        std::map<std::string, std::string>{{"HOME", (dir_.path() / "home").string()},
                                           {"QUENDRIAL_CONFIG_DIR", ""}});
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    return service;
  }
  static HttpReply pack(const ServiceProcess& service, const fs::path& source,
                        const fs::path& zip) {
    const std::string body = nlohmann::json{{"sources", {"local://" + source.string()}},
                                            {"dest_zip_uri", "local://" + zip.string()}}
                                 .dump();
    return testing::http_request(
        service.port(), "POST", "/api/archive/pack",
        {{"x-varmello-token", service.token()}, {"content-type", "application/json"}}, body);
  }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_.path() / "home" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  TempDir dir_;
};

TEST_F(ArchiveDiskFullTest, APackThatFillsTheDiskAnswers507AndKeepsTheArchive) {
  auto disk = base::testing::SmallDisk::mount(dir_.path() / "disk", 1 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  auto service = start();
  const fs::path zip = disk->folder() / "kept.zip";
  HttpReply first = pack(*service, write("notes.txt", "my notes"), zip);
  ASSERT_EQ(first.status, 200u) << first.body;
  const std::string before = *base::read_file(zip);

  // Three megabytes that deflate cannot shrink, for a disk of one.
  std::mt19937 random(11);
  std::string noise(3 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  HttpReply full = pack(*service, write("large.bin", noise), zip);
  EXPECT_EQ(full.status, 507u) << full.body;
  EXPECT_NE(full.body.find("Megtelt a lemez (The disk is full)"), std::string::npos) << full.body;
  EXPECT_NE(full.body.find("(os error 28)"), std::string::npos) << full.body;
  EXPECT_EQ(*base::read_file(zip), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(disk->folder()), fs::directory_iterator()), 1);

  service->send_signal(SIGTERM);
  EXPECT_EQ(service->wait_exit(), 0) << service->stderr_text();
}

}  // namespace
}  // namespace varmello::daemon
