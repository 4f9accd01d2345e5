/*
 * Writes a PDF as text appended to one string, noting each object's byte offset on the way so that
 * the cross-reference table can be written after the objects. The audit certificate is just a list
 * of lines handed to the same writer. Its escaping, line cap and layout are therefore decided
 * there.
 */
#include "sign/minimal_pdf.h"

#include <fmt/format.h>
#include <array>

#include "sign/appearance.h"

namespace varmello::sign {

std::string build_minimal_pdf(std::string_view title, const std::vector<std::string>& lines) {
  std::string content = "BT\n/F1 14 Tf\n50 760 Td\n";
  content += "(" + pdf_escape_ascii(title) + ") Tj\n/F1 10 Tf\n0 -24 Td\n";
  // Each Td moves relative to the line before: the title sits at y 760, the first body line at 736
  // and the 36th at 736 - 35 * 16 = 176.
  for (std::size_t i = 0; i < lines.size() && i < kMinimalPdfMaxLines; ++i) {
    content += "(" + pdf_escape_ascii(lines[i]) + ") Tj\n0 -16 Td\n";
  }
  content += "ET\n";

  static constexpr std::array<std::string_view, 4> kFixedObjects = {
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 "
      "4 0 R >> >> /Contents 5 0 R >>\nendobj\n",
      "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n",
  };
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::array<std::size_t, 5> offsets{};
  for (std::size_t i = 0; i < kFixedObjects.size(); ++i) {
    // Must be read before the append, as the table needs the place where the object begins.
    offsets[i] = pdf.size();
    pdf += kFixedObjects[i];
  }
  offsets[4] = pdf.size();
  // Length counts content alone; the newline before endstream lies outside it.
  pdf += fmt::format("5 0 obj\n<< /Length {} >>\nstream\n", content.size());
  pdf += content;
  pdf += "\nendstream\nendobj\n";
  std::size_t xref = pdf.size();
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  // Each entry must be exactly 20 bytes, hence the ten padded digits and the space before the
  // newline.
  for (std::size_t offset : offsets) pdf += fmt::format("{:010} 00000 n \n", offset);
  pdf += fmt::format("trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
  return pdf;
}

std::string generate_audit_certificate_pdf(const EnvelopeDto& envelope,
                                           const std::vector<TessorinAuditEntry>& chain) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("Envelope ID: {}", envelope.id));
  lines.push_back(fmt::format("Provider: {} | Level: {}",
                              base::json::enum_text(envelope.provider_kind),
                              display_name(envelope.requested_level)));
  lines.push_back(fmt::format("DocMDP Closing: {} | Source SHA-256: {}",
                              display_name(envelope.doc_mdp_mode), envelope.source_sha256));
  lines.push_back(fmt::format("Signed SHA-256: {}", envelope.signed_sha256));
  lines.push_back("--- Signers ---");
  for (const auto& signer : envelope.signers) {
    std::string at = signer.signed_at_ms ? fmt::format("Some({})", *signer.signed_at_ms) : "None";
    lines.push_back(fmt::format("- {} <{}> [{}] status={} at={}", signer.name, signer.email,
                                display_name(signer.role), signer.status, at));
  }
  lines.push_back("--- BLAKE3 Audit Chain ---");
  std::size_t shown = 0;
  for (const auto& entry : chain) {
    if (entry.envelope_id != envelope.id) continue;
    // Entries of other envelopes are skipped before the count, and the first 18 are kept in chain
    // order. With the 6 fixed lines that makes 24, so more than 12 signers push the last entries
    // past the 36-line cap.
    if (shown++ == 18) break;
    lines.push_back(fmt::format("{} | {} | hash={}", entry.action, entry.actor,
                                entry.entry_hash.substr(0, 16)));
  }
  return build_minimal_pdf(fmt::format("Tessorin Audit Certificate - {}", envelope.title), lines);
}

}  // namespace varmello::sign
