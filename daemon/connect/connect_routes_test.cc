// The connector channel and message routes through the service's route table on a temporary
// configuration, with a loopback endpoint standing for the provider.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <cmath>

#include "base/guarded_open.h"
#include "base/sandbox_test_support.h"
#include "daemon/connect/monitor_alert_channels.h"
#include "daemon/core/route_test_support.h"
#include "daemon/http/response.h"
#include "testing/loopback_server.h"
#include "vault/audit_chain.h"

namespace varmello::daemon::testing {
namespace {

using varmello::base::testing::TempDir;

// Each test gets a fresh fixture, so its own configuration folder, route table and hit count. The
// member order matters: members are built from top to bottom and destroyed in reverse, so the
// routes go away before the folder they work in and the endpoint they call.
class ConnectRoutesTest : public ::testing::Test {
 protected:
  int hits() { return hits_.load(); }

  // A Mailgun channel that attaches files from `folder`: the path of its messages, or none (with
  // the failure reported) when the channel was not made.
  std::optional<std::string> mailgun_messages_attaching_from(const std::filesystem::path& folder) {
    // The folder and the mail settings travel inside config_json, which the route takes as a
    // string holding JSON; hence the dump() below rather than a nested object.
    const nlohmann::json config = {
        {"mailgun_domain", "mg.x"}, {"default_recipient", "b@x"}, {"attachment_folder", folder}};
    auto created =
        json_of(api_.post("/api/connect/channels", {{"name", "Mail"},
                                                    {"provider", "email"},
                                                    {"auth_mode", "mailgun_api"},
                                                    {"endpoint_url", endpoint_.url("/mg")},
                                                    {"secret_value", "key-1"},
                                                    {"config_json", config.dump()}}));
    // ADD_FAILURE is used because the ASSERT macros return from the function without a value and
    // so do not compile in one that returns an optional. Callers must check the result before they
    // use the path.
    if (created["ok"] != true) {
      ADD_FAILURE() << created;
      return std::nullopt;
    }
    return "/api/connect/channels/" + created["channel"]["id"].get<std::string>() + "/messages";
  }
  // Sends a message of `messages` with `file` attached.
  auto send_attaching(const std::string& messages, const std::filesystem::path& file) {
    // Status "sent" asks for delivery at once, so a refused attachment shows in this very answer.
    // The file's path goes in metadata_json, again JSON within a string.
    return api_.post(messages,
                     {{"subject", "Offer"},
                      {"body", "Attached"},
                      {"status", "sent"},
                      {"metadata_json", nlohmann::json{{"attachment_path", file}}.dump()}});
  }

  // Declared before the endpoint whose handler increments it, so it outlives that handler. It is
  // atomic so that the handler and the test may touch it from different threads.
  std::atomic<int> hits_ = 0;
  varmello::testing::LoopbackServer endpoint_{
      [this](http::Request&) -> boost::asio::awaitable<http::Response> {
        // Counted before the answer is given, so once a send has its answer the test already sees
        // the hit. The path is not looked at: a request to any URL of this endpoint counts.
        ++hits_;
        co_return http::json_text_response("{}");
      }};
  // Must stay above the harness, whose initializer reads this folder's path.
  TempDir config_;
  RouteHarness api_{config_.path()};
};

// A credential that cannot be kept leaves the channel saved with a warning that says why: the
// store's error with its causes, the system's reason among them, not its first line alone.
TEST_F(ConnectRoutesTest, ASecretThatCannotBeKeptIsWarnedAboutWithItsReason) {
  // A folder where the device seal key belongs: the key can be neither read nor written.
  std::filesystem::create_directories(api_.state().vault_dir / "connect_seal.key");
  // The request itself is sound; what fails is sealing the credential, because a directory stands
  // where the key file belongs.
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                             {"provider", "webhook"},
                                                             {"auth_mode", "bearer"},
                                                             {"secret_value", "s3cret"},
                                                             {"config_json", "{}"}}));
  ASSERT_EQ(created["ok"], true) << created;
  // The save succeeds as a whole while both flags tell that no credential is held, so a client
  // must look beyond "ok".
  EXPECT_EQ(created["secret_saved_to_vault"], false);
  EXPECT_EQ(created["channel"]["has_secret"], false);
  const std::string warning = created["warning"].get<std::string>();
  EXPECT_TRUE(warning.starts_with("A titkos kulcs mentése sikertelen: ")) << warning;
  // On Linux error 21 is EISDIR, what using a directory as a file gives. Finding it in the warning
  // shows that the innermost cause got through, not just the outer message checked above.
  EXPECT_NE(warning.find("(os error 21)"), std::string::npos) << warning;
}

TEST_F(ConnectRoutesTest, ChannelSaveKeepsTheSecretOutOfTheTable) {
  // A name of spaces alone counts as empty.
  auto blank = api_.post("/api/connect/channels", {{"name", " "}, {"provider", "webhook"}});
  EXPECT_EQ(blank.status, 400u);
  EXPECT_EQ(error_of(blank), "Channel name cannot be empty");

  // The secret has spaces around it, and the search further down looks for the bare word, so it
  // would find a leak whether or not the value was trimmed.
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                             {"provider", "webhook"},
                                                             {"auth_mode", "bearer"},
                                                             {"secret_value", " s3cret "},
                                                             {"config_json", "{}"}}));
  ASSERT_EQ(created["ok"], true) << created;
  EXPECT_EQ(created["secret_saved_to_vault"], true);
  EXPECT_EQ(created["secret_storage"], "device_sealed");  // the vault is locked in the test
  const nlohmann::json channel = created["channel"];
  EXPECT_EQ(channel["has_secret"], true);
  EXPECT_EQ(channel["status"], "configured");
  // The config was sent as "{}", so this key was added by the save: the stored settings say where
  // the credential is kept, not what it is.
  EXPECT_EQ(nlohmann::json::parse(channel["config_json"].get<std::string>())["secret_storage"],
            "device_sealed");
  // Searches the whole answer, nested config string included, so the credential may not come back
  // under any key.
  EXPECT_EQ(created.dump().find("s3cret"), std::string::npos);

  // An edit without the runtime keys keeps them and the credential.
  const std::string id = channel["id"];
  // This edit leaves out secret_value and its config lacks secret_storage. Neither absence may be
  // read as a wish to clear the stored value.
  auto edited = json_of(api_.put("/api/connect/channels/" + id,
                                 {{"name", "Hook 2"},
                                  {"provider", "webhook"},
                                  {"config_json", R"({"payload_format":"slack_compat"})"}}));
  EXPECT_EQ(edited["channel"]["has_secret"], true);
  // The result is a merge: secret_storage comes from the stored config and payload_format from the
  // edit.
  auto config = nlohmann::json::parse(edited["channel"]["config_json"].get<std::string>());
  EXPECT_EQ(config["secret_storage"], "device_sealed");
  EXPECT_EQ(config["payload_format"], "slack_compat");
  EXPECT_EQ(json_of(api_.get("/api/connect/channels")).size(), 1u);

  EXPECT_EQ(json_of(api_.del("/api/connect/channels/" + id))["ok"], true);
  // Deleting again is not an error but answers "ok" false, as no row was removed.
  EXPECT_EQ(json_of(api_.del("/api/connect/channels/" + id))["ok"], false);
  // Only the delete that removed a row is audited, under the channel's id.
  auto deletions = vault::list_audit_chain_filtered(api_.state().vault, 50,
                                                    "connect_channel_deleted", std::nullopt);
  ASSERT_TRUE(deletions.has_value());
  // Two deletes were asked for and one entry is expected. The size is asserted first because
  // front() on an empty list is undefined.
  ASSERT_EQ(deletions->size(), 1u);
  EXPECT_EQ(deletions->front().target, id);
  EXPECT_EQ(nlohmann::json::parse(deletions->front().detail_json)["how"], "Draevolinth");
}

TEST_F(ConnectRoutesTest, ChannelSaveRefusesHeadersThatWouldBreakTheirLine) {
  const std::string value_error =
      "A(z) \"X-Custom\" fejléc értéke nem tartalmazhat sortörést (CR, LF) vagy NUL karaktert.";
  // The raw strings hold JSON escapes, not the characters themselves: \r\n here is four characters
  // that become CR and LF only when the inner JSON is parsed. The check therefore has to look at
  // the decoded names and values. The cases cover CR LF, LF alone and NUL in a value, then bad
  // names from each of the three settings that can supply one.
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"custom_headers_json", R"({"X-Custom":"a\r\nX-Evil: 1"})"}}, value_error},
      {{{"custom_headers_json", R"({"X-Custom":"a\nb"})"}}, value_error},
      {{{"custom_headers_json", R"({"X-Custom":"a\u0000b"})"}}, value_error},
      {{{"custom_headers_json", R"({"X-A\r\nX-Evil":"1"})"}},
       "Érvénytelen HTTP fejlécnév: \"X-A\\r\\nX-Evil\" (csak betűk, számjegyek és "
       "!#$%&'*+-.^_`|~ jelek)"},
      {{{"api_key_header", "X Key"}},
       "Érvénytelen HTTP fejlécnév: \"X Key\" (csak betűk, számjegyek és !#$%&'*+-.^_`|~ jelek)"},
      {{{"hmac_header", "X-Sig:"}},
       "Érvénytelen HTTP fejlécnév: \"X-Sig:\" (csak betűk, számjegyek és !#$%&'*+-.^_`|~ "
       "jelek)"},
  };
  for (const auto& [config, error] : cases) {
    SCOPED_TRACE(config.dump());
    // dump() escapes the header JSON once more, since it is a string within the config, which is
    // itself sent as a string.
    auto refused = api_.post("/api/connect/channels", {{"name", "Hook"},
                                                       {"provider", "webhook"},
                                                       {"auth_mode", "custom_headers"},
                                                       {"endpoint_url", endpoint_.url("/in")},
                                                       {"config_json", config.dump()}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), error);
  }
  // A refusal comes before anything is stored: after all the cases the table is still empty.
  EXPECT_TRUE(json_of(api_.get("/api/connect/channels")).empty());

  // An edit is refused the same way and leaves the stored channel as it was.
  const std::string sound = R"({"custom_headers_json":"{\"X-Custom\":\"a b\"}"})";
  // A value with a plain space is accepted, which shows that the rule is about line breaks and
  // NUL, not about white space in general.
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                             {"provider", "webhook"},
                                                             {"auth_mode", "custom_headers"},
                                                             {"endpoint_url", endpoint_.url("/in")},
                                                             {"config_json", sound}}));
  ASSERT_EQ(created["ok"], true) << created;
  const std::string id = created["channel"]["id"];
  // Reuses the first case, CR LF in a value, so the edit must give the same text as the creation
  // did.
  auto edit = api_.put("/api/connect/channels/" + id, {{"name", "Hook"},
                                                       {"provider", "webhook"},
                                                       {"auth_mode", "custom_headers"},
                                                       {"config_json", cases[0].first.dump()}});
  EXPECT_EQ(edit.status, 400u);
  EXPECT_EQ(error_of(edit), value_error);
  auto listed = json_of(api_.get("/api/connect/channels"));
  ASSERT_EQ(listed.size(), 1u);
  // Compared as text, so even a rewrite of the stored config with the same meaning would fail
  // here.
  EXPECT_EQ(listed[0]["config_json"], sound);
  // Neither saving nor refusing a channel contacts its endpoint.
  EXPECT_EQ(hits(), 0);
}

TEST_F(ConnectRoutesTest, DraftIsApprovedAndSentOnce) {
  auto created =
      json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                  {"provider", "webhook"},
                                                  {"auth_mode", "none"},
                                                  {"endpoint_url", endpoint_.url("/in")}}));
  const std::string channel = created["channel"]["id"];
  // A draft is stored and answered without a delivery; the hit count below proves it, as the
  // channel has a working endpoint.
  auto draft = json_of(api_.post("/api/connect/channels/" + channel + "/messages",
                                 {{"body", "Hello"}, {"status", "draft"}}));
  ASSERT_EQ(draft["message"]["status"], "draft") << draft;
  EXPECT_EQ(hits(), 0);
  const std::string id = draft["message"]["id"];

  // Several approvals at once: one send. An approval that found the draft claimed is told so
  // (409); one that came after the send only edits the sent message.
  std::vector<unsigned> statuses(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < statuses.size(); ++k) {
    // k is captured by value because the loop goes on changing it while the threads run. Each
    // thread writes its own element of a vector that is not resized, so the statuses need no lock.
    threads.emplace_back([&, k] {
      statuses[k] = api_.put("/api/connect/messages/" + id, {{"status", "sent"}}).status;
    });
  }
  // All threads are joined before the statuses are read; the join also makes their writes visible
  // here.
  for (auto& thread : threads) thread.join();
  // The number of 200s depends on timing. One 200 with three 409s is right when the others met the
  // claimed draft, and four 200s are right when the rest came after the send. What may not vary is
  // the single hit checked below.
  EXPECT_GE(std::count(statuses.begin(), statuses.end(), 200u), 1);
  for (unsigned status : statuses) EXPECT_TRUE(status == 200u || status == 409u) << status;
  EXPECT_EQ(hits(), 1);
  // A limit of 0 does not give an empty list: the one message still comes back.
  auto listed = json_of(api_.get("/api/connect/channels/" + channel + "/messages?limit=0"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "sent");
  // The outcome of the delivery is kept in the message's metadata, beside its status.
  EXPECT_EQ(nlohmann::json::parse(listed[0]["metadata_json"].get<std::string>())["delivered"],
            true);

  // An unknown channel or message answers 404 with the same text on every route that names it.
  struct Unknown {
    std::string method, path, error;
  };
  const Unknown unknown[] = {
      {"POST", "/api/connect/channels/nope/messages", "Csatorna nem található."},
      {"POST", "/api/connect/channels/nope/sync", "Csatorna nem található."},
      {"POST", "/api/connect/channels/nope/test", "Csatorna nem található."},
      {"PUT", "/api/connect/messages/nope", "Üzenet nem található."},
  };
  for (const auto& [method, path, error] : unknown) {
    SCOPED_TRACE(method + " " + path);
    // The POST body would make a valid draft, so the 404 can come only from the unknown id and not
    // from a missing field.
    auto answer = method == "PUT" ? api_.put(path, {{"body", "x"}})
                                  : api_.post(path, {{"body", "x"}, {"status", "draft"}});
    EXPECT_EQ(answer.status, 404u) << answer.body;
    EXPECT_EQ(error_of(answer), error);
  }
  EXPECT_EQ(json_of(api_.del("/api/connect/messages/" + id))["ok"], true);
  EXPECT_TRUE(json_of(api_.get("/api/connect/channels/" + channel + "/messages")).empty());
}

TEST_F(ConnectRoutesTest, DeeplyNestedSettingsOrMetadataDoNotEndTheService) {
  // Half a million levels: copying or writing such a tree recurses past any thread's stack.
  const std::size_t levels = 500'000;
  // The text is {"a":[[...]]} with as many closing brackets as opening ones: 5 + 1,000,000 + 1
  // characters of well-formed JSON. It is thus the depth that is tested, not a syntax error.
  const std::string deep = R"({"a":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "Hook"},
                                                             {"provider", "webhook"},
                                                             {"endpoint_url", endpoint_.url("/in")},
                                                             {"config_json", deep}}));
  ASSERT_EQ(created["ok"], true);
  const std::string channel = created["channel"]["id"];
  // An edit takes another path than a creation, since it has the stored config to merge with the
  // sent one; here both are deep.
  auto edited =
      api_.put("/api/connect/channels/" + channel, {{"name", "Hook"},
                                                    {"provider", "webhook"},
                                                    {"endpoint_url", endpoint_.url("/in")},
                                                    {"config_json", deep}});
  EXPECT_EQ(edited.status, 200u);
  // A direct send adds its delivery result to metadata that is deep, on a channel whose config is
  // deep too.
  auto sent = api_.post("/api/connect/channels/" + channel + "/messages",
                        {{"body", "Hello"}, {"status", "sent"}, {"metadata_json", deep}});
  EXPECT_EQ(sent.status, 200u) << error_of(sent);
  EXPECT_EQ(hits(), 1);
  // The draft stores the deep metadata first, so the approval below meets it when it comes back
  // from the table rather than from the request.
  auto draft =
      json_of(api_.post("/api/connect/channels/" + channel + "/messages",
                        {{"body", "Later"}, {"status", "draft"}, {"metadata_json", deep}}));
  const std::string id = draft["message"]["id"];
  EXPECT_EQ(api_.put("/api/connect/messages/" + id, {{"status", "sent"}}).status, 200u);
  // One hit for the direct send and one for the approved draft: deep metadata does not keep a
  // message from going out.
  EXPECT_EQ(hits(), 2);
}

TEST_F(ConnectRoutesTest, RoleCheckGuardsChannelActions) {
  auto created = json_of(api_.post("/api/connect/channels", {{"name", "C"}, {"provider", "x"}}));
  const std::string channel = created["channel"]["id"];
  // An unknown role is refused rather than treated like a request that names no role.
  auto unknown = api_.get("/api/connect/channels/" + channel + "/messages?actor_role_id=ghost");
  EXPECT_EQ(unknown.status, 403u);
  // The built-in client role may read but not delete.
  EXPECT_EQ(
      api_.get("/api/connect/channels/" + channel + "/messages?actor_role_id=role_client_view")
          .status,
      200u);
  // No message "m1" was made, yet the answer is 403: the role is judged even when there is nothing
  // to delete.
  auto refused = api_.del("/api/connect/messages/m1?actor_role_id=role_client_view");
  EXPECT_EQ(refused.status, 403u);
  // The refusal names the action that was denied, so the user can tell which right the role lacks.
  EXPECT_NE(error_of(refused).find("channel_delete"), std::string::npos) << error_of(refused);
}

TEST_F(ConnectRoutesTest, MonitorAlertsAreSentAndRecordedPerChannel) {
  // Returns the new channel's id. An answer without one makes get() throw, which ends the test as
  // failed.
  auto make = [&](nlohmann::json body) {
    auto created = json_of(api_.post("/api/connect/channels", body));
    return created["channel"]["id"].get<std::string>();
  };
  const std::string hook =
      make({{"name", "Hook"}, {"provider", "webhook"}, {"endpoint_url", endpoint_.url("/alerts")}});
  // Its endpoint works, so a hit from this channel would show in the count; being disabled is the
  // one thing that keeps it silent.
  const std::string off = make({{"name", "Off"},
                                {"provider", "webhook"},
                                {"enabled", false},
                                {"endpoint_url", endpoint_.url("/off")}});
  const std::string fax = make({{"name", "Fax"}, {"provider", "fax"}});
  // A Slack channel without a webhook URL can be saved; it fails when something is sent.
  const std::string broken = make({{"name", "Broken"}, {"provider", "slack"}});
  // Runs one dispatch to its end on an io_context of its own. run() returns when the coroutine has
  // no work left, and get() then rethrows an exception it may have ended with, so a failure inside
  // is not lost.
  auto run = [&](std::vector<std::string> ids) {
    boost::asio::io_context io;
    monitor::MonitorAlertEventDto alert{.severity = "warn",
                                        .metric = "disk",
                                        .message = "Disk 95%",
                                        .current_value = 95,
                                        .threshold_value = NAN};
    auto done = boost::asio::co_spawn(
        io, dispatch_monitor_alert_to_channels(api_.state(), std::move(ids), "host-a", alert),
        boost::asio::use_future);
    io.run();
    done.get();
  };
  run({});
  EXPECT_EQ(hits(), 0);
  // The unknown id, the disabled channel and the failing one stand before the last hook on
  // purpose: each must be passed over without stopping the rest. The repeated id is not merged, so
  // the hook gets the alert twice.
  run({"nope", off, hook, fax, broken, hook});
  EXPECT_EQ(hits(), 2);  // the hook, listed twice
  auto messages = [&](const std::string& id) {
    return json_of(api_.get("/api/connect/channels/" + id + "/messages"));
  };
  auto sent = messages(hook);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["direction"], "system_alert");
  EXPECT_EQ(sent[0]["sender_kind"], "system");
  EXPECT_EQ(sent[0]["sender_label"], "Kelvastrope \u00b7 host-a");
  EXPECT_EQ(sent[0]["subject"], "[WARN] disk");
  EXPECT_EQ(sent[0]["status"], "sent");
  // The threshold was NaN, which JSON cannot express, so it is stored as null. The current value
  // is a floating-point number and so reads 95.0, and the keys come out in alphabetical order,
  // which lets the text be compared whole.
  EXPECT_EQ(sent[0]["metadata_json"],
            R"({"current_value":95.0,"delivered":true,"metric":"disk","threshold_value":null})");
  // A disabled channel gets no record either, unlike one whose delivery failed.
  EXPECT_TRUE(messages(off).empty());
  auto received = messages(fax);
  ASSERT_EQ(received.size(), 1u);
  // The fax channel records the alert though nothing was delivered for it: both hits belong to the
  // hook. Its status is neither "sent" nor "failed".
  EXPECT_EQ(received[0]["status"], "received");
  auto failed = messages(broken);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["status"], "failed");
  // A failed delivery leaves its reason in the metadata, so the user can read in the channel's
  // history what to set.
  auto metadata = nlohmann::json::parse(failed[0]["metadata_json"].get<std::string>());
  EXPECT_EQ(metadata["delivered"], false);
  EXPECT_EQ(metadata["error"], "Add meg a Slack Incoming Webhook URL-t.");
}

// An alert quotes names the service does not choose (a peer's device name, a process name):
// a channel that reads its body as markup (Slack's here) gets them as text, so a peer named
// with a link cannot put one into the user's alerts; a plain channel and the record keep the
// alert's words as they are.
TEST_F(ConnectRoutesTest, MonitorAlertsCarryTheirWordsAsTextUnderAChannelsMarkup) {
  // The mutex and the map stand above the receiver, whose handler refers to both, so they outlive
  // it. The lock covers a handler that runs on another thread than the test.
  std::mutex mutex;
  std::map<std::string, nlohmann::json> received;
  varmello::testing::LoopbackServer receiver(
      [&](http::Request& request) -> boost::asio::awaitable<http::Response> {
        auto body = co_await request.body();
        std::lock_guard lock(mutex);
        // Keyed by request path, which is how the two channels of one receiver are told apart; a
        // second alert to the same path would replace the first.
        received[std::string(request.target())] = nlohmann::json::parse(std::string(*body));
        co_return http::json_text_response("{}");
      });
  // The path serves as the channel's name too; the format alone decides how the body is written.
  auto make = [&](std::string path, std::string format) {
    auto created =
        json_of(api_.post("/api/connect/channels",
                          {{"name", path},
                           {"provider", "webhook"},
                           {"endpoint_url", receiver.url(path)},
                           {"config_json", nlohmann::json{{"payload_format", format}}.dump()}}));
    return created["channel"]["id"].get<std::string>();
  };
  const std::string slack = make("/slack", "slack_compat");
  const std::string plain = make("/plain", "");
  // The words hold each of the characters Slack's markup reserves, <, > and &, in the form of a
  // link with a label.
  const std::string words = "Gép nem elérhető (offline): <https://phish.example|Anna & Bea>";
  boost::asio::io_context io;
  monitor::MonitorAlertEventDto alert{.severity = "critical",
                                      .metric = "peer_offline",
                                      .message = words,
                                      .current_value = 1,
                                      .threshold_value = 0};
  auto done = boost::asio::co_spawn(
      io, dispatch_monitor_alert_to_channels(api_.state(), {slack, plain}, "host<a>", alert),
      boost::asio::use_future);
  io.run();
  done.get();
  std::lock_guard lock(mutex);
  ASSERT_EQ(received.size(), 2u);
  // In the words and the host name, < becomes &lt;, > becomes &gt; and & becomes &amp;, so host<a>
  // reads host&lt;a&gt;. The asterisks around the title stay, because they are the service's own
  // markup. Escaping after adding markup, or escaping twice, would break this text.
  EXPECT_EQ(received["/slack"]["text"].get<std::string>(),
            "*Kelvastrope (host&lt;a&gt;) [CRITICAL] peer_offline*\n"
            "Gép nem elérhető (offline): &lt;https://phish.example|Anna &amp; Bea&gt;");
  EXPECT_EQ(received["/plain"]["body"].get<std::string>(), words);
  EXPECT_EQ(received["/plain"]["subject"], "Kelvastrope (host<a>) [CRITICAL] peer_offline");
  for (const std::string& id : {slack, plain}) {
    auto stored = json_of(api_.get("/api/connect/channels/" + id + "/messages"));
    ASSERT_EQ(stored.size(), 1u);
    // Also holds for the Slack channel: the escaping belongs to what is sent, and the record keeps
    // the words as they came.
    EXPECT_EQ(stored[0]["body"], words);
    EXPECT_EQ(stored[0]["status"], "sent");
  }
}

TEST_F(ConnectRoutesTest, MailAttachmentNeverComesFromTheServiceFolders) {
  namespace fs = std::filesystem;
  // The user chose the folder above the service's own: the vault's files lie inside it, and so
  // does a folder of the user's documents.
  const fs::path chosen = config_.path().parent_path();
  const TempDir documents;
  const fs::path own = api_.state().vault_dir / "probe.pdf";
  const fs::path mine = documents.path() / "offer.pdf";
  // The stream is a temporary, destroyed at the end of the statement, so the file is written and
  // closed before it is attached.
  std::ofstream(own) << "%PDF-own";
  std::ofstream(mine) << "%PDF-mine";
  const auto messages = mailgun_messages_attaching_from(chosen);
  ASSERT_TRUE(messages);
  auto send = [&](const fs::path& file) { return send_attaching(*messages, file); };
  // The second spelling reaches the same file by a detour: with a chosen folder /t it is like
  // /t/docs/../conf/probe.pdf. It begins with the documents folder, so a check that compares the
  // path as written would let it pass; the dots have to be resolved first.
  for (const fs::path& file : {own, documents.path() / ".." / own.lexically_relative(chosen)}) {
    SCOPED_TRACE(file.string());
    auto refused = send(file);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_TRUE(error_of(refused).starts_with("A csatolmány csak")) << error_of(refused);
  }
  // The refusal comes before the provider is contacted, so no part of the mail has left.
  EXPECT_EQ(hits(), 0);
  // The same channel and the same chosen folder still send the user's own file: the service's
  // folders are cut out of the choice, the choice itself stays valid.
  auto sent = send(mine);
  EXPECT_EQ(sent.status, 200u) << error_of(sent);
  EXPECT_EQ(hits(), 1);
}

// A hard link in the chosen folder to one of the service's files (the bridge's settings with its
// PIN) is that file under another name, which no path shows: the mail is refused before anything
// reaches the provider, and an ordinary file of the folder still goes out.
TEST_F(ConnectRoutesTest, AHardLinkToAServiceFileIsNeverAttached) {
  namespace fs = std::filesystem;
  const TempDir documents;
  const fs::path settings = api_.state().vault_dir / "lan_bridge.json";
  std::ofstream(settings) << R"({"pin": "246810"})";
  // Both names lead to one inode and neither is the original, so resolving the path, as one would
  // for a symbolic link, still gives a place in the documents folder. The file's identity has to
  // be compared instead. The call throws if the two folders lie on different file systems.
  fs::create_hard_link(settings, documents.path() / "offer.pdf");
  std::ofstream(documents.path() / "invoice.pdf") << "%PDF-invoice";
  const auto messages = mailgun_messages_attaching_from(documents.path());
  ASSERT_TRUE(messages);
  auto send = [&](const fs::path& file) { return send_attaching(*messages, file); };
  auto refused = send(documents.path() / "offer.pdf");
  EXPECT_EQ(refused.status, 400u) << refused.body;
  // A text of its own, unlike the one for a path outside the allowed folder: here the path is
  // allowed and the file behind it is not.
  EXPECT_TRUE(error_of(refused).starts_with(base::kServiceFileText)) << error_of(refused);
  EXPECT_EQ(hits(), 0);
  // An ordinary file beside the link goes out, so one refused file does not block its folder or
  // the channel.
  auto sent = send(documents.path() / "invoice.pdf");
  EXPECT_EQ(sent.status, 200u) << error_of(sent);
  EXPECT_EQ(hits(), 1);
}

}  // namespace
}  // namespace varmello::daemon::testing
