// The e-signature deliveries through the service's route table: the reminder pass, the cloud
// event sync behind the egress guard, invitations through chat rooms, connector channels and
// mail clients, and only the recorded document going to the signers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "auth/egress_guard.h"
#include "base/clock.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/chat/hidden_room_test_support.h"
#include "daemon/core/config.h"
#include "daemon/core/route_test_support.h"
#include "daemon/esign/envelope_links.h"
#include "daemon/esign/esign_routes_test_support.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/invitation_delivery.h"
#include "daemon/esign/reminder_pass.h"
#include "daemon/http/response.h"
#include "sign/minimal_pdf.h"
#include "sign/outside_signed_pdf_test_support.h"
#include "sign/store/tessorin_store.h"
#include "testing/loopback_server.h"
#include "vault/chat/messages.h"
#include "vault/connectors/channel_store.h"
#include "vault/contacts/interactions.h"
#include "vault/db/sqlite.h"
#include "vault/module_secrets.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varmello::base::testing::TempDir;

// Drives the pass with chosen times instead of waiting, and tells its two limits apart: the 48
// hours an envelope must be idle and the five minutes between passes.
TEST_F(EsignRoutesTest, TheReminderPassRemindsOverdueEnvelopesOnce) {
  const std::string channel = webhook_channel();
  ok_json(api_.put(
      "/api/tessorin/reminder-settings",
      {{"enabled", true}, {"connect_channel_id", channel}, {"custom_message", " Kérem "}}));
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Late"},
                 {"signers", {{{"id", "s1"}, {"name", "A"}, {"email", "a@example.com"}}}}}));
  const std::string id = envelope["id"];
  ok_json(api_.post("/api/tessorin/envelopes/" + id + "/send", json::object()));
  const std::uint64_t now = base::unix_ms();
  auto age = [&](std::uint64_t hours) {
    // Writes the store directly, because a change through the routes would stamp the envelope with
    // the current time and it could never look old.
    auto changed = sign::store::update_tessorin_store(store_dir(), [&](sign::TessorinStoreFile& s) {
      s.envelopes[0].updated_at_ms = now - hours * 3'600'000;
      return base::Result<void>();
    });
    ASSERT_TRUE(changed);
  };
  // Each pass gets a fresh io_context that runs until the coroutine ends. The gate is passed by
  // reference and carries the time of the last pass from one call to the next.
  auto pass = [&](std::uint64_t at, std::uint64_t& gate) {
    boost::asio::io_context context;
    auto future =
        boost::asio::co_spawn(context, esign::run_tessorin_reminder_pass(api_.state(), at, gate),
                              boost::asio::use_future);
    context.run();
    return future.get();
  };
  std::uint64_t gate = 0;
  // One hour short of the limit, so nothing is due, yet this pass still sets the gate that holds
  // back the next one.
  age(47);
  EXPECT_TRUE(pass(now, gate).empty());
  // The envelope is now due, but one second after the previous pass the gate is still closed.
  age(48);
  EXPECT_TRUE(pass(now + 1000, gate).empty()) << "within five minutes of the last pass";
  // Exactly 300'000 ms after the first pass the gate is open, and exactly 48 hours is old enough:
  // both limits include their end.
  EXPECT_EQ(pass(now + 300'000, gate), std::vector<std::string>{id});
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_NE(captured()[0].find("Kérem"), std::string::npos);
  const auto store = sign::store::load_tessorin_store(store_dir());
  // The reminder is counted on the stored envelope and logged, not just sent.
  EXPECT_EQ(store.envelopes[0].reminder_count, 1u);
  EXPECT_EQ(store.audit_chain.back().action, "auto_reminder_sent");
  // The gate is open again here, five minutes after the last pass, so the empty answer comes from
  // the reminder just made.
  EXPECT_TRUE(pass(now + 600'000, gate).empty()) << "reminded less than 48 hours ago";
}

// In local-only mode the cloud event sync goes through the shared egress guard: the refusal is
// logged there, nothing leaves, and the answer is the offline body with the store's cursor.
TEST_F(EsignRoutesTest, CloudEventSyncPassesTheSharedEgressGuard) {
  ASSERT_EQ(api_.put("/api/network/sovereignty", {{"mode", "local_only"}}).status, 200u);
  // Taken as a starting count, so that the check below measures just this call.
  const auto before = api_.state().egress_audit->snapshot().total_blocked;
  auto offline = ok_json(api_.call(http::Method::post, "/api/tessorin/sync-events?since=7"));
  // The cursor sent as since comes back unchanged: a client that was offline goes on from 7 and
  // skips no events.
  EXPECT_EQ(offline,
            json({{"cursor", 7}, {"events", json::array()}, {"offline", true}, {"ok", true}}));
  const auto log = api_.state().egress_audit->snapshot();
  EXPECT_EQ(log.total_blocked, before + 1);
  ASSERT_FALSE(log.recent.empty());
  EXPECT_EQ(log.recent.back().service, "tessorin_sync_events");
  // Without since the cursor starts from 0, while a value that is not a number is refused rather
  // than read as 0.
  EXPECT_EQ(ok_json(api_.call(http::Method::post, "/api/tessorin/sync-events"))["cursor"], 0);
  EXPECT_EQ(api_.call(http::Method::post, "/api/tessorin/sync-events?since=x").status, 400u);
}

// An unknown room and a missing channel are told in the results, while the send itself answers
// with success and the envelope becomes sent.
TEST_F(EsignRoutesTest, DeliveryFailuresAreResultsNotErrors) {
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Quote"},
                 {"signers", {{{"id", "s1"}, {"name", "A"}, {"email", " a@example.com "}}}}}));
  // Five methods give five results in the order asked, and the repeated email_client is not merged
  // into one.
  auto sent = ok_json(api_.post(
      "/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/send",
      {{"delivery_methods", {"murrowen", "draevolinth", "QTSP", "email_client", "email_client"}},
       {"talk_channel_id", "chn_nope"},
       {"connect_channel_id", "  "},
       {"custom_message", "  Kérem aláírni  "}}));
  const json results = sent["delivery_results"];
  ASSERT_EQ(results.size(), 5u);
  EXPECT_EQ(results[0]["ok"], false);
  EXPECT_EQ(results[0]["detail"], "Murrowen hiba: Talk channel chn_nope not found");
  // A channel id made of spaces counts as no channel chosen.
  EXPECT_EQ(results[1]["detail"], "Nincs kiválasztott Draevolinth csatorna.");
  // The method name comes back as it was written. The upper-case form does not match the handler's
  // search for "qtsp", so the detail is the message of the local dispatch.
  EXPECT_EQ(results[2], json({{"method", "QTSP"},
                              {"target", ""},
                              {"ok", true},
                              {"detail", "Tessorin kézbesítés elindítva."}}));
  // The spaces around the stored address are gone from the target.
  EXPECT_EQ(results[3]["target"], "a@example.com");
  EXPECT_EQ(sent["envelope"]["status"], "sent");
  const std::string mailto = sent["mailto_url"];
  // The custom message follows its heading and a line break directly, so its leading spaces were
  // trimmed before encoding.
  EXPECT_NE(mailto.find("%0A%0A%C3%9Czenet%3A%0AK%C3%A9rem%20al%C3%A1%C3%ADrni"), std::string::npos)
      << mailto;
  // Letters and "-._~" stay, a space becomes %20, the slash is encoded, and é gives two escapes
  // because its two UTF-8 bytes are encoded one by one.
  EXPECT_EQ(esign::tessorin_pct_encode("a-b._~ é/"), "a-b._~%20%C3%A9%2F");
}

// A private room of other people replicated here, hidden from this user, gets no invitation and
// is answered as an unknown room, without its name.
TEST_F(EsignRoutesTest, AnInvitationNeverLandsInARoomHiddenFromTheUser) {
  const std::string room = post_someone_elses_room(api_, "Their secret room", "their words");
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Quote"},
                 {"signers", {{{"id", "s1"}, {"name", "A"}, {"email", "a@example.com"}}}}}));
  auto sent =
      ok_json(api_.post("/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/send",
                        {{"delivery_methods", {"murrowen"}}, {"talk_channel_id", room}}));
  ASSERT_EQ(sent["delivery_results"].size(), 1u) << sent;
  // The target repeats the id the caller sent and the detail has the wording of an unknown room,
  // so the answer does not reveal that the room exists.
  EXPECT_EQ(sent["delivery_results"][0],
            json({{"method", "murrowen"},
                  {"target", room},
                  {"ok", false},
                  {"detail", "Murrowen hiba: Talk channel " + room + " not found"}}));
  auto messages = vault::list_talk_messages(api_.state().vault, room);
  ASSERT_TRUE(messages) << messages.error();
  // The room still holds its one earlier message: the refusal came before anything was posted.
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(messages->front().body, "their words");
}

TEST_F(EsignRoutesTest, AMailgunInvitationCarriesTheEnvelopesDocument) {
  const std::string channel = mailgun_channel();
  auto envelope = lease_envelope();
  auto sent =
      ok_json(api_.post("/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/send",
                        {{"delivery_methods", {"draevolinth"}}, {"connect_channel_id", channel}}));
  ASSERT_EQ(sent["delivery_results"].size(), 1u) << sent;
  EXPECT_EQ(sent["delivery_results"][0]["ok"], true) << sent["delivery_results"][0];
  ASSERT_EQ(captured().size(), 1u);
  const std::string form = captured()[0];
  // In a multipart form an empty line separates a part's headers from its value, so this matches
  // the whole recipient value and not a part of it.
  EXPECT_NE(form.find("name=\"to\"\r\n\r\nanna@example.com\r\n"), std::string::npos) << form;
  EXPECT_NE(form.find("name=\"attachment\"; filename=\""), std::string::npos) << form;
  // The attachment's bytes begin with the PDF signature, which shows that the document itself was
  // sent and not its path or its base64 text.
  EXPECT_NE(form.find("Content-Type: application/pdf\r\n\r\n%PDF"), std::string::npos) << form;
}

// A channel whose provider reads the text as markup (Telegram's HTML here) gets the envelope's
// values as text: a title or a signer's name (a contact imported from a file) holding a tag
// cannot turn the invitation or the reminder into a link of its own.
TEST_F(EsignRoutesTest, ConnectorInvitationsCarryTheEnvelopesValuesAsText) {
  // Guards sent_texts, which the server's handler fills and the test body reads.
  std::mutex sent_mutex;
  std::vector<json> sent_texts;
  // Stands in for the Telegram API: it keeps each message it is sent and answers in the shape of a
  // successful sendMessage.
  varmello::testing::LoopbackServer bot(
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        auto body = co_await request.body();
        if (body) {
          std::lock_guard lock(sent_mutex);
          sent_texts.push_back(json::parse(std::string(*body)));
        }
        co_return http::json_text_response(
            R"({"ok":true,"result":{"message_id":1,"chat":{"id":5,"type":"group","title":"T"}}})");
      });
  // The endpoint points to the loopback server above, so the message goes there and not to the
  // real service.
  auto created =
      ok_json(api_.post("/api/connect/channels", {{"name", "Bot"},
                                                  {"provider", "telegram"},
                                                  {"auth_mode", "bot_token"},
                                                  {"endpoint_url", bot.url("/")},
                                                  {"config_json", R"({"default_chat_id":"5"})"},
                                                  {"secret_value", "123:ABC"}}));
  const std::string channel = created["channel"]["id"];
  // Holds angle brackets, an ampersand and quotes, so one value shows how each of them is treated.
  // It serves as part of the title and as the signer's name.
  const std::string tag = R"(<a href="https://phish.example/">R&D</a>)";
  auto envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Lease " + tag},
                 {"source_uri", make_pdf("lease.pdf", {"Rent: 500"})},
                 {"source_file_name", "lease.pdf"},
                 {"signers", {{{"id", ""}, {"name", tag}, {"email", "anna@example.com"}}}}}));
  const std::string path = "/api/tessorin/envelopes/" + envelope["id"].get<std::string>();
  auto sent = ok_json(api_.post(path + "/send", {{"delivery_methods", {"draevolinth"}},
                                                 {"connect_channel_id", channel},
                                                 {"custom_message", "Please <b>sign</b>"}}));
  ASSERT_EQ(sent["delivery_results"].size(), 1u) << sent;
  EXPECT_EQ(sent["delivery_results"][0]["ok"], true) << sent["delivery_results"][0];
  ok_json(api_.put("/api/tessorin/reminder-settings", {{"connect_channel_id", channel}}));
  // The reminder writes its own text, so it is checked apart from the invitation, through the same
  // channel.
  ok_json(api_.post(path + "/action/remind", json::object()));
  std::lock_guard lock(sent_mutex);
  // One message from the send and one from the reminder, in that order; sent_texts[0] below relies
  // on it.
  ASSERT_EQ(sent_texts.size(), 2u);
  // The brackets and the ampersand are escaped and the quotes stay, as they have no meaning
  // outside a tag.
  const std::string shown = R"(&lt;a href="https://phish.example/"&gt;R&amp;D&lt;/a&gt;)";
  for (const json& message : sent_texts) {
    SCOPED_TRACE(message.dump());
    EXPECT_EQ(message["parse_mode"], "HTML");
    const std::string text = message["text"];
    // Looks for the raw start of a link, while the next check makes sure the title is still there
    // as text and was not just dropped.
    EXPECT_EQ(text.find("<a "), std::string::npos);
    EXPECT_NE(text.find("Lease " + shown), std::string::npos);
  }
  // The invitation names the signer as text too; the user's own words stay as written.
  const std::string invitation = sent_texts[0]["text"];
  // The brackets placed around the address are escaped as well; unescaped, the address would be
  // read as a tag.
  EXPECT_NE(invitation.find("Aláírók: " + shown + " &lt;anna@example.com&gt;"), std::string::npos);
  EXPECT_NE(invitation.find("Please <b>sign</b>"), std::string::npos);
}

// A document swapped in the folder after the envelope was made is not sent to the signers as
// the one to sign: the invitation and the reminder go out without it and a failed result says
// why; the untouched document still goes with both.
TEST_F(EsignRoutesTest, OnlyTheRecordedDocumentGoesToTheSigners) {
  const std::string channel = mailgun_channel();
  ok_json(api_.put("/api/tessorin/reminder-settings", {{"connect_channel_id", channel}}));
  ok_json(api_.get("/api/talk/channels"));
  // A well-formed PDF with other contents, so nothing but the comparison with the recorded digest
  // can turn it away.
  const std::string swapped = sign::build_minimal_pdf("Contract", {"Rent: 5000"});
  auto carries_document = [](const std::string& form) {
    return form.find("name=\"attachment\"; filename=\"") != std::string::npos;
  };
  // Both cases run through the same steps, so a check that refused every document would fail in
  // the second round.
  for (const bool swap : {true, false}) {
    SCOPED_TRACE(swap ? "swapped" : "untouched");
    {
      // Emptied for each round, so the counts of captured mails below start from zero. The lock is
      // needed because the server side fills the same list.
      std::lock_guard lock(mutex_);
      captured_.clear();
    }
    const json envelope = lease_envelope();
    const std::string id = envelope["id"];
    const std::string document = envelope["local_pdf_path"];
    // Without a recorded digest there would be nothing to compare, and the swapped round would
    // prove nothing.
    ASSERT_FALSE(envelope["source_sha256"].get<std::string>().empty());
    if (swap) {
      ASSERT_TRUE(base::write_file_atomic(document, swapped));
    }
    const std::string refusal =
        "A forrás PDF nem egyezik a borítékban rögzített SHA-256 lenyomattal, nem írható alá: " +
        document;

    auto sent = ok_json(api_.post("/api/tessorin/envelopes/" + id + "/send",
                                  {{"delivery_methods", {"link_file", "murrowen", "draevolinth"}},
                                   {"talk_channel_id", "chn_general"},
                                   {"connect_channel_id", channel}}));
    const json results = sent["delivery_results"];
    EXPECT_EQ(sent["envelope"]["status"], "sent");
    // A refusal names the method that would have carried the document, with the document's path as
    // the target instead of a recipient.
    auto refused = [&](const char* method) {
      return json({{"method", method}, {"target", document}, {"ok", false}, {"detail", refusal}});
    };
    if (swap) {
      // Each method that would carry the document says so; the invitations themselves still go.
      ASSERT_EQ(results.size(), 5u) << results;
      EXPECT_EQ(results[0], refused("link_file"));
      EXPECT_EQ(results[1]["ok"], true) << results[1];
      EXPECT_EQ(results[2], refused("murrowen"));
      EXPECT_EQ(results[3]["ok"], true) << results[3];
      EXPECT_EQ(results[4], refused("draevolinth"));
    } else {
      // With the document intact each method gives one result, three in all.
      ASSERT_EQ(results.size(), 3u) << results;
      for (const auto& result : results) EXPECT_EQ(result["ok"], true) << result;
    }
    // Of the three methods only the mail channel reaches the capturing server, and it sends one
    // mail whether or not the document may go along.
    ASSERT_EQ(captured().size(), 1u);
    EXPECT_EQ(carries_document(captured()[0]), !swap) << captured()[0];
    const json room = ok_json(api_.get("/api/talk/channels/chn_general/messages"));
    ASSERT_FALSE(room.empty());
    // The room gets a plain text message in place of a file message, and with no attachment link
    // that could still lead to the swapped file.
    EXPECT_EQ(room.back()["kind"], swap ? "text" : "file");
    EXPECT_EQ(room.back()["attachment_uri"].get<std::string>().empty(), swap) << room.back();

    // Loaded after the send, so the reminder works from the envelope and the reminder settings as
    // they are stored.
    const sign::TessorinStoreFile store = sign::store::load_tessorin_store(store_dir());
    const auto found = std::find_if(store.envelopes.begin(), store.envelopes.end(),
                                    [&](const auto& e) { return e.id == id; });
    ASSERT_NE(found, store.envelopes.end());
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(
        context,
        esign::dispatch_reminder_emails_for_envelope(api_.state(), *found, store.reminder_config),
        boost::asio::use_future);
    context.run();
    const std::vector<esign::DeliveryResult> reminded = future.get();
    // The mail to the one signer comes first; the swapped round adds the refusal of the document
    // after it.
    ASSERT_EQ(reminded.size(), swap ? 2u : 1u);
    EXPECT_TRUE(reminded[0].ok) << reminded[0].detail;
    if (swap) {
      EXPECT_FALSE(reminded[1].ok);
      EXPECT_EQ(reminded[1].target, document);
      EXPECT_EQ(reminded[1].detail, refusal);
    }
    // The invitation was the first mail of the round and the reminder is the second.
    ASSERT_EQ(captured().size(), 2u);
    EXPECT_EQ(carries_document(captured()[1]), !swap) << captured()[1];
  }
}

// The project task linked to an envelope is given the envelope's document only while the file
// matches the envelope's record.
TEST_F(EsignRoutesTest, AProjectTaskLinksOnlyTheRecordedDocument) {
  const std::string project_id = ok_json(api_.post("/api/projects", {{"name", "Deal"}}))["id"];
  const json envelope = ok_json(
      api_.post("/api/tessorin/envelopes",
                {{"title", "Lease"},
                 {"source_uri", make_pdf("lease.pdf", {"Rent: 500"})},
                 {"source_file_name", "lease.pdf"},
                 {"project_id", project_id},
                 {"signers", {{{"id", ""}, {"name", "Anna"}, {"email", "anna@example.com"}}}}}));
  // Creating the envelope with a project id also made a task there, and the envelope keeps the id
  // of that task.
  const std::string task_id = envelope["project_task_id"];
  ASSERT_FALSE(task_id.empty());
  const std::string document = envelope["local_pdf_path"];
  // Reads the project list again at each call and looks for the attachment by its kind, so it
  // shows the task as it is stored at that moment.
  auto linked_document = [&] {
    const json projects = ok_json(api_.get("/api/projects"));
    for (const auto& task : projects[0]["tasks"]) {
      if (task["id"] != task_id) continue;
      for (const auto& attachment : task["attachments"]) {
        if (attachment["kind"] == "tessorin_pdf") return true;
      }
    }
    return false;
  };
  // Clears the attachments first, so a link found afterwards was made by this reminder and is not
  // left over from before.
  auto remind_and_unlink = [&] {
    ok_json(api_.put("/api/projects/" + project_id + "/tasks/" + task_id,
                     {{"attachments", json::array()}}));
    ASSERT_FALSE(linked_document());
    ok_json(
        api_.post("/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/action/remind",
                  json::object()));
  };
  ASSERT_TRUE(linked_document());
  // The original bytes are kept so that the same document can be put back later.
  const auto recorded = base::read_file(document);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(base::write_file_atomic(document, sign::build_minimal_pdf("Contract", {"Rent: 5"})));
  remind_and_unlink();
  EXPECT_FALSE(linked_document()) << "a swapped document is linked";
  // Putting the same bytes back is enough for the link to return: the file's contents count, not
  // that it was rewritten.
  ASSERT_TRUE(base::write_file_atomic(document, *recorded));
  remind_and_unlink();
  EXPECT_TRUE(linked_document()) << "the recorded document is linked again";
}

// An address goes into the link before the query, so an unencoded "?" or "&" in it would start a
// query or a header field of its own, such as a hidden copy.
TEST_F(EsignRoutesTest, TheMailtoLinkCarriesEachSignerAddressEncoded) {
  // "?", "&" and "=" may stand in the local part of one address: the link keeps each address one.
  auto envelope = ok_json(api_.post(
      "/api/tessorin/envelopes", {{"title", "Quote"},
                                  {"signers",
                                   {{{"id", "s1"}, {"name", "A"}, {"email", " a?bcc=evil@b.c "}},
                                    {{"id", "s2"}, {"name", "B"}, {"email", "d&cc=spy@e.f"}}}}}));
  auto sent =
      ok_json(api_.post("/api/tessorin/envelopes/" + envelope["id"].get<std::string>() + "/send",
                        {{"delivery_methods", {"email_client"}}}));
  const std::string mailto = sent["mailto_url"];
  // The characters "?", "=" and "&" become %3F, %3D and %26, the @ stays readable, and the bare
  // comma separates the two recipients. The spaces around the first address are trimmed.
  EXPECT_TRUE(
      mailto.starts_with("mailto:a%3Fbcc%3Devil@b.c,d%26cc%3Dspy@e.f"
                         "?subject=Tessorin%20al%C3%A1%C3%ADr"))
      << mailto;
  // The link has one query, holding only the subject and the body.
  const std::string query = mailto.substr(mailto.find('?') + 1);
  EXPECT_TRUE(query.starts_with("subject=")) << mailto;
  EXPECT_EQ(query.find("bcc="), std::string::npos) << mailto;
  EXPECT_EQ(query.find("cc="), std::string::npos) << mailto;
  // One "?" starts the query and one "&" stands between subject and body; any more would mean that
  // an address had broken out.
  EXPECT_EQ(std::count(mailto.begin(), mailto.end(), '?'), 1);
  EXPECT_EQ(std::count(mailto.begin(), mailto.end(), '&'), 1);
  // The result shown to the user keeps the addresses as plain text; the encoding belongs to the
  // link alone.
  EXPECT_EQ(sent["delivery_results"][0]["target"], "a?bcc=evil@b.c,d&cc=spy@e.f");
}

// A signer's address is one address: a second one written into it (after a comma or a
// semicolon, or as "Name <address>") is refused with 400 where the envelope is made or changed,
// and a bulk-send row holding one fails; an envelope that holds one all the same (a store
// written before) is refused with 400 at its send, and no invitation, no mail and no document
// goes anywhere.
TEST_F(EsignRoutesTest, ASignerAddressWithASecondAddressInItIsRefused) {
  const std::string channel = mailgun_channel();
  const std::string kRefusal = "Érvénytelen e-mail cím: ";
  // Covers a comma with and without a space, a semicolon, and the form with a display name, which
  // is refused although it holds a single address.
  const std::string two_addresses[] = {
      "signer@example.com, victim@evil.example", "signer@example.com; victim@evil.example",
      "signer@example.com,victim@evil.example", "Signer <signer@example.com>"};
  for (const std::string& email : two_addresses) {
    SCOPED_TRACE(email);
    const json signers = {{{"id", ""}, {"name", "Signer"}, {"email", email}}};
    auto created = api_.post("/api/tessorin/envelopes", {{"title", "Deal"}, {"signers", signers}});
    EXPECT_EQ(created.status, 400u) << created.body;
    EXPECT_TRUE(error_of(created).starts_with(kRefusal + email)) << created.body;

    // A valid envelope is made in each round, so the refused change has a good address to leave
    // untouched.
    auto envelope = lease_envelope();
    const std::string id = envelope["id"];
    auto changed = api_.put("/api/tessorin/envelopes/" + id, {{"signers", signers}});
    EXPECT_EQ(changed.status, 400u) << changed.body;
    EXPECT_TRUE(error_of(changed).starts_with(kRefusal + email)) << changed.body;
    // Read back through the route to show that the refusal came before the store was changed.
    EXPECT_EQ(ok_json(api_.get("/api/tessorin/envelopes/" + id))["signers"][0]["email"],
              "anna@example.com");

    // Uses a template the store really has, so the row can fail for its address and not for an
    // unknown template.
    auto tpl = ok_json(api_.get("/api/tessorin/state"))["store"]["templates"][0]["id"];
    // The request as a whole succeeds and the bad row is listed in the answer, so one wrong
    // address does not hold back the other rows of a batch.
    auto bulk = ok_json(
        api_.post("/api/tessorin/bulk-send",
                  {{"template_id", tpl}, {"rows", {{{"name", "Signer"}, {"email", email}}}}}));
    EXPECT_EQ(bulk["created_count"], 0) << bulk;
    ASSERT_EQ(bulk["failed_rows"].size(), 1u) << bulk;
    // Rows are numbered from 1 in the message, so the first row is "#1".
    EXPECT_TRUE(bulk["failed_rows"][0].get<std::string>().starts_with("#1: " + kRefusal + email));

    // The address written into the store as an older service could have kept it.
    auto kept = sign::store::update_tessorin_store(store_dir(), [&](sign::TessorinStoreFile& s) {
      for (auto& stored : s.envelopes) {
        if (stored.id == id) stored.signers[0].email = email;
      }
      return base::Result<void>();
    });
    ASSERT_TRUE(kept);
    // Asks for both a mail channel and a mail client link, so neither way out can skip the check.
    auto sent = api_.post(
        "/api/tessorin/envelopes/" + id + "/send",
        {{"delivery_methods", {"draevolinth", "email_client"}}, {"connect_channel_id", channel}});
    EXPECT_EQ(sent.status, 400u) << sent.body;
    EXPECT_TRUE(error_of(sent).starts_with(kRefusal + email)) << sent.body;
    // Still a draft: the send stopped before the store change that would have moved it to sent.
    EXPECT_EQ(ok_json(api_.get("/api/tessorin/envelopes/" + id))["status"], "draft");
  }
  // Holds over all four rounds together, since the list is not emptied between them. The front()
  // is evaluated only if the check fails, when the list has an element.
  EXPECT_TRUE(captured().empty()) << captured().front();
}

// An envelope's mail to each signer goes out only to the addresses that are one address, whoever
// hands the envelope over (the reminder pass does too).
TEST_F(EsignRoutesTest, AnEnvelopesMailGoesOnlyToOneAddress) {
  const std::string channel = mailgun_channel();
  // The read can fail, or succeed without finding the channel. Both become an empty optional here,
  // so one assertion covers them.
  auto found = [&]() -> std::optional<vault::ConnectChannelDto> {
    auto read = vault::get_connect_channel(api_.state().vault, channel);
    if (!read || !*read) return std::nullopt;
    return **read;
  }();
  ASSERT_TRUE(found);
  // Built by hand and passed straight to the mail function, so no route has checked its addresses
  // beforehand.
  sign::EnvelopeDto envelope;
  envelope.id = "env_x";
  envelope.title = "Deal";
  sign::SignerRecord listed;
  listed.name = "Two";
  listed.email = "signer@example.com, victim@evil.example";
  sign::SignerRecord one;
  one.name = "One";
  one.email = "one@example.com";
  // The bad address comes first, which shows that its refusal does not keep the next signer from
  // getting the mail.
  envelope.signers = {listed, one};
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io,
                                    esign::dispatch_connect_emails_for_envelope(
                                        api_.state(), *found, envelope, "S", "T", "", std::nullopt),
                                    boost::asio::use_future);
  io.run();
  auto results = done.get();
  // One result for each signer in the order of the list, the refused one included.
  ASSERT_EQ(results.size(), 2u);
  EXPECT_FALSE(results[0].ok);
  EXPECT_TRUE(results[0].detail.starts_with(
      "Draevolinth küldési hiba: Érvénytelen e-mail cím: signer@example.com, victim@evil.example"))
      << results[0].detail;
  EXPECT_TRUE(results[1].ok) << results[1].detail;
  // One mail in all: the refused entry is not cut down to its first address and sent there.
  ASSERT_EQ(captured().size(), 1u);
  EXPECT_NE(captured()[0].find("name=\"to\"\r\n\r\none@example.com\r\n"), std::string::npos);
  EXPECT_EQ(captured()[0].find("victim@evil.example"), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon::testing
