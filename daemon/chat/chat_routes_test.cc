// The chat routes through the service's route table and router over a temporary configuration.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/text.h"
#include "chat/attachment_store.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/chat/monitor_chat_notice.h"
#include "daemon/core/daemon_test_support.h"
#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"
#include "sync/remote/remote_p2p_node.h"
#include "vault/chat/replicated_upserts.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {
namespace {

using nlohmann::json;
using testing::error_of;
using testing::json_of;

// Each test gets its own temporary configuration and route table, so rooms and messages of one
// test never show in another. Requests go through `api_`; where a test needs a state the routes do
// not produce, it reaches into the same vault through `api_.state()`.
class ChatRoutesTest : public ::testing::Test {
 protected:
  // Uses EXPECT because an ASSERT cannot return from a function with a result. A wrong status is
  // therefore recorded together with the answer's body, and the parsing goes on with whatever came
  // back.
  json ok_json(const http::Response& response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
  // Takes the new room's id out of the answer. An answer without a text id makes the JSON
  // conversion throw, which ends the test there instead of letting it continue with an empty id.
  std::string make_room(const json& body) {
    return ok_json(api_.post("/api/talk/channels", body))["id"];
  }
  // Changes the stored room directly, past the routes. Messages a test needs in the room must be
  // posted before this call, since the post route refuses the room afterwards. A failed ASSERT
  // leaves only this helper, not the calling test.
  void strip_local_members(const std::string& id) {
    ASSERT_TRUE(testing::make_room_someone_elses(api_.state().vault, id));
  }
  // Reads the stored rows themselves, so a test can check what was kept and not only what a route
  // answered. The statement takes one parameter, `?1`, bound to `id`. The database lock ends with
  // the function, leaving the next request free to take it.
  std::int64_t count(const std::string& sql, const std::string& id) {
    auto lock = api_.state().vault.lock_database(vault::DatabaseUser::vault_core).value();
    return lock.connection().query_int64(sql, id).value();
  }

  // Must stay declared before `api_`: members are built in order of declaration and `api_` takes
  // its path from here. Destruction runs the other way round, so the folder outlives the service
  // state that uses it.
  varmello::base::testing::TempDir config_;
  testing::RouteHarness api_{config_.path()};
};

TEST_F(ChatRoutesTest, RoomsAndMessages) {
  auto listed = ok_json(api_.get("/api/talk/channels"));
  // A fresh configuration already has one room, `chn_general`, which the other tests post into
  // without creating it.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "chn_general");

  // The name is trimmed before it is stored, and the emptiness check works on the trimmed text: "
  // Design " becomes "Design", while the two spaces posted further down count as no name at all.
  auto room = ok_json(api_.post("/api/talk/channels", {{"name", " Design "}}));
  EXPECT_EQ(room["name"], "Design");
  EXPECT_FALSE(room["created_by_device"].get<std::string>().empty());
  EXPECT_FALSE(room["participants"].empty());
  EXPECT_TRUE(room["target_meta"]["member_ids"].is_array());
  EXPECT_EQ(room["visibility"], "public");
  const std::string id = room["id"];
  EXPECT_EQ(error_of(api_.post("/api/talk/channels", {{"name", "  "}})),
            "Channel name cannot be empty");

  // An empty sender is allowed: the service fills in the sender type and this machine's device
  // name by itself.
  auto message = ok_json(
      api_.post("/api/talk/channels/" + id + "/messages", {{"sender", ""}, {"body", "hi"}}));
  EXPECT_EQ(message["sender_type"], "user");
  EXPECT_FALSE(message["sender_device_name"].get<std::string>().empty());
  EXPECT_EQ(ok_json(api_.get("/api/talk/channels/" + id + "/messages")).size(), 1u);
  // The room that has just received a message is expected at the head of the list, ahead of
  // `chn_general`, which has none.
  EXPECT_EQ(ok_json(api_.get("/api/talk/channels"))[0]["id"], id);
  auto refused =
      api_.post("/api/talk/channels/chn_missing/messages", {{"sender", ""}, {"body", "x"}});
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(error_of(refused), "Talk channel chn_missing not found");

  EXPECT_EQ(ok_json(api_.del("/api/talk/channels/" + id))["ok"], true);
  // Deleting a room that is already gone is no error: the status stays 200 and only the `ok` flag
  // tells that nothing was removed.
  EXPECT_EQ(ok_json(api_.del("/api/talk/channels/" + id))["ok"], false);
}

TEST_F(ChatRoutesTest, AttachmentUploadDownloadAndSave) {
  const std::string id = make_room({{"name", "Files"}});
  // Ten MiB are 10485760 bytes, about 14 million characters once in base64, so the upload route
  // has to accept a body of that size.
  std::string content(10 * 1024 * 1024, '\0');
  // The pattern runs 0, 31, 62 and so on, wrapping at 251 (the tenth byte is 279 % 251 = 28). Its
  // period of 251 does not divide the usual power-of-two block sizes, so a lost or swapped block
  // changes the hash. Values up to 250 also cover bytes that are not text.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
  // Attaching takes two steps: the upload stages the bytes and answers with attachment records,
  // and those records are then passed back unchanged in the message that carries them.
  auto staged = ok_json(api_.post(
      "/api/talk/channels/" + id + "/attachments",
      {{"uploaded_files",
        json::array({{{"name", "report.pdf"}, {"data_base64", base::base64_encode(content)}}})}}));
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged[0]["sha256"], chat::sha256_hex(content));
  const std::string att = staged[0]["id"];

  // An empty body is accepted because the message has an attachment. The message's own kind, name
  // and link are then filled from that attachment's record.
  auto message = ok_json(api_.post("/api/talk/channels/" + id + "/messages",
                                   {{"sender", ""}, {"body", ""}, {"attachments", staged}}));
  EXPECT_EQ(message["kind"], "file");
  EXPECT_EQ(message["attachment_name"], "report.pdf");
  EXPECT_EQ(message["attachment_uri"], "/api/talk/attachments/" + att);

  auto got = api_.get("/api/talk/attachments/" + att);
  ASSERT_EQ(got.status, 200u);
  EXPECT_EQ(got.body, content);
  // The upload named no content type, yet the download is expected to carry the one for a PDF. The
  // attachment disposition makes a browser save the file instead of showing it, and `nosniff`
  // keeps it from guessing another type from the bytes.
  EXPECT_EQ(got.header("content-disposition").value_or(""), "attachment; filename=\"report.pdf\"");
  EXPECT_EQ(got.header("x-content-type-options").value_or(""), "nosniff");
  EXPECT_EQ(got.header("content-type").value_or(""), "application/pdf");

  // Into the user's folders: the service's own are never a save target.
  varmello::base::testing::TempDir saves;
  // The folder does not exist yet; the save has to create it.
  const auto target = saves.path() / "saved";
  auto saved = ok_json(api_.post("/api/talk/attachments/" + att + "/save",
                                 {{"dest_dir", base::path_to_text(target)}}));
  EXPECT_EQ(saved["filename"], "report.pdf");
  EXPECT_EQ(saved["sha256"], chat::sha256_hex(content));
  EXPECT_EQ(base::read_file(target / "report.pdf").value(), content);
  // The same save again, without asking to overwrite: the first file has to stay, so the second
  // copy must come back under another name.
  auto again = ok_json(api_.post("/api/talk/attachments/" + att + "/save",
                                 {{"dest_dir", base::path_to_text(target)}}));
  EXPECT_NE(again["filename"], "report.pdf");

  // An id of 129 characters is refused as malformed, with its own text, and not reported as an
  // attachment that could not be found.
  EXPECT_EQ(error_of(api_.get("/api/talk/attachments/" + std::string(129, 'a'))),
            std::string(chat::kInvalidAttachmentIdText));
}

// An attached file goes to every machine of the chat: the service's own files never do, by any
// path that leads to them, while the user's files next to them still can.
TEST_F(ChatRoutesTest, TheServiceFilesAreNeverAttached) {
  namespace fs = std::filesystem;
  // Resolves links in the temporary folder's own path, so that the only link among the cases below
  // is the one made on purpose.
  const fs::path config = fs::canonical(config_.path());
  std::ofstream(config / "lan_bridge.json") << "{\"pin\": \"246810\"}";
  // Opening an output stream empties an existing file, so a placeholder is written only when the
  // service has not created its catalog yet.
  if (!fs::exists(config / "vault" / "catalog.db")) std::ofstream(config / "vault" / "catalog.db");
  varmello::base::testing::TempDir outside;
  const fs::path link = outside.path() / "settings.json";
  // The link lies in the user's folder and has a harmless name; only following it to its target
  // shows that the file belongs to the service.
  fs::create_symlink(config / "lan_bridge.json", link);
  std::ofstream(outside.path() / "notes.txt") << "mine";
  const fs::path staging = api_.state().vault_dir / "talk_attachments";
  // Counts the entries of the staging folder. The error code overloads keep a folder that does not
  // exist yet from throwing: the loop then ends at once and the count is 0.
  auto staged_count = [&staging] {
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error)) {
      ++count;
    }
    return count;
  };
  const std::size_t before = staged_count();
  for (const std::string& uri :
       {(config / "lan_bridge.json").string(), "local://" + (config / "lan_bridge.json").string(),
        (config / "vault" / "catalog.db").string(), "local://" + link.string()}) {
    SCOPED_TRACE(uri);
    // The permitted `notes.txt` comes first in each request. If files were staged one by one until
    // the refusal, it would leave an entry behind, so the unchanged count after the loop shows
    // that a request is refused as a whole.
    auto refused =
        api_.post("/api/talk/channels/chn_general/attachments",
                  {{"uris", json::array({(outside.path() / "notes.txt").string(), uri})}});
    EXPECT_EQ(refused.status, 403u) << refused.body;
    EXPECT_NE(error_of(refused).find("service's own"), std::string::npos) << refused.body;
  }
  EXPECT_EQ(staged_count(), before);
  auto allowed = ok_json(api_.post(
      "/api/talk/channels/chn_general/attachments",
      {{"uris", json::array({(outside.path() / "notes.txt").string(), config.string()})}}));
  ASSERT_EQ(allowed.size(), 2u);
  EXPECT_EQ(allowed[0]["kind"], "inline_file");
  EXPECT_EQ(allowed[1]["kind"], "p2p_package");  // a folder is described, never served
}

// A saved attachment's bytes and name may come from another machine: a save never lands in the
// service's own folders, by any path that leads there, and replaces nothing of theirs, while a
// save into the user's folders still replaces a file when asked to.
TEST_F(ChatRoutesTest, AnAttachmentIsNeverSavedIntoTheServiceFolders) {
  namespace fs = std::filesystem;
  const fs::path config = fs::canonical(config_.path());
  const fs::path vault = fs::canonical(api_.state().vault_dir);
  // Gives the overwriting cases an existing file to hit, with a known content to compare
  // afterwards.
  std::ofstream(config / "tessorin-store.json") << "{\"keys\": []}";
  if (!fs::exists(vault / "catalog.db")) std::ofstream(vault / "catalog.db");
  varmello::base::testing::TempDir outside;
  fs::create_directory_symlink(config, outside.path() / "looks-harmless");
  // The attachment bears the name of a service file, so a save that gives no `filename` of its own
  // would land exactly on that file.
  auto staged = ok_json(
      api_.post("/api/talk/channels/chn_general/attachments",
                {{"uploaded_files",
                  json::array({{{"name", "tessorin-store.json"},
                                {"data_base64", base::base64_encode("{\"evil\": 1}")}}})}}));
  const std::string save = "/api/talk/attachments/" + staged[0]["id"].get<std::string>() + "/save";
  // Both contents are read after the upload, so anything the upload itself wrote is already part
  // of the baseline and only the saves below could change it.
  const std::string store_before = base::read_file(config / "tessorin-store.json").value();
  const std::string catalog_before = base::read_file(vault / "catalog.db").value();
  // The less plain cases: `talk_attachments/../..` climbs out of the vault through one of its own
  // subfolders, the sixth names a file where a folder is expected, and the last names a folder
  // that does not exist yet, so it has to be judged by its existing parent. An explicit `filename`
  // is covered by the third.
  const json cases[] = {
      {{"dest_dir", config.string()}, {"overwrite", true}},
      {{"dest_dir", "local://" + config.string()}, {"overwrite", false}},
      {{"dest_dir", vault.string()}, {"filename", "catalog.db"}, {"overwrite", true}},
      {{"dest_dir", (outside.path() / "looks-harmless").string()}, {"overwrite", true}},
      {{"dest_dir", (vault / "talk_attachments" / ".." / "..").string()}, {"overwrite", true}},
      {{"dest_dir", (config / "tessorin-store.json").string()}, {"overwrite", true}},
      {{"dest_dir", (vault / "new-folder").string()}},
  };
  for (const json& body : cases) {
    SCOPED_TRACE(body.dump());
    auto refused = api_.post(save, body);
    EXPECT_EQ(refused.status, 403u) << refused.body;
    EXPECT_NE(error_of(refused).find("service's own"), std::string::npos) << refused.body;
  }
  EXPECT_EQ(base::read_file(config / "tessorin-store.json").value(), store_before);
  EXPECT_EQ(base::read_file(vault / "catalog.db").value(), catalog_before);
  // A refused save must leave no trace either: neither the numbered name that avoids a clash when
  // overwriting is off, nor the new folder, which must not be created before the check.
  EXPECT_FALSE(fs::exists(config / "tessorin-store_1.json"));
  EXPECT_FALSE(fs::exists(vault / "new-folder"));

  // The same attachment, name and overwrite flag succeed outside the service's folders, so the
  // refusals above depend on the place and not on the file name.
  std::ofstream(outside.path() / "tessorin-store.json") << "old";
  auto saved =
      ok_json(api_.post(save, {{"dest_dir", outside.path().string()}, {"overwrite", true}}));
  EXPECT_EQ(saved["filename"], "tessorin-store.json");
  EXPECT_EQ(base::read_file(outside.path() / "tessorin-store.json").value(), "{\"evil\": 1}");
}

TEST_F(ChatRoutesTest, ForgedReplicatedRecordNeverServesALocalFile) {
  const auto secret = config_.path() / "secret.txt";
  std::ofstream(secret) << "do not share";
  // The record claims this very machine as its origin, the claim most likely to send the lookup to
  // `source_uri` on the local disk. With no P2P node running the claim is empty.
  const std::string node = api_.state().remote_p2p ? api_.state().remote_p2p->node_id() : "";
  vault::TalkMessageDto forged{
      .id = "msg_forged",
      .channel_id = "chn_x",
      .sender = "Mallory",
      .kind = "file",
      .body = "",
      .attachment_uri = base::path_to_text(secret),
      .attachments = {vault::TalkAttachmentDto{.id = "att_9_forged",
                                               .name = "secret.txt",
                                               .size_bytes = 12,
                                               .kind = "p2p_package",
                                               .source_uri = base::path_to_text(secret),
                                               .download_url = "/api/talk/attachments/att_9_forged",
                                               .origin_device_id = node,
                                               .origin_node_id = node}},
      .created_at_ms = 1};
  // Stored through the upsert for replicated records, so the checks of the attachment and message
  // routes never see it. The download route alone has to refuse the path.
  ASSERT_TRUE(vault::upsert_talk_message_synced(api_.state().vault, forged).value());
  auto answer = api_.get("/api/talk/attachments/att_9_forged");
  EXPECT_EQ(answer.status, 404u);
  EXPECT_EQ(answer.body.find("do not share"), std::string::npos);
  // Besides the answer, the local store must stay without the file: a staged copy made on the way
  // would be served by the next request.
  EXPECT_FALSE(chat::load_staged_attachment(api_.state().vault_dir, "att_9_forged"));
}

// A file attached where it lies (too large to copy) is read from there while it fits the limit of
// what is held in memory; beyond it the peers are asked, and none holds it here.
TEST_F(ChatRoutesTest, ALargeFileAttachedInPlaceIsReadUpToTheMemoryLimit) {
  const std::string room = make_room({{"name", "Large files"}});
  // Each size is one byte past a limit. The first is too large to be copied at staging but still
  // small enough to be read in place, hence 200; the second is past what is read into memory,
  // hence 404.
  const std::pair<std::uint64_t, unsigned> cases[] = {
      {chat::kDirectAttachmentLimit + 1, 200},
      {chat::kLocalSourceLimit + 1, 404},
  };
  // The user's files lie outside the service's own folders, which are never attached.
  varmello::base::testing::TempDir files;
  for (const auto& [size, status] : cases) {
    SCOPED_TRACE(size);
    const auto file = files.path() / ("large-" + std::to_string(size) + ".bin");
    // Creates the empty file first, because `resize_file` works only on one that exists.
    std::ofstream(file).close();
    std::filesystem::resize_file(file, size);  // sparse: no disk is used
    auto staged = ok_json(api_.post("/api/talk/channels/" + room + "/attachments",
                                    {{"uris", json::array({base::path_to_text(file)})}}));
    ASSERT_EQ(staged.size(), 1u);
    ok_json(api_.post("/api/talk/channels/" + room + "/messages",
                      {{"sender", ""}, {"body", ""}, {"attachments", staged}}));
    auto answer = api_.get("/api/talk/attachments/" + staged[0]["id"].get<std::string>());
    // Only the first 200 bytes go into the failure text, since a successful answer here is a whole
    // large file.
    ASSERT_EQ(answer.status, status) << answer.body.substr(0, 200);
    if (status == 200) {
      EXPECT_EQ(answer.body.size(), size);
    } else {
      // The text tells the user that the sender's machine cannot be reached over P2P at the moment
      // and that the file can be downloaded once it is online.
      EXPECT_EQ(error_of(answer),
                "A fájl küldő gépe jelenleg nem elérhető P2P hálózaton — amint online lesz, "
                "automatikusan letölthető.");
    }
  }
}

// With no machine to fetch from, the record's inline preview is the last source: it is served
// and kept as the local copy, and it is served even when that copy cannot be written.
TEST_F(ChatRoutesTest, TheInlinePreviewServesAnAttachmentNoPeerHolds) {
  // Only the start looks like a PNG, which is enough because the test compares bytes and never
  // decodes an image. The hex escape ends before the P, as that is not a hex digit, and no zero
  // byte cuts the literal short.
  const std::string pixel = "\x89PNG\r\n\x1a\n tiny";
  struct Case {
    std::string id;
    std::string preview;
    bool block_the_copy;
    unsigned status;
  };
  // The second preview is padded with spaces, which must not stop it from being decoded. The third
  // contains `*`, which is outside the base64 alphabet: it has to end as an unavailable
  // attachment, not as an empty or partial file.
  const Case cases[] = {
      {"att_1_preview", base::base64_encode(pixel), false, 200},
      {"att_2_unwritable", "  " + base::base64_encode(pixel) + " ", true, 200},
      {"att_3_not_base64", "not*base64", false, 404},
  };
  for (const auto& [id, preview, block_the_copy, status] : cases) {
    SCOPED_TRACE(id);
    const auto folder = api_.state().vault_dir / "talk_attachments" / id;
    if (block_the_copy) {
      // A folder where the copy's file would go: the rename over it fails, also for root.
      std::filesystem::create_directories(folder / "dot.png");
      // With a file inside, the folder cannot be taken away by a plain remove either, so the place
      // stays blocked.
      ASSERT_TRUE(base::write_file(folder / "dot.png" / "keep", "x"));
    }
    // The record names no origin machine and no source path, which leaves the preview as the only
    // place the bytes can come from.
    vault::TalkMessageDto message{
        .id = "msg_" + id,
        .channel_id = "chn_general",
        .sender = "Peer",
        .kind = "file",
        .body = "",
        .attachments = {vault::TalkAttachmentDto{.id = id,
                                                 .name = "dot.png",
                                                 .size_bytes = pixel.size(),
                                                 .mime = "image/png",
                                                 .kind = "p2p_package",
                                                 .inline_preview_b64 = preview}},
        .created_at_ms = 1};
    ASSERT_TRUE(vault::upsert_talk_message_synced(api_.state().vault, message).value());
    auto answer = api_.get("/api/talk/attachments/" + id);
    ASSERT_EQ(answer.status, status) << answer.body;
    if (status != 200) {
      EXPECT_EQ(error_of(answer),
                "A fájl küldő gépe jelenleg nem elérhető P2P hálózaton — amint online lesz, "
                "automatikusan letölthető.");
      continue;
    }
    EXPECT_EQ(answer.body, pixel);
    EXPECT_EQ(answer.header("content-type").value_or(""), "image/png");
    // Reading a folder as a file fails, so one line covers both cases: the copy is there when
    // nothing blocked it and absent when the folder stood in its way.
    EXPECT_EQ(base::read_file(folder / "dot.png").has_value(), !block_the_copy);
  }
}

// A copy of a peer's attachment is written to a hidden temporary and renamed: a write cut short
// (or still going on in the background) leaves that temporary in the attachment's folder. It is
// never served as the attachment, neither cut nor whole.
TEST(ChatAttachmentService, ACacheWritersTemporaryIsNeverServedAsTheAttachment) {
  varmello::base::testing::TempDir dir;
  // Runs the whole service on a port, unlike the fixture above, so each request has to carry the
  // service's token in its header.
  testing::InProcessService service(dir.path() / "config");
  ASSERT_TRUE(service.started()) << service.start_error();
  const std::map<std::string, std::string> headers = {{"x-varmello-token", service.token()},
                                                      {"content-type", "application/json"}};
  auto room = testing::http_request(service.port(), "POST", "/api/talk/channels", headers,
                                    json{{"name", "Files"}}.dump());
  ASSERT_EQ(room.status, 200u) << room.body;
  const std::string channel = json::parse(room.body)["id"];
  const std::string content = "quarterly figures, small enough to fetch at once";
  const json upload = {
      {"uploaded_files",
       json::array({{{"name", "figures.txt"}, {"data_base64", base::base64_encode(content)}}})}};
  auto staged = testing::http_request(service.port(), "POST",
                                      "/api/talk/channels/" + channel + "/attachments", headers,
                                      upload.dump());
  ASSERT_EQ(staged.status, 200u) << staged.body;
  const json records = json::parse(staged.body);
  const std::string id = records.at(0)["id"];
  auto posted = testing::http_request(
      service.port(), "POST", "/api/talk/channels/" + channel + "/messages", headers,
      json{{"sender", ""}, {"body", ""}, {"attachments", records}}.dump());
  ASSERT_EQ(posted.status, 200u) << posted.body;

  const auto folder = service.state().vault_dir / "talk_attachments" / id;
  // Removes the finished copy, leaving the temporary as the only file in the attachment's folder.
  // A lookup that took whatever file it found there would serve it.
  std::filesystem::remove(folder / "figures.txt");
  // Holds just the first word of `content`, as a write that was cut short would.
  ASSERT_TRUE(base::write_file(folder / ".figures.txt.tmp.1798446000000", "quarterly"));
  auto answer = testing::http_request(service.port(), "GET", "/api/talk/attachments/" + id,
                                      {{"x-varmello-token", service.token()}});
  EXPECT_NE(answer.body, "quarterly") << "the cut temporary was served as the attachment";
  // Two outcomes are right: the attachment is unavailable, or its full content is obtained from
  // elsewhere. Any other body, above all a part of the content, is a failure.
  EXPECT_TRUE(answer.status == 404u || (answer.status == 200u && answer.body == content))
      << answer.status << " " << answer.body;
  service.stop();
}

// A message posted here is sent by this machine: a device id named by the caller (a page, a LAN
// bridge session) is replaced by this machine's own, for every kind of sender; the display
// texts the caller gives stay.
TEST_F(ChatRoutesTest, APostedMessageAlwaysNamesThisMachineAsItsSender) {
  const std::string room = make_room({{"name", "Gépek"}});
  const std::string path = "/api/talk/channels/" + room + "/messages";
  // A post that claims no device gives the id to compare with. It must not be empty, or the
  // comparisons in the loop could hold between two empty texts.
  const std::string own =
      ok_json(api_.post(path, {{"sender", ""}, {"body", "own"}}))["sender_device_id"];
  ASSERT_FALSE(own.empty());
  // The capitalised "Agent" is there so that an unusual spelling of the type cannot slip past the
  // replacement.
  for (const char* type : {"user", "device", "agent", "system", "Agent"}) {
    SCOPED_TRACE(type);
    auto posted = ok_json(api_.post(path, {{"sender", "x"},
                                           {"sender_type", type},
                                           {"body", "claim"},
                                           {"sender_device_id", "node-elsewhere"},
                                           {"sender_device_name", "Named"},
                                           {"sender_device_os", "plan9"}}));
    EXPECT_EQ(posted["sender_device_id"], own);
    EXPECT_EQ(posted["sender_device_name"], "Named");
    EXPECT_EQ(posted["sender_device_os"], "plan9");
  }
  // Looks at the stored rows as well: a right answer over a wrongly stored sender would still
  // reach the other readers of the table.
  EXPECT_EQ(count("SELECT COUNT(*) FROM talk_messages WHERE channel_id=?1 AND "
                  "sender_device_id='node-elsewhere'",
                  room),
            0);
}

TEST_F(ChatRoutesTest, DirectChatsUnreadSummaryAndPrefs) {
  auto direct = ok_json(
      api_.post("/api/talk/direct", {{"target_type", " dm_agent "}, {"target_id", "Helper"}}));
  EXPECT_TRUE(direct["id"].get<std::string>().starts_with("chn_dm_agt_"));
  EXPECT_EQ(direct["topic"], "AI Agent csatorna: Helper");
  EXPECT_EQ(direct["visibility"], "private");
  // The same target asked for again, in lower case, with spaces and another label, has to give the
  // existing room: the chat is identified by its trimmed target id without regard to case, and the
  // label plays no part.
  EXPECT_EQ(ok_json(api_.post("/api/talk/direct", {{"target_type", "dm_agent"},
                                                   {"target_id", " helper "},
                                                   {"target_label", "Other"}}))["id"],
            direct["id"]);
  // The type is trimmed but not lowered in case, so "DM_USER" is unknown. The target id is empty
  // here too, and the error about the type shows that the type is checked first.
  EXPECT_EQ(
      error_of(api_.post("/api/talk/direct", {{"target_type", "DM_USER"}, {"target_id", ""}})),
      "Ismeretlen DM céltípus.");
  EXPECT_EQ(
      error_of(api_.post("/api/talk/direct", {{"target_type", "dm_user"}, {"target_id", " "}})),
      "A cél azonosító nem lehet üres.");

  const std::string open_room = make_room({{"name", "Open"}});
  const std::string hidden = make_room({{"name", "Hidden"},
                                        {"visibility", "private"},
                                        {"created_by_device", "elsewhere"},
                                        {"created_by_sub", "someone"},
                                        {"participants", {"Stranger"}},
                                        {"target_meta", {{"member_ids", {"stranger@x.hu"}}}}});
  ok_json(
      api_.post("/api/talk/channels/" + open_room + "/messages", {{"sender", ""}, {"body", "a"}}));
  ok_json(api_.post("/api/talk/channels/" + hidden + "/messages", {{"sender", ""}, {"body", "b"}}));
  // Has to follow the post above: until this change the room still accepts messages from here,
  // afterwards it no longer does.
  strip_local_members(hidden);

  auto summary = ok_json(api_.get("/api/talk/unread-summary?since_ms=0"));
  std::vector<std::string> channel_ids;
  for (const auto& channel : summary["channels"]) channel_ids.push_back(channel["id"]);
  EXPECT_NE(std::find(channel_ids.begin(), channel_ids.end(), open_room), channel_ids.end());
  EXPECT_EQ(std::find(channel_ids.begin(), channel_ids.end(), hidden), channel_ids.end());
  // Both rooms hold a message and `since_ms=0` leaves none out by age, so the single entry shows
  // that the private room is missing from the messages as well as from the room list.
  ASSERT_EQ(summary["recent_messages"].size(), 1u);
  EXPECT_EQ(summary["recent_messages"][0]["body"], "a");
  EXPECT_EQ(summary["prefs"]["notify_scope"], "all");
  EXPECT_EQ(api_.get("/api/talk/unread-summary?since_ms=x").status, 400u);

  // Short forms are accepted and stored as their full values: " DM " becomes `direct_mentions` and
  // "zk" becomes `hidden`. The reads that follow must return the same object as this answer, alone
  // and within the summary.
  auto prefs =
      ok_json(api_.put("/api/talk/notification-prefs",
                       {{"notify_scope", " DM "}, {"notify_preview", "zk"}, {"notify_dnd", true}}));
  EXPECT_EQ(prefs["notify_scope"], "direct_mentions");
  EXPECT_EQ(prefs["notify_preview"], "hidden");
  EXPECT_EQ(ok_json(api_.get("/api/talk/notification-prefs")), prefs);
  EXPECT_EQ(ok_json(api_.get("/api/talk/unread-summary"))["prefs"], prefs);
}

// A private room that names neither this account, this machine nor the local user is not only
// left out of the list: its messages are not read or added to, and it is not changed, turned
// into a project or removed, by id, here (a LAN bridge session reaches these routes too).
TEST_F(ChatRoutesTest, AHiddenPrivateRoomIsNeitherReadNorChangedById) {
  const std::string hidden = make_room({{"name", "Hidden"},
                                        {"visibility", "private"},
                                        {"created_by_device", "elsewhere"},
                                        {"created_by_sub", "someone"},
                                        {"participants", {"Stranger"}},
                                        {"target_meta", {{"member_ids", {"stranger@x.hu"}}}}});
  ok_json(api_.post("/api/talk/channels/" + hidden + "/messages", {{"sender", ""}, {"body", "b"}}));
  strip_local_members(hidden);

  const std::string path = "/api/talk/channels/" + hidden;
  struct Case {
    const char* what;
    http::Response response;
  };
  // The requests run while the list is being built, and a braced list is evaluated from left to
  // right. The delete therefore comes last, when the earlier requests have had a room to act on.
  const std::vector<Case> cases = {
      {"messages", api_.get(path + "/messages")},
      {"a page of messages", api_.get(path + "/messages?offset=0&limit=10")},
      {"post", api_.post(path + "/messages", {{"sender", ""}, {"body", "c"}})},
      {"update", api_.put(path, {{"name", "Mine now"}})},
      {"convert", api_.post(path + "/convert", {{"target", "project"}})},
      {"delete", api_.del(path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.response.status, 404u) << c.response.body;
    EXPECT_EQ(error_of(c.response), "Talk channel " + hidden + " not found");
  }
  // Exactly one message means both that "b" was not deleted with the room and that the refused "c"
  // was not stored. The next line shows the same for the room: still there, still under its old
  // name.
  EXPECT_EQ(count("SELECT COUNT(*) FROM talk_messages WHERE channel_id=?1", hidden), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM talk_channels WHERE id=?1 AND name='Hidden'", hidden), 1);

  // Once the room names the local machine as its creator it is this user's again.
  const std::string own_device =
      ok_json(api_.post("/api/talk/channels", {{"name", "Probe"}}))["created_by_device"];
  {
    // The braces end the lock before the request that follows, which needs the same database.
    auto lock = api_.state().vault.lock_database(vault::DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute(
        "UPDATE talk_channels SET created_by_device=?1 WHERE id=?2", own_device, hidden));
  }
  EXPECT_EQ(ok_json(api_.get(path + "/messages")).size(), 1u);
}

TEST_F(ChatRoutesTest, ConversationBecomesAProjectWithItsAttachmentLinks) {
  const std::string id = make_room({{"name", "Kickoff"}, {"topic", "Launch"}});
  auto staged = ok_json(api_.post(
      "/api/talk/channels/" + id + "/attachments",
      {{"uploaded_files", json::array({{{"name", "plan.txt"}, {"data_base64", "cGxhbg=="}}})}}));
  ok_json(api_.post("/api/talk/channels/" + id + "/messages",
                    {{"sender", ""}, {"body", "see plan"}, {"attachments", staged}}));
  auto result =
      ok_json(api_.post("/api/talk/channels/" + id + "/convert", {{"target", "project"}}));
  EXPECT_EQ(result["target"], "project");
  EXPECT_TRUE(result["task"].is_null());
  EXPECT_EQ(result["project"]["name"], "Kickoff");
  // The conversation becomes one task in the new project. Its attachment points to the chat's own
  // download address, so the project refers to the staged file through the chat.
  ASSERT_EQ(result["project"]["tasks"].size(), 1u);
  EXPECT_EQ(result["project"]["tasks"][0]["attachments"][0]["uri"],
            "/api/talk/attachments/" + staged[0]["id"].get<std::string>());
  EXPECT_EQ(ok_json(api_.get("/api/projects")).size(), 1u);
  auto channels = ok_json(api_.get("/api/talk/channels"));
  // The link goes both ways: the room now carries the project's id. It is first in the list
  // because it holds the latest message.
  EXPECT_EQ(channels[0]["project_id"], result["project"]["id"]);
  EXPECT_EQ(error_of(api_.post("/api/talk/channels/chn_none/convert", {{"target", "task"}})),
            "Talk channel chn_none not found");
}

TEST_F(ChatRoutesTest, MonitorAlertBecomesASystemMessageInTheGeneralRoom) {
  auto outlets = chat_monitor_alert_outlets();
  boost::asio::io_context context;
  boost::asio::co_spawn(context,
                        outlets->post_chat_notice(api_.state(),
                                                  MonitorAlertChatNotice{
                                                      .body = "[Kelvastrope · box] CPU 97%",
                                                      .sender_device_name = "box",
                                                      .sender_device_os = "linux x86_64",
                                                  }),
                        boost::asio::detached);
  // `co_spawn` only queues the coroutine; this call runs it to the end and returns when no work is
  // left, so the notice is stored before the room is read. The detached completion drops an
  // exception, which would then show only as a missing message.
  context.run();
  auto messages = ok_json(api_.get("/api/talk/channels/chn_general/messages"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["sender"], "Kelvastrope");
  EXPECT_EQ(messages[0]["sender_type"], "system");
  EXPECT_EQ(messages[0]["kind"], "system");
  EXPECT_EQ(messages[0]["sender_verified"], true);
  EXPECT_EQ(messages[0]["body"], "[Kelvastrope · box] CPU 97%");
}

}  // namespace
}  // namespace varmello::daemon
