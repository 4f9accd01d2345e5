/*
 * Drives EgressGuard through its public calls and checks three things after them: the verdict, the
 * shared in-memory log and the audit chain in a real vault. The fixture saves a mode to a profile
 * file in a temporary directory and builds guards on that directory, all of them sharing one log
 * and one vault. Counts therefore add up over every guard a test makes, and the tests keep a
 * running number of refusals to compare with. Names resolve from a fixed table, so the LAN cases
 * do not depend on a name server. The last test leaves the fixture aside and covers the
 * process-wide guard.
 */
#include "auth/egress_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "sync/config/sovereignty.h"
#include "vault/audit_chain.h"

namespace varmello::auth {
namespace {

using sync::NetworkSovereigntyMode;

// Answers from a fixed table; every other name does not resolve.
class TableResolver final : public HostResolver {
 public:
  explicit TableResolver(std::map<std::string, std::vector<std::string>> table)
      : table_(std::move(table)) {}
  base::Result<std::vector<std::string>> resolve(std::string_view host) const override {
    // The map compares std::string keys only, so the view is copied into a string for the lookup.
    auto found = table_.find(std::string(host));
    // A name missing from the table is an error and not an empty list; "unknown.lan" relies on
    // this to show that a LAN name that cannot be resolved is refused.
    if (found == table_.end()) return base::Error::io("no such name");
    return found->second;
  }

 private:
  std::map<std::string, std::vector<std::string>> table_;
};

class EgressGuardTest : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so the tests may dereference vault_
  // without checking it.
  void SetUp() override {
    auto opened = vault::VaultManager::open(dir_.path() / "vault");
    ASSERT_TRUE(opened) << opened.error();
    vault_.emplace(std::move(*opened));
  }

  // Replaces the profile in the directory the guards read, so a guard built earlier sees the new
  // mode at its next check. A failed ASSERT leaves only this helper: the test is marked failed but
  // runs on.
  void save_mode(NetworkSovereigntyMode mode) {
    sync::NetworkSovereigntyProfile profile;
    profile.mode = mode;
    ASSERT_TRUE(sync::save_network_sovereignty_profile(dir_.path(), profile));
  }

  // Each call builds a new guard over the same directory, log and vault, so refusals by different
  // guards land in one place. The defaults stand for an empty environment and no reader for the
  // terms; without a reader the hosted modes let calls through, as the first test shows.
  EgressGuard guard(std::map<std::string, std::string> env = {},
                    std::function<bool()> terms_accepted = {}) {
    return EgressGuard(EgressGuardOptions{
        .config_dir = dir_.path(),
        .log = log_,
        .vault = vault_->clone(),
        .environment = sync::Environment::from_map(std::move(env)),
        .resolver = std::make_shared<TableResolver>(std::map<std::string, std::vector<std::string>>{
            {"nas.lan", {"192.168.1.20"}},
            {"printer.local", {"10.0.0.9", "fd00::9"}},
            {"rebound.lan", {"192.168.1.5", "203.0.113.9"}},
            {"public.internal", {"198.51.100.4"}},
        }),
        .terms_accepted = std::move(terms_accepted)});
  }

  // Lists at most 100 entries of the one kind, newest first, so a test that compares the size with
  // its own count must stay at or below 100 refusals. If the listing fails, the test is marked
  // failed and gets an empty list instead of reading an error as a value.
  std::vector<vault::AuditChainEntryDto> audit_entries() {
    auto entries = vault::list_audit_chain_filtered(*vault_, 100, "egress_blocked", std::nullopt);
    EXPECT_TRUE(entries) << entries.error();
    return entries ? *entries : std::vector<vault::AuditChainEntryDto>{};
  }

  // Declared first and so destroyed last: the directory outlives the vault that was opened inside
  // it.
  base::testing::TempDir dir_;
  std::optional<vault::VaultManager> vault_;
  std::shared_ptr<SharedEgressAuditLog> log_ = std::make_shared<SharedEgressAuditLog>();
};

// The hosted modes do not judge the host at all: even the empty URL passes, which local-only
// refuses. No address is pinned either, so the transfer is left to look names up by itself.
TEST_F(EgressGuardTest, HostedModesLetEverythingThroughAndRecordNothing) {
  for (auto mode : {NetworkSovereigntyMode::Standard, NetworkSovereigntyMode::EuVeyrholt,
                    NetworkSovereigntyMode::CustomSelfHosted}) {
    save_mode(mode);
    for (std::string_view url : {"https://203.0.113.7/", "https://registry.corp.example/x", ""}) {
      SCOPED_TRACE(url);
      auto verdict = guard().check("marketplace_registry", url);
      ASSERT_TRUE(verdict);
      EXPECT_FALSE(verdict->local_only);
      EXPECT_TRUE(verdict->pinned_addresses.empty());
    }
  }
  EXPECT_EQ(log_->snapshot().total_blocked, 0u);
  EXPECT_TRUE(audit_entries().empty());
}

TEST_F(EgressGuardTest, LocalOnlyPassesPrivateHostsAndRefusesTheRest) {
  save_mode(NetworkSovereigntyMode::LocalOnly);
  struct Case {
    std::string_view url;
    bool passes;
    std::vector<std::string> pinned;
  };
  const Case cases[] = {
      {"http://127.0.0.1:7/", true, {}},
      {"http://[::1]:8080/", true, {}},
      {"http://app.localhost/", true, {}},
      {"https://100.100.1.2/", true, {}},
      {"https://169.254.10.1/", true, {}},
      {"https://172.31.0.9/", true, {}},
      {"https://[fd12::1]/", true, {}},
      {"10.0.0.5:9000/x", true, {}},
      // Names anyone on the network may answer for count by what they resolve to.
      {"http://nas.lan/share", true, {"192.168.1.20"}},
      {"http://printer.local:631/", true, {"10.0.0.9", "fd00::9"}},
      {"http://rebound.lan/", false, {}},
      {"https://public.internal/", false, {}},
      {"https://unknown.lan/", false, {}},
      {"https://100.128.0.1/", false, {}},
      {"https://172.32.0.1/", false, {}},
      {"https://203.0.113.7/", false, {}},
      {"api.corp.example:443/v1", false, {}},
      // No host: nothing the guard could judge.
      {"", false, {}},
      {"   ", false, {}},
      {"data:text/plain,x", false, {}},
  };
  std::uint64_t refused = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto verdict = guard().check("skarvel_probe", c.url);
    // Fatal on purpose: the branches below read either the value or the error, and a wrong outcome
    // would make the choice meaningless for this case.
    ASSERT_EQ(verdict.has_value(), c.passes);
    if (verdict) {
      EXPECT_TRUE(verdict->local_only);
      EXPECT_EQ(verdict->pinned_addresses, c.pinned);
    } else {
      ++refused;
      EXPECT_EQ(verdict.error().service, "skarvel_probe");
    }
  }
  // Ten of the twenty cases are refused, and each refusal must appear once in the log and once in
  // the audit chain, although every case used a guard of its own.
  EXPECT_EQ(log_->snapshot().total_blocked, refused);
  EXPECT_EQ(audit_entries().size(), refused);
}

// Follows one refusal through all its outputs: the error value, the message, the JSON body, the
// log and the audit chain. The exact texts are compared, so a change of wording, key order or
// escaping shows up here.
TEST_F(EgressGuardTest, ARefusalIsLoggedAuditedAndAnsweredWithItsTexts) {
  save_mode(NetworkSovereigntyMode::LocalOnly);
  auto verdict = guard().check("marketplace_registry", "https://registry.corp.example/v1/apps");
  ASSERT_FALSE(verdict);
  const EgressRefusal& refusal = verdict.error();
  EXPECT_EQ(refusal.target, "registry.corp.example");
  EXPECT_EQ(refusal.message(),
            "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva "
            "(marketplace_registry \u2192 registry.corp.example).");
  // The message can be spliced in unescaped because it holds no quote or backslash, and the writer
  // is expected to leave its non-ASCII letters as they are.
  EXPECT_EQ(refusal.body_json(),
            "{\"code\":\"offline_egress_blocked\",\"error\":\"" + refusal.message() +
                "\",\"service\":\"marketplace_registry\",\"target\":\"registry.corp.example\"}");

  EgressAuditLog log = log_->snapshot();
  ASSERT_EQ(log.recent.size(), 1u);
  EXPECT_EQ(log.recent[0].service, "marketplace_registry");
  EXPECT_EQ(log.recent[0].target, "registry.corp.example");
  EXPECT_EQ(log.recent[0].reason, "local_only_air_gapped_kill_switch");
  EXPECT_GT(log.recent[0].timestamp_ms, 0u);

  auto entries = audit_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].actor, "daemon");
  EXPECT_EQ(entries[0].target, "registry.corp.example");
  // The target has its own column in the entry, so the detail carries just the mode, the reason
  // and the service.
  EXPECT_EQ(entries[0].detail_json,
            "{\"mode\":\"local_only\",\"reason\":\"local_only_air_gapped_kill_switch\","
            "\"service\":\"marketplace_registry\"}");
}

// With 51 refusals the list drops its oldest entry, tag1, and runs from tag2 to tag51, while the
// total still says 51. The total is thus not the length of the list.
TEST_F(EgressGuardTest, TheLogKeepsTheLastFiftyAndCountsAll) {
  save_mode(NetworkSovereigntyMode::LocalOnly);
  auto checked = guard();
  for (int i = 1; i <= 51; ++i) {
    ASSERT_FALSE(checked.check("tag" + std::to_string(i), "https://203.0.113.7/"));
  }
  EgressAuditLog log = log_->snapshot();
  EXPECT_EQ(log.total_blocked, 51u);
  ASSERT_EQ(log.recent.size(), 50u);
  EXPECT_EQ(log.recent.front().service, "tag2");
  EXPECT_EQ(log.recent.back().service, "tag51");

  EgressAuditLog full;
  full.total_blocked = std::numeric_limits<std::uint64_t>::max();
  // At its maximum the total stays put instead of wrapping round to 0.
  full.record({.service = "x"});
  EXPECT_EQ(full.total_blocked, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(EgressGuardTest, TheEnvironmentForcesLocalOnlyAndTheFileIsReadOnEveryCall) {
  // No profile file: the environment's mode rules.
  auto forced = guard({{"QUENDRIAL_NETWORK_MODE", "local_only"}});
  EXPECT_FALSE(forced.check("app_update_download", "https://203.0.113.7/pkg"));
  // The same call through a guard with an empty environment passes, so the refusal above came from
  // the environment alone.
  EXPECT_TRUE(guard().check("app_update_download", "https://203.0.113.7/pkg"));

  // Built before any profile file exists and kept over both saves: a guard that read the mode
  // once, at construction, would fail the next two checks.
  auto same_guard = guard();
  save_mode(NetworkSovereigntyMode::LocalOnly);
  EXPECT_FALSE(same_guard.check("app_update_download", "https://203.0.113.7/pkg"));
  save_mode(NetworkSovereigntyMode::Standard);
  EXPECT_TRUE(same_guard.check("app_update_download", "https://203.0.113.7/pkg"));
}

// An unreadable profile falls to the strictest mode, unlike a missing one, which leaves the call
// through in the test above. Damage to the file must not open the network.
TEST_F(EgressGuardTest, ADamagedProfileFileCountsAsLocalOnly) {
  ASSERT_TRUE(base::write_file_atomic(dir_.path() / "network_sovereignty.json", "{not json"));
  EXPECT_FALSE(guard().check("skarvel_probe", "https://203.0.113.7/"));
}

// Until the terms are accepted every mode is local-only: the machine and its private networks
// are reached, nothing else; the refusals are logged with their own reason and audited. The
// reader is asked on every call, so the same guard follows an acceptance at once.
TEST_F(EgressGuardTest, BeforeTheTermsEveryModeIsLocalOnlyAndAnAcceptanceCountsAtOnce) {
  const std::string_view routes[][2] = {{"brellowick_news", "https://brellowick.example/cikkek/"},
                                        {"marketplace_registry", "https://203.0.113.7/index.json"},
                                        {"app_update_check", "https://updates.example/latest"},
                                        {"monitor_speed_test", "https://speed.example/bin"}};
  // Each of the four modes adds four routes and one look ahead, and local-only two more after the
  // acceptance: 4 * 5 + 2 = 22, well within the 100 entries that audit_entries lists.
  std::uint64_t refused = 0;
  for (auto mode : {NetworkSovereigntyMode::Standard, NetworkSovereigntyMode::EuVeyrholt,
                    NetworkSovereigntyMode::CustomSelfHosted, NetworkSovereigntyMode::LocalOnly}) {
    SCOPED_TRACE(std::string(sync::mode_text(mode)));
    save_mode(mode);
    // Shared with the reader inside the guard, so the store further down reaches the guard that is
    // already built.
    auto accepted = std::make_shared<std::atomic<bool>>(false);
    auto checked = guard({}, [accepted] { return accepted->load(); });
    EXPECT_TRUE(checked.local_only());
    for (const auto& [service, url] : routes) {
      SCOPED_TRACE(url);
      auto verdict = checked.check(service, url);
      ASSERT_FALSE(verdict);
      EXPECT_EQ(verdict.error().service, service);
      // The text names the rule that holds the call in: the terms, unless the mode is
      // local-only anyway.
      EXPECT_TRUE(verdict.error().message().starts_with(
          mode == NetworkSovereigntyMode::LocalOnly
              ? "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva ("
              : "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat "
                "blokkolva ("))
          << verdict.error().message();
      EgressAuditLog log = log_->snapshot();
      // The macro evaluates its arguments once, so the count goes up by exactly one for each
      // route.
      EXPECT_EQ(log.total_blocked, ++refused);
      EXPECT_EQ(log.recent.back().service, service);
      // The logged reason is the terms even when the saved mode is local-only, whereas the message
      // then names the local-only mode. The two are chosen by different rules.
      EXPECT_EQ(log.recent.back().reason, "terms_not_accepted");
    }
    // Loopback and the private networks stay reachable; a look ahead refuses the same way.
    EXPECT_TRUE(checked.check("skarvel_probe", "http://127.0.0.1:7/"));
    EXPECT_TRUE(checked.check("skarvel_probe", "http://192.168.1.9/"));
    // A refused look ahead is logged and audited like a refused check, hence the step of the count
    // below. An allowed one leaves no trace, as the next test shows.
    EXPECT_FALSE(checked.check_ahead("marketplace_registry", "https://203.0.113.7/"));
    ++refused;

    accepted->store(true);
    const bool hosted = mode != NetworkSovereigntyMode::LocalOnly;
    EXPECT_EQ(checked.local_only(), !hosted);
    EXPECT_EQ(checked.check("marketplace_registry", "https://203.0.113.7/").has_value(), hosted);
    if (!hosted) {
      ++refused;
      EXPECT_EQ(log_->snapshot().recent.back().reason, "local_only_air_gapped_kill_switch");
      // A second refused call, made to read its message, so this branch raises the count twice.
      EXPECT_EQ(checked.check("marketplace_registry", "https://203.0.113.7/").error().message(),
                "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva "
                "(marketplace_registry \u2192 203.0.113.7).");
      ++refused;
    }
  }
  EXPECT_EQ(log_->snapshot().total_blocked, refused);
  auto entries = audit_entries();
  ASSERT_EQ(entries.size(), refused);
  // Newest first: the oldest is the first refusal before the terms.
  EXPECT_EQ(entries.back().detail_json,
            "{\"mode\":\"local_only\",\"reason\":\"terms_not_accepted\","
            "\"service\":\"brellowick_news\"}");
}

// What is let out of the machine is listed beside the refusals (host, service, time and mode in
// force): loopback is not, nor a look ahead, whose send lists itself.
TEST_F(EgressGuardTest, WhatIsLetOutIsListedWithItsHostServiceTimeAndMode) {
  save_mode(NetworkSovereigntyMode::EuVeyrholt);
  auto checked = guard();
  // The log must show this host in lower case and without its port, as "updates.example".
  ASSERT_TRUE(checked.check("app_update_check", "https://Updates.Example:8443/latest.json"));
  ASSERT_TRUE(checked.check("skarvel_probe", "http://127.0.0.1:9/"));
  ASSERT_TRUE(checked.check("skarvel_probe", "http://[::1]:9/"));
  ASSERT_TRUE(checked.check("skarvel_probe", "http://app.localhost/"));
  ASSERT_TRUE(checked.check_ahead("marketplace_registry", "https://registry.example/"));
  save_mode(NetworkSovereigntyMode::LocalOnly);
  // A private network host still lies outside this machine, so the call is listed, with the mode
  // in force at that moment and not the one the guard was built under.
  ASSERT_TRUE(checked.check("pkarr_lookup", "http://nas.lan/pkarr"));
  ASSERT_FALSE(checked.check("pkarr_lookup", "https://203.0.113.7/"));

  EgressAuditLog log = log_->snapshot();
  ASSERT_EQ(log.recent_allowed.size(), 2u);
  EXPECT_EQ(log.total_allowed, 2u);
  const EgressAllowedEvent& update = log.recent_allowed[0];
  EXPECT_EQ(update.service, "app_update_check");
  EXPECT_EQ(update.target, "updates.example");
  EXPECT_EQ(update.mode, "eu_veyrholt");
  EXPECT_GT(update.timestamp_ms, 0u);
  EXPECT_EQ(log.recent_allowed[1].target, "nas.lan");
  EXPECT_EQ(log.recent_allowed[1].mode, "local_only");
  // The refusals keep their own list and total.
  EXPECT_EQ(log.total_blocked, 1u);
  ASSERT_EQ(log.recent.size(), 1u);
  EXPECT_EQ(base::json::to_json(update),
            "{\"timestamp_ms\":" + std::to_string(update.timestamp_ms) +
                ",\"service\":\"app_update_check\",\"target\":\"updates.example\","
                "\"mode\":\"eu_veyrholt\"}");

  save_mode(NetworkSovereigntyMode::Standard);
  for (int i = 1; i <= 51; ++i) {
    ASSERT_TRUE(checked.check("tag" + std::to_string(i), "https://203.0.113.7/"));
  }
  log = log_->snapshot();
  // The two earlier calls and these 51 make 53. The list keeps the last 50, so both earlier
  // entries and tag1 are gone and tag2 comes first.
  EXPECT_EQ(log.total_allowed, 53u);
  ASSERT_EQ(log.recent_allowed.size(), 50u);
  EXPECT_EQ(log.recent_allowed.front().service, "tag2");
  EXPECT_EQ(log.recent_allowed.back().mode, "standard");
}

// Installing a guard does not keep it alive: once the second one's owner is gone, the first serves
// again. With both gone the call still returns a guard, so callers have one to ask in any case.
TEST(ProcessEgressGuard, TheNewestLiveGuardServesAndAnExpiredOneFallsAway) {
  auto first = std::make_shared<const EgressGuard>(EgressGuardOptions{
      .environment = sync::Environment::from_map({{"VARMELLO_NETWORK_MODE", "local_only"}})});
  install_egress_guard(first);
  EXPECT_EQ(process_egress_guard(), first);
  {
    auto second = std::make_shared<const EgressGuard>(EgressGuardOptions{});
    install_egress_guard(second);
    EXPECT_EQ(process_egress_guard(), second);
  }
  EXPECT_EQ(process_egress_guard(), first);
  first.reset();
  EXPECT_NE(process_egress_guard(), nullptr);
}

}  // namespace
}  // namespace varmello::auth
