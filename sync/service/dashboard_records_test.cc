/*
 * Pins the JSON form of the dashboard records and the shortened peer id. Some tests write a record
 * and compare the whole text, others read hand-written JSON and check which keys may be absent.
 * Together they guard the choice between required and defaulted keys made in the record
 * declarations.
 */
#include "sync/service/dashboard_records.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace varmello::sync {
namespace {

TEST(DashboardRecordsTest, EmptyDashboardWritesEveryKeyWithNulls) {
  auto disabled = empty_dashboard("disabled", std::nullopt, std::nullopt);
  // The whole text is compared, so key order counts too, and adding, renaming or moving a field of
  // the record means changing this string. The interval of 15 is the dashboard's default, and
  // empty optionals appear as null instead of being dropped.
  EXPECT_EQ(base::json::to_json(disabled),
            R"({"engine_mode":"disabled","bridge_url":null,"status":{"endpoint_id":"",)"
            R"("connected_peers":0,"known_peers":0,"last_sync":null,"paused":false,)"
            R"("state_label":"Kikapcsolva","available_update":null},"key":"","role":"",)"
            R"("device_name":"","sync_dir":"","sync_interval_secs":15,"active_transfer":null,)"
            R"("peers":[],"folders":[],"files":[],"trash":[],"last_error":null,"left_out_count":0,)"
            R"("left_out":[],"left_out_reasons":{},"relay":null})");
  auto failed = empty_dashboard("failed", std::nullopt, "no key");
  EXPECT_EQ(failed.status.state_label, "Nem elérhető");
  EXPECT_EQ(failed.last_error, "no key");
}

TEST(DashboardRecordsTest, PeerRowWithoutOptionalKeysWritesThemAsNull) {
  // The input lacks remote_addr and rtt_ms and carries an unknown key, "other". Reading accepts
  // both, and writing adds the two as null and leaves the unknown key out.
  auto peer = base::json::read_json<SyncPeerDto>(
      R"({"endpoint_id":"ab","short_id":"ab…","device_name":"laptop","online":true,)"
      R"("connection_kind":"lan","last_seen_ms":5,"file_count":2,"other":1})");
  ASSERT_TRUE(peer) << peer.error().message();
  EXPECT_EQ(base::json::to_json(*peer),
            R"({"endpoint_id":"ab","short_id":"ab…","device_name":"laptop","online":true,)"
            R"("connection_kind":"lan","remote_addr":null,"rtt_ms":null,"last_seen_ms":5,)"
            R"("file_count":2})");
}

TEST(DashboardRecordsTest, BridgeRepliesDecodeWithTheirDefaultsAndRefuseMissingKeys) {
  const std::string status =
      R"("status":{"endpoint_id":"e","connected_peers":1,"known_peers":2,"paused":false,)"
      R"("state_label":"Kész"})";
  struct Case {
    std::string text;
    std::string failure;  // empty: decodes
  };
  // The first case has only the required keys. Each other case lacks one: "key" at the top level,
  // "visibility" inside a folder row, "missing_peers" inside a file row. The lists themselves may
  // be absent, but a row that is present must be complete.
  const Case cases[] = {
      {"{" + status + R"(,"key":"k","device_name":"d","sync_dir":"/s"})", ""},
      {"{" + status + R"(,"device_name":"d","sync_dir":"/s"})", "missing field `key`"},
      {"{" + status +
           R"(,"key":"k","device_name":"d","sync_dir":"/s","folders":[{"name":"a",)"
           R"("file_count":0,"total_bytes":0,"visible_on_peers":[],"only_local":false}]})",
       "missing field `visibility`"},
      {"{" + status +
           R"(,"key":"k","device_name":"d","sync_dir":"/s","files":[{"path":"a","size":1,)"
           R"("updated_at_ms":1,"local_only":false,"synced_peers":0,"total_peers":0}]})",
       "missing field `missing_peers`"},
  };
  for (const auto& [text, failure] : cases) {
    SCOPED_TRACE(text);
    auto decoded = base::json::read_json<BridgeDashboardDto>(text);
    if (failure.empty()) {
      // A failing ASSERT leaves the whole test, so `decoded` is not dereferenced without a value,
      // and the remaining cases do not run.
      ASSERT_TRUE(decoded) << decoded.error().message();
      EXPECT_TRUE(decoded->peers.empty());
      EXPECT_FALSE(decoded->active_transfer);
      EXPECT_EQ(decoded->status.connected_peers, 1u);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_NE(decoded.error().message().find(failure), std::string::npos)
          << decoded.error().message();
    }
  }
  // An empty object decodes because every key of this reply has a default; `ok` then reads as
  // false, so a reply without it does not pass for a success.
  auto key_set = base::json::read_json<BridgeKeySetResp>("{}");
  ASSERT_TRUE(key_set);
  EXPECT_FALSE(key_set->ok);
  EXPECT_FALSE(key_set->error);
}

TEST(DashboardRecordsTest, ShortIdKeepsEightCharactersAndAnEllipsis) {
  EXPECT_EQ(short_peer_id("0123456789abcdef"), "01234567…");
  // An id shorter than eight characters is kept whole and still gets the ellipsis.
  EXPECT_EQ(short_peer_id("abc"), "abc…");
}

}  // namespace
}  // namespace varmello::sync
