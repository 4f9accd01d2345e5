// The settings and store files the service keeps in one JSON file each, through their real
// routes: a damaged file is set aside beside it and the answer says so until the next save, which
// keeps the copy; a file that cannot be read is an error and is never written over.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "daemon/account/remote_command_ledger.h"
#include "daemon/core/route_test_support.h"
#include "daemon/esign/esign_support.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/monitor/monitor_sources.h"
#include "daemon/network/egress.h"
#include "daemon/profiles/active_profile.h"
#include "daemon/updates/update_status.h"
#include "sign/store/tessorin_store.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_meta.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using testing::json_of;

struct StateFileCase {
  std::string name;
  std::function<fs::path(AppState&)> file;
  std::string read_route;
  http::Method save_method;
  std::string save_route;
  nlohmann::json save_body;
  // Whether the save route answers an error when the file cannot be read (the terms acceptance
  // keeps its profile copy and answers 200; its file is still left alone).
  bool save_refused = true;
};

void PrintTo(const StateFileCase& state_file, std::ostream* out) { *out << state_file.name; }

std::vector<StateFileCase> state_file_cases() {
  return {
      {"monitor_rules.json",
       [](AppState& state) { return monitor_config_dir(state) / "monitor_rules.json"; },
       "/api/monitor/rules",
       http::Method::put,
       "/api/monitor/rules",
       {{"lan_rtt_ms_max", 70}}},
      {"telemetry_prefs.json",
       [](AppState& state) { return monitor_config_dir(state) / "telemetry_prefs.json"; },
       "/api/telemetry/prefs",
       http::Method::put,
       "/api/telemetry/prefs",
       {{"telemetry_opt_in", false}}},
      {"update_prefs.json",
       [](AppState& state) { return updater_base_dir(state) / "update_prefs.json"; },
       "/api/updates/prefs",
       http::Method::put,
       "/api/updates/prefs",
       {{"mode", "manual"}}},
      {"talk_notify_prefs.json",
       [](AppState& state) { return state.vault_dir / "talk_notify_prefs.json"; },
       "/api/talk/notification-prefs",
       http::Method::put,
       "/api/talk/notification-prefs",
       {{"notify_scope", "none"}}},
      {"terms_acceptance.json",
       [](AppState& state) { return profiles::config_dir(state) / "terms_acceptance.json"; },
       "/api/terms/status",
       http::Method::post,
       "/api/terms/accept",
       {{"terms_version", "2025.01"}, {"locale", "en"}},
       false},
      {"model_sandbox_policy.json",
       [](AppState& state) { return network_config_dir(state) / "model_sandbox_policy.json"; },
       "/api/models/sandbox",
       http::Method::put,
       "/api/models/sandbox",
       {{"tier", "container"}}},
      {"tessorin-store.json",
       [](AppState& state) { return sign::store::tessorin_store_path(esign::store_dir(state)); },
       "/api/tessorin/state",
       http::Method::put,
       "/api/tessorin/reminder-settings",
       {{"enabled", true}, {"remind_after_hours", 24}}},
  };
}

std::vector<fs::path> copies_of(const fs::path& file) {
  std::vector<fs::path> found;
  const std::string prefix = file.filename().string() + ".corrupt-";
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

class StateFilesRoutesTest : public ::testing::TestWithParam<StateFileCase> {
 protected:
  fs::path file() { return GetParam().file(harness_.state()); }
  http::Response save() {
    return harness_.call(GetParam().save_method, GetParam().save_route,
                         GetParam().save_body.dump());
  }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

TEST_P(StateFilesRoutesTest, ADamagedFileIsSetAsideAndToldAndTheNextSaveKeepsTheCopy) {
  const std::vector<std::string> damaged = {
      "{\"cut",                    // not JSON
      R"(["not","an","object"])",  // not an object
  };
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes);
    for (const auto& copy : copies_of(file())) fs::remove(copy);
    fs::create_directories(file().parent_path());
    ASSERT_TRUE(base::write_file(file(), bytes));

    auto read = harness_.get(GetParam().read_route);
    ASSERT_EQ(read.status, 200u) << read.body;
    const auto notice = json_of(read).value("damaged_file_notice", std::string());
    EXPECT_NE(notice.find(GetParam().name + ".corrupt-"), std::string::npos) << read.body;
    auto kept = copies_of(file());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(base::read_file(kept[0]).value(), bytes);
    // Not reseeded or rewritten behind the user's back: the notice stays until a save.
    EXPECT_FALSE(fs::exists(file()));
    auto again = harness_.get(GetParam().read_route);
    EXPECT_TRUE(json_of(again).contains("damaged_file_notice")) << again.body;

    auto saved = save();
    ASSERT_EQ(saved.status / 100, 2u) << saved.body;
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(base::read_file(kept[0]).value(), bytes);
    EXPECT_EQ(copies_of(file()).size(), 1u);
    auto after = harness_.get(GetParam().read_route);
    ASSERT_EQ(after.status, 200u);
    EXPECT_FALSE(json_of(after).contains("damaged_file_notice")) << after.body;
  }
}

// Another or a newer version wrote the file, with keys this version does not know (here only
// such keys): it is read as it stands (the defaults for the keys it lacks), nothing is set aside
// or told, and a save writes those keys back beside the saved values.
TEST_P(StateFilesRoutesTest, AFileOfAnotherVersionIsReadAndItsKeysSurviveASave) {
  const std::string other = R"({"left_by": "another version", "window": {"from": 9, "to": [1]}})";
  fs::create_directories(file().parent_path());
  ASSERT_TRUE(base::write_file(file(), other));

  auto read = harness_.get(GetParam().read_route);
  ASSERT_EQ(read.status, 200u) << read.body;
  EXPECT_FALSE(json_of(read).contains("damaged_file_notice")) << read.body;
  EXPECT_TRUE(copies_of(file()).empty());
  // A store the read seeds may be written at once: the other version's keys stay in it.
  auto kept = nlohmann::json::parse(base::read_file(file()).value(), nullptr, false);
  EXPECT_EQ(kept["left_by"], "another version");

  auto saved = save();
  ASSERT_EQ(saved.status / 100, 2u) << saved.body;
  auto stored = nlohmann::json::parse(base::read_file(file()).value(), nullptr, false);
  ASSERT_TRUE(stored.is_object()) << base::read_file(file()).value();
  EXPECT_EQ(stored["left_by"], "another version");
  EXPECT_EQ(stored["window"], nlohmann::json::parse(R"({"from": 9, "to": [1]})"));
  for (const auto& [key, value] : GetParam().save_body.items()) {
    if (stored.contains(key)) {
      EXPECT_EQ(stored[key], value) << key;
    }
  }
  EXPECT_TRUE(copies_of(file()).empty());
  auto after = harness_.get(GetParam().read_route);
  ASSERT_EQ(after.status, 200u) << after.body;
  EXPECT_FALSE(json_of(after).contains("damaged_file_notice")) << after.body;
}

TEST_P(StateFilesRoutesTest, AFileThatCannotBeReadIsAnErrorAndIsNotWrittenOver) {
  fs::create_directories(file().parent_path());
  // A folder in the file's place (EISDIR), then a symbolic link to itself (ELOOP): reads that
  // fail for another reason than damage, as EIO or EMFILE would.
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "link loop");
    fs::remove_all(file());
    if (folder) {
      fs::create_directory(file());
    } else {
      fs::create_symlink(file().filename(), file());
    }
    auto read = harness_.get(GetParam().read_route);
    EXPECT_EQ(read.status, 500u) << read.body;
    EXPECT_NE(read.body.find(GetParam().name), std::string::npos) << read.body;
    auto saved = save();
    if (GetParam().save_refused) {
      EXPECT_NE(saved.status / 100, 2u) << saved.body;
    }
    if (folder) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(file())));
    } else {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
    }
    EXPECT_TRUE(copies_of(file()).empty());
  }
  fs::remove_all(file());
}

INSTANTIATE_TEST_SUITE_P(Files, StateFilesRoutesTest, ::testing::ValuesIn(state_file_cases()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// State files without a route of their own, read and written by the service's code.
struct StateFileCall {
  std::string name;
  std::function<fs::path(AppState&)> file;
  std::function<void(AppState&)> read;
  std::function<void(AppState&)> save;
};

void PrintTo(const StateFileCall& state_file, std::ostream* out) { *out << state_file.name; }

std::vector<StateFileCall> state_file_calls() {
  auto ledger_file = [](AppState& state) { return state.vault_dir / "remote-commands-test.json"; };
  auto ledger_round = [ledger_file](AppState& state) {
    RemoteCommandLedger ledger(ledger_file(state));
    (void)ledger.claim("command-1", "sync", 1);
    ledger.finish("command-1", "completed", "", 2);
  };
  return {
      {"lan_bridge.json",
       [](AppState& state) { return state.vault_dir / std::string(kLanBridgeFileName); },
       [](AppState& state) { (void)load_config(state.vault_dir); },
       [](AppState& state) { (void)save_config(state.vault_dir, LanBridgeConfig{}); }},
      {"quendrial-auth.json",
       [](AppState& state) { return state.vault_dir / std::string(vault::kQuendrialAuthFileName); },
       [](AppState& state) { (void)vault::get_quendrial_auth(state.vault); },
       [](AppState& state) { (void)vault::set_quendrial_auth(state.vault, {}); }},
      {"vault-prefs.json",
       [](AppState& state) { return state.vault_dir / std::string(vault::kVaultPrefsFileName); },
       [](AppState&) {}, [](AppState& state) { (void)state.vault.set_auto_lock_minutes(10); }},
      {"remote-commands-test.json", ledger_file, ledger_round, ledger_round},
  };
}

class StateFileCallsTest : public ::testing::TestWithParam<StateFileCall> {
 protected:
  fs::path file() { return GetParam().file(harness_.state()); }

  varmello::base::testing::TempDir config_;
  testing::RouteHarness harness_{config_.path()};
};

TEST_P(StateFileCallsTest, ADamagedFileIsSetAsideBeforeTheNextSave) {
  fs::create_directories(file().parent_path());
  const std::string bytes = R"(["not","an","object"])";
  ASSERT_TRUE(base::write_file(file(), bytes));
  GetParam().read(harness_.state());
  GetParam().save(harness_.state());
  auto kept = copies_of(file());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(base::read_file(kept[0]).value(), bytes);
  EXPECT_TRUE(fs::is_regular_file(file()));
}

TEST_P(StateFileCallsTest, KeysOfAnotherVersionSurviveASave) {
  // The file as this version writes it, with a key of another version added.
  GetParam().save(harness_.state());
  auto written = nlohmann::json::parse(base::read_file(file()).value(), nullptr, false);
  ASSERT_TRUE(written.is_object());
  written["left_by"] = "another version";
  ASSERT_TRUE(base::write_file(file(), written.dump(2)));
  GetParam().read(harness_.state());
  GetParam().save(harness_.state());
  auto stored = nlohmann::json::parse(base::read_file(file()).value(), nullptr, false);
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["left_by"], "another version");
  EXPECT_TRUE(copies_of(file()).empty());
}

TEST_P(StateFileCallsTest, AFileThatCannotBeReadIsNotWrittenOver) {
  fs::create_directories(file().parent_path());
  fs::create_symlink(file().filename(), file());
  GetParam().read(harness_.state());
  GetParam().save(harness_.state());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file())));
  EXPECT_TRUE(copies_of(file()).empty());
  fs::remove(file());
}

INSTANTIATE_TEST_SUITE_P(Files, StateFileCallsTest, ::testing::ValuesIn(state_file_calls()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace varmello::daemon
