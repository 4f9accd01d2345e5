/*
 * Runs openssl three times in the caller's folder: a self-signed root, a server key with its
 * signing request, then the certificate the root signs. Each run's output files are inputs to a
 * later one, so the order is fixed.
 */
#include "testing/test_certificate.h"

#include <vector>

#include "base/file_io.h"
#include "base/process.h"

namespace varmello::testing {

namespace {

base::Result<void> run_openssl(std::vector<std::string> args, const std::filesystem::path& dir) {
  base::ProcessRequest request{.program = "openssl", .args = std::move(args), .working_dir = dir};
  auto output = TRY(base::run_process(request));
  if (!output.success()) return base::Error::io("openssl failed: " + output.stderr_text);
  return base::ok();
}

}  // namespace

base::Result<TestCertificate> issue_test_certificate(const std::filesystem::path& dir,
                                                     std::string_view subject_alt_name) {
  // `-nodes` leaves the key unencrypted, so openssl asks for no passphrase; the two extensions
  // mark the root as one that may sign certificates.
  TRY(run_openssl(
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
       "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Varmello Test Root", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
      dir));
  TRY(run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                   "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=test-server"},
                  dir));
  // The names are given at signing, through this file, because the request made above carries
  // none.
  TRY(base::write_file(dir / "ext.cnf", "subjectAltName=" + std::string(subject_alt_name) + "\n"));
  TRY(run_openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                   "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"},
                  dir));
  return TestCertificate{
      .ca_pem = dir / "ca.pem", .cert_pem = dir / "server.pem", .key_pem = dir / "server.key"};
}

}  // namespace varmello::testing
