// Download, verification and staging of a 200 MiB update from an HTTPS feed on loopback
// (openssl s_server with a throw-away CA, the custom network mode), through the updater's one
// operation, beside `curl` writing the same file and `sha256sum` hashing it. Both sides
// alternate over --runs=N (3) rounds; each of ours stages into a fresh configuration folder.
// Prints min and median of each side and the ratio of the medians (goal <= 1.2); exits 1 when
// the goal is missed or a side fails.
//
//   update_download_bench [--runs=3]

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "auth/http_client.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/process.h"
#include "crypto/sha256.h"
#include "sync/config/sovereignty.h"
#include "testing/child_process.h"
#include "testing/test_certificate.h"
#include "updates/update_download.h"

namespace {

namespace fs = std::filesystem;
using namespace varmello;
using Clock = std::chrono::steady_clock;

// Times one updater call against two command-line tools that fetch and hash the same package from
// the same server. The setup in main is a chain: the certificate, then the package, its digest and
// the canned response file, then the server, whose output supplies the port for the URL. Each
// round writes a configuration folder, drives the updater's coroutine on this thread and then runs
// the tools; a failure on either side ends the program.
constexpr std::size_t kPackageSize = 200u << 20;
constexpr double kGoal = 1.2;

// Sorts its own copy. An even count yields the upper middle value, not a mean: of 4 values it
// returns index 2. The list must not be empty, which main ensures by running at least one round.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::max(1, std::atoi(argv[i] + 7));
  }
  const fs::path dir = fs::temp_directory_path() / ("update-download-bench-" + base::random_hex(8));
  fs::create_directories(dir / "feed");
  // Removes the folder on every return from main. The object is declared before the server and so
  // destroyed after it, and the error code keeps a failed removal from throwing in a destructor.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  auto issued = testing::issue_test_certificate(dir, "DNS:localhost,IP:127.0.0.1");
  if (!issued) {
    std::fprintf(stderr, "no test certificate: %s\n", issued.error().to_string().c_str());
    return 1;
  }
  auth::add_test_root_certificate(*base::read_file(issued->ca_pem));

  std::string package(kPackageSize, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < package.size(); i += 8) {
    // Xorshift from a fixed seed, so each start of the program serves the same bytes. The seed
    // must not be zero, because a zero state would stay zero.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(package.data() + i, &state, std::min<std::size_t>(8, package.size() - i));
  }
  // Taken over the package alone, before the headers go in front of it, because a client hashes
  // the body it receives.
  const std::string digest = base::hex_encode(crypto::sha256(package));
  // With -HTTP, s_server sends a file as it stands, so the file has to carry its own status line
  // and headers with CRLF endings.
  std::string response =
      "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(package.size()) + "\r\n\r\n";
  response += package;
  if (!base::write_file(dir / "feed" / "Quendrial-9.0.0.AppImage", response)) return 1;
  response.clear();
  response.shrink_to_fit();

  // s_server looks files up in its working folder, which env -C sets. Port 0 lets the system pick
  // a free port.
  testing::ChildProcess server({"env", "-C", (dir / "feed").string(), "openssl", "s_server",
                                "-accept", "127.0.0.1:0", "-cert", issued->cert_pem.string(),
                                "-key", issued->key_pem.string(), "-HTTP"});
  std::string port;
  while (auto line = server.read_line(std::chrono::seconds(20))) {
    if (line->starts_with("ACCEPT ")) {
      // The port is whatever follows the last colon: a line ending in :40123 gives 40123.
      port = line->substr(line->rfind(':') + 1);
      break;
    }
  }
  if (port.empty()) {
    std::fprintf(stderr, "openssl s_server did not start\n");
    return 1;
  }
  const std::string base_url = "https://localhost:" + port + "/";
  const std::string url = base_url + "Quendrial-9.0.0.AppImage";

  boost::asio::io_context context;
  std::vector<double> ours, theirs;
  for (int run = 0; run < runs; ++run) {
    const fs::path config = dir / ("config-" + std::to_string(run));
    // The request names only the folder, so this profile and the preferences file have to be in it
    // before the call.
    sync::NetworkSovereigntyProfile profile;
    profile.mode = sync::NetworkSovereigntyMode::CustomSelfHosted;
    profile.updates_url = base_url + "releases.json";
    if (!sync::save_network_sovereignty_profile(config, profile)) return 1;
    updates::UpdateRequest request;
    request.tag = "9.0.0";
    request.expected_sha256 = digest;
    request.config_dir = config;
    request.download_url = url;
    request.stage_only = true;
    if (!base::write_file(config / "update_prefs.json", R"({"auto_backup_before_update":false})")) {
      return 1;
    }
    auto progress = std::make_shared<base::Locked<updates::UpdateProgressDto>>();
    const auto started = Clock::now();
    auto staged = boost::asio::co_spawn(
        context, updates::perform_update_download_and_install(progress, request),
        boost::asio::use_future);
    // A finished run() leaves the context stopped, so without restart() the second round's run()
    // would return at once and get() would wait forever. The coroutine advances only inside run().
    context.restart();
    context.run();
    auto result = staged.get();
    ours.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    if (!result) {
      std::fprintf(stderr, "ours failed: %s\n", result.error().message.c_str());
      return 1;
    }

    const fs::path out = dir / ("curl-" + std::to_string(run) + ".bin");
    const auto curl_started = Clock::now();
    base::ProcessRequest curl{
        .program = "curl",
        .args = {"-sSf", "--cacert", issued->ca_pem.string(), "-o", out.string(), url}};
    auto fetched = base::run_process(curl);
    base::ProcessRequest sum{.program = "sha256sum", .args = {out.string()}};
    auto summed = base::run_process(sum);
    theirs.push_back(std::chrono::duration<double>(Clock::now() - curl_started).count());
    // sha256sum prints the hex digest first, so the comparison also proves that curl received the
    // package intact.
    if (!fetched || !fetched->success() || !summed || !summed->success() ||
        !summed->stdout_text.starts_with(digest)) {
      std::fprintf(stderr, "curl + sha256sum failed\n");
      return 1;
    }
    fs::remove(out);
  }
  const double ratio = median(ours) / median(theirs);
  std::printf(
      "update download+verify+stage of 200 MiB: ours min %.3f s median %.3f s; "
      "curl+sha256sum min %.3f s median %.3f s; ratio %.2f (goal <= %.1f)\n",
      *std::min_element(ours.begin(), ours.end()), median(ours),
      *std::min_element(theirs.begin(), theirs.end()), median(theirs), ratio, kGoal);
  if (ratio > kGoal) {
    std::printf("GOAL MISSED\n");
    return 1;
  }
  return 0;
}
