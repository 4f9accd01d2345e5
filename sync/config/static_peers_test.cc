/*
 * Pins how the hand-entered peer list is stored and read back: first one record against literal
 * JSON, then the whole file inside a sandbox folder. The file tests write text directly to play a
 * damaged or foreign file, and go through save and load to check the round trip. Loading reports
 * no errors, so an empty list is the only sign of a rejected file.
 */
#include "sync/config/static_peers.h"

#include <gtest/gtest.h>

#include "sync/config/config_test_support.h"

namespace varmello::sync {
namespace {

using testing::read_text;
using testing::write_text;

TEST(StaticVpnPeerRecordTest, WritesAllKeysAndReadsDefaults) {
  StaticVpnPeer peer{"abc", {"10.0.0.1:4433", "[::1]:5"}, "Office", true, 1700000000000};
  EXPECT_EQ(base::json::to_json(peer),
            R"({"node_id":"abc","addrs":["10.0.0.1:4433","[::1]:5"],"label":"Office",)"
            R"("is_hub":true,"added_at_ms":1700000000000})");
  // The unknown key "x" is ignored, and the three keys left out take their defaults.
  auto minimal = base::json::read_json<StaticVpnPeer>(R"({"node_id":"n","addrs":[],"x":1})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(*minimal, (StaticVpnPeer{"n", {}, "", false, 0}));
  // An array is read by position, so the order of the fields in the record is part of the format.
  auto array_form = base::json::read_json<StaticVpnPeer>(R"(["n",["1.2.3.4:5"],"L",false,7])");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(*array_form, (StaticVpnPeer{"n", {"1.2.3.4:5"}, "L", false, 7}));
  auto missing = base::json::read_json<StaticVpnPeer>(R"({"node_id":"n"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "missing field `addrs`");
}

class StaticPeersFileTest : public testing::SandboxTest {};

TEST_F(StaticPeersFileTest, LoadFallsBackToTheEmptyList) {
  EXPECT_TRUE(load_static_vpn_peers(root()).empty());
  // Apart from "[]", each text is rejected as a whole: in the fourth, the good element "a" is not
  // kept when "b" lacks its addresses.
  const std::string texts[] = {
      "[]",
      "{}",
      "not json",
      R"([{"node_id":"a","addrs":[]},{"node_id":"b"}])",
      R"([{"node_id":"a","addrs":[],"node_id":"b"}])",
      R"([{"node_id":"a","addrs":"1.2.3.4:5"}])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    write_text(root() / "static_peers.json", text);
    EXPECT_TRUE(load_static_vpn_peers(root()).empty());
  }
}

TEST_F(StaticPeersFileTest, SaveAndLoadKeepOrderAndDuplicates) {
  std::vector<StaticVpnPeer> peers = {
      {"b", {"10.0.0.2:1"}, "", false, 0},
      {"a", {"10.0.0.1:1"}, "A", true, 5},
      {"b", {"10.0.0.3:1"}, "", false, 0},
  };
  // Neither level exists yet, so the save has to create both.
  std::filesystem::path folder = root() / "app" / "config";
  ASSERT_TRUE(save_static_vpn_peers(folder, peers));
  std::string text = read_text(folder / "static_peers.json");
  EXPECT_EQ(text, base::json::to_json_pretty(peers));
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "static_peers.json.tmp"));
  EXPECT_EQ(load_static_vpn_peers(folder), peers);

  // Unknown keys are dropped on load, so saving again removes them from the file.
  write_text(folder / "static_peers.json", R"([{"node_id":"x","addrs":[],"extra":true}])");
  std::vector<StaticVpnPeer> reloaded = load_static_vpn_peers(folder);
  ASSERT_EQ(reloaded.size(), 1u);
  ASSERT_TRUE(save_static_vpn_peers(folder, reloaded));
  EXPECT_EQ(read_text(folder / "static_peers.json").find("extra"), std::string::npos);
}

}  // namespace
}  // namespace varmello::sync
