// The routes that start no job: the preflight, the smart-copy plan, the two hand-over inboxes
// and the desktop integration answers, through the route table on a temporary configuration.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/core/route_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using http::Method;
using nlohmann::json;
using testing::error_of;
using testing::json_of;

class SmartCopyRoutesTest : public ::testing::Test {
 protected:
  base::testing::TempDir dir_;
  testing::RouteHarness api_{dir_.path() / "config"};
  fs::path tree_ = dir_.path() / "tree";

  void write(const fs::path& relative, std::size_t size) {
    fs::create_directories((tree_ / relative).parent_path());
    std::ofstream(tree_ / relative, std::ios::binary) << std::string(size, 'x');
  }
  json ok_json(http::Response response) {
    EXPECT_EQ(response.status, 200u) << response.body;
    return json_of(response);
  }
};

TEST_F(SmartCopyRoutesTest, PreflightCountsLocalSourcesAgainstTheDestination) {
  write("a/one.bin", 100);
  write("a/.DS_Store", 7);
  write("a/skip.tmp", 9);
  write("b.bin", 50);
  fs::create_directories(dir_.path() / "dest");
  json estimate =
      ok_json(api_.post("/api/transfers/preflight",
                        {{"sources",
                          {(tree_ / "a").string(), "local://" + (tree_ / "b.bin").string(),
                           "peer://node/x", (tree_ / "missing").string()}},
                         {"dest_dir", (dir_.path() / "dest").string()},
                         {"exclude_patterns", {"*.tmp"}},
                         {"skip_hidden_system", true}}));
  EXPECT_EQ(estimate["estimated_files"], 2);
  EXPECT_EQ(estimate["estimated_bytes"], 150);
  EXPECT_EQ(estimate["scan_truncated"], false);
  EXPECT_EQ(estimate["enough_vurad"], true);
  EXPECT_TRUE(estimate["warning"].is_null());
  EXPECT_GT(estimate["dest_total_bytes"], 0);

  struct Case {
    std::string dest;
    std::string error;
  };
  for (const auto& [dest, error] :
       std::vector<Case>{{"catalog://VL-VOL-1/x", "A c\u00e9l csak helyi mappa lehet"},
                         {"gopher://x", "Unsupported VFS scheme: gopher"},
                         {"", "Empty VFS URI"}}) {
    SCOPED_TRACE(dest);
    auto refused =
        api_.post("/api/transfers/preflight", {{"sources", json::array()}, {"dest_dir", dest}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), error);
  }
}

TEST_F(SmartCopyRoutesTest, PreflightWarnsWhenTheSourcesDoNotFit) {
  fs::create_directories(dir_.path() / "dest");
  // A sparse file one GiB larger than the free space: only its size is read.
  const std::uint64_t size = fs::space(dir_.path()).available + (1ull << 30);
  fs::create_directories(tree_);
  std::ofstream(tree_ / "huge.bin").close();
  std::error_code resize_error;
  fs::resize_file(tree_ / "huge.bin", size, resize_error);
  if (resize_error) GTEST_SKIP() << "no sparse file of that size here: " << resize_error.message();
  json estimate = ok_json(api_.post("/api/transfers/preflight",
                                    {{"sources", {(tree_ / "huge.bin").string()}},
                                     {"dest_dir", (dir_.path() / "dest" / "not-yet").string()}}));
  EXPECT_EQ(estimate["enough_vurad"], false);
  const std::string label = estimate["dest_volume_label"];
  auto gib = [](std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(bytes) / 1073741824.0);
    return std::string(text);
  };
  EXPECT_EQ(estimate["warning"], "Figyelem: a kiv\u00e1lasztott forr\u00e1sok m\u00e9rete (" +
                                     gib(size) + " GB) meghaladja a c\u00e9l meghajt\u00f3 (" +
                                     label + ") szabad t\u00e1rhely\u00e9t (" +
                                     gib(estimate["dest_free_bytes"].get<std::uint64_t>()) +
                                     " GB)!");
}

TEST_F(SmartCopyRoutesTest, PlanOrdersFoldersFirstAndResolvesTheDestination) {
  write("Zeta/inner.txt", 5);
  write("alpha.txt", 3);
  write("Beta.txt", 4);
  write("ALPHA.TXT", 2);
  json plan = ok_json(api_.post("/api/brindlet/plan",
                                {{"sources",
                                  {(tree_ / "Beta.txt").string(), (tree_ / "alpha.txt").string(),
                                   "  " + (tree_ / "ALPHA.TXT").string() + " ",
                                   (tree_ / "Zeta").string(), (tree_ / "gone").string(), ""}},
                                 {"dest_dir", "local://" + (dir_.path() / "dest").string()}}));
  std::vector<std::string> names;
  for (const json& item : plan["items"]) names.push_back(item["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha.txt", "ALPHA.TXT", "Beta.txt"}));
  EXPECT_EQ(plan["total_files"], 4);
  EXPECT_EQ(plan["total_bytes"], 14);
  EXPECT_EQ(plan["items"][0]["is_dir"], true);
  EXPECT_EQ(plan["items"][0]["has_children"], true);
  EXPECT_EQ(plan["items"][0]["uri"], "local://" + (tree_ / "Zeta").string());
  EXPECT_EQ(plan["dest_dir"], "local://" + (dir_.path() / "dest").string());

  json expanded = ok_json(api_.post("/api/brindlet/plan", {{"sources", {tree_.string()}},
                                                           {"dest_dir", dir_.path().string()},
                                                           {"expand_single_dir", true}}));
  EXPECT_EQ(expanded["items"].size(), 4u);

  // An empty destination is the home folder.
  const char* old_home = std::getenv("HOME");
  const std::string saved = old_home ? old_home : "";
  setenv("HOME", dir_.path().c_str(), 1);
  json home =
      ok_json(api_.post("/api/brindlet/plan", {{"sources", json::array()}, {"dest_dir", "  "}}));
  if (old_home) setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(home["dest_dir"], "local://" + dir_.path().string());
  EXPECT_EQ(home["items"], json::array());
  EXPECT_EQ(home["enough_vurad"], true);

  for (std::string dest : {"sftp://host/x", "  catalog://VL-VOL-1/a  ", "archive:///a.zip!/x"}) {
    SCOPED_TRACE(dest);
    auto refused =
        api_.post("/api/brindlet/plan", {{"sources", json::array()}, {"dest_dir", dest}});
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(error_of(refused), "A Brindlet c\u00e9l csak helyi mappa lehet");
  }
  EXPECT_EQ(api_.post("/api/brindlet/plan", {{"dest_dir", "/"}}).status, 422u);
}

TEST_F(SmartCopyRoutesTest, InboxesHandOverOnceAndMirrorTheSmartCopyModule) {
  EXPECT_EQ(ok_json(api_.get("/api/brindlet/inbox")), json({{"payload", nullptr}}));

  json pushed =
      ok_json(api_.post("/api/brindlet/inbox", {{"sources", {"/a", "/b"}}, {"received_at_ms", 5}}));
  EXPECT_EQ(pushed["ok"], true);
  EXPECT_TRUE(pushed["payload"]["mode"].is_null());
  EXPECT_TRUE(pushed["payload"]["dest_dir"].is_null());
  EXPECT_GT(pushed["payload"]["received_at_ms"], 5);
  const json payload = pushed["payload"];

  EXPECT_EQ(ok_json(api_.get("/api/brindlet/inbox?peek=true"))["payload"], payload);
  EXPECT_EQ(ok_json(api_.get("/api/brindlet/inbox?peek=true"))["payload"], payload);
  EXPECT_EQ(ok_json(api_.get("/api/brindlet/inbox"))["payload"], payload);
  EXPECT_TRUE(ok_json(api_.get("/api/brindlet/inbox"))["payload"].is_null());

  // The smart-copy hand-over filed an intent for the module too, which stays after the take.
  json intent = ok_json(api_.get("/api/pass/inbox/BRINDLET?peek=true"))["payload"];
  EXPECT_EQ(intent["app_id"], "brindlet");
  EXPECT_EQ(intent["action"], "copy");
  EXPECT_EQ(intent["sources"], json({"/a", "/b"}));
  EXPECT_EQ(intent["extra_json"], "");
  EXPECT_EQ(intent["received_at_ms"], payload["received_at_ms"]);

  // An intent posted to " Brindlet " (encoded) lands under "brindlet" and in the slot.
  json filed = ok_json(api_.post(
      "/api/pass/inbox/%20Brindlet%20",
      {{"app_id", "other"}, {"action", "MOVE"}, {"sources", {"/c"}}, {"extra_json", "{\"k\":1}"}}));
  EXPECT_EQ(filed["payload"]["app_id"], "brindlet");
  json slot = ok_json(api_.get("/api/brindlet/inbox"))["payload"];
  EXPECT_EQ(slot["mode"], "move");
  EXPECT_EQ(slot["sources"], json({"/c"}));
  json taken = ok_json(api_.get("/api/pass/inbox/brindlet"))["payload"];
  EXPECT_EQ(taken["extra_json"], "{\"k\":1}");
  EXPECT_TRUE(ok_json(api_.get("/api/pass/inbox/brindlet"))["payload"].is_null());

  // Other modules have a slot of their own and leave the smart-copy slot alone.
  ok_json(api_.post("/api/pass/inbox/notes", {{"app_id", "notes"}, {"action", "move"}}));
  EXPECT_TRUE(ok_json(api_.get("/api/brindlet/inbox"))["payload"].is_null());
  EXPECT_EQ(ok_json(api_.get("/api/pass/inbox/Notes"))["payload"]["action"], "move");

  EXPECT_EQ(api_.get("/api/brindlet/inbox?peek=1").status, 400u);
  EXPECT_EQ(api_.post("/api/pass/inbox/notes", {{"action", "copy"}}).status, 422u);
  EXPECT_EQ(api_.post("/api/brindlet/inbox", {{"mode", "teleport"}}).status, 422u);
}

// Intents are held in memory until their module takes them, and a caller may name any module:
// a flood of distinct names keeps only the newest intents, never one per name ever posted,
// while the intents of modules posted since are all still there to take.
TEST_F(SmartCopyRoutesTest, IntentsForManyModulesKeepOnlyTheNewest) {
  const std::string sources(4096, 's');
  const auto module = [](std::size_t n) { return "flood" + std::to_string(n); };
  const std::size_t posted = core::kPassIntentsKept + 40;
  ok_json(api_.post("/api/pass/inbox/notes", {{"app_id", "notes"}, {"action", "copy"}}));
  for (std::size_t n = 0; n < posted; ++n) {
    ok_json(api_.post("/api/pass/inbox/" + module(n),
                      {{"app_id", module(n)}, {"action", "copy"}, {"sources", {sources}}}));
  }
  std::size_t held = 0;
  for (std::size_t n = 0; n < posted; ++n) {
    json payload = ok_json(api_.get("/api/pass/inbox/" + module(n) + "?peek=true"))["payload"];
    if (payload.is_null()) continue;
    ++held;
    // What is kept is the newest run of intents.
    EXPECT_GE(n, posted - core::kPassIntentsKept) << module(n);
    EXPECT_EQ(payload["sources"], json({sources}));
  }
  EXPECT_EQ(held, core::kPassIntentsKept);
  // The oldest went first: the intent filed before the flood is gone with it.
  EXPECT_TRUE(ok_json(api_.get("/api/pass/inbox/notes"))["payload"].is_null());

  // Replacing a held module's intent makes no room: every newer intent stays.
  const std::string newest = module(posted - 1);
  ok_json(api_.post("/api/pass/inbox/" + newest, {{"app_id", newest}, {"action", "move"}}));
  EXPECT_EQ(ok_json(api_.get("/api/pass/inbox/" + module(posted - core::kPassIntentsKept) +
                             "?peek=true"))["payload"]["action"],
            "copy");
  EXPECT_EQ(ok_json(api_.get("/api/pass/inbox/" + newest))["payload"]["action"], "move");

  // A taken intent frees its place: the next module's intent costs no other one.
  ok_json(api_.post("/api/pass/inbox/notes", {{"app_id", "notes"}, {"action", "copy"}}));
  EXPECT_EQ(ok_json(api_.get("/api/pass/inbox/" + module(posted - core::kPassIntentsKept) +
                             "?peek=true"))["payload"]["action"],
            "copy");
  EXPECT_EQ(ok_json(api_.get("/api/pass/inbox/notes"))["payload"]["action"], "copy");
}

TEST_F(SmartCopyRoutesTest, DesktopIntegrationIsTheCommandLine) {
  const nlohmann::ordered_json expected = {
      {"platform", "linux"},
      {"installed", false},
      {"can_install", false},
      {"label", "Asztali parancssori ind\u00edt\u00e1s (--brindlet)"},
      {"detail",
       "Ind\u00edthat\u00f3 b\u00e1rmely f\u00e1jlkezel\u0151b\u0151l: quendrial --brindlet "
       "<\u00fatvonalak>"}};
  EXPECT_EQ(api_.get("/api/brindlet/os-integration").body, expected.dump());
  for (std::string body : {"", "{\"x\":1}"}) {
    auto refused = api_.call(Method::post, "/api/brindlet/os-integration/install", body);
    EXPECT_EQ(refused.status, 400u);
    EXPECT_EQ(refused.body,
              nlohmann::ordered_json(
                  {{"ok", false},
                   {"error",
                    "Automatikus jobbklikk telep\u00edt\u00e9s csak macOS Finder \u00e9s Windows "
                    "Int\u00e9z\u0151 alatt \u00e9rhet\u0151 el."}})
                  .dump());
  }
  EXPECT_EQ(api_.get("/api/brindlet/os-integration").body, expected.dump());
}

}  // namespace
}  // namespace varmello::daemon
