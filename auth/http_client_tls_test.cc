// The client's trust: only the compiled-in roots and roots added by tests, checked against a
// real TLS server (openssl s_server) whose certificate a test CA signed.

#include <gtest/gtest.h>

#include <fstream>

#include "auth/http_client.h"
#include "base/file_io.h"
#include "base/process.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace varmello::auth {
namespace {

bool run_openssl(std::vector<std::string> args, const std::filesystem::path& dir) {
  base::ProcessRequest request{.program = "openssl", .args = std::move(args), .working_dir = dir};
  auto output = base::run_process(request);
  return output && output->success();
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HttpClientTls, TrustsOnlyItsRootsAndTheTestRoot) {
  if (!base::find_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  varmello::testing::TempDir dir;
  auto p = dir.path();
  ASSERT_TRUE(run_openssl(
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
       "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Varmello Test Root", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
      p));
  ASSERT_TRUE(run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                           "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"},
                          p));
  std::ofstream(p / "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  ASSERT_TRUE(
      run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                   "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                  p));
  varmello::testing::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                          (p / "server.pem").string(), "-key",
                                          (p / "server.key").string(), "-www", "-tls1_2"});
  std::string port;
  while (auto line = server.read_line(std::chrono::seconds(10))) {
    if (line->starts_with("ACCEPT ")) {
      port = line->substr(line->rfind(':') + 1);
      break;
    }
  }
  ASSERT_FALSE(port.empty());
  std::string url = "https://localhost:" + port + "/";

  auto before = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  auto refused = before.send_blocking({.url = url});
  ASSERT_FALSE(refused);  // the system store is not consulted, nor is any unknown root
  EXPECT_EQ(refused.error().text(), "error sending request for url (" + url + ")");

  add_test_root_certificate(read_text(p / "ca.pem"));
  auto after = build_client_inner(std::nullopt, std::chrono::seconds(5), ProxyUse::none);
  auto answer = after.send_blocking({.url = url});
  ASSERT_TRUE(answer) << answer.error().to_error();
  EXPECT_EQ(answer->status, 200u);
  EXPECT_NE(answer->body.find("TLSv1.2"), std::string::npos);
}

TEST(HttpClientTls, CompiledRootsAreTheMozillaSet) {
  std::string roots = trusted_root_certificates();
  std::size_t count = 0;
  for (std::size_t at = roots.find("BEGIN CERTIFICATE"); at != std::string::npos;
       at = roots.find("BEGIN CERTIFICATE", at + 1)) {
    ++count;
  }
  EXPECT_GT(count, 100u);
}

}  // namespace
}  // namespace varmello::auth
