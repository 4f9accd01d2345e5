/*
 * Runs sealing, listing, opening and deleting of containers against a vault made by the test
 * fixture, with the clock under the test's control. The tests compare three records of one
 * container: the metadata that sealing returns, the row in vault_containers and the file on disk.
 * Some then change just one of them, such as the row, the file or the destination path, and expect
 * a refusal with nothing written or removed. Sources and destinations lie beside the vault folder,
 * so the refusals that guard that folder appear only where a test aims at it. Device keys are
 * covered here too, because sealing and opening both need the hybrid key before they do anything
 * else.
 */
#include "vault/privacy/containers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/encoding.h"
#include "base/file_io.h"
#include "crypto/blake3.h"
#include "vault/module_secrets.h"
#include "vault/privacy/device_keys.h"
#include "vault/vault_meta.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

class ContainersTest : public testing::VaultTest {
 protected:
  // Leaves the vault initialised and unlocked, ready to seal. Tests about the locked state call
  // open_vault() instead and run init themselves. The check is an EXPECT because the ASSERT macros
  // work only in functions that return void.
  VaultManager unlocked_vault() {
    VaultManager vault = open_vault();
    EXPECT_TRUE(vault.init("correct horse").has_value());
    return vault;
  }

  // The file goes beside the vault folder, not into it, so SourceFile::remove is allowed on it.
  std::filesystem::path write_source(const std::string& name, const std::string& bytes) {
    std::filesystem::path path = dir() / name;
    EXPECT_TRUE(base::write_file(path, bytes).has_value());
    return path;
  }
};

TEST_F(ContainersTest, SealsListsOpensAndDeletes) {
  VaultManager vault = unlocked_vault();
  const std::string bytes = "Szerz\u0151d\u00e9s tervezet \x01\x02\x03";
  auto source = write_source("report.pdf", bytes);
  VaultContainerMetaDto meta =
      seal_file_to_vault_container(vault, source, "  Q3 report  ", SourceFile::keep).value();
  // Three characters of "vc_" plus 32 hex digits make 35.
  EXPECT_EQ(meta.id.size(), 35u);
  EXPECT_TRUE(meta.id.starts_with("vc_"));
  EXPECT_EQ(meta.label, "Q3 report");
  EXPECT_EQ(meta.original_name, "report.pdf");
  EXPECT_EQ(meta.original_size, bytes.size());
  // The digest is of the plain source bytes, not of the sealed file, so opening can compare it
  // with what it decrypted.
  EXPECT_EQ(meta.original_blake3, base::hex_encode(crypto::blake3(bytes)));
  EXPECT_TRUE(meta.container_path.ends_with("containers/" + meta.id + ".qvvault"));
  EXPECT_EQ(meta.pq_alg, "mlkem768_x25519_blake3_chacha20");
  EXPECT_EQ(meta.pq_key_id, device_hybrid_pq_keypair(vault).value().key_id);
  EXPECT_EQ(meta.created_at_ms, testing::kStartMs);
  EXPECT_TRUE(std::filesystem::exists(source));
  const std::string file = read_text(meta.container_path);
  // The length 8 is given because the literal holds NUL bytes: without it the string would end
  // after the six characters "QVPQV1".
  EXPECT_EQ(file.substr(0, 8), std::string("QVPQV1\0\0", 8));
  EXPECT_EQ(file.size(), meta.container_size);

  // The list sorts by created_at_ms first, so five seconds between the two seals settle that the
  // second one leads.
  clock().advance(std::chrono::seconds(5));
  // Sealing the same file again makes a separate container: the digest repeats, the id does not.
  // With no label given, the file name takes its place.
  auto second = seal_file_to_vault_container(vault, source, std::nullopt, SourceFile::keep).value();
  EXPECT_NE(second.id, meta.id);
  EXPECT_EQ(second.original_blake3, meta.original_blake3);
  EXPECT_EQ(second.label, "report.pdf");
  auto listed = list_vault_containers(vault).value();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, second.id);
  // Comparing the JSON forms checks the stored row against the value sealing returned, field by
  // field, without naming the fields.
  EXPECT_EQ(base::json::to_json(listed[1]), base::json::to_json(meta));

  // Opening into folders that do not exist yet, then over an existing file.
  const auto destination = dir() / "out" / "deep" / "report.pdf";
  VaultContainerOpenDto opened = open_vault_container_to_path(vault, meta.id, destination).value();
  EXPECT_EQ(read_text(destination), bytes);
  EXPECT_EQ(opened.bytes_written, bytes.size());
  EXPECT_TRUE(opened.blake3_verified);
  EXPECT_EQ(opened.blake3, meta.original_blake3);
  // The temporary name comes from replacing the extension, so report.pdf is written as
  // report.qvopen.tmp and then renamed. A leftover would mean the rename did not happen.
  EXPECT_FALSE(std::filesystem::exists(dir() / "out" / "deep" / "report.qvopen.tmp"));
  ASSERT_TRUE(base::write_file(destination, "old").has_value());
  ASSERT_TRUE(open_vault_container_to_path(vault, meta.id, destination).has_value());
  EXPECT_EQ(read_text(destination), bytes);

  EXPECT_TRUE(delete_vault_container(vault, meta.id).value());
  EXPECT_FALSE(std::filesystem::exists(meta.container_path));
  // The result tells whether a row existed, so a second delete of the same id succeeds with false
  // rather than failing.
  EXPECT_FALSE(delete_vault_container(vault, meta.id).value());
  // With the file already gone the delete still returns true: the row decides the result, and an
  // error from removing the file is ignored.
  std::filesystem::remove(second.container_path);
  EXPECT_TRUE(delete_vault_container(vault, second.id).value());
  EXPECT_TRUE(list_vault_containers(vault).value().empty());
}

TEST_F(ContainersTest, RefusesWhatCannotBeSealed) {
  VaultManager vault = open_vault();
  auto source = write_source("a.txt", "abc");
  // Asks for removal on a locked vault. The key is fetched before the source is looked at, so the
  // call ends there and the source must still exist below.
  auto locked = seal_file_to_vault_container(vault, source, std::nullopt, SourceFile::remove);
  EXPECT_EQ(locked.error().message(), kVaultLockedMessage);
  // The locked message wins over "not found" because the key is also fetched before the row is
  // looked up; the same id gives the other message once the vault is unlocked.
  EXPECT_EQ(open_vault_container_to_path(vault, "vc_none", dir() / "x").error().message(),
            kVaultLockedMessage);
  EXPECT_TRUE(std::filesystem::exists(source));
  ASSERT_TRUE(vault.init("correct horse").has_value());

  const std::string missing = (dir() / "missing.txt").string();
  EXPECT_EQ(seal_file_to_vault_container(vault, missing, std::nullopt, SourceFile::keep)
                .error()
                .message(),
            "Source file not found: " + missing);
  EXPECT_EQ(
      seal_file_to_vault_container(vault, dir(), std::nullopt, SourceFile::keep).error().message(),
      "Container source must be a regular file: " + dir().string());
  const auto large = dir() / "large.bin";
  base::write_file(large, "").value();
  // One byte over the limit: 134217728 + 1 = 134217729, the number in the message. Growing an
  // empty file avoids writing that much data, and sealing refuses on the size from stat, before it
  // reads the contents.
  std::filesystem::resize_file(large, kMaxContainerSourceBytes + 1);
  EXPECT_EQ(
      seal_file_to_vault_container(vault, large, std::nullopt, SourceFile::keep).error().message(),
      "File exceeds 128 MiB container limit (134217729 bytes)");
  EXPECT_EQ(open_vault_container_to_path(vault, "vc_none", dir() / "x").error().message(),
            "Encrypted container not found: vc_none");
}

TEST_F(ContainersTest, NamesAndEmptyFiles) {
  VaultManager vault = unlocked_vault();
  auto empty = write_source("empty.txt", "");
  // A label of blanks trims to nothing and counts as no label, so the file name is used.
  auto meta = seal_file_to_vault_container(vault, empty, "   ", SourceFile::keep).value();
  EXPECT_EQ(meta.label, "empty.txt");
  EXPECT_EQ(meta.original_size, 0u);
  // An empty file is a valid source: it gets the BLAKE3 digest of zero bytes and opens back to
  // zero bytes.
  EXPECT_EQ(meta.original_blake3, base::hex_encode(crypto::blake3(std::string_view())));
  auto opened = open_vault_container_to_path(vault, meta.id, dir() / "empty.out").value();
  EXPECT_EQ(opened.bytes_written, 0u);

  // Sealing follows the link for the contents but takes the name from the path as given, so the
  // result is link-name.txt and not target.txt.
  auto link = dir() / "link-name.txt";
  std::filesystem::create_symlink(write_source("target.txt", "t"), link);
  EXPECT_EQ(seal_file_to_vault_container(vault, link, std::nullopt, SourceFile::keep)
                .value()
                .original_name,
            "link-name.txt");
  // A lone 0xE9 byte followed by "." is not valid UTF-8, so the fallback name is stored. The file
  // system has to accept such a name for this step to work.
  auto odd = write_source("caf\xe9.txt", "x");
  EXPECT_EQ(seal_file_to_vault_container(vault, odd, std::nullopt, SourceFile::keep)
                .value()
                .original_name,
            "asset.bin");
}

TEST_F(ContainersTest, NeverWritesOverOrRemovesTheVaultsOwnFiles) {
  VaultManager vault = unlocked_vault();
  auto meta = seal_file_to_vault_container(vault, write_source("a.txt", "plain"), std::nullopt,
                                           SourceFile::keep)
                  .value();
  const std::filesystem::path meta_file = vault_dir() / kVaultMetaFileName;
  const std::string meta_before = read_text(meta_file);
  // This folder must exist so that "elsewhere/.." is resolved through a real folder, in contrast
  // to the "missing/.." case in the list.
  std::filesystem::create_directories(dir() / "elsewhere");
  std::filesystem::create_symlink(vault_dir(), dir() / "vault-link");
  std::filesystem::create_symlink(meta_file, dir() / "meta-link");
  // Each names a file of the vault folder: directly, through a link to the folder or to the
  // file, through "..", and through a folder that does not exist yet.
  for (const std::filesystem::path& destination :
       {meta_file, vault_dir() / kCatalogDbFileName, dir() / "vault-link" / kVaultMetaFileName,
        dir() / "meta-link", dir() / "elsewhere" / ".." / "vault" / kVaultMetaFileName,
        dir() / "missing" / ".." / "vault" / kVaultMetaFileName,
        vault_dir() / "new-folder" / "x.txt"}) {
    SCOPED_TRACE(destination.native());
    auto opened = open_vault_container_to_path(vault, meta.id, destination);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind(), base::ErrorKind::permission);
  }
  EXPECT_EQ(read_text(meta_file), meta_before);
  // The refusal comes before any folder is created, so not even the parent of the last destination
  // appears.
  EXPECT_FALSE(std::filesystem::exists(vault_dir() / "new-folder"));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vault_containers"), 1);

  // Sealing a vault file and removing it would lock the user out: refused, the file stays.
  auto removed = seal_file_to_vault_container(vault, meta_file, std::nullopt, SourceFile::remove);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind(), base::ErrorKind::permission);
  EXPECT_EQ(read_text(meta_file), meta_before);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM vault_containers"), 1);

  // A destination beside the vault folder, whose name only starts like it, is fine.
  ASSERT_TRUE(open_vault_container_to_path(vault, meta.id, dir() / "vault-copy.txt"));
  EXPECT_EQ(read_text(dir() / "vault-copy.txt"), "plain");
}

// A ".." behind a folder that does not exist names a place outside the vault folder, but making
// the folders of the path as written would make that missing folder inside it: a folder at the
// name of a key file the vault has yet to write ("connect_seal.key") keeps it from ever being
// written. The open makes only the folders of the path it was judged by.
TEST_F(ContainersTest, MakesNoFolderInTheVaultFolderOnTheWayToTheDestination) {
  VaultManager vault = unlocked_vault();
  auto meta = seal_file_to_vault_container(vault, write_source("a.txt", "plain"), std::nullopt,
                                           SourceFile::keep)
                  .value();
  struct Case {
    std::filesystem::path destination;
    std::filesystem::path written;
    // The folder that would appear if the path were created piece by piece as written.
    std::filesystem::path never_made;
  };
  const std::filesystem::path key_folder = vault_dir() / "connect_seal.key";
  // In the first case two ".." undo connect_seal.key and the vault folder, which leaves out/x.txt.
  // In the second, three of them undo b, a and the vault folder, which leaves out2/y.txt. Both
  // targets lie outside the vault folder, so the open must succeed.
  for (const Case& each :
       {Case{key_folder / ".." / ".." / "out" / "x.txt", dir() / "out" / "x.txt", key_folder},
        Case{vault_dir() / "a" / "b" / ".." / ".." / ".." / "out2" / "y.txt",
             dir() / "out2" / "y.txt", vault_dir() / "a"}}) {
    SCOPED_TRACE(each.destination.native());
    auto opened = open_vault_container_to_path(vault, meta.id, each.destination);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(read_text(each.written), "plain");
    EXPECT_FALSE(std::filesystem::exists(each.never_made));
  }
  // The device seal key can still be made.
  EXPECT_TRUE(device_seal_key(vault));
  // A path that names a folder ("kept.txt/") is still refused a file, and the file there stays.
  const std::filesystem::path kept = write_source("kept.txt", "mine");
  // The added slash leaves the final name empty, so open_target keeps the path as a folder instead
  // of falling back to the file kept.txt.
  EXPECT_FALSE(open_vault_container_to_path(vault, meta.id, kept.native() + "/"));
  EXPECT_EQ(read_text(kept), "mine");
}

TEST_F(ContainersTest, RemovesTheSourceOnlyOnceTheContainerIsStored) {
  VaultManager vault = unlocked_vault();
  auto source = write_source("move-me.txt", "bytes to keep safe");
  auto meta = seal_file_to_vault_container(vault, source, std::nullopt, SourceFile::remove).value();
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_TRUE(std::filesystem::exists(meta.container_path));
  // synchronous belongs to a connection and is not stored in the database file, so a raised level
  // would stay in force for later statements on that connection.
  EXPECT_EQ(query_int(vault, "PRAGMA synchronous"), 1);  // back to NORMAL after the insert
  auto out = dir() / "back.txt";
  ASSERT_TRUE(open_vault_container_to_path(vault, meta.id, out).has_value());
  EXPECT_EQ(read_text(out), "bytes to keep safe");

  // A failed write of the container, then a failed insert of its row: the source stays.
  auto kept = write_source("keep-me.txt", "still here");
  std::filesystem::rename(vault_dir() / kContainersFolderName, dir() / "moved-away");
  // A plain file at the folder's name stops sealing before any container can be written there.
  ASSERT_TRUE(base::write_file(vault_dir() / kContainersFolderName, "not a folder").has_value());
  EXPECT_FALSE(seal_file_to_vault_container(vault, kept, std::nullopt, SourceFile::remove));
  EXPECT_TRUE(std::filesystem::exists(kept));
  // With the blocking file gone, sealing can make the folder again and gets as far as the insert,
  // which then fails on the dropped table.
  std::filesystem::remove(vault_dir() / kContainersFolderName);
  exec(vault, "DROP TABLE vault_containers");
  EXPECT_FALSE(seal_file_to_vault_container(vault, kept, std::nullopt, SourceFile::remove));
  EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(ContainersTest, ContainersAreBoundToTheirRow) {
  VaultManager vault = unlocked_vault();
  auto first = seal_file_to_vault_container(vault, write_source("a.txt", "first"), std::nullopt,
                                            SourceFile::keep)
                   .value();
  auto second = seal_file_to_vault_container(vault, write_source("b.txt", "second"), std::nullopt,
                                             SourceFile::keep)
                    .value();
  const auto out = dir() / "out.txt";
  // Kept both to restore the container after the swap and as the intact copy that the bit flips
  // below start from.
  const std::string second_file = read_text(second.container_path);
  // The copied file is intact and sealed to the same device key, but its associated data carries
  // the first container's id, name and digest, while opening rebuilds that data from the second
  // row.
  std::filesystem::copy_file(first.container_path, second.container_path,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(open_vault_container_to_path(vault, second.id, out).error().message(),
            "Hybrid PQ envelope AAD mismatch");
  ASSERT_TRUE(base::write_file(second.container_path, second_file).has_value());
  ASSERT_TRUE(open_vault_container_to_path(vault, second.id, out).has_value());

  // The name is part of the associated data, so changing it in the row alone makes the untouched
  // file unopenable.
  exec(vault, "UPDATE vault_containers SET original_name = 'c.txt' WHERE id = '" + first.id + "'");
  EXPECT_EQ(open_vault_container_to_path(vault, first.id, out).error().message(),
            "Hybrid PQ envelope AAD mismatch");

  // One flipped bit in the header or in a field that opening relies on: refused, never opened
  // to other bytes. (The key id and the commitment are not consulted by opening.)
  auto inside = [&](std::string_view key, std::size_t offset = 4) {
    return second_file.find(key) + key.size() + offset;
  };
  // Offsets 0 and 7 are the first and last bytes of the eight-byte mark at the start of the file,
  // and the last entry is the file's final byte.
  for (std::size_t at :
       {0ul, 7ul, 9ul, inside("\"version\":", 0), inside("\"alg\":"), inside("\"aad\":"),
        inside("\"mlkem768_ct_hex\":"), inside("\"x25519_epk_hex\":"), inside("\"nonce_hex\":"),
        inside("\"ciphertext_hex\":"), second_file.size() - 1}) {
    SCOPED_TRACE(at);
    // Each round starts from the intact bytes, so exactly one bit differs and the refusal can be
    // put down to that position.
    std::string damaged = second_file;
    damaged[at] ^= 0x01;
    ASSERT_TRUE(base::write_file(second.container_path, damaged).has_value());
    auto opened = open_vault_container_to_path(vault, second.id, dir() / "damaged.txt");
    EXPECT_FALSE(opened.has_value());
    // Decryption and the digest check come before any write, so a refused container leaves no
    // output file.
    EXPECT_FALSE(std::filesystem::exists(dir() / "damaged.txt"));
  }
  std::filesystem::remove(second.container_path);
  EXPECT_TRUE(open_vault_container_to_path(vault, second.id, out)
                  .error()
                  .message()
                  .starts_with("Missing encrypted container file: "));

  // Listing and deleting need only the database, so both must work on a locked vault. The first
  // container can be deleted although its changed row no longer lets it be opened.
  vault.lock();
  EXPECT_EQ(list_vault_containers(vault).value().size(), 2u);
  EXPECT_TRUE(delete_vault_container(vault, first.id).value());
}

TEST_F(ContainersTest, DeviceKeys) {
  VaultManager vault = open_vault();
  EXPECT_EQ(device_x25519_keypair(vault).error().message(), kVaultLockedMessage);
  EXPECT_EQ(device_hybrid_pq_public_key(vault).error().message(), kVaultLockedMessage);
  ASSERT_TRUE(vault.init("correct horse").has_value());
  DeviceX25519Keypair x25519 = device_x25519_keypair(vault).value();
  // Seven characters of "x25519_" leave 16 for the rest of the id. The public key's 64 hex digits
  // stand for 32 bytes.
  EXPECT_EQ(x25519.key_id.size(), 23u);
  EXPECT_TRUE(x25519.key_id.starts_with("x25519_"));
  EXPECT_EQ(x25519.public_key_hex.size(), 64u);
  // A second call must give the same key rather than make a new one.
  EXPECT_EQ(device_x25519_keypair(vault).value().key_id, x25519.key_id);
  HybridPqPublicKeyDto pq = device_hybrid_pq_public_key(vault).value();
  EXPECT_EQ(pq.key_id, device_hybrid_pq_keypair(vault).value().key_id);
  // The hybrid key is derived from the vault's current_dek(), so the same seed must lead to the
  // same key id. Containers stay openable only as long as that derivation gives the same result.
  EXPECT_EQ(pq.key_id, HybridPqKeypair::derive_from_seed(vault.current_dek()->span()).key_id);
}

// Files sealed within one millisecond keep the order they were sealed in, newest first.
TEST_F(ContainersTest, ContainersOfOneMillisecondListNewestSealedFirst) {
  VaultManager vault = unlocked_vault();
  const auto source = write_source("note.txt", "text");
  // Seals that share a created_at_ms tie on the first sort column, so the rowid, which follows the
  // order of insertion, has to decide between them.
  const auto made = testing::make_rows_in_shared_milliseconds(clock(), 100, 2, [&](int) {
    return seal_file_to_vault_container(vault, source, std::nullopt, SourceFile::keep).value().id;
  });
  EXPECT_EQ(testing::ids_of(list_vault_containers(vault).value()),
            testing::newest_made_first(made));
}

}  // namespace
}  // namespace varmello::vault
