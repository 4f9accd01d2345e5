// The real quendrial-service program stopped while a request waits for a model server that took
// the connection and never answers: the stop ends the call and the service exits, instead of
// waiting out the call's own time-out.

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include "daemon/core/service_test_support.h"
#include "testing/silent_server.h"

namespace varmello::daemon {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(ServiceStopTransfers, AStopEndsTheOutgoingCallARequestWaitsFor) {
  TempDir dir;
  varmello::testing::SilentServer model_server;
  ServiceProcess service(
      {"--config-dir", (dir.path() / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir.path() / "stderr.txt",
      {{"HOME", (dir.path() / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir.path() / "crash-root").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}});
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const std::map<std::string, std::string> headers = {{"x-varmello-token", service.token()},
                                                      {"content-type", "application/json"}};
  auto post = [&](const std::string& target, const nlohmann::json& body) {
    HttpReply reply = http_request(service.port(), "POST", target, headers, body.dump());
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return nlohmann::json::parse(reply.body, nullptr, false);
  };
  const nlohmann::json agent =
      post("/api/agents",
           {{"name", "Helper"}, {"provider", "ollama"}, {"endpoint_url", model_server.url()}});
  const nlohmann::json room = post("/api/talk/channels", {{"name", "Csapat"}});
  ASSERT_TRUE(agent.contains("id") && room.contains("id")) << agent.dump() << room.dump();

  // The model call waits up to its 30 s time-out; the stop must not.
  std::thread request([&] {
    (void)http_request(service.port(), "POST",
                       "/api/talk/channels/" + room["id"].get<std::string>() + "/agent-reply",
                       headers,
                       nlohmann::json{{"agent_id", agent["id"]}, {"prompt", "Szia"}}.dump());
  });
  ASSERT_TRUE(model_server.connection_waiting_within(20s)) << service.stderr_text();

  service.send_signal(SIGTERM);
  const std::optional<int> exit = service.wait_exit(15s);
  if (!exit) service.send_signal(SIGKILL);
  request.join();
  EXPECT_EQ(exit, 0) << "the stop waited for the hung call\n" << service.stderr_text();
  EXPECT_TRUE(model_server.next_connection_closed_within(5s));
}

}  // namespace
}  // namespace varmello::daemon
