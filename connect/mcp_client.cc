/*
 * Speaks the client side of an MCP handshake and reads a server's name, version and tools from its
 * replies. The request builders and reply readers are plain functions on text and JSON.
 * `run_mcp_stdio_exchange` uses them over pipes to a child process: it spawns the program, sends
 * initialize, waits for the reply with id 1, sends the follow-up and takes the tools from the
 * reply with id 2. One deadline covers all the reading, and the child's process group is killed on
 * every way out.
 */
#include "connect/mcp_client.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/json_bounded_parse.h"
#include "base/process.h"
#include "base/sigpipe_block.h"
#include "base/syscall.h"
#include "base/text.h"
#include "connect/sender_support.h"

extern char** environ;

namespace varmello::connect {

using nlohmann::json;

// The id 1 is what `run_mcp_stdio_exchange` looks for to recognise this request's reply, so the
// two must change together.
std::string mcp_initialize_request() {
  json request = {{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "initialize"},
                  {"params",
                   {{"protocolVersion", kMcpClientProtocolVersion},
                    {"capabilities", json::object()},
                    {"clientInfo", {{"name", "Quendrial-Draevolinth"}, {"version", "2.32.0"}}}}}};
  return request.dump();
}

std::string mcp_tools_list_request() {
  return json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/list"}}.dump();
}

// Blanks outside quotes end a word, and quotes only group: `a"b c"d e` gives "ab cd" and "e". A
// backslash is an ordinary character, a quoted empty text yields no word, and an unclosed quote
// runs to the end of the text.
std::vector<std::string> split_shell_args(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Steps by whole UTF-8 characters so the blank test below sees a character and not one byte of
    // it. The minimum of 1 keeps the loop moving if the length comes back as 0.
    const std::size_t length = std::max<std::size_t>(1, base::utf8_character_length(text, at));
    const std::string_view character = text.substr(at, length);
    at += length;
    if (quote != 0) {
      if (character.size() == 1 && character[0] == quote) {
        quote = 0;
      } else {
        word.append(character);
      }
      continue;
    }
    if (character == "\"" || character == "'") {
      quote = character[0];
    } else if (base::trim_white_space(character).empty()) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      word.clear();
    } else {
      word.append(character);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Accepts a body that is one JSON object, or one with a message per line, as in an event stream.
// For "event: message" followed by "data: {"result":{}}", the first line is no JSON object and is
// skipped, and the second is returned without its prefix. None when no line holds a reply.
std::optional<json> parse_mcp_jsonrpc_body(std::string_view body) {
  const std::string_view text = base::trim_white_space(body);
  if (text.empty()) return std::nullopt;
  if (auto whole = base::json::parse_bounded_tree(text); whole.is_object()) return whole;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = base::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    if (line.size() > 4 && line.starts_with("data:")) {
      line = base::trim_white_space(line.substr(5));
    }
    if (line.empty() || line == "[DONE]") continue;
    auto message = base::json::parse_bounded_tree(line);
    // Notifications and requests from the server carry neither member, so the first actual reply
    // is taken even when others come before it.
    if (message.is_object() && (message.contains("result") || message.contains("error"))) {
      return message;
    }
  }
  return std::nullopt;
}

std::optional<std::string> mcp_server_info(const json& reply, std::string_view key) {
  const json* info = nullptr;
  // Each level is checked before it is indexed: `operator[]` on a const json must not be given a
  // key that is absent. `info` points into `reply`, so the text is copied out on return.
  if (reply.is_object() && reply.contains("result") && reply["result"].is_object() &&
      reply["result"].contains("serverInfo")) {
    info = &reply["result"]["serverInfo"];
  }
  if (info == nullptr || !info->is_object()) return std::nullopt;
  auto found = info->find(std::string(key));
  if (found == info->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::vector<std::string> mcp_tool_names(const json& reply) {
  std::vector<std::string> names;
  if (!reply.is_object() || !reply.contains("result") || !reply["result"].is_object()) {
    return names;
  }
  const json& result = reply["result"];
  if (!result.contains("tools") || !result["tools"].is_array()) return names;
  const json& tools = result["tools"];
  // The limit counts the entries looked at, not the names found, so entries without a string name
  // use it up too.
  for (std::size_t i = 0; i < tools.size() && i < kMcpToolListLimit; ++i) {
    if (tools[i].is_object() && tools[i].contains("name") && tools[i]["name"].is_string()) {
      names.push_back(tools[i]["name"].get<std::string>());
    }
  }
  return names;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// The child's process group, killed and reaped when the exchange ends however it ends.
class ChildGroup {
 public:
  explicit ChildGroup(pid_t pid) : pid_(pid) {}
  // The negative pid addresses the whole group, so helpers the server started in it die too.
  // Killing comes before waiting, or `waitpid` could block on a server that is still running; the
  // loop repeats an interrupted wait so that no zombie is left.
  ~ChildGroup() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // A copy would signal and reap the same pid a second time, when the number may already belong to
  // another process.
  ChildGroup(const ChildGroup&) = delete;
  ChildGroup& operator=(const ChildGroup&) = delete;

 private:
  pid_t pid_;
};

// A pipe may take only part of the bytes, so the rest is offered again until none is left. A
// reader that has gone shows up as an EPIPE error only while SIGPIPE is held back, as
// `SigpipeBlock` does for the caller.
base::Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return base::Error::io(std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// The result points into `strings`, which must neither change nor go away while it is used. The
// closing null is the end mark that argv and the environment need.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& text : strings) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Takes the error number as an argument because `posix_spawn` returns it instead of setting errno.
base::Error start_failure(const std::string& program, int error) {
  return base::Error::io("Nem sikerült elindítani az MCP parancsot (" + program +
                         "): " + std::strerror(error));
}

}  // namespace

base::Result<McpStdioFindings> run_mcp_stdio_exchange(const McpStdioLaunch& launch) {
  std::string executable = launch.program;
  // Only a bare name is searched for. A name with a slash is used as written, so a relative one is
  // resolved from the working directory the child has changed to.
  if (executable.find('/') == std::string::npos) {
    auto found = base::find_program(executable);
    if (!found) return start_failure(launch.program, ENOENT);
    // The child changes to its working directory before it executes: a program found through a
    // relative entry of the PATH ("", ".", "bin") is named absolutely, so that the file found is
    // the one that runs, not a file of the same name in the server's folder.
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(*found, ignored);
    executable = absolute.empty() ? found->string() : absolute.string();
  }
  auto input = base::sys::pipe();
  if (!input) return base::Error::io("MCP stdin nem elérhető");
  auto output = base::sys::pipe();
  if (!output) return base::Error::io("MCP stdout nem elérhető");
  auto errors = base::sys::pipe();
  if (!errors) return base::Error::io("MCP stdout nem elérhető");

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // File actions run in the order they are added: the pipe ends must be copied onto 0, 1 and 2
  // before everything from 3 up is closed, or there would be nothing left to copy.
  posix_spawn_file_actions_adddup2(&actions, input->read_end.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output->write_end.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errors->write_end.get(), 2);
  // The server gets its three pipes and nothing else of the service (its sockets, its files).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!launch.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.working_dir.c_str());
  }
  sigset_t empty_set;
  sigset_t all_signals;
  sigemptyset(&empty_set);
  sigfillset(&all_signals);
  // Blocked and ignored signals would otherwise pass to the child; it starts with none blocked and
  // default handling. Group 0 makes it the leader of a new group whose id is its pid, which
  // `ChildGroup` relies on.
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &empty_set);
  posix_spawnattr_setsigdefault(&attributes, &all_signals);
  // The server sees its name as configured in argv[0], not the resolved path. These strings must
  // stay alive up to the spawn, as `argv` points into them.
  std::vector<std::string> argv_strings{launch.program};
  argv_strings.insert(argv_strings.end(), launch.args.begin(), launch.args.end());
  auto argv = pointers(argv_strings);
  auto environment_strings = base::child_environment(launch.env);
  auto environment = pointers(environment_strings);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return start_failure(launch.program, spawned);
  // Comes right after the successful spawn, so every return below ends the child.
  ChildGroup child(pid);
  // The child's ends close here, so the end of its output is seen when it exits.
  input->read_end.reset();
  output->write_end.reset();
  errors->write_end.reset();

  base::SigpipeBlock no_sigpipe;
  // The program's name stands in until the server gives its own.
  McpStdioFindings findings{.server_name = launch.program, .version = {}, .tools = {}};
  if (auto written = write_all(input->write_end.get(), mcp_initialize_request() + "\n"); !written) {
    return std::move(written).error();
  }
  // Fixed once and not renewed by output, so a server that keeps writing cannot stretch the
  // exchange.
  const auto deadline = SteadyClock::now() + launch.deadline;
  bool initialized = false;
  std::string pending;
  char buffer[8192];
  bool reading = true;
  while (reading) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) break;
    pollfd watched[2] = {{output->read_end.get(), POLLIN, 0}, {errors->read_end.get(), POLLIN, 0}};
    const nfds_t count = errors->read_end ? 2 : 1;
    const int ready = ::poll(watched, count, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    // The server's log output is read and dropped, so that it never blocks on a full pipe.
    if (count == 2 && watched[1].revents != 0) {
      // At end of file or on an error this pipe is dropped from the watch; otherwise `poll` would
      // report it at once every time and the loop would spin.
      if (::read(errors->read_end.get(), buffer, sizeof buffer) <= 0) errors->read_end.reset();
    }
    if (watched[0].revents == 0) continue;
    const ssize_t got = ::read(output->read_end.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // The end of the output ends the exchange; what counts then is whether initialize was
    // answered.
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t newline;
    // One read may bring several lines or a piece of one. Complete lines are taken off the front,
    // and an unfinished tail waits in `pending` for the next read.
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string line(base::trim_white_space(std::string_view(pending).substr(0, newline)));
      pending.erase(0, newline + 1);
      if (line.empty()) continue;
      auto message = base::json::parse_bounded_tree(line);
      // Log lines that are not JSON and notifications, which have no id, are passed over.
      if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer()) {
        continue;
      }
      const auto id = message["id"].get<std::int64_t>();
      // A repeated reply with id 1 is ignored, so the follow-up goes out once.
      if (id == 1 && !initialized) {
        if (message.contains("error")) {
          return base::Error::io("MCP initialize hiba: " + message["error"].dump());
        }
        if (auto name = mcp_server_info(message, "name")) findings.server_name = *name;
        if (auto version = mcp_server_info(message, "version")) findings.version = *version;
        // The follow-up is sent only now, after the initialize reply. Its write result is ignored
        // because the server is already identified; without an answer the tools simply stay empty.
        initialized = true;
        (void)write_all(input->write_end.get(), kMcpStdioFollowUp);
      } else if (id == 2) {
        // An error reply with id 2 also lands here and gives an empty tool list, not a failure.
        findings.tools = mcp_tool_names(message);
        reading = false;
        break;
      }
    }
    // A server that writes without ending its line is not read without end.
    if (pending.size() > kProviderAnswerLimit) {
      return base::Error::io("Az MCP folyamat (" + launch.program +
                             ") 8 MiB-nál hosszabb sort írt a kimenetére.");
    }
  }
  // Reached by timeout, by the end of the output, by a failed `poll` or by an id 2 reply that came
  // first. Once initialize has been answered, all of these count as success with the tools found
  // so far.
  if (!initialized) {
    return base::Error::io("Az MCP folyamat elindult (" + launch.program +
                           "), de 6 másodpercen belül nem válaszolt a JSON-RPC initialize "
                           "kérésre.");
  }
  return findings;
}

}  // namespace varmello::connect
