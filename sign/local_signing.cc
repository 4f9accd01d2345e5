/*
 * Signs one envelope's PDF with a local digital ID and records the result in the store. Staging
 * picks the document, checks its digest, obtains the key, signs, updates the envelope and audit
 * chain, and leaves the new files under hidden names; placing then renames them into position, and
 * discarding removes them. The store is changed in memory only, so a caller that keeps it in a
 * file saves it between staging and placing. sign_envelope_locally runs the steps back to back for
 * a store without a file.
 */
#include "sign/local_signing.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <system_error>
#include <utility>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/syscall.h"
#include "base/text.h"
#include "crypto/secure_memory.h"
#include "crypto/sha256.h"
#include "sign/blank_text_internal.h"
#include "sign/digital_id.h"
#include "sign/minimal_pdf.h"
#include "sign/pades.h"
#include "sign/recorded_digest.h"
#include "sign/state_machine.h"

namespace varmello::sign {

namespace fs = std::filesystem;

namespace {

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes)); }

// The error_code overload makes a path that cannot be examined count as no file instead of
// throwing.
bool is_file(const std::string& path) {
  if (is_blank(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec);
}

// The pointer leads into store.envelopes, so it holds only while that vector is not resized.
EnvelopeDto* find_envelope(TessorinStoreFile& store, std::string_view id) {
  for (auto& envelope : store.envelopes) {
    if (envelope.id == id) return &envelope;
  }
  return nullptr;
}

// The signer: the named one, else the first signing party that has not signed, else "self".
std::string choose_signer(const EnvelopeDto& envelope, const LocalSigningRequest& request) {
  if (request.signer_id) return *request.signer_id;
  // The list's own order decides here; signing_order is not consulted. With no signers, or none
  // left to sign, the answer is "self".
  for (const auto& signer : envelope.signers) {
    if (signer.status != "signed" && is_signing_role(signer.role)) return signer.id;
  }
  return "self";
}

// A name in the request wins, even an empty one. Next comes the name on the signer's record, and
// the certificate's common name serves when that is empty or the signer is not listed.
std::string signer_display_name(const EnvelopeDto& envelope, const LocalSigningRequest& request,
                                std::string_view signer_id, const LocalCertificateDto& cert) {
  if (request.signer_name) return *request.signer_name;
  for (const auto& signer : envelope.signers) {
    if (signer.id == signer_id && !signer.name.empty()) return signer.name;
    if (signer.id == signer_id) break;
  }
  return cert.common_name;
}

// Final when no other signing party is left to sign.
bool is_final_signature(const EnvelopeDto& envelope, std::string_view signer_id) {
  // The current signer is left out because this is asked before the signature is recorded. An
  // empty list yields true, so a sole signer's signature is final.
  return std::none_of(envelope.signers.begin(), envelope.signers.end(), [&](const auto& signer) {
    return signer.id != signer_id && signer.status != "signed" && is_signing_role(signer.role);
  });
}

}  // namespace

// Both slash kinds end a folder part, so a Windows path works on Linux: "C:\docs\contract.pdf.pdf"
// becomes "contract_signed.pdf". A name of just ".pdf" leaves nothing, and the envelope's id steps
// in.
std::string signed_file_name(const EnvelopeDto& envelope) {
  std::string base;
  if (!is_blank(envelope.source_file_name)) {
    base = envelope.source_file_name;
    const auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    // The system ends a name at a NUL byte, so "source.pdf\0..." would be written as
    // "source.pdf" (the document itself, or the audit certificate) with "_signed.pdf" lost:
    // the name ends there here too.
    if (const auto nul = base.find('\0'); nul != std::string::npos) base.resize(nul);
    while (base.ends_with(".pdf")) base.resize(base.size() - 4);
    while (base.ends_with(".PDF")) base.resize(base.size() - 4);
  }
  if (base.empty()) base = envelope.id;
  return base + "_signed.pdf";
}

std::string_view level_label(SignatureLevel level) {
  switch (level) {
    case SignatureLevel::ses:
      return "Simple (SES)";
    case SignatureLevel::ades:
      return "Advanced + Timestamp (AdES)";
    case SignatureLevel::ades_qc:
      return "AdES-QC (Qualified Certificate)";
    case SignatureLevel::qes:
      return "Qualified Signature (QES)";
    case SignatureLevel::qseal:
      return "Qualified Org Seal (QSeal)";
  }
  return "";
}

base::Result<LocalCertificateDto> choose_digital_id(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store,
                                                    const LocalSigningRequest& request,
                                                    std::uint64_t now_ms) {
  // Without a cert_id the first record matches at once. A cert_id that matches no record ends in a
  // new ID, just as an empty list does.
  for (const auto& cert : store.local_certs) {
    if (!request.cert_id || cert.id == *request.cert_id) return cert;
  }
  auto generated =
      generate_local_digital_id({.label = "Quendrial Alapértelmezett Digital ID",
                                 .common_name = request.signer_name.value_or("Quendrial User"),
                                 .organization = "Quendrial Zozuz Local",
                                 .email = "",
                                 .validity_days = 1095,
                                 .now_ms = now_ms});
  if (!generated) return base::Error::internal(generated.error().to_string());
  LocalCertificateDto record = generated->cert_record;
  std::string key_text = base::base64_encode(std::string_view(
      reinterpret_cast<const char*>(generated->pkcs8_der.data()), generated->pkcs8_der.size()));
  // The key is stored before the record enters the store, so a failed put_key leaves no
  // certificate listed without its key. The encoded text is wiped before the result is tested,
  // which covers the failing path too.
  auto stored = keys.put_key("tessorin:digital_id:" + record.id, key_text);
  crypto::secure_zero(key_text);
  if (!stored) return base::Error::internal(stored.error().to_string());
  // The key store decides where the key lives, so its reference and storage mode replace what the
  // generator filled in.
  record.vault_key_ref = stored->ref;
  record.storage_mode = stored->storage_mode;
  // Placed at the front, the new ID is the one a later request without a cert_id will find first.
  store.local_certs.insert(store.local_certs.begin(), record);
  return record;
}

// On an error the store may already hold a new digital ID, a signer or an audit entry, so the
// caller must not save it then.
base::Result<SignedArtifacts> stage_local_signature(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store, std::string_view id,
                                                    const LocalSigningRequest& request,
                                                    const fs::path& dir, std::uint64_t now_ms) {
  EnvelopeDto* stored = find_envelope(store, id);
  if (!stored) return base::Error::not_found("Boríték nem található");
  // Said before the document is read: a closed envelope's document (certified by its last
  // signature) would otherwise be refused for what it is.
  if (is_closed_status(stored->status)) {
    return base::Error::invalid(std::string(kClosedEnvelopeRefusal));
  }
  const bool signed_copy = is_file(stored->local_signed_pdf_path);
  // The signed copy the envelope records holds every signature made so far: signing the original
  // in its place would leave them out of the document while the envelope shows them as made.
  if (!signed_copy && !is_blank(stored->local_signed_pdf_path)) {
    return base::Error::conflict("Az aláírt PDF hiányzik vagy nem olvasható: " +
                                 stored->local_signed_pdf_path);
  }
  // A second signer therefore signs the copy that already carries the first signature.
  const std::string path = signed_copy ? stored->local_signed_pdf_path : stored->local_pdf_path;
  auto read = base::read_file(path);
  if (!read) {
    return base::Error::conflict("A forrás PDF hiányzik vagy nem olvasható: " +
                                 (path.empty() ? read.error().to_string() : path));
  }
  const std::string document = std::move(*read);
  // Checked before an ID is chosen, so a document that fails leaves the store without a newly
  // generated certificate.
  TRY(matches_recorded_digest(*stored, signed_copy, document, path));
  const LocalCertificateDto cert = TRY(choose_digital_id(keys, store, request, now_ms));
  stored = find_envelope(store, id);  // choosing may have grown the store
  auto key_text = keys.key(cert.vault_key_ref);
  if (!key_text) {
    return base::Error::invalid("Nem érhető el a tanúsítvány privát kulcsa a VO Daduzból: " +
                                key_text.error().to_string());
  }
  auto key = base::base64_decode(base::trim_white_space(*key_text));
  // Wiped before the decoding result is looked at, so an undecodable key does not leave its text
  // behind in this buffer.
  crypto::secure_zero(*key_text);
  if (!key) return base::Error::internal("Hibás PKCS#8 kódolás: " + key.error().message());
  crypto::SecretBuffer key_bytes(key->size());
  std::copy(key->begin(), key->end(), key_bytes.data());
  crypto::secure_zero(std::span<std::uint8_t>(*key));

  const std::string signer_id = choose_signer(*stored, request);
  const std::string name = signer_display_name(*stored, request, signer_id, cert);
  // Must be settled before the signer is marked as signed further down, because it depends on who
  // is still outstanding.
  const bool final_signature = is_final_signature(*stored, signer_id);
  const std::string key_view(reinterpret_cast<const char*>(key_bytes.data()), key_bytes.size());
  auto signed_pdf = sign_pdf_bytes_local(
      {.document = document,
       .private_key_pkcs8 = key_view,
       .certificate_pem = cert.cert_pem,
       .signer_name = name,
       .level_label = level_label(stored->requested_level),
       .mode = stored->doc_mdp_mode,
       .final_signature = final_signature ? FinalSignature::yes : FinalSignature::no,
       .now_ms = now_ms});
  if (!signed_pdf) {
    return base::Error::invalid("Helyi PAdES aláírási hiba: " + signed_pdf.error().to_string());
  }
  // This one digest goes to the envelope, the audit entry and the manifest, so the three agree on
  // the signed bytes.
  const std::string signed_hash = sha256_hex(*signed_pdf);
  // An envelope without signers gets a single record under the same id that is passed to the
  // reconciling call next.
  if (stored->signers.empty()) {
    SignerRecord sole;
    sole.id = signer_id;
    sole.name = name;
    sole.email = cert.email;
    sole.role = SignerRole::signer;
    sole.signing_order = 1;
    sole.signing_mode = "sole";
    stored->signers.push_back(std::move(sole));
  }
  if (auto recorded = reconcile_after_signer_signed(*stored, signer_id, SignatureLevel::ades,
                                                    cert.label, now_ms);
      !recorded) {
    return base::Error::invalid(recorded.error().to_string());
  }
  stored->signed_sha256 = signed_hash;
  append_audit_chain(store.audit_chain, stored->id, name, "signed_local_pades",
                     "cert_fp=" + cert.sha256_fingerprint.substr(0, 12), signed_hash, now_ms);
  // The copy is taken after the signature and digest are recorded. The file paths are set on the
  // copy further down, and it is written back to the store as the last step.
  SignedArtifacts artifacts{.envelope = *stored,
                            .signed_pdf = std::move(*signed_pdf),
                            .audit_pdf = {},
                            .signed_name = signed_file_name(*stored)};
  // Generated after the audit entry was appended, so the chain it receives includes this
  // signature.
  artifacts.audit_pdf = generate_audit_certificate_pdf(artifacts.envelope, store.audit_chain);
  // The signed copy is the signature itself: when it cannot be kept, the run fails and the store
  // keeps the signer unsigned (the earlier signed copy, if any, is left as it was). It waits
  // beside its place, as the certificate does, until the store that records it is saved.
  const std::string suffix = base::random_hex(16);
  StagedArtifacts& staged = artifacts.staged;
  staged.signed_place = dir / artifacts.signed_name;
  // Staged in the target folder itself, so that placing it is a rename within one directory and
  // not a copy.
  staged.signed_pdf = dir / (".signed.pdf.staged-" + suffix);
  if (auto written = base::write_file_atomic(staged.signed_pdf, artifacts.signed_pdf); !written) {
    return base::Error::internal("Az aláírt PDF nem menthető: " + staged.signed_place.string() +
                                 ": " + written.error().to_string());
  }
  // The record names the final place, not the staged file, since the store is saved before the
  // move.
  artifacts.envelope.local_signed_pdf_path = staged.signed_place.string();
  staged.audit_place = dir / "audit-cert.pdf";
  const fs::path staged_audit = dir / (".audit-cert.pdf.staged-" + suffix);
  // A failed write is tolerated: staged.audit_pdf stays empty, which tells the later steps there
  // is nothing to move or remove, and the envelope keeps its earlier audit path.
  if (base::write_file_atomic(staged_audit, artifacts.audit_pdf)) {
    staged.audit_pdf = staged_audit;
    artifacts.envelope.local_audit_pdf_path = staged.audit_place.string();
  }
  // Kept as text and written only when the files are placed, so an abandoned run leaves an earlier
  // manifest untouched. A line is the hex digest, two spaces and the file name, the layout
  // sha256sum uses.
  staged.manifest_place = dir / "manifest.sha256";
  staged.manifest = fmt::format("{}  {}\n{}  audit-cert.pdf\n", signed_hash, artifacts.signed_name,
                                sha256_hex(artifacts.audit_pdf));
  *stored = artifacts.envelope;
  return artifacts;
}

base::Result<void> place_signed_artifacts(const StagedArtifacts& staged) {
  // Moved first: if this fails, the earlier certificate and manifest are still in place beside the
  // earlier signed copy.
  if (auto moved = base::sys::rename(staged.signed_pdf, staged.signed_place); !moved) {
    return base::Error::internal("Az aláírt PDF nem menthető: " + staged.signed_place.string() +
                                 ": " + moved.error().to_string());
  }
  if (!staged.audit_pdf.empty()) (void)base::sys::rename(staged.audit_pdf, staged.audit_place);
  (void)base::write_file_atomic(staged.manifest_place, staged.manifest);
  return base::ok();
}

void discard_staged_artifacts(const StagedArtifacts& staged) {
  // The manifest is absent here because it was never a file while staged. A path that has already
  // been moved is simply not found, and errors are ignored, so clean-up cannot hide the failure
  // that led to it.
  for (const fs::path& path : {staged.signed_pdf, staged.audit_pdf}) {
    std::error_code ignored;
    if (!path.empty()) fs::remove(path, ignored);
  }
}

base::Result<SignedArtifacts> sign_envelope_locally(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store, std::string_view id,
                                                    const LocalSigningRequest& request,
                                                    const fs::path& dir, std::uint64_t now_ms) {
  SignedArtifacts artifacts = TRY(stage_local_signature(keys, store, id, request, dir, now_ms));
  // Once the signed copy is staged, the staging step returns no further error, so a failed
  // placement is the case that needs clean-up here.
  if (auto placed = place_signed_artifacts(artifacts.staged); !placed) {
    discard_staged_artifacts(artifacts.staged);
    return std::move(placed).error();
  }
  return artifacts;
}

}  // namespace varmello::sign
