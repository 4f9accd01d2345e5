/*
 * Runs sign_envelope_locally against a test folder with an in-memory key store and a store file
 * holding one envelope for two parties, Alice and Bob. A successful run reads the PDF the envelope
 * points at, writes the signed copy, the audit certificate and the manifest into the given folder,
 * and changes the store in place. The tests then hold the returned result, the files on disk and
 * the store against each other. Refused runs are checked for what they must leave untouched as
 * well as for their error. The last test calls signed_file_name alone, without files.
 */
#include "sign/local_signing.h"

#include <gtest/gtest.h>

#include <map>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "sign/minimal_pdf.h"

namespace varmello::sign {
namespace {

// The time passed to a run; a second run in the same test adds to it, so the two times differ
// without reading the real clock.
constexpr std::uint64_t kNow = 1'767'000'000'000;

// Keys kept in memory, as the vault keeps them in the service.
class MemoryKeys final : public DigitalIdKeyStore {
 public:
  // The reference is built from the count before the insert, so the first key gets "secret_1" and
  // the second "secret_2". Nothing is ever erased, so a reference is not handed out twice.
  base::Result<StoredKey> put_key(std::string_view name, std::string_view key_base64) override {
    std::string ref = "secret_" + std::to_string(keys_.size() + 1);
    keys_[ref] = std::string(key_base64);
    names_.emplace_back(name);
    return StoredKey{.ref = ref, .storage_mode = "vault"};
  }
  base::Result<std::string> key(std::string_view ref) override {
    auto found = keys_.find(std::string(ref));
    if (found == keys_.end()) return base::Error::not_found("no key " + std::string(ref));
    return found->second;
  }
  // Names in the order they were stored, repeats kept; public so that tests can count how many
  // keys a run made.
  std::vector<std::string> names_;

 private:
  std::map<std::string, std::string> keys_;
};

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes)); }

// A party that has not signed: the role stays signer and the status pending, the record's
// defaults.
SignerRecord party(std::string id, std::string name, std::uint32_t order) {
  SignerRecord signer;
  signer.id = std::move(id);
  signer.name = std::move(name);
  // Built from signer.id, since the parameter id has been moved from and no longer has a known
  // value.
  signer.email = signer.id + "@example.com";
  signer.signing_order = order;
  return signer;
}

class LocalSigningTest : public base::testing::SandboxedTest {
 protected:
  void SetUp() override {
    source_ = build_minimal_pdf("Szerződés", {"Első sor"});
    // A failed ASSERT here also skips the test body, so no test runs without its source file.
    ASSERT_TRUE(base::write_file(root() / "source.pdf", source_));
    EnvelopeDto envelope;
    envelope.id = "env_1";
    envelope.title = "Szerződés";
    envelope.status = EnvelopeStatus::sent;
    // The folder part and the extension are there to be dropped: the signed copy is expected as
    // "Szerződés_signed.pdf". source_sha256 stays empty here, so by default there is no recorded
    // digest to hold the file against.
    envelope.source_file_name = "docs/Szerződés.pdf";
    envelope.local_pdf_path = (root() / "source.pdf").string();
    envelope.signers = {party("alice", "Alice", 1), party("bob", "Bob", 2)};
    store_.envelopes.push_back(std::move(envelope));
  }

  // ASSERT macros need a void function, so a failed read is an EXPECT failure plus an empty
  // string, and the caller carries on comparing.
  std::string read(const std::filesystem::path& path) {
    auto text = base::read_file(path);
    EXPECT_TRUE(text) << path;
    return text ? *text : std::string();
  }

  std::string source_;
  TessorinStoreFile store_;
  MemoryKeys keys_;
};

TEST_F(LocalSigningTest, SignsTheSourceAndWritesTheArtefactsWithTheirManifest) {
  auto signed_run = sign_envelope_locally(keys_, store_, "env_1", {}, root(), kNow);
  ASSERT_TRUE(signed_run) << signed_run.error().message();
  EXPECT_EQ(signed_run->signed_name, "Szerződés_signed.pdf");
  // The signature is an incremental update: the original bytes come first.
  EXPECT_TRUE(signed_run->signed_pdf.starts_with(source_));
  EXPECT_GT(signed_run->signed_pdf.size(), source_.size());
  EXPECT_EQ(read(root() / "Szerződés_signed.pdf"), signed_run->signed_pdf);
  EXPECT_EQ(read(root() / "audit-cert.pdf"), signed_run->audit_pdf);
  // The line form of sha256sum: digest, two spaces, file name. The names are relative, so the
  // check works from inside the folder.
  EXPECT_EQ(read(root() / "manifest.sha256"),
            sha256_hex(signed_run->signed_pdf) + "  Szerződés_signed.pdf\n" +
                sha256_hex(signed_run->audit_pdf) + "  audit-cert.pdf\n");

  // A default digital ID was made, its key kept, and the store keeps the ID.
  ASSERT_EQ(store_.local_certs.size(), 1u);
  EXPECT_EQ(keys_.names_,
            std::vector<std::string>{"tessorin:digital_id:" + store_.local_certs[0].id});
  EXPECT_EQ(store_.local_certs[0].vault_key_ref, "secret_1");

  // The first signing party that had not signed is the signer; the other is still to sign.
  const EnvelopeDto& envelope = store_.envelopes[0];
  EXPECT_EQ(envelope.signers[0].status, "signed");
  EXPECT_NE(envelope.signers[1].status, "signed");
  EXPECT_EQ(envelope.status, EnvelopeStatus::partially_signed);
  EXPECT_EQ(envelope.signed_sha256, sha256_hex(signed_run->signed_pdf));
  EXPECT_EQ(envelope.local_signed_pdf_path, (root() / "Szerződés_signed.pdf").string());
  EXPECT_EQ(envelope.local_audit_pdf_path, (root() / "audit-cert.pdf").string());
  ASSERT_FALSE(store_.audit_chain.empty());
  EXPECT_EQ(store_.audit_chain.back().action, "signed_local_pades");
  EXPECT_EQ(store_.audit_chain.back().actor, "Alice");
  EXPECT_EQ(store_.audit_chain.back().doc_sha256, envelope.signed_sha256);
}

TEST_F(LocalSigningTest, TheSecondSignatureGoesOnTheSignedCopyWithTheSameDigitalId) {
  auto first = sign_envelope_locally(keys_, store_, "env_1", {}, root(), kNow);
  ASSERT_TRUE(first) << first.error().message();
  // The given name becomes the actor in the audit entry but need not match a party's name: "Bob
  // B." still signs for the second signer, recorded as "Bob".
  auto second =
      sign_envelope_locally(keys_, store_, "env_1", {.signer_name = "Bob B."}, root(), kNow + 1000);
  ASSERT_TRUE(second) << second.error().message();
  // Both signatures must survive: the second run appends to the first run's bytes, since rewriting
  // them would break the first signature.
  EXPECT_TRUE(second->signed_pdf.starts_with(first->signed_pdf));
  EXPECT_EQ(store_.local_certs.size(), 1u);
  EXPECT_EQ(keys_.names_.size(), 1u);
  EXPECT_EQ(store_.envelopes[0].signers[1].status, "signed");
  EXPECT_EQ(store_.envelopes[0].status, EnvelopeStatus::completed);
  EXPECT_EQ(store_.audit_chain.back().actor, "Bob B.");
}

TEST_F(LocalSigningTest, WithoutItsDocumentNothingIsSignedOrMade) {
  // The envelope still names the file, so the run gets as far as looking for it. The checks below
  // hold the order: the document is needed before a digital ID, key or audit entry is made.
  std::filesystem::remove(root() / "source.pdf");
  auto refused = sign_envelope_locally(keys_, store_, "env_1", {}, root(), kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::conflict);
  EXPECT_NE(refused.error().message().find("A forrás PDF hiányzik vagy nem olvasható"),
            std::string::npos);
  EXPECT_TRUE(store_.local_certs.empty());
  EXPECT_TRUE(keys_.names_.empty());
  EXPECT_TRUE(store_.audit_chain.empty());
  EXPECT_FALSE(std::filesystem::exists(root() / "manifest.sha256"));

  auto unknown = sign_envelope_locally(keys_, store_, "env_2", {}, root(), kNow);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Boríték nem található");
}

// Once signed, the envelope's document is its signed copy: with that copy gone, the original is
// not signed in its place (the earlier signature would be missing from the result).
TEST_F(LocalSigningTest, AMissingSignedCopyIsNotReplacedByTheOriginal) {
  auto first = sign_envelope_locally(keys_, store_, "env_1", {}, root(), kNow);
  ASSERT_TRUE(first) << first.error().message();
  const std::string signed_path = store_.envelopes[0].local_signed_pdf_path;
  ASSERT_TRUE(std::filesystem::remove(signed_path));
  // Taken after the first signature, so the comparison is with the partly signed state, Alice
  // signed and Bob pending.
  const EnvelopeDto before = store_.envelopes[0];
  const std::size_t audit_entries = store_.audit_chain.size();

  auto refused =
      sign_envelope_locally(keys_, store_, "env_1", {.signer_name = "Bob B."}, root(), kNow + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::conflict);
  EXPECT_EQ(refused.error().message(), "Az aláírt PDF hiányzik vagy nem olvasható: " + signed_path);
  EXPECT_EQ(store_.envelopes[0].signers[1].status, before.signers[1].status);
  EXPECT_EQ(store_.envelopes[0].status, before.status);
  EXPECT_EQ(store_.audit_chain.size(), audit_entries);
  EXPECT_FALSE(std::filesystem::exists(signed_path));
}

// What is signed is the document the envelope recorded, held against its digest; an envelope
// recorded before digests were kept signs whatever its file holds, as it always did.
TEST_F(LocalSigningTest, OnlyTheRecordedDocumentIsSigned) {
  const std::string other = build_minimal_pdf("Szerződés", {"Első sor, más összeggel"});
  struct Case {
    const char* what;
    std::string recorded;
    std::string on_disk;
    bool signs;
  };
  const Case cases[] = {
      {"recorded and unchanged", sha256_hex(source_), source_, true},
      {"recorded and swapped", sha256_hex(source_), other, false},
      {"not recorded and swapped", "", other, true},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto dir = root() / ("case" + std::to_string(++run));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(base::write_file(dir / "source.pdf", c.on_disk));
    // Own store copy, folder and keys per case: a signature from one case would otherwise change
    // which party and document the next one uses.
    TessorinStoreFile store = store_;
    store.envelopes[0].local_pdf_path = (dir / "source.pdf").string();
    store.envelopes[0].source_sha256 = c.recorded;
    const EnvelopeDto before = store.envelopes[0];
    MemoryKeys keys;

    auto outcome = sign_envelope_locally(keys, store, "env_1", {}, dir, kNow);
    if (c.signs) {
      ASSERT_TRUE(outcome) << outcome.error().message();
      EXPECT_TRUE(outcome->signed_pdf.starts_with(c.on_disk));
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), base::ErrorKind::conflict);
    EXPECT_EQ(outcome.error().message(),
              "A forrás PDF nem egyezik a borítékban rögzített SHA-256 lenyomattal, nem írható "
              "alá: " +
                  (dir / "source.pdf").string());
    // Refused before anything is made: no digital ID, no key, no audit entry, no file.
    EXPECT_TRUE(store.local_certs.empty());
    EXPECT_TRUE(keys.names_.empty());
    EXPECT_TRUE(store.audit_chain.empty());
    EXPECT_EQ(store.envelopes[0].signers[0].status, before.signers[0].status);
    EXPECT_EQ(store.envelopes[0].status, before.status);
    EXPECT_FALSE(std::filesystem::exists(dir / "Szerződés_signed.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "audit-cert.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "manifest.sha256"));
    EXPECT_EQ(read(dir / "source.pdf"), c.on_disk);
  }
}

TEST_F(LocalSigningTest, ASignedCopyThatCannotBeWrittenFailsTheRun) {
  // The archive folder lies under a regular file, so nothing can be written there.
  ASSERT_TRUE(base::write_file(root() / "blocker", "x"));
  // Only the output folder is unusable; the source path still points into root(), so the run gets
  // past reading and fails on the write.
  const auto dir = root() / "blocker" / "archive";
  auto refused = sign_envelope_locally(keys_, store_, "env_1", {}, dir, kNow);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::internal);
  EXPECT_TRUE(refused.error().message().starts_with("Az aláírt PDF nem menthető: "))
      << refused.error().message();
  EXPECT_EQ(read(root() / "source.pdf"), source_);
  EXPECT_FALSE(std::filesystem::exists(root() / "Szerződés_signed.pdf"));
}

// The system ends a file name at a NUL byte: a source name holding one must not put the signed
// copy over the envelope's other files (the document it signs, the audit certificate, the
// manifest) under the part of the name before the NUL.
TEST_F(LocalSigningTest, ASourceNameWithANulByteNeverPutsTheSignedCopyOverAnotherFile) {
  for (const char* taken : {"source.pdf", "audit-cert.pdf", "manifest.sha256"}) {
    SCOPED_TRACE(taken);
    const auto dir = root() / ("archive-" + std::string(taken));
    std::filesystem::create_directories(dir);
    // Source and output share this folder, so a cut-off name such as "source.pdf" would land on
    // the very document being signed.
    ASSERT_TRUE(base::write_file(dir / "source.pdf", source_));
    TessorinStoreFile store = store_;
    store.envelopes[0].local_pdf_path = (dir / "source.pdf").string();
    // The NUL is added as a one-character string, because a literal converted from const char*
    // would end at it. Kept in the name, "source.pdf\0x_signed.pdf" would open as "source.pdf".
    store.envelopes[0].source_file_name = std::string(taken) + std::string(1, '\0') + "x";
    MemoryKeys keys;
    auto signed_run = sign_envelope_locally(keys, store, "env_1", {}, dir, kNow);
    ASSERT_TRUE(signed_run) << signed_run.error().message();
    EXPECT_EQ(signed_run->signed_name.find('\0'), std::string::npos);
    EXPECT_EQ(read(dir / "source.pdf"), source_);
    EXPECT_EQ(read(dir / "audit-cert.pdf"), signed_run->audit_pdf);
    EXPECT_EQ(read(dir / signed_run->signed_name), signed_run->signed_pdf);
    EXPECT_EQ(store.envelopes[0].local_signed_pdf_path, (dir / signed_run->signed_name).string());
    EXPECT_EQ(read(dir / "manifest.sha256"),
              sha256_hex(signed_run->signed_pdf) + "  " + signed_run->signed_name + "\n" +
                  sha256_hex(signed_run->audit_pdf) + "  audit-cert.pdf\n");
  }
}

TEST_F(LocalSigningTest, SignedFileNames) {
  // The explicit lengths 12 and 5 keep the bytes after the NUL, which the const char* constructor
  // would drop. Both kinds of slash cut off the folder, the extension is matched in upper or lower
  // case and removed repeatedly, and a name with nothing left falls back to the envelope ID:
  // "\0.pdf" is cut to "" and gives "env_9_signed.pdf".
  const std::pair<std::string, std::string> cases[] = {
      {"a/b\\Offer.PDF", "Offer_signed.pdf"},
      {"x.pdf.pdf", "x_signed.pdf"},
      {"  ", "env_9_signed.pdf"},
      {".pdf", "env_9_signed.pdf"},
      {std::string("source.pdf\0x", 12), "source_signed.pdf"},
      {std::string("\0.pdf", 5), "env_9_signed.pdf"},
  };
  for (const auto& [source, expected] : cases) {
    SCOPED_TRACE(source);
    EnvelopeDto envelope;
    envelope.id = "env_9";
    envelope.source_file_name = source;
    EXPECT_EQ(signed_file_name(envelope), expected);
  }
}

}  // namespace
}  // namespace varmello::sign
