/*
 * Builds a small PDF by hand, has the `openssl` program sign it, and can add a later update to the
 * result. The steps share one layout: `unsigned_field_pdf` leaves fixed-width room for the byte
 * range and the CMS, and `sign_with_openssl` finds both by their text and fills them without
 * moving a byte. `with_incremental_update` then only appends, so the signed ranges stay as they
 * were.
 */
#include "sign/outside_signed_pdf_test_support.h"

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/process.h"

namespace varmello::sign::testing {
namespace {

// Four numbers of ten digits, the same width as the `{:010}` range written over it; another width
// would shift the offsets already computed.
constexpr std::string_view kZeroRange = "0000000000 0000000000 0000000000 0000000000";

base::Result<void> run_openssl(std::vector<std::string> args) {
  auto output = TRY(base::run_process({.program = "openssl", .args = std::move(args)}));
  if (output.exit_code != 0) return base::Error::internal("openssl: " + output.stderr_text);
  return base::ok();
}

}  // namespace

std::string unsigned_field_pdf(const OutsidePdfOptions& options) {
  // An object's number is its place in this list plus one, and the references in the texts are
  // written out by hand, so the first five must keep their order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> " +
          options.catalog_extra + " >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] " + options.page_extra +
          " >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Outside) /V 5 0 R /P 3 0 R /F 132 "
      "/Rect [0 0 0 0] >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M "
      "(D:20261228120000Z) " +
          options.signature_extra + " /ByteRange [" + std::string(kZeroRange) + "] /Contents <" +
          std::string(options.room * 2, '0') + "> >>"};
  objects.insert(objects.end(), options.extra_objects.begin(), options.extra_objects.end());
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  std::size_t xref = pdf.size();
  pdf += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  // A classic cross-reference entry is exactly 20 bytes, which is why a space stands before the
  // newline.
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n",
                     objects.size() + 1, xref);
  return pdf;
}

base::Result<std::string> sign_with_openssl(std::string pdf, const std::filesystem::path& folder,
                                            const OutsideSigner& signer) {
  const auto key = folder / (signer.name + ".key");
  const auto cert = folder / (signer.name + ".crt");
  // `-nodes` leaves the key unencrypted, so the signing run below asks for no passphrase.
  std::vector<std::string> req = {"req",         "-x509",      "-nodes",
                                  "-keyout",     key.string(), "-out",
                                  cert.string(), "-subj",      "/CN=Outside Signer",
                                  "-days",       "2"};
  req.insert(req.end(), signer.key_args.begin(), signer.key_args.end());
  TRY(run_openssl(std::move(req)));
  const std::size_t placeholder = pdf.find(kZeroRange);
  const std::size_t contents =
      placeholder == std::string::npos ? placeholder : pdf.find("/Contents <", placeholder);
  if (contents == std::string::npos) return base::Error::invalid("no signature field to sign");
  // `open` is the place of the `<`, 10 characters into the match, and `close` is one past the `>`,
  // so both brackets stay outside the signed ranges. With `open` at 1000 and the default room,
  // 16384 digits follow and `close` is 17386.
  const std::size_t open = contents + 10;
  const std::size_t close = pdf.find('>', open) + 1;
  const std::string range =
      fmt::format("{:010} {:010} {:010} {:010}", 0, open, close, pdf.size() - close);
  // Must come before the content is written out: the byte range is itself part of the signed
  // bytes.
  pdf.replace(placeholder, range.size(), range);
  const auto content = folder / (signer.name + ".bin");
  TRY(base::write_file(content, pdf.substr(0, open) + pdf.substr(close)));
  const auto cms = folder / (signer.name + ".der");
  // `-binary` keeps openssl from translating line endings, which would change the digest. The CMS
  // is detached, as `cms -sign` makes it by default.
  std::vector<std::string> sign = {
      "cms",    "-sign",      "-binary",  "-in", content.string(), "-signer",   cert.string(),
      "-inkey", key.string(), "-outform", "DER", "-out",           cms.string()};
  sign.insert(sign.end(), signer.sign_args.begin(), signer.sign_args.end());
  TRY(run_openssl(std::move(sign)));
  const std::string der = TRY(base::read_file(cms));
  std::string hex;
  for (unsigned char c : der) hex += fmt::format("{:02x}", c);
  // The room without its two brackets: 17386 - 1000 - 2 = 16384 digits. Digits the CMS does not
  // use stay zeros after it.
  if (hex.size() > close - open - 2) return base::Error::invalid("the CMS does not fit");
  pdf.replace(open + 1, hex.size(), hex);
  return pdf;
}

std::string with_incremental_update(std::string pdf) {
  // The last `startxref` belongs to the newest section. The word and its newline take 10
  // characters, so "startxref\n812\n" gives "812" for /Prev.
  const std::size_t start = pdf.rfind("startxref");
  const std::string previous = pdf.substr(start + 10, pdf.find('\n', start + 10) - start - 10);
  const std::size_t offset = pdf.size();
  pdf += "50 0 obj\n<< /Changed (after signing) >>\nendobj\n";
  const std::size_t xref = pdf.size();
  pdf += fmt::format(
      "xref\n50 1\n{:010} 00000 n \ntrailer\n<< /Size 51 /Root 1 0 R /Prev {} >>\nstartxref\n{}\n"
      "%%EOF\n",
      offset, previous, xref);
  return pdf;
}

// The text goes into `signature_extra`. Permission 1 allows no later change, 2 allows filling in
// forms and signing.
std::string doc_mdp_reference(int permission) {
  return fmt::format(
      "/Reference [ << /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type "
      "/TransformParams /P {} /V /1.2 >> >> ]",
      permission);
}

}  // namespace varmello::sign::testing
