#pragma once
// For tests: a throw-away certificate authority and one server certificate it signed (P-256,
// two days), made by the openssl program in a folder of the test's, for real TLS servers that a
// client trusts through `auth::add_test_root_certificate`.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::testing {

struct TestCertificate {
  std::filesystem::path ca_pem;
  std::filesystem::path cert_pem;
  std::filesystem::path key_pem;
};

// `subject_alt_name` as openssl writes it: "DNS:localhost,IP:127.0.0.1". Fails when openssl is
// missing or refuses.
base::Result<TestCertificate> issue_test_certificate(const std::filesystem::path& dir,
                                                     std::string_view subject_alt_name);

}  // namespace varmello::testing
