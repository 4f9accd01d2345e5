// `quendrial mcp` as MCP clients run it: the real program as a child without DISPLAY or
// WAYLAND_DISPLAY, against the real quendrial-service on an ephemeral port, fed by hand and by
// the official MCP SDK's stdio client; and its command line.

#include "mcp/stdio_bridge_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "daemon/core/service_test_support.h"

namespace varmello::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `quendrial mcp ARGUMENTS` with `input` on its standard input, without a display in its
// environment; `assignments` ("NAME=value") are added to it.
base::ProcessOutput run_bridge(const fs::path& program, const std::vector<std::string>& arguments,
                               const std::string& input = {},
                               const std::vector<std::string>& assignments = {}) {
  // The order follows env's own syntax: removals, then assignments, then the program. The token
  // variable is removed first so that a value in the tester's environment cannot reach the child,
  // and a case can still set it through `assignments`.
  std::vector<std::string> args = {
      "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", std::string(kBridgeTokenVariable)};
  args.insert(args.end(), assignments.begin(), assignments.end());
  args.push_back(program.string());
  args.push_back("mcp");
  args.insert(args.end(), arguments.begin(), arguments.end());
  auto run = base::run_process(
      {.program = "env", .args = args, .stdin_data = input, .timeout = std::chrono::seconds(120)});
  // The ASSERT macros need a function returning void, so a failed start is recorded here and an
  // empty result is returned.
  EXPECT_TRUE(run) << run.error();
  if (!run) return {};
  EXPECT_FALSE(run->timed_out);
  return std::move(*run);
}

// Runs the built program; the other overload takes the path of any copy.
base::ProcessOutput run_bridge(const std::vector<std::string>& arguments,
                               const std::string& input = {},
                               const std::vector<std::string>& assignments = {}) {
  return run_bridge(QUENDRIAL_PROGRAM, arguments, input, assignments);
}

// The answers written, one JSON value per line, keyed by their ids' JSON text.
std::map<std::string, json> answers_by_id(const std::string& output) {
  // Relay threads may finish in any order, so answers are looked up by id rather than by position.
  // The key is JSON text: the number 1 becomes "1", while the string "last" keeps its quotes. Two
  // answers with the same id would share one entry and lower the count.
  std::map<std::string, json> answers;
  std::size_t start = 0;
  // Each round takes the text up to the next "\n" and moves `start` just past it. Text after the
  // last "\n" is never parsed.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    json answer = json::parse(output.substr(start, end - start));
    answers[answer["id"].dump()] = answer;
  }
  // `start` reaches the size only when the output is empty or ends with a line end, so this
  // catches a truncated last answer.
  EXPECT_EQ(start, output.size()) << "the output ends inside a line: " << output;
  return answers;
}

// Port 0 lets the system choose a free port, so tests can run side by side; callers must wait
// until the service listens before they ask for its port. Home and configuration folders all lie
// under `dir`, apart from the user's own.
daemon::testing::ServiceProcess start_service(const fs::path& program, const fs::path& dir) {
  return daemon::testing::ServiceProcess(
      program, {"--config-dir", (dir / "config").string(), "--bind", "127.0.0.1:0", "--isolated"},
      dir / "stderr.txt",
      {{"HOME", (dir / "home").string()},
       {"VARMELLO_CONFIG_DIR", (dir / "crash").string()},
       {"QUENDRIAL_CONFIG_DIR", ""}});
}

// Calls the parser directly, without a child process. A row with `settings` must parse to that URL
// and token; a row without them must be refused with exactly the text in `refusal`.
TEST(StdioBridgeCommandTest, CommandLines) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> environment_token;
    // The settings' url and token, or the message of the refusal.
    std::optional<std::pair<std::string, std::string>> settings;
    std::string refusal;
  };
  // Rows that give both a --token and an environment value fix the precedence: "abc" wins, and so
  // does an empty token. The Host.Example row shows that the host comes back in lower case.
  const std::vector<Case> cases = {
      {{}, std::nullopt, {{"http://127.0.0.1:47832/mcp", ""}}, ""},
      {{"--url", "http://127.0.0.1:5000/mcp", "--token", "abc"},
       std::nullopt,
       {{"http://127.0.0.1:5000/mcp", "abc"}},
       ""},
      {{"--url=https://Host.Example/mcp", "--token=abc"},
       std::nullopt,
       {{"https://host.example/mcp", "abc"}},
       ""},
      // The snippet of a service without a token: an empty --token sends none.
      {{"--token", ""}, "from-environment", {{"http://127.0.0.1:47832/mcp", ""}}, ""},
      {{}, "from-environment", {{"http://127.0.0.1:47832/mcp", "from-environment"}}, ""},
      {{"--token", "abc"}, "from-environment", {{"http://127.0.0.1:47832/mcp", "abc"}}, ""},
      {{"--url", "ftp://127.0.0.1/mcp"},
       std::nullopt,
       std::nullopt,
       "option '--url': 'ftp://127.0.0.1/mcp' is not an http or https URL"},
      {{"--url"}, std::nullopt, std::nullopt, "option '--url' requires a value"},
      {{"--verbose"}, std::nullopt, std::nullopt, "unknown option '--verbose'"},
      {{"serve"}, std::nullopt, std::nullopt, "unexpected argument 'serve'"},
      {{"--token", "a", "--token-file", "/nonexistent"},
       std::nullopt,
       std::nullopt,
       "options '--token' and '--token-file' cannot be used together"},
      {{"--token", "two words"},
       std::nullopt,
       std::nullopt,
       "option '--token' must consist of visible ASCII characters (no spaces or line breaks)"},
      {{},
       "line\nbreak",
       std::nullopt,
       "QUENDRIAL_MCP_TOKEN must consist of visible ASCII characters (no spaces or line breaks)"},
      {{"--timeout", "0"},
       std::nullopt,
       std::nullopt,
       "option '--timeout' must be a whole number of seconds from 1 to 86400"},
      {{"--timeout=5s"},
       std::nullopt,
       std::nullopt,
       "option '--timeout' must be a whole number of seconds from 1 to 86400"},
  };
  for (const auto& [arguments, environment_token, settings, refusal] : cases) {
    // Names the failing row by its arguments, since all rows share the same checks.
    SCOPED_TRACE(json(arguments).dump());
    auto parsed = parse_bridge_command(arguments, environment_token);
    if (settings) {
      auto* got = std::get_if<StdioBridgeSettings>(&parsed);
      ASSERT_TRUE(got) << std::get<BadBridgeCommand>(parsed).message;
      EXPECT_EQ(got->url, settings->first);
      EXPECT_EQ(got->token, settings->second);
    } else {
      auto* bad = std::get_if<BadBridgeCommand>(&parsed);
      ASSERT_TRUE(bad);
      EXPECT_EQ(bad->message, refusal);
    }
  }
  // The ftp address is no obstacle, because the URL is checked only after read_options has
  // returned, and "--help" ends that stage first.
  EXPECT_TRUE(std::holds_alternative<BridgeHelpRequest>(
      parse_bridge_command({"--url", "ftp://x", "--help"}, std::nullopt)));
  auto timed = parse_bridge_command({"--timeout", "42"}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<StdioBridgeSettings>(timed));
  // The setting is in milliseconds; chrono compares across units, so 42000 ms equals 42 s.
  EXPECT_EQ(std::get<StdioBridgeSettings>(timed).timeout, std::chrono::seconds(42));
}

// One file that is accepted and five paths that are refused, each reaching a different message of
// the token file reader.
TEST(StdioBridgeCommandTest, TokenFiles) {
  base::testing::TempDir dir;
  const fs::path good = dir.path() / "token";
  // The surrounding spaces and the newline must be trimmed, leaving "file-token".
  ASSERT_TRUE(base::write_file(good, "  file-token\n", base::FileMode::private_0600));
  const fs::path empty = dir.path() / "empty";
  // A lone newline is trimmed to nothing and so counts as empty.
  ASSERT_TRUE(base::write_file(empty, "\n", base::FileMode::private_0600));
  const fs::path spaced = dir.path() / "spaced";
  // Trimming touches only the ends, so the inner space stays and the character check refuses it.
  ASSERT_TRUE(base::write_file(spaced, "two words", base::FileMode::private_0600));
  const fs::path large = dir.path() / "large";
  // 5000 bytes exceed the limit of 4096. The characters themselves are acceptable, so length is
  // the only ground for refusal.
  ASSERT_TRUE(base::write_file(large, std::string(5000, 'a'), base::FileMode::private_0600));
  const fs::path missing = dir.path() / "missing";

  // The environment also offers a token, so this shows that the file takes precedence.
  auto parsed = parse_bridge_command({"--token-file", good.string()}, "from-environment");
  ASSERT_TRUE(std::holds_alternative<StdioBridgeSettings>(parsed));
  EXPECT_EQ(std::get<StdioBridgeSettings>(parsed).token, "file-token");

  // These are beginnings of messages: the text after "cannot read the token file ...: " comes from
  // the underlying error and is not fixed here.
  const std::vector<std::pair<fs::path, std::string>> refusals = {
      {empty, "the token file " + empty.string() + " is empty"},
      {spaced, "the token in " + spaced.string() +
                   " must consist of visible ASCII characters (no spaces or line breaks)"},
      {large, "the token file " + large.string() + " is longer than 4096 bytes"},
      {missing, "cannot read the token file " + missing.string() + ": "},
      {dir.path(), "the token file " + dir.path().string() + " is not a regular file"},
  };
  for (const auto& [path, message] : refusals) {
    SCOPED_TRACE(path.string());
    // Uses the "=" form, while the accepted case above passes the path as a separate argument.
    auto refused = parse_bridge_command({"--token-file=" + path.string()}, std::nullopt);
    auto* bad = std::get_if<BadBridgeCommand>(&refused);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->message.starts_with(message)) << bad->message;
  }
}

TEST(StdioBridgeCommandTest, TheProgramPrintsItsUsageAndRefusesABadAddressWithoutADisplay) {
  auto help = run_bridge({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.stderr_text;
  // Compares with the function's own text, so rewording the help does not break the test; only the
  // first line is fixed below.
  EXPECT_EQ(help.stdout_text, bridge_usage());
  EXPECT_TRUE(help.stdout_text.starts_with("Usage: quendrial mcp [OPTION]...\n"));

  // A message is waiting on standard input, yet standard output must stay empty: the command line
  // is refused before the relay starts.
  auto refused = run_bridge({"--url", "ftp://127.0.0.1:47832/mcp"}, "{\"id\":1}\n");
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.stdout_text, "");
  EXPECT_EQ(refused.stderr_text,
            "quendrial mcp: option '--url': 'ftp://127.0.0.1:47832/mcp' is not an http or https "
            "URL\nTry 'quendrial mcp --help' for more information.\n");

  // Without input it ends at once, cleanly; nothing was reached for.
  auto idle = run_bridge({"--url", "http://127.0.0.1:1/mcp"});
  EXPECT_EQ(idle.exit_code, 0) << idle.stderr_text;
  EXPECT_EQ(idle.stdout_text, "");
}

// Every test in this fixture gets its own service and its own folder.
class StdioBridgeProgramTest : public ::testing::Test {
 protected:
  // The port is needed to build the URL, so no test may start earlier. A failed ASSERT here makes
  // gtest skip the test body.
  void SetUp() override { ASSERT_TRUE(service_.wait_until_listening()) << service_.stderr_text(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(service_.port()) + "/mcp"; }
  // Must be declared before service_: the service is started with this path, and members are
  // destroyed in reverse order, so the service goes away before its folder does.
  base::testing::TempDir dir_;
  daemon::testing::ServiceProcess service_ =
      start_service(daemon::testing::service_program(), dir_.path());
};

// Six lines go in and four answers come out. The notification and the blank line get none, and the
// line that is not JSON gets an error.
TEST_F(StdioBridgeProgramTest, RelaysEveryLineUntilTheEndOfInputAndExitsCleanly) {
  const fs::path token_file = dir_.path() / "token";
  // The added newline checks that trimming also works on the way to a real service.
  ASSERT_TRUE(base::write_file(token_file, service_.token() + "\n", base::FileMode::private_0600));
  const std::string input =
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
      R"("capabilities":{},"clientInfo":{"name":"by hand","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n"
      "this is not JSON\n"
      "\n"
      // The last line has no line end.
      R"({"jsonrpc":"2.0","id":"last","method":"ping"})";
  auto run = run_bridge({"--url", url(), "--token-file", token_file.string()}, input);
  EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
  auto answers = answers_by_id(run.stdout_text);
  ASSERT_EQ(answers.size(), 4u) << run.stdout_text;
  // The client asks for 2025-06-18, and the service answers with the version it speaks instead.
  EXPECT_EQ(answers["1"]["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(answers["1"]["result"]["serverInfo"]["name"], "quendrial-space-mcp");
  EXPECT_EQ(answers["2"]["result"]["tools"].size(), 30u);
  // A line that cannot be parsed has no id to repeat, so its answer carries null and the JSON-RPC
  // parse error code.
  EXPECT_EQ(answers["null"]["error"]["code"], -32700);
  // The key includes the quotes of the string id. This answer also proves that a last line without
  // a line end is relayed.
  EXPECT_EQ(answers["\"last\""]["result"], json::object());
  EXPECT_EQ(run.stderr_text.find(service_.token()), std::string::npos) << run.stderr_text;
}

// Each of the three sources is used alone against a service that demands a token, and the last row
// shows what happens without one.
TEST_F(StdioBridgeProgramTest, TheTokenComesFromTheCommandLineAFileOrTheEnvironment) {
  const fs::path token_file = dir_.path() / "token";
  ASSERT_TRUE(base::write_file(token_file, service_.token(), base::FileMode::private_0600));
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                           "\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> assignments;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"--token", {"--token", service_.token()}, {}, true},
      {"--token-file", {"--token-file", token_file.string()}, {}, true},
      {"environment", {}, {std::string(kBridgeTokenVariable) + "=" + service_.token()}, true},
      {"none", {}, {}, false},
  };
  for (const auto& [name, arguments, assignments, accepted] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::string> all = {"--url", url()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // run_bridge removes the token variable first, so only the "environment" row has it set.
    auto run = run_bridge(all, ping, assignments);
    // Holds for the refused row too: the service's 401 comes back as a JSON-RPC answer, not as a
    // failure of the program.
    EXPECT_EQ(run.exit_code, 0) << run.stderr_text;
    auto answers = answers_by_id(run.stdout_text);
    ASSERT_EQ(answers.size(), 1u) << run.stdout_text;
    if (accepted) {
      EXPECT_EQ(answers["1"]["result"], json::object()) << run.stdout_text;
    } else {
      // The HTTP refusal is wrapped as JSON-RPC's internal error, with the status in its message,
      // so the client still gets an answer to its id.
      EXPECT_EQ(answers["1"]["error"]["code"], -32603) << run.stdout_text;
      EXPECT_NE(answers["1"]["error"]["message"].get<std::string>().find("401 Unauthorized"),
                std::string::npos);
    }
  }
}

// Follows the whole path of an installation: the service writes a client configuration, the SDK's
// client starts the bridge from it, and a tool call ends up in the service's store.
TEST(StdioBridgeSdkTest, TheOfficialStdioClientRunsTheSnippetOfAServiceBesideTheProgram) {
  const fs::path tools = VARMELLO_NPM_TEST_TOOLS_DIR;
  ASSERT_TRUE(fs::exists(tools / "node_modules/@modelcontextprotocol/sdk/package.json"))
      << "scripts/install-deps installs the MCP SDK into " << tools;
  // Both programs in one folder, as installed: the service's snippet names the bridge beside it.
  base::testing::TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  for (const auto& [from, name] :
       {std::pair{fs::path(QUENDRIAL_PROGRAM), "quendrial"},
        std::pair{daemon::testing::service_program(), "quendrial-service"}}) {
    // Hard links cannot cross file systems, so a failed link falls back to a copy. The error_code
    // overload reports the failure instead of throwing; copy_file throws if it fails as well.
    std::error_code linked;
    fs::create_hard_link(from, bin / name, linked);
    if (linked) fs::copy_file(from, bin / name);
  }
  // Must start from the new folder, because the command in its snippet is expected to be the
  // "quendrial" lying next to it.
  auto service = start_service(bin / "quendrial-service", dir.path());
  ASSERT_TRUE(service.wait_until_listening()) << service.stderr_text();
  const std::map<std::string, std::string> authorized = {
      {"authorization", "Bearer " + service.token()}};
  auto reply = daemon::testing::http_request(service.port(), "GET", "/api/mcp/config", authorized);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto config = json::parse(reply.body);
  EXPECT_EQ(config["stdio_command"], (bin / "quendrial").string());
  // `config_json` is a string that itself holds JSON, so it is parsed a second time.
  auto claude = json::parse(config["clients"][1]["config_json"].get<std::string>());
  const json server = claude["mcpServers"]["quendrial-space"];
  const std::string url = "http://127.0.0.1:" + std::to_string(service.port()) + "/mcp";
  EXPECT_EQ(server["command"], (bin / "quendrial").string());
  // The agent's own token: it opens "/mcp" and no other route of the service.
  const std::string token = config["bearer_token"];
  EXPECT_NE(token, service.token());
  // Compares the whole array, so the order of the arguments is fixed along with their values.
  EXPECT_EQ(server["args"], json::array({"mcp", "--url", url, "--token", token}));

  // The client starts exactly what the snippet says.
  auto run =
      base::run_process({.program = "node",
                         .args = {MCP_STDIO_SDK_CLIENT_SCRIPT, tools.string(),
                                  server["command"].get<std::string>(), server["args"].dump()},
                         .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(run) << run.error();
  ASSERT_TRUE(run->success()) << run->stdout_text << run->stderr_text;
  auto seen = json::parse(run->stdout_text);
  EXPECT_EQ(seen["display_in_environment"], false);
  EXPECT_EQ(seen["server"]["name"], "quendrial-space-mcp");
  // The number of tools must agree with what the service announces and also with the fixed 30, so
  // adding a tool means updating these checks.
  ASSERT_EQ(seen["tools"].size(), config["tool_count"].get<std::size_t>());
  ASSERT_EQ(seen["tools"].size(), 30u);
  // The first and the last name fix both ends of the list, and so its order.
  EXPECT_EQ(seen["tools"][0], "quendrial_list_files");
  EXPECT_EQ(seen["tools"][29], "tessorin_void_envelope");
  EXPECT_EQ(seen["created"]["isError"], false);
  EXPECT_EQ(seen["created"]["project"]["name"], "From stdio");
  EXPECT_EQ(seen["missing_argument"]["isError"], true);
  EXPECT_EQ(seen["missing_argument"]["text"], "Error: Missing required string parameter 'uri'");
  EXPECT_EQ(seen["unknown_method"]["code"], -32601);
  EXPECT_EQ(seen["ping"], json::object());
  // Eight results, each with the full 30 tools: answers to simultaneous requests must arrive
  // complete and match their own ids.
  EXPECT_EQ(seen["parallel"], json::array({30, 30, 30, 30, 30, 30, 30, 30}));
  // Neither the service's token nor the agent's may show up in the error output.
  EXPECT_EQ(seen["stderr"].get<std::string>().find(service.token()), std::string::npos);
  EXPECT_EQ(seen["stderr"].get<std::string>().find(token), std::string::npos);

  // The tool call reached the service's store.
  auto projects = daemon::testing::http_request(service.port(), "GET", "/api/projects", authorized);
  ASSERT_EQ(projects.status, 200u);
  auto listed = json::parse(projects.body);
  // Exactly one project, so the call with the missing argument stored nothing.
  ASSERT_EQ(listed.size(), 1u);
  // Matching ids tie the stored project to the one reported through the bridge; the name alone
  // could be a coincidence.
  EXPECT_EQ(listed[0]["id"], seen["created"]["project"]["id"]);
  EXPECT_EQ(listed[0]["name"], "From stdio");
}

}  // namespace
}  // namespace varmello::mcp
