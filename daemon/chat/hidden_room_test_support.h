#pragma once
// Tests: turns a stored private room into someone else's, as one replicated from another
// person's machine is. The creation route adds the local identity to a room's members; this
// names only a stranger, so the visibility rule hides the room unless its creator is local.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/core/route_test_support.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::daemon::testing {

inline bool make_room_someone_elses(vault::VaultManager& vault, const std::string& id) {
  auto lock = vault.lock_database(vault::DatabaseUser::vault_core);
  if (!lock) return false;
  return static_cast<bool>(lock->connection().execute(
      "UPDATE talk_channels SET participants_json='[\"Stranger\"]', "
      "target_meta_json='{\"member_ids\":[\"stranger@x.hu\"],\"visibility\":\"private\"}' "
      "WHERE id=?1",
      id));
}

// Makes a room through the routes from `body` and posts `message` in it; answers its id.
inline std::string post_room_with_message(RouteHarness& api, const nlohmann::json& body,
                                          const std::string& message) {
  const auto room = api.post("/api/talk/channels", body);
  EXPECT_EQ(room.status, 200u) << room.body;
  const std::string id = nlohmann::json::parse(room.body).value("id", "");
  const auto posted = api.post("/api/talk/channels/" + id + "/messages",
                               nlohmann::json{{"sender", "Béla"}, {"body", message}});
  EXPECT_EQ(posted.status, 200u) << posted.body;
  return id;
}

// A private room of another person's, replicated here, with `message` in it: the chat routes
// refuse it to the local user.
inline std::string post_someone_elses_room(RouteHarness& api, const std::string& name,
                                           const std::string& message) {
  const std::string id = post_room_with_message(api,
                                                {{"name", name},
                                                 {"visibility", "private"},
                                                 {"created_by_device", "elsewhere"},
                                                 {"created_by_sub", "someone"}},
                                                message);
  EXPECT_TRUE(make_room_someone_elses(api.state().vault, id));
  EXPECT_EQ(api.get("/api/talk/channels/" + id + "/messages").status, 404u);
  return id;
}

}  // namespace varmello::daemon::testing
