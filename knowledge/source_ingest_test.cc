// The application's own records as knowledge documents: which records become documents, their
// templates and source URIs, the message windows, and the files of a mounted cloud folder.

#include "knowledge/source_ingest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"
#include "vault/knowledge/brain_search.h"
#include "vault/notes/notes.h"
#include "vault/vault_test_support.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// Gives each test an initialised vault and helpers to run one ingest and read back what it stored,
// so the tests judge the stored documents and not just the counters.
class SourceIngestTest : public vault::testing::VaultTest {
 protected:
  void SetUp() override {
    vault_.emplace(open_vault());
    ASSERT_TRUE(vault_->init("correct horse").has_value());
  }
  // By default every room is shown, so tests about other things need no rule; the walls are left
  // empty throughout.
  SourcesIngestResult ingest(
      BrainIngestSourcesReq request,
      ChatRoomShown shown = [](const vault::TalkChannelDto&) { return true; }) {
    return run_sources_ingest_blocking(*vault_, "ws-01", request, {}, shown);
  }
  // Drives stay off in every test here. The sensitivity differs from the request's default
  // "internal", so finding it on a document proves that the request's value was passed on.
  static BrainIngestSourcesReq only(bool notes, bool talk, bool connect, bool cloud) {
    return {.include_connect = connect,
            .include_talk = talk,
            .include_notes = notes,
            .include_drives = false,
            .include_cloud = cloud,
            .sensitivity = "confidential"};
  }
  // Every stored document by its source URI.
  std::map<std::string, vault::BrainDocDto> docs() {
    std::map<std::string, vault::BrainDocDto> by_uri;
    // The limit of 500 lies well above what these tests store; the largest expects at most 27
    // documents.
    auto found = vault::search_brain_docs(*vault_, {}, {}, {}, {}, {}, 500);
    EXPECT_TRUE(found) << found.error();
    // A function that returns a value cannot use ASSERT, so a failed search is recorded above and
    // an empty map goes back.
    if (!found) return by_uri;
    for (auto& doc : *found) {
      by_uri.emplace(doc.source_uri, std::move(doc));
    }
    return by_uri;
  }
  void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  // Moves the test clock on between records, so messages made in a row get different times and
  // have a definite order.
  void tick() { clock().advance(std::chrono::milliseconds(5)); }

  std::optional<vault::VaultManager> vault_;
};

// The note is there so that an empty result comes from the switches and not from an empty vault.
TEST_F(SourceIngestTest, NothingIsReadWithEverySwitchOff) {
  ASSERT_TRUE(vault::create_note(*vault_, {.title = "T", .body = "b"}));
  auto result = ingest(only(false, false, false, false));
  EXPECT_EQ(result.ingested, 0u);
  EXPECT_EQ(result.pii_tokens, 0u);
  EXPECT_EQ(result.secrets_redacted, 0u);
  EXPECT_TRUE(docs().empty());
}

// Runs three sources together, each with one record that must be stored and one that must be left
// out: an archived note, a room without messages and a deleted connector message.
TEST_F(SourceIngestTest, NotesChatAndConnectorChannelsByTheirTemplates) {
  // Two spaces as a title exercise the fallback for blank titles.
  auto kept = vault::create_note(*vault_, {.title = "  ", .body = "Body", .labels = {"a", "b"}});
  auto archived = vault::create_note(*vault_, {.title = "Old", .body = "x"});
  ASSERT_TRUE(kept && archived);
  ASSERT_TRUE(vault::update_note(*vault_, archived->id, {.archived = true}));

  auto room = vault::create_talk_channel(*vault_, {.name = "Ops"}).value();
  auto quiet = vault::create_talk_channel(*vault_, {.name = "Quiet"}).value();
  // Two more than the window of 80, so exactly u1 and u2 must be missing from the document.
  for (int i = 1; i <= 82; ++i) {
    tick();
    ASSERT_TRUE(vault::add_talk_message(
        *vault_, room.id, {.sender = "u" + std::to_string(i), .body = "m" + std::to_string(i)}));
  }

  auto bot = vault::upsert_connect_channel(*vault_, std::nullopt,
                                           {.name = "Alerts", .provider = "webhook"})
                 .value();
  std::vector<std::string> ids;
  // The second word belongs to the message deleted below through ids[1]; taking it from the middle
  // shows that its neighbours keep their order.
  for (std::string word : {"first", "gone", "middle", "newest"}) {
    tick();
    ids.push_back(vault::create_connect_message(
                      *vault_, bot.id,
                      {.sender_label = "bot", .subject = "S", .body = word, .status = "sent"})
                      .value()
                      .id);
  }
  ASSERT_TRUE(vault::soft_delete_connect_message(*vault_, ids[1]));

  auto result = ingest(only(true, true, true, false));
  // One note, one room and one connector channel; the archived note and the quiet room add
  // nothing.
  EXPECT_EQ(result.ingested, 3u);
  auto stored = docs();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_FALSE(stored.contains("wendolary://" + archived->id));
  EXPECT_FALSE(stored.contains("murrowen://" + quiet.id));

  const auto& note = stored.at("wendolary://" + kept->id);
  EXPECT_EQ(note.title, "Jegyzet");
  // The title as stored (the note store trims it), even when blank.
  EXPECT_EQ(note.markdown_anonymized, "# \n\nBody");
  EXPECT_EQ(note.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(note.source_kind, "wendolary");
  EXPECT_EQ(note.source_machine, "ws-01");
  EXPECT_EQ(note.sensitivity, "confidential");

  // The last 80 messages: the two oldest fall off.
  const auto& chat = stored.at("murrowen://" + room.id);
  EXPECT_EQ(chat.title, "Murrowen · Ops");
  EXPECT_TRUE(chat.markdown_anonymized.starts_with("# Murrowen · Ops\n- **u3**: m3\n"))
      << chat.markdown_anonymized.substr(0, 80);
  EXPECT_TRUE(chat.markdown_anonymized.ends_with("\n- **u82**: m82"));
  // The asterisks matter: a search for plain "u2" would also hit u20 to u29, which belong in the
  // text.
  EXPECT_EQ(chat.markdown_anonymized.find("**u2**"), std::string::npos);
  EXPECT_EQ(chat.tags, (std::vector<std::string>{"murrowen", room.target_type}));

  // Oldest first, the deleted one left out.
  const auto& connector = stored.at("draevolinth://" + bot.id);
  EXPECT_EQ(connector.title, "Draevolinth · Alerts (webhook)");
  EXPECT_EQ(connector.markdown_anonymized,
            "# Draevolinth · Alerts (webhook)\n- **bot** [sent] S: first\n"
            "- **bot** [sent] S: middle\n- **bot** [sent] S: newest");
  EXPECT_EQ(connector.tags, (std::vector<std::string>{"draevolinth", "webhook"}));

  // A second run updates the same documents.
  EXPECT_EQ(ingest(only(true, true, true, false)).ingested, 3u);
  // The run counted three stores again, yet the number of documents stays at three because the
  // source URIs are the same.
  EXPECT_EQ(docs().size(), 3u);
}

// Passing nullptr makes an empty rule, which is a different case from a rule that answers no; both
// must keep a room out.
TEST_F(SourceIngestTest, ChatRoomsAreTakenOnlyWhenTheCallerSaysTheUserIsShownThem) {
  auto shown = vault::create_talk_channel(*vault_, {.name = "Shown"}).value();
  auto hidden = vault::create_talk_channel(*vault_, {.name = "Hidden"}).value();
  // Both rooms get a message, since a room without one would be skipped whatever the rule says.
  for (const auto& room : {shown, hidden}) {
    tick();
    ASSERT_TRUE(vault::add_talk_message(*vault_, room.id, {.sender = "u", .body = room.name}));
  }
  // Without a rule no room is taken; with one, only the rooms it shows.
  EXPECT_EQ(ingest(only(false, true, false, false), nullptr).ingested, 0u);
  const auto result =
      ingest(only(false, true, false, false),
             [&](const vault::TalkChannelDto& room) { return room.id == shown.id; });
  EXPECT_EQ(result.ingested, 1u);
  const auto stored = docs();
  EXPECT_TRUE(stored.contains("murrowen://" + shown.id));
  EXPECT_FALSE(stored.contains("murrowen://" + hidden.id));
}

// The folder holds 54 files, 53 of them within reach, so both the 40 listed names and the 25
// conversions hit their limits. The order of the walk is up to the file system, so the checks must
// hold for any order.
TEST_F(SourceIngestTest, AMountedCloudFolderListsFortyNamesAndConvertsTwentyFive) {
  const fs::path folder = dir() / "cloud";
  write(folder / "notes.TXT", "hello");
  write(folder / "README", "no extension: listed, not converted");
  write(folder / "a" / "b" / "deep.txt", "three levels down");
  write(folder / "a" / "b" / "c" / "too_deep.txt", "four levels down");
  for (int i = 0; i < 50; ++i) write(folder / "many" / ("f" + std::to_string(i) + ".md"), "x");

  // The folder is given with spaces around it and a trailing slash, so the test also covers the
  // trimming and the relative paths built from such a folder.
  auto mounted =
      vault::upsert_cloud_connection(*vault_, {.name = "Box",
                                               .provider = "webdav",
                                               .host = "dav.example.test",
                                               .bucket = "b1",
                                               .mount_local_dir = " " + folder.string() + "/ "})
          .value();
  // A connection without a folder must still get its own document, just without the file section.
  auto unmounted =
      vault::upsert_cloud_connection(*vault_, {.name = "Bare", .provider = "s3"}).value();
  auto result = ingest(only(false, false, false, true));
  auto stored = docs();

  const auto& bare = stored.at("astrevina://" + unmounted.id);
  EXPECT_EQ(bare.title, "Astrevina: Bare (s3)");
  EXPECT_EQ(bare.markdown_anonymized.find("## Lokális szinkronizált fájlok"), std::string::npos);

  const auto& box = stored.at("astrevina://" + mounted.id);
  const std::string& text = box.markdown_anonymized;
  EXPECT_TRUE(
      text.starts_with("# Astrevina · Box (webdav)\n\n- **Host / Bucket:** "
                       "dav.example.test / b1\n"))
      << text.substr(0, 120);
  const auto section = text.find("\n\n## Lokális szinkronizált fájlok\n");
  ASSERT_NE(section, std::string::npos);
  std::size_t listed = 0;
  // Each listed name begins with a line break, a dash and a backquote. Starting at the section
  // keeps the connection's details above it out of the count.
  for (std::size_t at = text.find("\n- `", section); at != std::string::npos;
       at = text.find("\n- `", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 40u);
  EXPECT_EQ(text.find("too_deep.txt"), std::string::npos);

  std::size_t files = 0;
  for (const auto& [uri, doc] : stored) {
    if (uri.starts_with("astrevina://" + mounted.id + "/")) ++files;
  }
  // Not an exact 25: README, if it comes among the first 25, uses a slot but yields no document.
  EXPECT_LE(files, 25u);
  // The two extra documents are those of the connections themselves, mounted and bare.
  EXPECT_EQ(result.ingested, files + 2);
  EXPECT_FALSE(stored.contains("astrevina://" + mounted.id + "/a/b/c/too_deep.txt"));
  // The folder's own entries are listed by the file system's order; the text file, when it
  // was among the first 25, is stored under its path below the folder.
  if (auto found = stored.find("astrevina://" + mounted.id + "/notes.TXT"); found != stored.end()) {
    EXPECT_EQ(found->second.title, "Box · notes.TXT");
    EXPECT_EQ(found->second.mime_or_ext, "txt");
    EXPECT_EQ(found->second.byte_size, 5u);
    EXPECT_EQ(found->second.tags, (std::vector<std::string>{"txt", "astrevina", "webdav"}));
  }
  for (const auto& [uri, doc] : stored) {
    // The search starts behind the scheme's own "//". A later one would mean that a file's
    // absolute path, and not its path below the folder, was put into the URI.
    EXPECT_EQ(uri.find("//", std::string("astrevina://").size()), std::string::npos) << uri;
    // README has no extension and would be filed as "bin" if it were stored at all.
    EXPECT_NE(doc.mime_or_ext, "bin") << "an unsupported file got a document: " << uri;
  }
}

// What a mounted folder holds comes from the cloud: files whose names are not UTF-8 (and so are
// not listed) count against the 25 converted files all the same, rather than each being
// converted and stored however many the server puts there.
TEST_F(SourceIngestTest, FilesWithUnlistableNamesCountAgainstTheTwentyFiveConverted) {
  const fs::path folder = dir() / "hostile";
  for (int i = 0; i < 60; ++i) {
    // The bytes ff and fe never occur in valid UTF-8, so none of these names can be listed; the
    // number keeps the files distinct.
    write(folder / (std::string("\xff\xfe") + std::to_string(i) + ".txt"), "planted text");
  }
  auto box = vault::upsert_cloud_connection(
                 *vault_, {.name = "Box", .provider = "webdav", .mount_local_dir = folder.string()})
                 .value();
  const auto result = ingest(only(false, false, false, true));
  std::size_t files = 0;
  for (const auto& [uri, doc] : docs()) {
    if (uri.starts_with("astrevina://" + box.id + "/")) {
      ++files;
      EXPECT_EQ(doc.title, "Box · cloud-file");
    }
  }
  // No name is listed, so the limit of 40 lines never ends the walk and all 60 files are visited.
  // Only the separate count of conversions stops at 25.
  EXPECT_EQ(files, 25u);
  // The 25 files and the document of the connection itself.
  EXPECT_EQ(result.ingested, 26u);
}

TEST_F(SourceIngestTest, AFolderOfFewFilesConvertsEachUnderItsRelativePath) {
  const fs::path folder = dir() / "small";
  write(folder / "notes.TXT", "hello");
  write(folder / "README", "no extension");
  write(folder / "sub" / "main.rs", "fn main() {}");
  auto box = vault::upsert_cloud_connection(
                 *vault_, {.name = "Box", .provider = "webdav", .mount_local_dir = folder.string()})
                 .value();
  // The two convertible files and the connection's document; README is listed but not stored.
  EXPECT_EQ(ingest(only(false, false, false, true)).ingested, 3u);
  auto stored = docs();
  const std::string prefix = "astrevina://" + box.id + "/";
  ASSERT_TRUE(stored.contains(prefix + "notes.TXT"));
  ASSERT_TRUE(stored.contains(prefix + "sub/main.rs"));
  EXPECT_EQ(stored.at(prefix + "sub/main.rs").mime_or_ext, "rs");
  const auto& listing = stored.at("astrevina://" + box.id).markdown_anonymized;
  EXPECT_NE(listing.find("- `README`"), std::string::npos);
  // The list shows the bare file name, while the document's URI above carries the folder "sub" as
  // well.
  EXPECT_NE(listing.find("- `main.rs`"), std::string::npos);
}

// Both links point to regular text files that could be converted, so the only difference between
// them is whether the target lies in the mounted folder.
TEST_F(SourceIngestTest, ALinkInAMountedFolderIsReadOnlyWhenItStaysInside) {
  const fs::path folder = dir() / "mounted";
  write(folder / "own.txt", "own words");
  write(dir() / "elsewhere" / "id_key.txt", "private key text");
  fs::create_symlink(dir() / "elsewhere" / "id_key.txt", folder / "planted.txt");
  // A relative target is resolved from the link's own folder, so this one leads to own.txt beside
  // it.
  fs::create_symlink("own.txt", folder / "alias.txt");
  auto box = vault::upsert_cloud_connection(
                 *vault_, {.name = "Box", .provider = "webdav", .mount_local_dir = folder.string()})
                 .value();
  ingest(only(false, false, false, true));
  auto stored = docs();
  const std::string prefix = "astrevina://" + box.id + "/";
  EXPECT_TRUE(stored.contains(prefix + "own.txt"));
  EXPECT_TRUE(stored.contains(prefix + "alias.txt"));
  EXPECT_FALSE(stored.contains(prefix + "planted.txt"));
  for (const auto& [uri, doc] : stored) {
    // Looks through every document, as the text must not turn up under some other URI either.
    EXPECT_EQ(doc.markdown_anonymized.find("private key text"), std::string::npos) << uri;
    // The name must be missing too: a refused link is dropped before the listing, not just before
    // the conversion.
    EXPECT_EQ(doc.markdown_anonymized.find("planted.txt"), std::string::npos) << uri;
  }
}

}  // namespace
}  // namespace varmello::knowledge
