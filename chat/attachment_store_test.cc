/*
 * Runs the store on real files in a temporary folder that the fixture makes anew for each test. A
 * test builds a request of uploads or URIs, stages it, and passes the returned id or record to the
 * readers, so the two halves meet only through the disk. Several tests change the files in
 * between, or put a forged record in place of the real one, to see what is still served. Times are
 * small fixed numbers, as the store takes the clock as an argument.
 */
#include "chat/attachment_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"

namespace varmello::chat {
namespace {

namespace fs = std::filesystem;

// User files lie beside the vault folder, not in it. The fixture never creates the vault itself,
// so each test also shows that the store makes the folders it needs.
class AttachmentStoreTest : public ::testing::Test {
 protected:
  fs::path vault_dir() const { return dir_.path() / "vault"; }
  // A name such as "album/a.txt" needs its folder to exist already, because ofstream creates none.
  // The unnamed stream closes at the end of its statement, so the file has its full size when the
  // path is returned.
  fs::path write(const std::string& name, std::size_t size, char fill = 'x') {
    const fs::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }
  // Encodes the bytes as a client would. Without a mime the type has to come from the name.
  static UploadedTalkFileItem upload(std::string name, std::string_view bytes,
                                     std::optional<std::string> mime = std::nullopt) {
    return UploadedTalkFileItem{std::move(name), std::move(mime), base::base64_encode(bytes)};
  }
  base::testing::TempDir dir_;
};

TEST_F(AttachmentStoreTest, IdsNamesAndTypes) {
  const std::string id = new_attachment_id(1700000000000);
  EXPECT_TRUE(id.starts_with("att_1700000000000_"));
  // 4 characters for "att_", 13 for the time, 1 for "_" and 16 hex digits make 34.
  EXPECT_EQ(id.size(), 34u);
  EXPECT_TRUE(is_valid_attachment_id(id));
  // One character over the longest id allowed.
  const std::string too_long(129, 'a');
  // The "/" and "." cases matter most, because an id becomes a folder name: with dots allowed, an
  // id could be ".sources" or lead out of the store.
  for (std::string_view bad :
       {std::string_view(""), std::string_view("../x"), std::string_view("a/b"),
        std::string_view("a.b"), std::string_view(too_long)}) {
    EXPECT_FALSE(is_valid_attachment_id(bad)) << bad;
  }
  struct Case {
    std::string_view name;
    std::optional<std::string_view> declared;
    std::string_view mime;
  };
  // "html" and "bin" are not in the table, so the declared type decides for them; "notes.txt"
  // shows the table winning over a declared type. ".hidden" counts as having no extension, and
  // with nothing declared it gets the default.
  const Case cases[] = {
      {"page.html", "TEXT/html", "application/octet-stream"},
      // A page type stays a page type with parameters (a peer's header may carry any).
      {"page", "text/html; charset=utf-8", "application/octet-stream"},
      {"page", " Text/HTML ;charset=UTF-8", "application/octet-stream"},
      {"blob.bin", "application/x-thing; v=1", "application/x-thing; v=1"},
      {"notes.txt", "image/png", "text/plain; charset=utf-8"},
      {"blob.bin", "  Application/X-Thing ", "Application/X-Thing"},
      {"PHOTO.JPG", std::nullopt, "image/jpeg"},
      {".hidden", std::nullopt, "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(safe_mime_for_name(c.name, c.declared), c.mime);
  }
  // Case, spaces and parameters are ignored here too. SVG has an entry in the type table but still
  // gets no inline preview.
  EXPECT_TRUE(is_safe_inline_raster_image(" IMAGE/PNG ; x"));
  EXPECT_FALSE(is_safe_inline_raster_image("image/svg+xml"));
}

TEST_F(AttachmentStoreTest, UploadsAreStagedWithHashAndPreview) {
  // Exactly the preview limit: this upload gets a preview, and the second, one byte longer, does
  // not.
  const std::string png(49152, 'p');
  UploadTalkAttachmentsReq request;
  request.uploaded_files = {upload("../../shot.png", png), upload("big.png", png + "p")};
  // Puts a data URL prefix before the payload, so staging succeeds only if everything up to the
  // comma is cut off before decoding.
  request.uploaded_files[1].data_base64 =
      "data:image/png;base64," + request.uploaded_files[1].data_base64;
  auto records = stage_talk_attachments(vault_dir(), "node-a", request, 5).value();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "shot.png");
  EXPECT_EQ(records[0].kind, "inline_file");
  EXPECT_EQ(records[0].sha256, sha256_hex(png));
  EXPECT_FALSE(records[0].inline_preview_b64.empty());
  EXPECT_TRUE(records[1].inline_preview_b64.empty());
  EXPECT_EQ(records[0].download_url, "/api/talk/attachments/" + records[0].id);
  EXPECT_EQ(records[0].origin_node_id, "node-a");
  auto staged = load_staged_attachment(vault_dir(), records[0].id).value();
  EXPECT_EQ(staged.bytes, png);
  // No type was declared, so this one comes from the ".png" of the stored name.
  EXPECT_EQ(staged.mime, "image/png");

  UploadTalkAttachmentsReq too_big;
  // One byte over the limit once decoded; the refusal covers the whole request and names the item.
  too_big.uploaded_files = {upload("huge.bin", std::string(kDirectAttachmentLimit + 1, 'h'))};
  EXPECT_EQ(stage_talk_attachments(vault_dir(), "n", too_big, 5).error().message(),
            "huge.bin exceeds 25 MB direct attachment limit; select it from Feldragone for P2P "
            "transfer.");
  UploadTalkAttachmentsReq broken;
  // Three characters without padding are not a complete base64 group. Only the start of the
  // message is compared, since the rest is the decoder's own text.
  broken.uploaded_files = {UploadedTalkFileItem{"x.txt", std::nullopt, "abc"}};
  EXPECT_TRUE(stage_talk_attachments(vault_dir(), "n", broken, 5)
                  .error()
                  .message()
                  .starts_with("Invalid base64 attachment x.txt: "));
}

TEST_F(AttachmentStoreTest, LargeFilesAndFoldersAreDescribedNotCopied) {
  // Ten bytes over the limit, so the file is recorded by its path and not copied.
  const fs::path large = write("movie.mp4", kDirectAttachmentLimit + 10);
  fs::create_directories(dir_.path() / "album");
  write("album/a.txt", 3);
  UploadTalkAttachmentsReq request;
  // Five URIs but four records: the blank one is skipped, so the album is at index 1, the web
  // address at 2 and the missing path at 3.
  request.uris = {base::path_to_text(large), "  ", base::path_to_text(dir_.path() / "album"),
                  "https://example.com/x", base::path_to_text(dir_.path() / "missing")};
  auto records = stage_talk_attachments(vault_dir(), "node-a", request, 5).value();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, "p2p_package");
  EXPECT_EQ(records[0].size_bytes, kDirectAttachmentLimit + 10);
  EXPECT_EQ(records[0].file_count, 1u);
  EXPECT_FALSE(records[0].download_url.empty());
  // No folder was made under this id, so there is no staged copy to load.
  EXPECT_FALSE(load_staged_attachment(vault_dir(), records[0].id));
  // The store keeps the canonical path, which equals the absolute one as long as no part of the
  // temporary folder's path is a link.
  EXPECT_EQ(recorded_attachment_source(vault_dir(), records[0].id), fs::absolute(large));
  EXPECT_EQ(records[1].mime, "inode/directory");
  EXPECT_TRUE(records[1].is_dir);
  // Only regular files get a download URL.
  EXPECT_TRUE(records[1].download_url.empty());
  EXPECT_EQ(records[2].kind, "link");
  // A local path that does not exist is treated like any other address: a link with size 0.
  EXPECT_EQ(records[3].kind, "link");
  EXPECT_EQ(records[3].size_bytes, 0u);
}

// A folder or file is named by its own last component however the path is written.
TEST_F(AttachmentStoreTest, AnEntryIsNamedByItsLastComponent) {
  fs::create_directories(dir_.path() / "album");
  write("album/a.txt", 3);
  const std::string album = base::path_to_text(dir_.path() / "album");
  const std::string note = base::path_to_text(dir_.path() / "album" / "a.txt");
  struct Case {
    std::string uri;
    std::string name;
  };
  const Case cases[] = {
      {album, "album"},
      {album + "/", "album"},
      {album + "//", "album"},
      {album + "/.", "album"},
      {"local://" + album + "/", "album"},
      {note, "a.txt"},
      {"local://" + dir_.path().string() + "/./album/a.txt", "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    UploadTalkAttachmentsReq request;
    request.uris = {c.uri};
    auto records = stage_talk_attachments(vault_dir(), "node-a", request, 5).value();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, c.name);
  }
}

TEST_F(AttachmentStoreTest, ChunksComeOnlyFromWhatThisMachineHolds) {
  // 1,048,581 bytes: more than the smallest piece and less than the largest, so one file shows
  // both bounds.
  const std::string content(1'048'576 + 5, 'c');
  UploadTalkAttachmentsReq request;
  request.uploaded_files = {upload("doc.pdf", content)};
  const auto record = stage_talk_attachments(vault_dir(), "node-a", request, 5).value().at(0);

  // A max_length of 0 is raised to 4096. There is no record to give a hash, so the first piece
  // carries one computed from the file.
  auto first =
      read_authorized_talk_attachment_chunk(vault_dir(), std::nullopt, record.id, 0, 0).value();
  EXPECT_EQ(first.bytes.size(), 4096u);
  EXPECT_EQ(first.sha256, sha256_hex(content));
  EXPECT_FALSE(first.eof);
  // 100,000,000 is lowered to 4,194,304, still more than the 524,293 bytes left, so this piece
  // runs to the end and sets eof.
  auto later = read_authorized_talk_attachment_chunk(vault_dir(), std::nullopt, record.id, 524288,
                                                     100'000'000)
                   .value();
  // Neither a record nor offset 0, so no hash is given.
  EXPECT_TRUE(later.sha256.empty());
  EXPECT_EQ(later.bytes.size(), content.size() - 524288);
  EXPECT_TRUE(later.eof);
  // An offset equal to the size is a valid request with an empty answer; the stored hash still
  // comes along because a record was passed.
  auto end =
      read_authorized_talk_attachment_chunk(vault_dir(), record, record.id, content.size(), 10)
          .value();
  EXPECT_TRUE(end.eof);
  EXPECT_TRUE(end.bytes.empty());
  EXPECT_EQ(end.sha256, record.sha256);

  // A forged record: it claims this machine as origin and names a local file as its source.
  // Nothing recorded that file here, so nothing of it is read.
  const fs::path secret = write("secret.key", 64, 's');
  // The id is well formed, so the refusal below comes from the lookup on disk and not from the id
  // check.
  vault::TalkAttachmentDto forged{.id = "att_1_forged",
                                  .name = "secret.key",
                                  .kind = "p2p_package",
                                  .source_uri = base::path_to_text(secret),
                                  .origin_device_id = "node-a",
                                  .origin_node_id = "node-a"};
  auto refused = read_authorized_talk_attachment_chunk(vault_dir(), forged, forged.id, 0, 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "A kért Murrowen csatolmány nem érhető el ezen a gépen (att_1_forged).");
  EXPECT_FALSE(recorded_attachment_source(vault_dir(), forged.id));
  // A malformed id is refused before the record is looked at, with a message of its own.
  EXPECT_EQ(
      read_authorized_talk_attachment_chunk(vault_dir(), forged, "../x", 0, 1).error().message(),
      kInvalidAttachmentIdText);
}

// A file attached in place has no stored hash; its holder gives one for the whole file with the
// first piece at any size, so that a peer can fetch (and check) even a large one.
TEST_F(AttachmentStoreTest, TheFirstPieceOfALargeInPlaceFileCarriesTheWholeFilesHash) {
  const fs::path large = dir_.path() / "recording.mkv";
  {
    // The inner block closes the stream, so "start" is on disk before the file is resized.
    std::ofstream out(large, std::ios::binary);
    out << "start";
  }
  fs::resize_file(large, 40ull * 1'048'576);  // beyond what one piece or the memory limit holds
  {
    // Opening with both in and out keeps the content; out alone would empty the file.
    std::fstream edit(large, std::ios::binary | std::ios::in | std::ios::out);
    // Three bytes before the end, so "end" overwrites the last zeros and the size stays at 40 MiB.
    // With marks at both ends, a hash over only part of the file could not match.
    edit.seekp(static_cast<std::streamoff>(fs::file_size(large) - 3));
    edit << "end";
  }
  UploadTalkAttachmentsReq request;
  request.uris = {base::path_to_text(large)};
  const auto record = stage_talk_attachments(vault_dir(), "node-a", request, 5).value().at(0);
  // An empty hash in the record is what makes the chunk reader compute one, so the test rests on
  // it.
  ASSERT_TRUE(record.sha256.empty());
  ASSERT_TRUE(recorded_attachment_source(vault_dir(), record.id));

  const std::string whole = base::read_file(large).value();
  auto first = read_authorized_talk_attachment_chunk(vault_dir(), record, record.id, 0, 4096);
  ASSERT_TRUE(first) << first.error().message();
  // The piece is 4096 bytes at most, yet the hash covers all 41,943,040.
  EXPECT_EQ(first->sha256, sha256_hex(whole));
  EXPECT_EQ(first->total_bytes, whole.size());
  auto later = read_authorized_talk_attachment_chunk(vault_dir(), record, record.id, 4096, 4096);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->sha256.empty());
}

// A file attached in place is read for peers only while it is still that file: swapped for a
// link (to a secret elsewhere, or into the service's own folders) it is no longer served, and a
// file lying in a refused folder is never served. A file attached through a link is recorded by
// the file the link led to, so it stays readable.
TEST_F(AttachmentStoreTest, AnInPlaceSourceSwappedForALinkIsNotServed) {
  const fs::path outside = dir_.path() / "outside";
  fs::create_directories(outside);
  const fs::path secret = outside / "id_ed25519";
  std::ofstream(secret) << "PRIVATE KEY";
  const fs::path shared = dir_.path() / "shared";
  fs::create_directories(shared);
  // Over the limit on purpose: a smaller file would be copied, and swapping the original would
  // then change nothing for the readers.
  const fs::path large = write("shared/movie.mp4", kDirectAttachmentLimit + 10);
  UploadTalkAttachmentsReq request;
  request.uris = {base::path_to_text(large)};
  const auto record = stage_talk_attachments(vault_dir(), "node-a", request, 5).value().at(0);
  ASSERT_EQ(recorded_attachment_source(vault_dir(), record.id), fs::canonical(large));
  // Refused when the file lies in a refused folder.
  const base::WalledFolders walled({fs::canonical(shared)});
  // The source is compared in its canonical form, so the refused folder is given in that form too.
  EXPECT_FALSE(recorded_attachment_source(vault_dir(), record.id, walled));
  EXPECT_FALSE(
      read_authorized_talk_attachment_chunk(vault_dir(), record, record.id, 0, 4096, walled));

  // The entry under ".sources" stays as it was; only what lies at that path changes, from a
  // regular file to a link.
  fs::remove(large);
  fs::create_symlink(secret, large);
  // No refused folders are passed here, so it is the link test alone that turns the file away.
  EXPECT_FALSE(recorded_attachment_source(vault_dir(), record.id));
  auto refused = read_authorized_talk_attachment_chunk(vault_dir(), record, record.id, 0, 4096);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "A kért Murrowen csatolmány nem érhető el ezen a gépen (" + record.id + ").");

  // Attached through a link: the record names the file it led to.
  const fs::path real = write("outside/real.bin", kDirectAttachmentLimit + 1);
  const fs::path link = shared / "via-link.bin";
  fs::create_symlink(real, link);
  request.uris = {base::path_to_text(link)};
  const auto linked = stage_talk_attachments(vault_dir(), "node-a", request, 6).value().at(0);
  // The link was resolved when the file was attached, so the recorded path is not itself a link
  // and passes the test that refused the swapped file.
  EXPECT_EQ(recorded_attachment_source(vault_dir(), linked.id), fs::canonical(real));
}

TEST_F(AttachmentStoreTest, CacheWriterReplacesThroughAHiddenTemporary) {
  // "../a.txt" is reduced to "a.txt", the name the second save uses, so both saves have the same
  // target.
  const auto path =
      save_cached_attachment_bytes(vault_dir(), "att_2_b", "../a.txt", "one", 7).value();
  EXPECT_EQ(path.filename(), "a.txt");
  save_cached_attachment_bytes(vault_dir(), "att_2_b", "a.txt", "two", 8).value();
  // Reading "two" shows that the second save replaced the first file and did not add another
  // beside it.
  EXPECT_EQ(load_staged_attachment(vault_dir(), "att_2_b")->bytes, "two");
  EXPECT_FALSE(save_cached_attachment_bytes(vault_dir(), "bad/id", "a", "x", 1));
}

// A staged copy that fails part-way (the file size limit stands in for a full disk) leaves no
// file under the attachment's name, so no reader takes the cut-short bytes for the attachment.
TEST_F(AttachmentStoreTest, AStagedCopyCutShortIsNeverServed) {
  // 262,144 bytes: well over the 65,536 that the size limit below allows to be written, and far
  // under 25 MB, so both cases really are copied into the store.
  const std::string content(256u << 10, 'n');
  const fs::path local = write("big.txt", content.size(), 'n');
  struct Case {
    const char* what;
    UploadTalkAttachmentsReq request;
  };
  const std::vector<Case> cases = {
      {"upload", UploadTalkAttachmentsReq{{}, {upload("big.txt", content)}}},
      {"local file", UploadTalkAttachmentsReq{{base::path_to_text(local)}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with an empty store, so the loop over the folders sees only what this case
    // left behind.
    fs::remove_all(vault_dir());
    auto stage = [&] {
      return stage_talk_attachments(vault_dir(), "node-a", c.request, 5).has_value();
    };
    EXPECT_EQ(base::testing::outcome_under_file_size_limit(64u << 10, stage), false)
        << "staging under the size limit did not fail";
    // The failed call has already made "talk_attachments", since staging creates it before it
    // handles the first item.
    for (const auto& folder : fs::directory_iterator(vault_dir() / "talk_attachments")) {
      const std::string id = base::path_to_text(folder.path().filename());
      EXPECT_FALSE(fs::exists(folder.path() / "big.txt")) << id;
      EXPECT_FALSE(load_staged_attachment(vault_dir(), id)) << id;
    }
    // The same request succeeds without the size limit, which shows that the earlier failure came
    // from the limit and not from the request.
    const auto records = stage_talk_attachments(vault_dir(), "node-a", c.request, 6).value();
    ASSERT_EQ(records.size(), 1u);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 262,144 bytes on
    // a mismatch.
    EXPECT_TRUE(load_staged_attachment(vault_dir(), records[0].id)->bytes == content);
  }
}

}  // namespace
}  // namespace varmello::chat
