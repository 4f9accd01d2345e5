// Agent work end to end over a real vault and real loopback model servers: the line parser,
// dispatch to an Ollama and an OpenAI-compatible server, the queued, blocked and unreachable
// outcomes, the project chat channel, task ingestion and the serialisation of concurrent calls.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "agents/cloud_providers.h"
#include "agents/model_call.h"
#include "agents/model_probe.h"
#include "agents/session_dispatch.h"
#include "agents/task_ingestion.h"
#include "agents/task_parse.h"
#include "testing/agent_model_server.h"
#include "testing/raw_reply_server.h"
#include "vault/agents/agents.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/projects/projects.h"
#include "vault/vault_test_support.h"

namespace varmello::agents {
namespace {

using testing::FakeModelServer;
using testing::run;

TEST(ParseTasksFromRawText, ReadsListLinesAndDropsTheRest) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"- [ ] Első\n- [x] Második\r\n", {"Első", "Második"}},
      {"* csillag\n-   kötőjel  \n12. számozott", {"csillag", "kötőjel", "számozott"}},
      {"- [X] nagy", {"[X] nagy"}},
      {"# Cím\n- # alcím\n- ab\nabc\néb", {"abc", "éb"}},
      {"1) zárójel\na. betű\nszó. mondat", {"1) zárójel", "a. betű", "szó. mondat"}},
      {"- 3. szám marad", {"3. szám marad"}},
      {"\n   \n\t", {}},
  };
  for (const auto& [text, titles] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> got;
    for (const auto& task : parse_tasks_from_raw_text(text)) {
      got.push_back(task.title);
      EXPECT_EQ(task.priority, "medium");
    }
    EXPECT_EQ(got, titles);
  }
}

TEST(ModelProbe, ListsModelsAndPassesTheEgressGuard) {
  FakeModelServer server;
  const ProbeOptions local_only{.egress_guard = testing::guard_in_mode("local_only")};
  auto ollama = run(probe_ollama_models(" " + server.url() + "//", local_only));
  EXPECT_TRUE(ollama.online);
  EXPECT_EQ(ollama.models, (std::vector<std::string>{"llama3.2:latest", "qwen2.5:7b"}));
  auto openai = run(probe_openai_models(server.url(), local_only));
  EXPECT_EQ(openai.models, std::vector<std::string>{"mlx-community/Qwen2.5-7B"});
  // A public address in the local-only mode is refused by the guard: offline, nothing sent.
  auto refused = run(probe_ollama_models("http://203.0.113.7:9", local_only));
  EXPECT_FALSE(refused.online);
  EXPECT_EQ(run(probe_ollama_models("  ", local_only)).online, false);
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  EXPECT_FALSE(run(probe_openai_models(closed, local_only)).online);
}

class AgentWorkTest : public vault::testing::VaultTest {
 protected:
  void SetUp() override { vault_.emplace(open_vault()); }

  AgentWorkContext context(std::string mode = "standard") {
    return AgentWorkContext{
        .vault = vault_->clone(),
        .egress_guard = testing::guard_in_mode(std::move(mode)),
        .stamp_message = {},
        .publish_messages = [this](std::vector<vault::TalkMessageDto> messages) {
          std::lock_guard lock(published_mutex_);
          for (auto& m : messages) published_.push_back(std::move(m));
        }};
  }
  vault::AgentDto agent(std::string provider, std::string endpoint, std::string name = "Coder") {
    return vault::upsert_agent(*vault_, {.name = std::move(name),
                                         .provider = std::move(provider),
                                         .endpoint_url = std::move(endpoint)})
        .value();
  }
  std::string project(std::string name = "Website") {
    return vault::create_project(*vault_, {.name = std::move(name)}).value().id;
  }
  base::Result<DispatchAgentResultDto> dispatch(DispatchAgentReq request,
                                                std::string mode = "standard") {
    return run(dispatch_agent_session_core(context(std::move(mode)), std::move(request)));
  }
  std::vector<vault::TalkMessageDto> messages(const std::string& channel) {
    return vault::list_talk_messages(*vault_, channel).value();
  }

  std::optional<vault::VaultManager> vault_;
  std::mutex published_mutex_;
  std::vector<vault::TalkMessageDto> published_;
};

TEST_F(AgentWorkTest, OllamaAndOpenAiServersAnswerAndTheAnswerIsPostedInTheProjectRoom) {
  FakeModelServer server;
  const std::string project_id = project();
  for (const std::string provider : {"ollama", "mlx"}) {
    SCOPED_TRACE(provider);
    const auto coder = agent(provider, " " + server.url() + "// ");
    auto result = dispatch({.agent_id = coder.id, .project_id = project_id, .prompt = " Írj "});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->session.status, "completed");
    EXPECT_EQ(result->session.response_text, testing::fake_answer("Írj"));
    EXPECT_EQ(result->session.title, "Coder — Írj");
    EXPECT_EQ(result->session.talk_channel_id, result->talk_channel_id);

    auto posted = messages(result->talk_channel_id);
    ASSERT_GE(posted.size(), 2u);
    const auto& reply = posted.back();
    const auto& announced = posted[posted.size() - 2];
    EXPECT_EQ(announced.kind, "agent_dispatch");
    EXPECT_EQ(announced.sender_type, "system");
    EXPECT_EQ(announced.body, "📤 [Thaddrien -> Coder] Feladat kiosztva:\nÍrj");
    EXPECT_EQ(reply.kind, "agent_response");
    EXPECT_EQ(reply.sender_type, "agent");
    EXPECT_EQ(reply.body, result->session.response_text);
    EXPECT_EQ(reply.attachment_name, result->session.id);
  }
  auto bodies = server.bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], R"({"model":"llama3.2","prompt":"Írj","stream":false})");
  EXPECT_EQ(
      bodies[1],
      R"({"messages":[{"content":"Írj","role":"user"}],"model":"default","temperature":0.2})");

  // Both dispatches went to the one channel made for the project.
  auto channels = vault::list_talk_channels(*vault_).value();
  int project_rooms = 0;
  for (const auto& channel : channels) {
    if (channel.project_id == project_id) {
      ++project_rooms;
      EXPECT_EQ(channel.name, "🤖 Website · Agentok");
    }
  }
  EXPECT_EQ(project_rooms, 1);
  EXPECT_EQ(published_.size(), 4u);
}

TEST_F(AgentWorkTest, UnreachableBlockedQueuedAndRefusedOutcomes) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(varmello::testing::closed_loopback_port());
  auto unreachable = dispatch({.agent_id = agent("ollama", closed).id, .prompt = "x"});
  ASSERT_TRUE(unreachable) << unreachable.error();
  EXPECT_EQ(unreachable->session.status, "queued_mcp");
  EXPECT_TRUE(unreachable->session.response_text.starts_with("Az Ollama szerver nem elérhető (" +
                                                             closed + "): "))
      << unreachable->session.response_text;

  // A public server in the local-only mode: refused before anything is sent.
  FakeModelServer never;
  auto blocked =
      dispatch({.agent_id = agent("mlx", "http://203.0.113.7:9/").id, .prompt = "x"}, "local_only");
  ASSERT_TRUE(blocked) << blocked.error();
  EXPECT_EQ(blocked->session.status, "blocked");
  EXPECT_EQ(blocked->session.response_text,
            "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva (http://203.0.113.7:9).");

  // The local-only mode still reaches loopback servers.
  FakeModelServer local;
  auto allowed =
      dispatch({.agent_id = agent("ollama", local.url()).id, .prompt = "y"}, "local_only");
  ASSERT_TRUE(allowed) << allowed.error();
  EXPECT_EQ(allowed->session.status, "completed");

  auto later =
      dispatch({.agent_id = agent("ollama", local.url()).id, .prompt = "z", .execute_live = false});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->session.status, "queued_mcp");
  EXPECT_EQ(later->session.response_text, queued_session_text("ollama", later->session.id));
  auto cli = dispatch({.agent_id = agent("Ollama", local.url()).id, .prompt = "z"});
  EXPECT_EQ(cli->session.status, "queued_mcp");
  EXPECT_EQ(local.bodies().size(), 1u);

  EXPECT_EQ(dispatch({.agent_id = "nope", .prompt = "x"}).error().message(),
            "Agent not found: nope");
  EXPECT_EQ(dispatch({.agent_id = "nope", .prompt = "  "}).error().message(),
            "A feladat / prompt megadása kötelező.");
  auto missing_room =
      dispatch({.agent_id = agent("codex", "").id, .talk_channel_id = "chn_x", .prompt = "x"});
  EXPECT_EQ(missing_room.error().message(), "Talk channel chn_x not found");
}

TEST(ShownServerAddress, LeavesOutTheUserNameThePasswordAndTheQueryValues) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
      {"http://me:s3cret@10.0.0.2:8080", "http://10.0.0.2:8080"},
      {"https://me@host/v1?key=a@b", "https://host/v1?key=***"},
      {"https://host/v1beta?key=AIzaS3cret&alt=sse#part",
       "https://host/v1beta?key=***&alt=***#part"},
      {"http://host/?flag&token=", "http://host/?flag&token=***"},
      {"host:8080/v1?api_key=s3cret", "host:8080/v1?api_key=***"},
      {"http://a@b:c@host", "http://host"},
      {"http://host/path@x", "http://host/path@x"},
      {"127.0.0.1:8080", "127.0.0.1:8080"},
      {"", ""},
  };
  for (const auto& [given, shown] : cases) {
    SCOPED_TRACE(given);
    EXPECT_EQ(shown_server_address(given), shown);
  }
}

// The agent list masks a user name's password (or a name alone) in place, so that the form sent
// back is told apart from an address whose credentials were removed.
TEST(ListedServerAddress, MasksTheCredentialsInPlace) {
  const struct {
    std::string stored;
    std::string listed;
    bool sent_back_keeps;  // whether sending `listed` back keeps `stored`
  } cases[] = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434", false},
      {"http://me:s3cret@10.0.0.2:8080", "http://me:***@10.0.0.2:8080", true},
      {"https://t0ken@host/v1?key=a@b", "https://***@host/v1?key=***", true},
      {"https://host/v1beta?key=AIzaS3cret&alt=sse#part",
       "https://host/v1beta?key=***&alt=***#part", true},
      {"host:8080/v1?api_key=s3cret", "host:8080/v1?api_key=***", true},
      {"http://a@b:c@host", "http://a@b:***@host", true},
      {"http://host/path@x", "http://host/path@x", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(listed_server_address(c.stored), c.listed);
    EXPECT_EQ(is_listed_form_of(c.stored, c.listed), c.sent_back_keeps);
    EXPECT_FALSE(is_listed_form_of(c.stored, shown_server_address(c.stored)) &&
                 shown_server_address(c.stored) != c.listed);
  }
}

// A password or a query key in an agent's address is never written into the outcome, which is
// stored in the session and posted in the project's chat room for other machines to receive.
TEST_F(AgentWorkTest, TheOutcomeTextsLeaveOutAPasswordOfTheAddress) {
  const std::string port = std::to_string(varmello::testing::closed_loopback_port());
  const std::string project_id = project();
  struct Case {
    std::string provider, endpoint, mode, status, text;
  };
  const Case cases[] = {
      {"ollama", "http://me:s3cret@127.0.0.1:" + port, "standard", "queued_mcp",
       "Az Ollama szerver nem elérhető (http://127.0.0.1:" + port + "): "},
      {"mlx", "http://me:s3cret@203.0.113.7:9/", "local_only", "blocked",
       "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva (http://203.0.113.7:9)."},
      {"mlx", "http://127.0.0.1:" + port + "/?key=s3cret", "standard", "queued_mcp",
       "Az MLX szerver nem elérhető (http://127.0.0.1:" + port + "/?key=***): "},
      {"ollama", "https://203.0.113.7/v1?key=s3cret", "local_only", "blocked",
       "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva "
       "(https://203.0.113.7/v1?key=***)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endpoint);
    auto result = dispatch(
        {.agent_id = agent(c.provider, c.endpoint).id, .project_id = project_id, .prompt = "x"},
        c.mode);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->session.status, c.status);
    EXPECT_TRUE(result->session.response_text.starts_with(c.text)) << result->session.response_text;
    for (const auto& message : messages(result->talk_channel_id)) {
      EXPECT_EQ(message.body.find("s3cret"), std::string::npos) << message.body;
    }
  }
}

// Answers that carry no text, or an error status, as each server kind words them.
TEST_F(AgentWorkTest, ModelAnswersWithoutTextOrWithAnErrorStatus) {
  const auto reply = [](unsigned status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  const std::string cut_short =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n{\"re";
  struct Case {
    std::string provider, reply, status, text;
  };
  const Case cases[] = {
      {"ollama", reply(200, R"({"response":"  "})"), "completed", "Ollama üres választ adott."},
      {"ollama", reply(200, R"({"response":7})"), "completed", "Ollama üres választ adott."},
      {"ollama", reply(200, "not json"), "completed", "Ollama üres választ adott."},
      {"ollama", cut_short, "completed", "Ollama üres választ adott."},
      {"mlx", reply(200, R"({"choices":[]})"), "completed", "MLX üres választ adott."},
      {"mlx", reply(200, R"({"choices":[{"message":{}}]})"), "completed",
       "MLX üres választ adott."},
      {"ollama", reply(404, "{}"), "error", "Ollama hiba (404 Not Found)"},
      {"mlx", reply(503, "{}"), "error", "MLX szerver hiba (503 Service Unavailable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider + " " + c.reply);
    varmello::testing::RawReplyServer server({c.reply});
    vault::AgentDto model{.provider = c.provider, .endpoint_url = server.url("/")};
    auto outcome = run(call_agent_model(vault_->clone(), model, "ses_1", "x",
                                        {.egress_guard = testing::guard_in_mode("standard")}));
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.response_text, c.text);
    EXPECT_EQ(server.requests(), 1);
  }
}

// A server that writes more than the answer cap is not read to its end: a model's answer counts
// as one without text, a model list as one without models, and nothing of it is kept.
TEST_F(AgentWorkTest, AnAnswerOverTheCapIsReadAsAnUnreadableOne) {
  const auto reply = [](std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  const std::string filler(kModelServerAnswerMaxBytes, 'x');
  for (const std::string provider : {"ollama", "mlx"}) {
    SCOPED_TRACE(provider);
    const std::string body =
        provider == "ollama"
            ? nlohmann::json{{"response", "- [ ] " + filler}}.dump()
            : nlohmann::json{{"choices", {{{"message", {{"content", "- [ ] " + filler}}}}}}}.dump();
    varmello::testing::RawReplyServer server({reply(body)});
    vault::AgentDto model{.provider = provider, .endpoint_url = server.url()};
    auto outcome = run(call_agent_model(vault_->clone(), model, "ses_1", "x",
                                        {.egress_guard = testing::guard_in_mode("standard")}));
    EXPECT_EQ(outcome.status, "completed");
    // The beginning only: a failure must not print the whole answer.
    EXPECT_EQ(outcome.response_text.substr(0, 80),
              provider == "ollama" ? "Ollama üres választ adott." : "MLX üres választ adott.");
  }

  const std::string many_models =
      nlohmann::json{{"models", {{{"name", "big"}, {"details", filler}}}},
                     {"data", {{{"id", "big"}, {"details", filler}}}}}
          .dump();
  varmello::testing::RawReplyServer lists({reply(many_models)});
  const ProbeOptions options{.egress_guard = testing::guard_in_mode("standard")};
  for (const bool ollama : {true, false}) {
    SCOPED_TRACE(ollama);
    auto probe = run(ollama ? probe_ollama_models(lists.url(), options)
                            : probe_openai_models(lists.url(), options));
    EXPECT_TRUE(probe.online);
    EXPECT_TRUE(probe.models.empty());
  }

  const std::string free_models =
      nlohmann::json{{"data", {{{"id", "vendor/big:free"}, {"details", filler}}}}}.dump();
  varmello::testing::RawReplyServer openrouter({reply(free_models)});
  auto fetched = run(fetch_openrouter_free_models(
      openrouter.url(), {.egress_guard = testing::guard_in_mode("standard")}));
  EXPECT_FALSE(fetched.refused);
  EXPECT_TRUE(fetched.models.empty());
}

// The process's peak resident memory in KiB since the last reset_peak_resident().
std::uint64_t peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}
void reset_peak_resident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An answer well under the cap whose arrays nest four million levels deep is read as one that
// is not JSON: parsed into a tree it takes dozens of bytes per level, some hundreds of
// megabytes of the service's memory for a single answer of 8 MiB.
TEST_F(AgentWorkTest, ADeeplyNestedAnswerIsReadAsAnUnreadableOne) {
  const auto reply = [](std::string_view body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
  };
  constexpr std::size_t kLevels = 4'000'000;
  const std::string deep = std::string(kLevels, '[') + std::string(kLevels, ']');
  const ProbeOptions probe_options{.egress_guard = testing::guard_in_mode("standard")};
  // Each call reads the answer of its own server and says what it made of it.
  using Call = std::function<std::string(const std::string& url)>;
  const std::vector<std::tuple<std::string, std::string, Call>> cases = {
      {"ollama answer", "response",
       [&](const std::string& url) {
         vault::AgentDto model{.provider = "ollama", .endpoint_url = url};
         return run(call_agent_model(vault_->clone(), model, "ses_1", "x",
                                     {.egress_guard = testing::guard_in_mode("standard")}))
             .response_text;
       }},
      {"mlx answer", "choices",
       [&](const std::string& url) {
         vault::AgentDto model{.provider = "mlx", .endpoint_url = url};
         return run(call_agent_model(vault_->clone(), model, "ses_1", "x",
                                     {.egress_guard = testing::guard_in_mode("standard")}))
             .response_text;
       }},
      {"ollama list", "models",
       [&](const std::string& url) {
         auto probe = run(probe_ollama_models(url, probe_options));
         return std::to_string(probe.online) + " " + std::to_string(probe.models.size());
       }},
      {"openai list", "data",
       [&](const std::string& url) {
         auto probe = run(probe_openai_models(url, probe_options));
         return std::to_string(probe.online) + " " + std::to_string(probe.models.size());
       }},
      {"openrouter list", "data",
       [&](const std::string& url) {
         auto fetched = run(fetch_openrouter_free_models(
             url, {.egress_guard = testing::guard_in_mode("standard")}));
         return std::to_string(fetched.refused) + " " + std::to_string(fetched.models.size());
       }},
  };
  const std::map<std::string, std::string> expected = {
      {"ollama answer", "Ollama üres választ adott."},
      {"mlx answer", "MLX üres választ adott."},
      {"ollama list", "1 0"},
      {"openai list", "1 0"},
      {"openrouter list", "0 0"}};
  for (const auto& [name, member, call] : cases) {
    SCOPED_TRACE(name);
    varmello::testing::RawReplyServer server({reply("{\"" + member + "\":" + deep + "}")});
    reset_peak_resident();
    const std::uint64_t before = peak_resident_kib();
    EXPECT_EQ(call(server.url()), expected.at(name));
    // The answer itself is read into memory once or twice; a tree of it is far more.
    EXPECT_LT(peak_resident_kib() - before, 96u * 1024u);
    EXPECT_EQ(server.requests(), 1);
  }
}

// The guard judges the agent's own address: a server there that redirects the call elsewhere
// gets an error status as the outcome, and the prompt never reaches the other server.
TEST_F(AgentWorkTest, AModelServerRedirectIsNotFollowed) {
  FakeModelServer elsewhere;
  for (const std::string provider : {"ollama", "mlx"}) {
    SCOPED_TRACE(provider);
    const std::string path = provider == "ollama" ? "/api/generate" : "/v1/chat/completions";
    varmello::testing::RawReplyServer redirecting(
        {"HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url() + path +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    vault::AgentDto model{.provider = provider, .endpoint_url = redirecting.url()};
    auto outcome = run(call_agent_model(vault_->clone(), model, "ses_1", "mail someone@example.com",
                                        {.egress_guard = testing::guard_in_mode("standard")}));
    EXPECT_EQ(outcome.status, "error");
    EXPECT_EQ(outcome.response_text, provider == "ollama"
                                         ? "Ollama hiba (307 Temporary Redirect)"
                                         : "MLX szerver hiba (307 Temporary Redirect)");
    EXPECT_EQ(redirecting.requests(), 1);
  }
  EXPECT_TRUE(elsewhere.bodies().empty());
}

TEST_F(AgentWorkTest, RepliesBecomeTasksOnceAndTheSessionIsIngested) {
  FakeModelServer server;
  const std::string project_id = project();
  auto dispatched = dispatch({.agent_id = agent("ollama", server.url()).id,
                              .project_id = project_id,
                              .prompt = "Tervezz"})
                        .value();
  auto first = run(ingest_agent_tasks_core(context(), dispatched.session.id, {}));
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->created_tasks.size(), 2u);
  EXPECT_EQ(first->created_tasks[0].title, "Első feladat");
  EXPECT_EQ(first->created_tasks[0].assignee, "Coder");
  EXPECT_EQ(first->created_tasks[0].source_ref, "agent-session:" + dispatched.session.id);
  EXPECT_EQ(first->session.status, "ingested");
  EXPECT_EQ(first->talk_channel_id, dispatched.talk_channel_id);
  auto summary = messages(first->talk_channel_id).back();
  EXPECT_EQ(summary.kind, "agent_tasks_ingested");
  EXPECT_EQ(summary.body, "2 db feladat bevéve a Haldervinor táblába:\n\u2022 Első feladat [" +
                              first->created_tasks[0].id + "]\n\u2022 Második feladat [" +
                              first->created_tasks[1].id + "]");

  auto again = run(ingest_agent_tasks_core(context(), dispatched.session.id, {}));
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->created_tasks.empty());
  EXPECT_EQ(again->session.ingested_tasks, first->session.ingested_tasks);
  auto stored = vault::list_projects(*vault_).value();
  EXPECT_EQ(stored[0].tasks.size(), 2u);

  auto extra = run(ingest_agent_tasks_core(context(), dispatched.session.id,
                                           {.raw_text = "- [ ] Első feladat\n- [ ] Harmadik"}));
  ASSERT_TRUE(extra);
  ASSERT_EQ(extra->created_tasks.size(), 1u);
  EXPECT_EQ(extra->session.ingested_tasks.size(), 3u);

  EXPECT_EQ(run(ingest_agent_tasks_core(context(), "ags_none", {})).error().message(),
            "Agent session ags_none not found");
  auto loose = dispatch({.agent_id = agent("codex", "").id, .prompt = "x"}).value();
  EXPECT_EQ(run(ingest_agent_tasks_core(context(), loose.session.id, {})).error().message(),
            "Ehhez az agent sessionhöz nincs Haldervinor projekt rendelve.");
}

TEST_F(AgentWorkTest, ConcurrentDispatchesMakeOneRoomAndConcurrentIngestionsLoseNoIds) {
  const std::string project_id = project("Párhuzamos");
  const auto codex = agent("codex", "");
  std::vector<std::future<base::Result<DispatchAgentResultDto>>> runs;
  for (int i = 0; i < 6; ++i) {
    runs.push_back(std::async(std::launch::async, [&, i] {
      return dispatch({.agent_id = codex.id,
                       .project_id = project_id,
                       .prompt = "- [ ] feladat " + std::to_string(i)});
    }));
  }
  std::set<std::string> rooms;
  std::vector<std::string> sessions;
  for (auto& r : runs) {
    auto result = r.get();
    ASSERT_TRUE(result) << result.error();
    rooms.insert(result->talk_channel_id);
    sessions.push_back(result->session.id);
  }
  EXPECT_EQ(rooms.size(), 1u);

  std::vector<std::future<base::Result<IngestAgentTasksResultDto>>> ingests;
  for (int i = 0; i < 6; ++i) {
    ingests.push_back(std::async(std::launch::async, [&, i] {
      return run(ingest_agent_tasks_core(context(), sessions[0],
                                         {.raw_text = "- [ ] más " + std::to_string(i)}));
    }));
  }
  for (auto& r : ingests) ASSERT_TRUE(r.get());
  auto session = vault::get_agent_session(*vault_, sessions[0]).value();
  EXPECT_EQ(session->ingested_tasks.size(), 6u);
}

}  // namespace
}  // namespace varmello::agents
