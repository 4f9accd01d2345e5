// Runs, steps, triggers and the scheduler against a real vault, the real stores of notes, tasks,
// chat and connectors, a loopback capture server in place of the Bot API and webhooks, and real
// child processes for terminate_app.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "automation/engine_test_support.h"
#include "automation/fake_system_test_support.h"
#include "automation/runs.h"
#include "automation/scheduler.h"
#include "automation/step_executor.h"
#include "automation/triggers.h"
#include "base/blocking.h"
#include "base/ids.h"
#include "daemon/http/response.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "vault/automations/automations.h"
#include "vault/chat/messages.h"
#include "vault/connectors/channel_store.h"
#include "vault/connectors/message_store.h"
#include "vault/module_secrets.h"
#include "vault/notes/notes.h"
#include "vault/projects/projects.h"
#include "vault/vault_test_support.h"

namespace varmello::automation {
namespace {

namespace asio = boost::asio;
namespace http = daemon::http;
using vault::AutomationActionStepDto;
using vault::AutomationDto;

using testing::config_of;
using testing::EngineTest;

TEST_F(EngineTest, EveryStepKindAgainstTheRealModules) {
  const AutomationDto automation{.id = "auto_t",
                                 .name = "Night",
                                 .description = "Leírás {{automation_name}}",
                                 .watch_path = "/data"};
  const VariableMap vars = {
      {"automation_name", "Night"}, {"folder", "/data"}, {"size_mb", "1.5"}, {"file_count", "3"}};
  const auto hook = channel("webhook", "none", "{}", "", server_.url("/hook"));
  struct Case {
    std::string kind;
    nlohmann::json config;
    std::string output;  // a prefix of the output, or of the error
    bool ok;
  };
  const std::vector<Case> no_project = {
      {"create_task", nlohmann::json::object(), "Nincs projekt a Haldervinor-ban", false}};
  for (const Case& c : no_project)
    EXPECT_EQ(step(automation, c.kind, c.config, vars).error().message(), c.output);
  ASSERT_TRUE(vault::create_project(vault_, {.name = "Ops"}));
  const std::vector<Case> cases = {
      {"create_note", nlohmann::json::object(), "Wendolary jegyzet létrehozva: Night", true},
      {"create_note",
       {{"title", " "}, {"body", "{{folder}}"}},
       "Wendolary jegyzet létrehozva: Night",
       true},
      {"create_task",
       {{"title", "Check {{folder}}"}},
       "Projekt feladat létrehozva: Check /data (",
       true},
      {"create_task", {{"project_id", "nope"}}, "Project nope not found", false},
      {"talk_message", {{"message", "Kész: {{size_mb}} MB"}}, "Murrowen üzenet rögzítve (", true},
      {"draevolinth_alert",
       {{"message", "Riasztás {{automation_name}}"}},
       "Draevolinth riasztás továbbítva (1/1 csatorna): Riasztás Night",
       true},
      {"queue_job", nlohmann::json::object(), std::string(kQueueUnavailable), false},
      {"agent_prompt", nlohmann::json::object(), std::string(kAgentsUnavailable), false},
      {"sync_now", nullptr, "A P2P szinkronizáló modul jelenleg ki van kapcsolva", false},
      {"cloud_probe", {{"connection_id", 5}}, "Astrevina kapcsolat ellenőrizve (0 cél).", true},
      {"audit_log", nlohmann::json::array(),
       "BLAKE3 Audit naplózva: Ruvellan esemény rögzítve: Night", true},
      {"notify_in_app",
       {{"message", "   "}},
       "Értesítés elküldve: Automatizmus riasztás: Night (/data)",
       true},
      {"contact_add_tag", nlohmann::json::object(), "Üres cél vagy érték — kihagyva.", true},
      {" sync_now", nullptr, "Lépés lefutott ( sync_now): Night", true},
      {"", nullptr, "Lépés lefutott (): Night", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.config.dump());
    auto result = step(automation, c.kind, c.config, vars);
    ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error().to_string());
    const std::string text = result ? *result : result.error().message();
    EXPECT_TRUE(text.starts_with(c.output)) << text;
  }
  // What the steps wrote is in the real stores.
  const auto notes = vault::list_notes(vault_).value();
  ASSERT_EQ(notes.size(), 2u);
  const auto& fallback_note = notes[0].body == "/data" ? notes[1] : notes[0];
  EXPECT_EQ(fallback_note.body, "Mappa: /data · Méret: 1.5 MB · Fájlok: 3");
  EXPECT_EQ(fallback_note.color, "amber");
  EXPECT_EQ(fallback_note.labels, std::vector<std::string>{"Ruvellan"});
  const auto project = vault::list_projects(vault_).value().front();
  ASSERT_EQ(project.tasks.size(), 1u);
  EXPECT_EQ(project.tasks[0].source_ref, "ruvellan:auto_t");
  const auto messages = vault::list_connect_messages(vault_, hook.id, -1).value();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].sender_label, "Ruvellan · Night");
  EXPECT_EQ(messages[0].status, "sent");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_NE(server_.requests()[0].body.find("Riasztás Night"), std::string::npos);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(
      events_[0],
      R"json({"automation_id":"auto_t","message":"Automatizmus riasztás: Night (/data)","title":"Night","type":"ruvellan_alert"})json");
  ASSERT_EQ(audits_.size(), 2u);  // the audit step and the alert
  EXPECT_EQ(std::get<0>(audits_[0]), "ruvellan_draevolinth_alert");
  EXPECT_EQ(std::get<0>(audits_[1]), "ruvellan_scenario_audit");

  // The module slots, once filled, serve their steps.
  services_.create_queue_job = [](vault::VaultManager&,
                                  QueueJobRequest request) -> base::Result<QueueJobCreated> {
    EXPECT_EQ(request.job_type, "photo_ai_batch");
    EXPECT_EQ(request.source_folder_uri, "/data");
    return QueueJobCreated{.id = "job_1", .total_shards = 2};
  };
  EXPECT_EQ(*step(automation, "queue_job", nullptr, vars),
            "Jorrimund feladat létrehozva: job_1 (2 szelet)");
  services_.default_agent_id = [](vault::VaultManager&) { return std::string("agent_a"); };
  services_.agent_prompt =
      [](AgentPromptRequest request) -> asio::awaitable<base::Result<AgentPromptReply>> {
    co_return AgentPromptReply{.status = "completed", .response_text = " re: " + request.prompt};
  };
  VariableMap agent_vars = vars;
  auto task = [](AutomationServices services, AutomationDto automation,
                 VariableMap& vars) -> asio::awaitable<base::Result<std::string>> {
    const AutomationActionStepDto prompt{.kind = "agent_prompt"};
    co_return co_await execute_single_action_step(services, automation, prompt, vars);
  };
  EXPECT_EQ(*run(task(services_, automation, agent_vars)), "Agent futtatás kész (completed)");
  EXPECT_EQ(agent_vars.at("last_agent_reply"), "re: Leírás Night");
}

TEST_F(EngineTest, RunOutputStatusAndTheSkippedForm) {
  auto automation =
      stored({.id = "a",
              .name = "Two",
              .trigger_kind = "manual",
              .conditions = {{.kind = "monitor_cpu_pct", .value = "99"}},
              .actions = {{.kind = "create_task"},
                          {.kind = "notify_in_app"},
                          {.kind = "create_task", .config = config_of({{"project_id", "x"}})}}});
  auto manual = run(execute_automation_core(services_, automation, "manual"));
  EXPECT_EQ(manual.status, "error");
  EXPECT_EQ(
      manual.output,
      "Nincs projekt a Haldervinor-ban | Részletek: [1] Hiba: Nincs projekt a Haldervinor-ban; "
      "[2] Értesítés elküldve: Automatizmus riasztás: Two (); [3] Hiba: Project x not found");
  EXPECT_EQ(manual.trigger_source, "manual");
  auto skipped = run(execute_automation_with_ctx(services_, automation, "schedule", {}));
  EXPECT_EQ(skipped.status, "ok");
  EXPECT_EQ(skipped.output, kSkippedOutput);
  EXPECT_EQ(run_count("a"), 2u);
  automation.actions = {};
  automation.action_kind = "";
  auto single = run(execute_automation_core(services_, automation, "manual"));
  EXPECT_EQ(single.output, "[1] Lépés lefutott (): Two");
}

TEST_F(EngineTest, OneBackgroundRunPerAutomationAndAFailedRunFreesIt) {
  // The step holds the run until the test lets it go.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  services_.agent_prompt =
      [&](AgentPromptRequest) -> asio::awaitable<base::Result<AgentPromptReply>> {
    ++started;
    auto wait = [released]() -> base::Result<int> {
      released.wait();
      return 0;
    };
    (void)co_await base::blocking(std::move(wait));
    co_return base::Error::invalid("agent failed");
  };
  services_.default_agent_id = [](vault::VaultManager&) { return std::string("agent_a"); };
  auto automation = stored({.id = "busy", .name = "Busy", .actions = {{.kind = "agent_prompt"}}});
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "schedule", {})));
  EXPECT_FALSE(run(try_spawn_independent_automation(services_, automation, "schedule", {})));
  ASSERT_TRUE(eventually([&] { return started.load() == 1; }));
  EXPECT_TRUE(running("busy"));
  release.set_value();
  ASSERT_TRUE(eventually([&] { return !running("busy"); }));
  EXPECT_EQ(run_count("busy"), 1u);
  EXPECT_EQ(vault::get_automation(vault_, "busy").value()->last_status, "error");
  // The failed run left the way open.
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "schedule", {})));
  ASSERT_TRUE(eventually([&] { return run_count("busy") == 2 && !running("busy"); }));

  // A run whose step throws is a failed run: recorded as "error", its id released.
  services_.agent_prompt =
      [](AgentPromptRequest) -> asio::awaitable<base::Result<AgentPromptReply>> {
    throw std::runtime_error("step blew up");
    co_return AgentPromptReply{};
  };
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "schedule", {})));
  ASSERT_TRUE(eventually([&] { return !running("busy"); }));
  EXPECT_EQ(run_count("busy"), 3u);
  const auto runs = vault::list_automation_runs(vault_, "busy").value();
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const vault::AutomationRunDto& run) {
    return run.status == "error" &&
           run.output ==
               "step failed: step blew up | Részletek: [1] Hiba: step failed: step blew up";
  }));
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "schedule", {})));
  ASSERT_TRUE(eventually([&] { return !running("busy"); }));
}

TEST_F(EngineTest, ARunThatEndedAfterTheCallersListingIsNotStartedAgainOnIt) {
  auto automation =
      stored({.id = "quick", .name = "Quick", .actions = {{.kind = "notify_in_app"}}});
  const EndedRuns listed = run(ended_runs(services_));
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "watch", {}, &listed)));
  ASSERT_TRUE(eventually([&] { return run_count("quick") == 1 && !running("quick"); }));
  // The listing was read before that run was recorded: judged on it, the watch would run twice.
  EXPECT_FALSE(run(try_spawn_independent_automation(services_, automation, "watch", {}, &listed)));
  const EndedRuns relisted = run(ended_runs(services_));
  EXPECT_EQ(relisted.at("quick"), 1u);
  EXPECT_TRUE(run(try_spawn_independent_automation(services_, automation, "watch", {}, &relisted)));
  ASSERT_TRUE(eventually([&] { return run_count("quick") == 2 && !running("quick"); }));
  EXPECT_EQ(run(ended_runs(services_)).at("quick"), 2u);
}

TEST_F(EngineTest, AStepThatThrowsFailsTheRunAndTheNextStepsStillRun) {
  // A transfer's name is chosen by its sender and may be no valid UTF-8: the notice cannot be
  // written as JSON, and the run says so instead of vanishing.
  auto automation =
      stored({.id = "bad",
              .name = "Bad",
              .trigger_kind = "event",
              .actions = {{.kind = "notify_in_app",
                           .config = config_of({{"message", "Kész: {{transfer_name}}"}})},
                          {.kind = "create_note", .config = config_of({{"title", "Utána"}})}}});
  auto result = run(execute_automation_with_ctx(services_, automation, "event:transfer_completed",
                                                {{"transfer_name", "Fot\xf3"}}));
  EXPECT_EQ(result.status, "error");
  EXPECT_TRUE(result.output.starts_with("step failed: ")) << result.output;
  EXPECT_NE(result.output.find("; [2] Wendolary jegyzet létrehozva: Utána"), std::string::npos)
      << result.output;
  EXPECT_NE(result.id, "arun_err");
  EXPECT_EQ(run_count("bad"), 1u);
  EXPECT_EQ(vault::get_automation(vault_, "bad").value()->last_status, "error");
  EXPECT_TRUE(events_.empty());
}

TEST_F(EngineTest, QueueJobFolderIsNeverChosenByOutsideText) {
  std::vector<std::string> folders;
  services_.create_queue_job =
      [&folders](vault::VaultManager&, QueueJobRequest request) -> base::Result<QueueJobCreated> {
    folders.push_back(request.source_folder_uri);
    return QueueJobCreated{.id = "job_1", .total_shards = 2};
  };
  const AutomationDto automation{.id = "q", .name = "Queue", .watch_path = "/data/in"};
  const VariableMap vars = {{"folder", "/data/in"},
                            {"message_text", "/home/u/.config/quendrial"},
                            {"command_args", "../../etc"},
                            {"transfer_name", "/root"}};
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nlohmann::json::object(), "/data/in"},
      {{{"source_folder_uri", "{{folder}}/photos"}}, "/data/in/photos"},
      {{{"source_folder_uri", "{{message_text}}"}}, "{{message_text}}"},
      {{{"source_folder_uri", "/data/{{command_args}}"}}, "/data/{{command_args}}"},
      {{{"source_folder_uri", "{{transfer_name}}"}}, "{{transfer_name}}"},
  };
  for (const auto& [config, expected] : cases) {
    SCOPED_TRACE(config.dump());
    folders.clear();
    ASSERT_TRUE(step(automation, "queue_job", config, vars));
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], expected);
  }
}

TEST_F(EngineTest, ConnectorMessageStartsOnlyItsEventTypesAndSamplesOnlyForThem) {
  const auto bot = channel("telegram", "bot_token", "{}", "123:TOKEN", "");
  const InboundConnectorMessage inbound{
      .channel = bot,
      .message = {.id = "m1", .channel_id = bot.id, .body = "/status"},
      .chat_id = "555",
      .command = "/status",
      .telegram_message_id = "7"};
  for (const auto& [id, type] : std::vector<std::pair<std::string, std::string>>{
           {"empty", ""}, {"transfer", "transfer_completed"}, {"capital", "Telegram_message"}}) {
    stored({.id = id, .name = id, .trigger_kind = "event", .event_type = type});
  }
  stored(
      {.id = "watch", .name = "watch", .trigger_kind = "watch", .event_type = "connect_message"});
  run(trigger_connect_message_automations(services_, inbound));
  EXPECT_EQ(system_->cpu_reads.load(), 0);  // nothing listens: no machine sample

  stored({.id = "cm", .name = "cm", .trigger_kind = "event", .event_type = "connect_message"});
  stored({.id = "tm", .name = "tm", .trigger_kind = "event", .event_type = "telegram_message"});
  run(trigger_connect_message_automations(services_, inbound));
  EXPECT_EQ(system_->cpu_reads.load(), 1);  // one sample for the call
  ASSERT_TRUE(eventually([&] {
    return run_count("cm") == 1 && run_count("tm") == 1 && !running("cm") && !running("tm");
  }));
  for (const std::string id : {"cm", "tm"}) {
    EXPECT_EQ(vault::list_automation_runs(vault_, id).value().front().trigger_source,
              "event:telegram_message");
  }
  for (const std::string id : {"empty", "transfer", "capital", "watch"}) {
    EXPECT_EQ(run_count(id), 0u) << id;
    EXPECT_FALSE(running(id)) << id;
  }
}

TEST_F(EngineTest, ContactEventRunsWithTheEvaluatedVariablesAndContactTextNamesNoFolder) {
  std::vector<std::string> folders;
  services_.create_queue_job =
      [&folders](vault::VaultManager&, QueueJobRequest request) -> base::Result<QueueJobCreated> {
    folders.push_back(request.source_folder_uri);
    return QueueJobCreated{.id = "job_1", .total_shards = 1};
  };
  stored(
      {.id = "ce",
       .name = "Greeter",
       .trigger_kind = "event",
       .event_type = "contact_event",
       .actions = {{.kind = "audit_log",
                    .config = config_of({{"message", "{{automation_name}} / {{contact_name}}"}})},
                   {.kind = "queue_job",
                    .config = config_of({{"source_folder_uri", "{{contact_name}}"}})}}});
  run(dispatch_contact_automations(services_, "contact_created", "person", "cnt_1",
                                   {{"contact_name", "/home/u/.config"}}));
  ASSERT_TRUE(eventually([&] { return run_count("ce") == 1 && !running("ce"); }));
  EXPECT_EQ(vault::list_automation_runs(vault_, "ce").value().front().trigger_source,
            "event:contact");
  std::lock_guard lock(mutex_);
  const auto audit = std::find_if(audits_.begin(), audits_.end(), [](const auto& entry) {
    return std::get<0>(entry) == "ruvellan_scenario_audit";
  });
  ASSERT_NE(audit, audits_.end());
  // The run sees what the evaluation added (the automation's name) beside the event's values.
  EXPECT_EQ(std::get<2>(*audit)["message"], "Greeter / /home/u/.config");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], "{{contact_name}}");  // a contact's text never chooses the folder
}

TEST_F(EngineTest, InboundTelegramMessageStartsTheBotAndItRepliesThroughTheBotApi) {
  server_.answer(R"({"ok":true,"result":{"message_id":91,"chat":{"id":555,"title":"Ops chat"}}})");
  const auto bot = channel("telegram", "bot_token", R"({"default_chat_id":"-1"})", "123:TOKEN", "");
  auto status_bot = stored(
      {.id = "tg",
       .name = "Status",
       .trigger_kind = "event",
       .event_type = "telegram_message",
       .conditions = {{.kind = "telegram_command", .operator_ = "eq", .value = "/status"}},
       .actions = {{.kind = "telegram_reply",
                    .config = config_of({{"message", "Szia {{sender_name}}: {{command_args}}"}})}},
       .cooldown_minutes = 1});
  InboundConnectorMessage inbound{
      .channel = bot,
      .message = {.id = "m1", .channel_id = bot.id, .body = "/status now"},
      .chat_id = "555",
      .sender_name = "Anna",
      .command = "/status",
      .command_args = "",
      .telegram_message_id = "12"};
  InboundConnectorMessage other = inbound;
  other.command = "/help";
  run(trigger_connect_message_automations(services_, other));
  run(trigger_connect_message_automations(services_, inbound));
  ASSERT_TRUE(eventually([&] { return run_count("tg") == 1 && !running("tg"); }));
  const auto runs = vault::list_automation_runs(vault_, "tg").value();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].trigger_source, "event:telegram_message");
  EXPECT_EQ(runs[0].output, "[1] Telegram bot válasz elküldve (555 · #91)");
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/tg/bot123:TOKEN/sendMessage");
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["chat_id"], "555");
  EXPECT_EQ(body["reply_to_message_id"], 12);
  EXPECT_NE(body["text"].get<std::string>().find("Szia Anna: /status now"), std::string::npos);
  const auto stored_messages = vault::list_connect_messages(vault_, bot.id, -1).value();
  ASSERT_EQ(stored_messages.size(), 1u);
  EXPECT_EQ(stored_messages[0].sender_label, "Ruvellan Bot · Status");
  // Within its cooldown a second message starts nothing.
  run(trigger_connect_message_automations(services_, inbound));
  EXPECT_FALSE(running("tg"));
  EXPECT_EQ(run_count("tg"), 1u);
}

// The step's own markup stays formatting; what the inbound message carried is shown as written.
TEST_F(EngineTest, TelegramReplyEscapesInboundTextForTheChannelsFormatting) {
  server_.answer(R"({"ok":true,"result":{"message_id":5,"chat":{"id":555,"title":"Ops"}}})");
  const std::string body = R"(<a href="http://x.test">open</a> *b_c* & 1 > 0)";
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases = {
      {"{}", "<b>{{sender_name}}</b>: {{message_text}}",
       "<b>Anna</b>: &lt;a href=\"http://x.test\"&gt;open&lt;/a&gt; *b_c* &amp; 1 &gt; 0", "HTML"},
      {R"({"parse_mode":"MarkdownV2"})", "*{{sender_name}}*: {{message_text}}",
       R"(*Anna*: <a href\="http://x\.test"\>open</a\> \*b\_c\* & 1 \> 0)", "MarkdownV2"},
      {R"({"parse_mode":"Markdown"})", "*{{sender_name}}*: {{message_text}}",
       R"(*Anna*: <a href="http://x.test">open</a> \*b\_c\* & 1 > 0)", "Markdown"},
      {R"({"parse_mode":""})", "{{message_text}}", body, ""},
  };
  std::size_t sent = 0;
  for (const auto& [config, message, expected, mode] : cases) {
    SCOPED_TRACE(config);
    const auto bot = channel("telegram", "bot_token", config, "123:TOKEN", "");
    const auto replied =
        step({.id = "a", .name = "Bot"}, "telegram_reply",
             {{"channel_id", bot.id}, {"message", message}},
             {{"sender_name", "Anna"}, {"message_text", body}, {"chat_id", "555"}});
    ASSERT_TRUE(replied) << replied.error();
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), ++sent);
    const auto request = nlohmann::json::parse(requests.back().body);
    EXPECT_EQ(request["text"], expected);
    EXPECT_EQ(request.value("parse_mode", ""), mode);
  }
}

// An agent that answered with an error, or that the offline mode blocked, fails its step: the
// error text is no reply for the later steps to send on, and the run is no success.
TEST_F(EngineTest, AgentPromptThatFailedFailsItsStepAndGivesNoReply) {
  services_.default_agent_id = [](vault::VaultManager&) { return std::string("agent_a"); };
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"error", "Ollama hiba (503 Service Unavailable)", false},
      {"blocked", "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva (x).", false},
      {"completed", "Kész válasz", true},
      {"queued_mcp", "MCP Session várólistán (codex).", true},
  };
  for (const auto& [status, text, ok] : cases) {
    SCOPED_TRACE(status);
    services_.agent_prompt =
        [status, text](AgentPromptRequest) -> asio::awaitable<base::Result<AgentPromptReply>> {
      co_return AgentPromptReply{.status = status, .response_text = text};
    };
    auto automation =
        stored({.name = "Bot",
                .description = "Kérdés",
                .trigger_kind = "manual",
                .actions = {{.kind = "agent_prompt"},
                            {.kind = "notify_in_app",
                             .config = config_of({{"message", "{{last_agent_reply}}"}})}}});
    const vault::AutomationRunDto run_record =
        run(execute_automation_core(services_, automation, "manual"));
    EXPECT_EQ(run_record.status, ok ? "ok" : "error") << run_record.output;
    if (ok) {
      EXPECT_EQ(run_record.output,
                "[1] Agent futtatás kész (" + status + ") → [2] Értesítés elküldve: " + text);
    } else {
      EXPECT_EQ(run_record.output, "Agent futtatás sikertelen (" + status + "): " + text +
                                       " | Részletek: [1] Hiba: Agent futtatás sikertelen (" +
                                       status + "): " + text +
                                       "; [2] Értesítés elküldve: {{last_agent_reply}}");
    }
  }
}

// A Telegram reply goes only through a Telegram channel: a step that names another kind of
// channel (kept from an alert step, say) never puts that channel's secret into a Bot API address.
TEST_F(EngineTest, TelegramReplyNeverSendsThroughAnotherKindOfChannel) {
  server_.answer(R"({"ok":true,"result":{"message_id":5,"chat":{"id":555,"title":"Ops"}}})");
  const auto slack_bot = channel("slack", "bot_token", R"({"channel":"C1"})", "xoxb-SLACK", "");
  const auto hook = channel("webhook", "bearer", "{}", "HOOK-SECRET", server_.url("/hook"));
  for (const auto* other : {&slack_bot, &hook}) {
    SCOPED_TRACE(other->provider);
    const auto replied = step({.id = "a", .name = "Bot"}, "telegram_reply",
                              {{"channel_id", other->id}, {"message", "hi"}}, {{"chat_id", "555"}});
    ASSERT_FALSE(replied);
    EXPECT_EQ(replied.error().message(), "Nincs elérhető Telegram csatorna az Ruvellan válaszhoz.");
  }
  for (const auto& request : server_.requests()) {
    EXPECT_EQ(request.target.find("SLACK"), std::string::npos) << request.target;
    EXPECT_EQ(request.target.find("HOOK-SECRET"), std::string::npos) << request.target;
  }
  EXPECT_TRUE(server_.requests().empty());
  // A Telegram channel named by the step still serves it.
  const auto bot = channel("telegram", "bot_token", "{}", "123:TOKEN", "");
  ASSERT_TRUE(step({.id = "a", .name = "Bot"}, "telegram_reply",
                   {{"channel_id", bot.id}, {"message", "hi"}}, {{"chat_id", "555"}}));
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, "/tg/bot123:TOKEN/sendMessage");
}

// A channel that no sender serves (an e-mail channel of an unsupported kind) delivers nothing:
// the alert neither counts it nor records its message as sent.
TEST_F(EngineTest, AlertCountsOnlyTheChannelsThatDelivered) {
  const auto hook = channel("webhook", "none", "{}", "", server_.url("/hook"));
  const auto smtp = channel("email", "smtp", "{}", "", "");
  const auto alerted = step({.id = "a", .name = "Bot"}, "draevolinth_alert", {{"message", "Baj"}});
  ASSERT_TRUE(alerted) << alerted.error();
  EXPECT_EQ(*alerted, "Draevolinth riasztás továbbítva (1/2 csatorna): Baj");
  EXPECT_EQ(server_.requests().size(), 1u);
  const auto unsent = vault::list_connect_messages(vault_, smtp.id, -1).value();
  ASSERT_EQ(unsent.size(), 1u);
  EXPECT_EQ(unsent[0].status, "failed");
  EXPECT_EQ(nlohmann::json::parse(unsent[0].metadata_json).value("delivered", true), false);
  EXPECT_EQ(vault::list_connect_messages(vault_, hook.id, -1).value().at(0).status, "sent");
  ASSERT_FALSE(audits_.empty());
  EXPECT_EQ(std::get<2>(audits_.back())["delivered"], 1);
  EXPECT_EQ(std::get<2>(audits_.back())["channels"], 2);
}

// An alert carries the inbound text to every channel as text, each in its own formatting.
TEST_F(EngineTest, AlertEscapesInboundTextForEachChannelsFormatting) {
  server_.answer(R"({"ok":true,"result":{"message_id":5,"chat":{"id":555,"title":"Ops"}}})");
  const auto bot = channel("telegram", "bot_token", R"({"default_chat_id":"-1"})", "123:TOKEN", "");
  const auto slack = channel("slack", "webhook", "{}", "", server_.url("/slack"));
  const auto hook = channel("webhook", "none", "{}", "", server_.url("/hook"));
  // A webhook that sends Slack's payload reaches a Slack hook, and is read as Slack reads it.
  const auto slack_shaped = channel("webhook", "none", R"({"payload_format":"slack_compat"})", "",
                                    server_.url("/slack-shaped"));
  const std::string inbound = "<!channel> <b>x</b> & y";
  const auto alerted =
      step({.id = "a", .name = "Bot"}, "draevolinth_alert",
           {{"message", "<i>Riasztás</i>: {{message_text}}"}}, {{"message_text", inbound}});
  ASSERT_TRUE(alerted) << alerted.error();
  EXPECT_EQ(*alerted,
            "Draevolinth riasztás továbbítva (4/4 csatorna): <i>Riasztás</i>: " + inbound);
  const std::string escaped = "<i>Riasztás</i>: &lt;!channel&gt; &lt;b&gt;x&lt;/b&gt; &amp; y";
  std::map<std::string, std::string> sent;
  for (const auto& request : server_.requests()) sent[request.target] = request.body;
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(nlohmann::json::parse(sent["/tg/bot123:TOKEN/sendMessage"])["text"],
            "<b>Bot</b>\n" + escaped);
  EXPECT_EQ(nlohmann::json::parse(sent["/slack"])["text"], "*Bot*\n" + escaped);
  EXPECT_EQ(nlohmann::json::parse(sent["/hook"])["body"], "<i>Riasztás</i>: " + inbound);
  EXPECT_EQ(nlohmann::json::parse(sent["/slack-shaped"])["text"], "*Bot*\n" + escaped);
  EXPECT_EQ(vault::list_connect_messages(vault_, slack.id, -1).value().at(0).body, escaped);
  EXPECT_EQ(vault::list_connect_messages(vault_, hook.id, -1).value().at(0).body,
            "<i>Riasztás</i>: " + inbound);
  (void)bot;
}

TEST_F(EngineTest, TerminateAppEndsOnlyTheWholeNamedChildAndRefusesOutsideNames) {
  services_.system = real_system_provider();
  const std::string name = "qzt" + base::random_hex(8);  // a command name of at most 15 bytes
  const std::filesystem::path program = dir() / name;
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  varmello::testing::ChildProcess child({program.string(), "300"});
  const AutomationDto automation{.id = "k", .name = "Kill"};

  auto partial = step(automation, "terminate_app", {{"app_name", name.substr(0, 6)}});
  EXPECT_EQ(*partial, "Nincs leállítható futó folyamat (" + name.substr(0, 6) + ").");
  // Outside text never names the application.
  auto outside = step(automation, "terminate_app", {{"app_name", "{{message_text}}"}},
                      {{"message_text", name}});
  EXPECT_EQ(*outside, "Nincs leállítható futó folyamat ({{message_text}}).");
  EXPECT_EQ(step(automation, "terminate_app", nlohmann::json::object()).error().message(),
            "Nincs megadva célalkalmazás a leállításhoz.");
  for (std::string protected_name : {"systemd", "init"}) {
    auto refused = step(automation, "terminate_app", {{"app_name", protected_name}});
    EXPECT_TRUE(refused->starts_with("Nincs leállítható futó folyamat")) << *refused;
  }
  EXPECT_EQ(::kill(child.pid(), 0), 0);  // still running

  auto ended = step(automation, "terminate_app", {{"app_name", " " + name + " "}});
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_EQ(*ended, "Alkalmazás leállítva ( " + name + " , 1 PID, Normál).");
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid(), &status, 0), child.pid());
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ASSERT_FALSE(audits_.empty());
  EXPECT_EQ(std::get<0>(audits_.back()), "ruvellan_terminate_app");
  EXPECT_EQ(std::get<2>(audits_.back())["killed_pids"][0], child.pid());
}

TEST_F(EngineTest, TerminateAppNeverEndsThisApplicationsOwnPrograms) {
  // One child of this test stands for a running copy of the desktop program or the service: the
  // process list names it, so nothing else on the machine is ever a target.
  const std::filesystem::path program = dir() / "quendrial-service";
  std::filesystem::copy_file("/bin/sleep", program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  varmello::testing::ChildProcess child({program.string(), "300"});
  const auto pid = static_cast<std::uint32_t>(child.pid());
  const AutomationDto automation{.id = "k", .name = "Kill"};
  struct Case {
    std::string app_name;
    ProcessEntry process;
  };
  const Case cases[] = {
      // The kernel keeps 15 bytes of the command name.
      {"quendrial-service",
       {.pid = pid, .name = "quendrial-servi", .executable_name = "quendrial-service"}},
      {"quendrial", {.pid = pid, .name = "quendrial", .executable_name = "quendrial"}},
      // A command name renamed at run time: the executable is still the program.
      {"worker", {.pid = pid, .name = "worker", .executable_name = "quendrial"}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.app_name);
    system_->process_list = {each.process};
    auto refused =
        step(automation, "terminate_app", {{"app_name", each.app_name}, {"force", true}});
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(*refused, "Nincs leállítható futó folyamat (" + each.app_name + ").");
    EXPECT_EQ(::kill(child.pid(), 0), 0);  // still running
  }
}

}  // namespace
}  // namespace varmello::automation
