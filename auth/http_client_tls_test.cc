// The client's trust: only the compiled-in roots and roots added by tests, checked against a
// real TLS server (openssl s_server) whose certificate a test CA signed.

#include <gtest/gtest.h>

#include <fstream>

#include "auth/http_client.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "testing/child_process.h"
#include "testing/test_certificate.h"

namespace varmello::auth {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HttpClientTls, TrustsOnlyItsRootsAndTheTestRoot) {
  if (!base::find_program("openssl")) GTEST_SKIP() << "openssl is not installed";
  varmello::base::testing::TempDir dir;
  auto p = dir.path();
  auto certificate = varmello::testing::issue_test_certificate(p, "DNS:localhost,IP:127.0.0.1");
  ASSERT_TRUE(certificate) << certificate.error();
  varmello::testing::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                          certificate->cert_pem.string(), "-key",
                                          certificate->key_pem.string(), "-www", "-tls1_2"});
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

  add_test_root_certificate(read_text(certificate->ca_pem));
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
