#pragma once
// Signing an envelope on this machine: the signer and the digital ID chosen, the document (the
// signed copy once there is one, else the filed source) signed with PAdES, the signer and the
// audit chain updated, and the artefacts written beside each other: the signed copy, the audit
// certificate and a SHA-256 manifest of both. The whole run is one change of the store, whose
// artefacts take their places once the store is saved.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::sign {

// Where the private keys of digital IDs live (the vault's module secrets in the service).
class DigitalIdKeyStore {
 public:
  struct StoredKey {
    std::string ref;
    std::string storage_mode;
  };
  virtual ~DigitalIdKeyStore() = default;
  // Keeps a new ID's PKCS#8 key (base64) under `name`.
  virtual base::Result<StoredKey> put_key(std::string_view name, std::string_view key_base64) = 0;
  // The base64 PKCS#8 key kept under `ref`.
  virtual base::Result<std::string> key(std::string_view ref) = 0;
};

struct LocalSigningRequest {
  std::optional<std::string> signer_id;
  std::optional<std::string> cert_id;
  std::optional<std::string> signer_name;
};

// What a run left hidden beside the places of its artefacts until the store that records them is
// saved: the signed copy, the audit certificate (none when it could not be written) and the
// manifest text of both.
struct StagedArtifacts {
  std::filesystem::path signed_pdf;
  std::filesystem::path signed_place;
  std::filesystem::path audit_pdf;
  std::filesystem::path audit_place;
  std::filesystem::path manifest_place;
  std::string manifest;
};

struct SignedArtifacts {
  EnvelopeDto envelope;
  std::string signed_pdf;
  std::string audit_pdf;
  std::string signed_name;
  StagedArtifacts staged;
};

// "<source name without folders, anything from a NUL byte on, and trailing .pdf/.PDF>_signed.pdf",
// or "<id>_signed.pdf" when nothing is left.
std::string signed_file_name(const EnvelopeDto& envelope);

// The label of a signature level as the signature's appearance shows it.
std::string_view level_label(SignatureLevel level);

// The digital ID to sign with: the named or first one, else a new default one whose key goes to
// the key store (and which the store keeps from this signature on).
base::Result<LocalCertificateDto> choose_digital_id(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store,
                                                    const LocalSigningRequest& request,
                                                    std::uint64_t now_ms);

// Signs envelope `id` of the store and stages the artefacts in `dir`; the store's envelope
// carries the result and names the places the artefacts go to. A missing or unreadable document
// refuses the run (a stand-in page would put the signature on a different document), and so does
// a document whose bytes differ from the digest the envelope recorded for it, or a signed copy
// that cannot be written. The bytes checked are the bytes signed: the file is read once.
//
// The signed copy replaces the one the stored envelope vouches for with its digest: it is put in
// place (place_signed_artifacts) only once the changed store is saved, so that a store that
// cannot be saved leaves the copy its record names.
base::Result<SignedArtifacts> stage_local_signature(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store, std::string_view id,
                                                    const LocalSigningRequest& request,
                                                    const std::filesystem::path& dir,
                                                    std::uint64_t now_ms);

// Moves the staged signed copy and audit certificate over their places and writes the SHA-256
// manifest of both. Only the signed copy's move can fail the step; the certificate and the
// manifest are kept when they can be.
base::Result<void> place_signed_artifacts(const StagedArtifacts& staged);

// Removes what a run staged and did not put in place (a refused or unsaved change).
void discard_staged_artifacts(const StagedArtifacts& staged);

// Both steps at once, for a store that is not kept in a file: signs and puts the artefacts in
// place in `dir`.
base::Result<SignedArtifacts> sign_envelope_locally(DigitalIdKeyStore& keys,
                                                    TessorinStoreFile& store, std::string_view id,
                                                    const LocalSigningRequest& request,
                                                    const std::filesystem::path& dir,
                                                    std::uint64_t now_ms);

}  // namespace varmello::sign
