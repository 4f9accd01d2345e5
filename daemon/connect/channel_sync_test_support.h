#pragma once
// The connector routes' fixture: a service's routes over a configuration folder of its own, with
// the helpers that make a channel, read its messages, pull Telegram once and test a channel.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <string>

#include "base/sandbox_test_support.h"
#include "daemon/connect/inbound_hook.h"
#include "daemon/connect/telegram_poller.h"
#include "daemon/core/route_test_support.h"

namespace varmello::daemon::testing {

class ChannelSyncTest : public ::testing::Test {
 protected:
  ~ChannelSyncTest() override { set_connect_inbound_hook({}); }

  std::string make_channel(nlohmann::json body) {
    auto created = json_of(api_.post("/api/connect/channels", body));
    EXPECT_EQ(created["ok"], true) << created;
    return created["channel"]["id"].get<std::string>();
  }
  nlohmann::json messages(const std::string& id) {
    return json_of(api_.get("/api/connect/channels/" + id + "/messages?limit=500"));
  }
  nlohmann::json config_of(const std::string& id) {
    for (const auto& channel : json_of(api_.get("/api/connect/channels"))) {
      if (channel["id"] == id)
        return nlohmann::json::parse(channel["config_json"].get<std::string>());
    }
    return nullptr;
  }
  bool poll_once() {
    boost::asio::io_context io;
    auto done =
        boost::asio::co_spawn(io, run_telegram_poll_pass(api_.state()), boost::asio::use_future);
    io.run();
    return done.get();
  }
  nlohmann::json test_channel(const std::string& id) {
    return json_of(api_.post("/api/connect/channels/" + id + "/test", nlohmann::json::object()));
  }

  varmello::base::testing::TempDir config_;
  RouteHarness api_{config_.path()};
};

}  // namespace varmello::daemon::testing
