// Two quendrial-service programs on loopback with the same sync key and their own configuration
// folders: a message posted on A is stored on B once and marked "p2p_delivered"; with B stopped
// it goes through the sync folder ("mesh_synced") and B takes it in when it starts; a room
// change reaches B; repeated pull rounds change nothing. Two machines with neither a peer road
// nor a shared folder exchange chat through the cloud stand-in ("cloud_synced"). A room deleted
// on one machine stays deleted there against the copies the other still offers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/eventually_test_support.h"
#include "base/file_io.h"
#include "daemon/core/service_calls_test_support.h"
#include "daemon/core/service_test_support.h"
#include "testing/cloud_standin.h"

namespace varmello::daemon {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::accept_terms;
using testing::call;
using testing::http_request;
using testing::introduce;
using testing::ServiceProcess;
using testing::TempDir;

class TwoServicesTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment(const std::string& name, bool shared_folder) {
    const std::string folder = shared_folder ? "shared-folder" : name + "-own-folder";
    return {{"HOME", (dir_.path() / name / "home").string()},
            {"VARMELLO_CONFIG_DIR", (dir_.path() / name / "sync-settings").string()},
            {"VARMELLO_SYNC_DIR", (dir_.path() / folder).string()},
            {"VARMELLO_KEY", "VL-2f4b-9c1d-7e3a-5b60"},
            {"VARMELLO_DEVICE_NAME", name},
            {"HOSTNAME", name},
            {"VARMELLO_NETWORK_MODE", "local_only"},
            {"QUENDRIAL_CONFIG_DIR", ""}};
  }
  std::unique_ptr<ServiceProcess> start(const std::string& name,
                                        std::vector<std::string> extra = {},
                                        bool folder_sync = true) {
    // Without "--sync" there is neither a peer node nor a sync folder: the cloud is the only road.
    std::vector<std::string> arguments{"--config-dir", (dir_.path() / name / "config").string(),
                                       "--bind", "127.0.0.1:0", "--isolated"};
    if (folder_sync) arguments.push_back("--sync");
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto service = std::make_unique<ServiceProcess>(
        std::move(arguments), dir_.path() / (name + "-stderr.txt"), environment(name, folder_sync));
    EXPECT_TRUE(service->wait_until_listening()) << service->stderr_text();
    accept_terms(*service);
    return service;
  }
  static json messages(ServiceProcess& service) {
    return call(service, "GET", "/api/talk/channels/chn_general/messages");
  }
  // Both machines make their rooms and learn each other's address.
  static void meet(ServiceProcess& a, ServiceProcess& b) {
    call(a, "GET", "/api/talk/channels");
    call(b, "GET", "/api/talk/channels");
    introduce(a, b);
    introduce(b, a);
  }
  static std::size_t count_of(const json& list, const std::string& id) {
    std::size_t count = 0;
    for (const auto& message : list) count += message["id"] == id ? 1 : 0;
    return count;
  }

  TempDir dir_;
};

TEST_F(TwoServicesTest, MessagesReachTheOtherMachineByEveryRoadOnce) {
  auto a = start("alpha");
  auto b = start("beta");
  meet(*a, *b);

  json sent = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                   json{{"sender", "alpha"}, {"kind", "text"}, {"body", "hello beta"}});
  EXPECT_EQ(sent["delivery_status"], "p2p_delivered") << sent.dump();
  const std::string first = sent["id"];
  EXPECT_EQ(count_of(messages(*b), first), 1u);

  // A room change reaches B.
  json room = call(*a, "POST", "/api/talk/channels", json{{"name", "Planning"}});
  EXPECT_TRUE(varmello::base::testing::eventually(
      [&] {
        for (const auto& channel : call(*b, "GET", "/api/talk/channels")) {
          if (channel["id"] == room["id"]) return true;
        }
        return false;
      },
      20s));

  // A small attachment: B fetches it from A, its SHA-256 checked, and serves the same bytes.
  const std::string content = "quarterly figures, small enough to fetch at once";
  json staged = call(
      *a, "POST", "/api/talk/channels/chn_general/attachments",
      json{
          {"uploaded_files",
           json::array({{{"name", "figures.txt"},
                         {"data_base64",
                          "cXVhcnRlcmx5IGZpZ3VyZXMsIHNtYWxsIGVub3VnaCB0byBmZXRjaCBhdCBvbmNl"}}})}});
  ASSERT_EQ(staged.size(), 1u);
  json with_file = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                        json{{"sender", "alpha"}, {"body", ""}, {"attachments", staged}});
  EXPECT_EQ(with_file["delivery_status"], "p2p_delivered");
  auto fetched =
      http_request(b->port(), "GET", "/api/talk/attachments/" + staged[0]["id"].get<std::string>(),
                   {{"x-varmello-token", b->token()}});
  EXPECT_EQ(fetched.status, 200u) << fetched.body << b->stderr_text();
  EXPECT_EQ(fetched.body, content);

  // Pull rounds on both sides change nothing.
  call(*a, "POST", "/api/talk/sync");
  json round = call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(round["pulled_messages"], 0) << round.dump();
  EXPECT_EQ(count_of(messages(*b), first), 1u);

  // B is off: the sync folder carries the message, and B takes it in when it is back.
  b->send_signal(SIGTERM);
  ASSERT_TRUE(b->wait_exit(60s).has_value());
  b.reset();
  json later = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                    json{{"sender", "alpha"}, {"kind", "text"}, {"body", "while away"}});
  EXPECT_EQ(later["delivery_status"], "mesh_synced") << later.dump();
  b = start("beta");
  call(*b, "POST", "/api/talk/sync");
  json on_b = messages(*b);
  EXPECT_EQ(count_of(on_b, later["id"]), 1u);
  EXPECT_EQ(count_of(on_b, first), 1u);
  call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(count_of(messages(*b), later["id"]), 1u);
}

// B deletes a room both machines hold: A's copy of it, offered again in every pull round, does not
// bring it back on B, nor do its old messages.
TEST_F(TwoServicesTest, ARoomDeletedOnOneMachineStaysDeletedThere) {
  auto a = start("alpha");
  auto b = start("beta");
  meet(*a, *b);

  json room = call(*a, "POST", "/api/talk/channels", json{{"name", "Old project"}});
  const std::string id = room["id"];
  call(*a, "POST", "/api/talk/channels/" + id + "/messages",
       json{{"sender", "alpha"}, {"kind", "text"}, {"body", "kick-off"}});
  auto held_on_b = [&] {
    for (const auto& channel : call(*b, "GET", "/api/talk/channels")) {
      if (channel["id"] == id) return true;
    }
    return false;
  };
  ASSERT_TRUE(varmello::base::testing::eventually(held_on_b, 20s));

  EXPECT_EQ(call(*b, "DELETE", "/api/talk/channels/" + id)["ok"], true);
  json round = call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(round["pulled_channels"], 0) << round.dump();
  EXPECT_EQ(round["pulled_messages"], 0) << round.dump();
  EXPECT_FALSE(held_on_b()) << "the deleted room came back from the other machine";
  EXPECT_TRUE(call(*b, "GET", "/api/talk/channels/" + id + "/messages").empty());
}

// The sender of a file is gone when a third machine first asks for it: the copy another machine
// of the mesh already fetched serves it, found among the discovered peers.
TEST_F(TwoServicesTest, AnAttachmentWhoseSenderIsOfflineComesFromAnotherMachine) {
  auto a = start("alpha");
  auto b = start("beta");
  auto c = start("gamma");
  for (ServiceProcess* machine : {a.get(), b.get(), c.get()}) {
    call(*machine, "GET", "/api/talk/channels");
  }
  introduce(*a, *b);
  introduce(*b, *a);
  introduce(*b, *c);
  introduce(*c, *b);
  c->send_signal(SIGTERM);
  ASSERT_TRUE(c->wait_exit(60s).has_value());
  c.reset();

  const std::string content = "minutes of the board meeting";
  json staged =
      call(*a, "POST", "/api/talk/channels/chn_general/attachments",
           json{{"uploaded_files",
                 json::array({{{"name", "minutes.txt"},
                               {"data_base64", "bWludXRlcyBvZiB0aGUgYm9hcmQgbWVldGluZw=="}}})}});
  ASSERT_EQ(staged.size(), 1u);
  const std::string attachment = staged[0]["id"];
  json sent = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                   json{{"sender", "alpha"}, {"body", ""}, {"attachments", staged}});
  EXPECT_EQ(sent["delivery_status"], "p2p_delivered") << sent.dump();
  auto on_b = http_request(b->port(), "GET", "/api/talk/attachments/" + attachment,
                           {{"x-varmello-token", b->token()}});
  ASSERT_EQ(on_b.status, 200u) << on_b.body << b->stderr_text();
  a->send_signal(SIGTERM);
  ASSERT_TRUE(a->wait_exit(60s).has_value());
  a.reset();

  c = start("gamma");
  introduce(*c, *b);
  introduce(*b, *c);
  call(*c, "POST", "/api/talk/sync");
  ASSERT_EQ(count_of(messages(*c), sent["id"]), 1u);
  auto on_c = http_request(c->port(), "GET", "/api/talk/attachments/" + attachment,
                           {{"x-varmello-token", c->token()}});
  EXPECT_EQ(on_c.status, 200u) << on_c.body << c->stderr_text();
  EXPECT_EQ(on_c.body, content);
}

// The staged copy of an attachment anywhere under `root` (a machine's folders), if any.
bool staged_under(const std::filesystem::path& root, const std::string& attachment) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == attachment &&
        it->path().parent_path().filename() == "talk_attachments") {
      for (const auto& entry : std::filesystem::directory_iterator(it->path(), error)) {
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
          return true;
        }
      }
    }
  }
  return false;
}

// A new message's small attachments are fetched at once and the rest only when asked for; the
// size that decides is the message's own claim, so the automatic fetch takes no more than a
// small attachment's bytes, whatever the holder sends. Here the first attachment says 10 bytes
// and is 9 MiB: it is left for the on-demand fetch, which still gets it. The second, honest one
// is fetched after it (one message's fetches run in order), so once it is there the first one's
// automatic fetch is over.
TEST_F(TwoServicesTest, TheAutomaticFetchTakesNoMoreThanASmallAttachment) {
  auto a = start("alpha");
  auto b = start("beta");
  for (ServiceProcess* machine : {a.get(), b.get()}) {
    call(*machine, "GET", "/api/talk/channels");
  }
  introduce(*a, *b);
  introduce(*b, *a);

  const std::filesystem::path large = dir_.path() / "alpha" / "home" / "large.bin";
  std::filesystem::create_directories(large.parent_path());
  const std::string content(9u << 20, 'x');
  ASSERT_TRUE(base::write_file_atomic(large, content).has_value());
  json staged = call(
      *a, "POST", "/api/talk/channels/chn_general/attachments",
      json{{"uris", json::array({large.string()})},
           {"uploaded_files", json::array({{{"name", "note.txt"}, {"data_base64", "bm90ZQ=="}}})}});
  ASSERT_EQ(staged.size(), 2u) << staged.dump();
  // The uploads come first, then the paths.
  json honest = staged[0];
  json lying = staged[1];
  ASSERT_EQ(lying["size_bytes"], content.size());
  lying["size_bytes"] = 10;
  json sent =
      call(*a, "POST", "/api/talk/channels/chn_general/messages",
           json{{"sender", "alpha"}, {"body", ""}, {"attachments", json::array({lying, honest})}});
  EXPECT_EQ(sent["delivery_status"], "p2p_delivered") << sent.dump();

  const std::filesystem::path beta = dir_.path() / "beta";
  ASSERT_TRUE(base::testing::eventually([&] { return staged_under(beta, honest["id"]); }, 60s))
      << b->stderr_text();
  EXPECT_FALSE(staged_under(beta, lying["id"])) << "fetched without being asked for";

  auto asked =
      http_request(b->port(), "GET", "/api/talk/attachments/" + lying["id"].get<std::string>(),
                   {{"x-varmello-token", b->token()}});
  ASSERT_EQ(asked.status, 200u) << asked.body << b->stderr_text();
  EXPECT_EQ(asked.body.size(), content.size());
}

// Without the folder sync (no peer node, no sync folder), A and B share only the account's cloud
// copy: A's message is marked "cloud_synced" and B's pull round takes it in once.
TEST_F(TwoServicesTest, WithNeitherPeerNorFolderTheCloudCarriesTheMessage) {
  varmello::testing::CloudStandin cloud;
  cloud.add_account("token-shared", "acct-shared");
  const std::filesystem::path token_file = dir_.path() / "cloud-token";
  ASSERT_TRUE(varmello::base::write_file(token_file, "token-shared\n"));
  const std::vector<std::string> extra{"--test-cloud-token-file", token_file.string()};
  auto a = start("alpha", extra, false);
  auto b = start("beta", extra, false);
  for (ServiceProcess* machine : {a.get(), b.get()}) {
    call(*machine, "POST", "/api/profiles/switch", json{{"sub", "acct-shared"}});
    call(*machine, "PUT", "/api/profile/config",
         json{{"cloud_endpoint_url", cloud.profile_url()},
              {"sync_mask", {{"cloud_sync_enabled", true}}}});
    call(*machine, "GET", "/api/talk/channels");
  }
  auto directory =
      http_request(a->port(), "GET", "/api/talk/directory", {{"x-varmello-token", a->token()}});
  ASSERT_EQ(directory.status, 200u) << directory.body << a->stderr_text();
  json status = json::parse(directory.body)["sync_status"];
  EXPECT_EQ(status["cloud_sync_enabled"], true) << status.dump();
  EXPECT_EQ(status["cloud_synced"], true) << status.dump();
  EXPECT_EQ(status["authorized_peers"], 0) << status.dump();

  json sent = call(*a, "POST", "/api/talk/channels/chn_general/messages",
                   json{{"sender", "alpha"}, {"kind", "text"}, {"body", "through the cloud"}});
  EXPECT_EQ(sent["delivery_status"], "cloud_synced") << sent.dump() << a->stderr_text();
  const std::string id = sent["id"];
  EXPECT_EQ(count_of(messages(*b), id), 0u);

  json round = call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(round["cloud_synced"], true) << round.dump() << b->stderr_text();
  json on_b = messages(*b);
  ASSERT_EQ(count_of(on_b, id), 1u) << on_b.dump();
  for (const auto& message : on_b) {
    if (message["id"] == id) {
      EXPECT_EQ(message["delivery_status"], "cloud_synced");
    }
  }
  call(*b, "POST", "/api/talk/sync");
  EXPECT_EQ(count_of(messages(*b), id), 1u);
  // The cloud holds the chat sealed, never in the clear.
  auto stored = cloud.profile_document("acct-shared");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body.find("through the cloud"), std::string::npos);
}

}  // namespace
}  // namespace varmello::daemon
