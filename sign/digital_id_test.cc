/*
 * Exercises the digital ID functions from outside: certificates are made from a fixed time, so
 * names and validity dates can be compared as exact text. One certificate is also written into the
 * test's root folder and handed to the openssl program, so the checks rest on a second reader and
 * not just on the record's own fields. The PEM, install and probe tests pin results that callers
 * see, including error texts.
 */
#include "sign/digital_id.h"

#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"

namespace varmello::sign {
namespace {

constexpr std::uint64_t kNow = 1'767'000'000'000;  // 2025-12-29T09:20:00Z

class DigitalIdTest : public base::testing::SandboxedTest {};

TEST_F(DigitalIdTest, CertificateIsWhatOpensslReads) {
  // The fields are positional: label, common name, organization, email, days, time. The blank
  // label and the one-space organization must both give way to defaults, and the default label
  // must use the trimmed name.
  auto id = generate_local_digital_id({"", "  Ada  ", " ", "ada@example.com", 5000, kNow});
  ASSERT_TRUE(id) << id.error().message();
  const auto& record = id->cert_record;
  EXPECT_EQ(record.common_name, "Ada");
  EXPECT_EQ(record.label, "Quendrial Digital ID (Ada)");
  EXPECT_EQ(record.organization, "Quendrial Digital ID (Self-Issued)");
  EXPECT_EQ(record.algorithm, "ECDSA-P256-SHA256");
  EXPECT_TRUE(record.id.starts_with("cert_"));
  // The serial is 16 bytes. A first byte that is odd cannot be zero, and one below 0x80 keeps the
  // DER integer positive, so its length never varies.
  ASSERT_EQ(record.serial_hex.size(), 32u);
  int first = std::stoi(record.serial_hex.substr(0, 2), nullptr, 16);
  EXPECT_EQ(first % 2, 1);
  EXPECT_LT(first, 0x80);
  // Validity starts five minutes before kNow, while the end is counted from kNow itself.
  EXPECT_EQ(record.valid_from_iso, "2025-12-29T09:15:00+00:00");
  EXPECT_EQ(record.valid_to_iso, "2035-12-27T09:20:00+00:00");  // capped at 3650 days
  EXPECT_TRUE(record.is_self_signed);
  EXPECT_FALSE(record.aatl_eutl_trusted);
  EXPECT_EQ(record.storage_mode, "pq_vault");
  EXPECT_TRUE(record.cert_pem.ends_with("-----END CERTIFICATE-----\n"));
  EXPECT_EQ(*pem_decode(record.cert_pem), id->cert_der);

  auto path = root() / "cert.pem";
  ASSERT_TRUE(base::write_file(path, record.cert_pem));
  auto text = base::run_process(
      {.program = "openssl", .args = {"x509", "-in", path.string(), "-noout", "-text"}});
  ASSERT_TRUE(text && text->success());
  for (std::string_view expected :
       {"Version: 3 (0x2)", "Signature Algorithm: ecdsa-with-SHA256", "CN = Ada",
        "ASN1 OID: prime256v1", "X509v3 Basic Constraints: critical", "CA:FALSE",
        "X509v3 Key Usage: critical", "Digital Signature, Non Repudiation", "E-mail Protection",
        "1.3.6.1.5.5.7.3.36", "emailAddress = ada@example.com"}) {
    EXPECT_NE(text->stdout_text.find(expected), std::string::npos) << expected;
  }
  EXPECT_EQ(text->stdout_text.find("Key Identifier"), std::string::npos);
  // The certificate serves as its own trust anchor here, so no other certificate is needed.
  auto self = base::run_process({.program = "openssl",
                                 .args = {"verify", "-CAfile", path.string(), "-partial_chain",
                                          "-purpose", "any", path.string()}});
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->success()) << self->stdout_text << self->stderr_text;
}

TEST_F(DigitalIdTest, ValidityIsClamped) {
  struct Case {
    std::int64_t days, expected;
  };
  // Below 30 days the period is raised to 30, and 31 passes unchanged. The upper limit is covered
  // by the 5000-day request above.
  for (auto [days, expected] : std::vector<Case>{{0, 30}, {-5, 30}, {29, 30}, {31, 31}}) {
    auto id = generate_local_digital_id({"L", "N", "O", "", days, kNow});
    ASSERT_TRUE(id);
    EXPECT_EQ(id->cert_record.label, "L");
    EXPECT_EQ(id->cert_record.email, "");
    auto expected_to = rfc3339_utc(kNow / 1000 + static_cast<std::uint64_t>(expected) * 86'400);
    EXPECT_EQ(id->cert_record.valid_to_iso, expected_to) << days;
  }
}

TEST_F(DigitalIdTest, PemDecodeAndInstallNeverClaimsSuccess) {
  // The expected text starts with a zero byte, so its length is given: without the 3 the string
  // would be built empty.
  EXPECT_EQ(*pem_decode("-----BEGIN X-----\r\n  AAEC\r\n-----END X-----\r\n"),
            std::string("\x00\x01\x02", 3));
  EXPECT_EQ(*pem_decode("AAEC"), std::string("\x00\x01\x02", 3));
  EXPECT_EQ(pem_decode("AA*C").error().message(), "Érvénytelen PEM base64 kódolás");
  auto id = generate_local_digital_id({"", "A", "", "", 30, kNow});
  ASSERT_TRUE(id);
  auto installed = install_public_cert_to_os_store(id->cert_record.cert_pem, "label");
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message().find("saját tárolójában"), std::string::npos);
  // Text that does not decode is refused as well.
  EXPECT_FALSE(install_public_cert_to_os_store("AA*C", ""));
}

TEST_F(DigitalIdTest, Probes) {
  auto slots = probe_pkcs11_modules();
  ASSERT_EQ(slots.size(), 9u);
  EXPECT_EQ(slots[2].module_path, "C:\\Program Files\\e-Szemelyi\\eID_hu_pkcs11.dll");
  EXPECT_FALSE(slots[2].available);
  // Comparing the whole JSON text pins the key order and the accented letters, which stay
  // unescaped.
  EXPECT_EQ(
      base::json::to_json(slots[0]),
      R"j({"module_path":"/Library/e-Szemelyi/lib/libeID_hu.dylib","label":"Magyar e-Személyi Kliens (macOS)","kind":"e_szemelyi","available":false})j");
  EXPECT_TRUE(probe_os_certificates().empty());
}

}  // namespace
}  // namespace varmello::sign
