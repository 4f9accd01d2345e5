#include "daemon/core/service_folders.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "daemon/core/app_state.h"
#include "daemon/core/config.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/daemon_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;

// The API token's file, wherever the program was told to keep it, is one of the service's own
// files: the file, and a root that holds it, are refused like the configuration folder, while a
// neighbour of the file stays the user's.
TEST(ServiceFoldersTest, TheTokenFileGivenToTheProgramIsOneOfTheServicesOwnFiles) {
  base::testing::TempDir root;
  const fs::path scripts = root.path() / "home" / "scripts";
  fs::create_directories(scripts);
  const fs::path token_file = scripts / "api-token";
  ASSERT_TRUE(base::write_file(token_file, "secret"));
  ASSERT_TRUE(base::write_file(scripts / "api-token2", "the user's"));

  testing::InProcessService walled(root.path() / "config", {}, "test-token", "127.0.0.1:0",
                                   [&](DaemonConfig& config) { config.token_file = token_file; });
  ASSERT_TRUE(walled.started()) << walled.start_error().message();
  EXPECT_TRUE(is_inside_service_folders(walled.state(), fs::canonical(token_file)));
  EXPECT_TRUE(touches_service_folders(walled.state(), fs::canonical(scripts)));
  EXPECT_FALSE(is_inside_service_folders(walled.state(), fs::canonical(scripts / "api-token2")));

  testing::InProcessService plain(root.path() / "config-plain");
  ASSERT_TRUE(plain.started()) << plain.start_error().message();
  EXPECT_FALSE(is_inside_service_folders(plain.state(), fs::canonical(token_file)));
}

}  // namespace
}  // namespace varmello::daemon
