/*
 * Turns the arguments after "mcp" and the token variable into bridge settings, then runs the relay
 * over standard input and output. Parsing has two stages: read_options only collects raw strings,
 * and parse_bridge_command then checks the URL, the token and the timeout in that order, reporting
 * the first problem it meets. Failures travel as BadBridgeCommand values inside variants, so each
 * step returns early, and run_bridge_command alone prints them and picks the exit status.
 */
#include "mcp/stdio_bridge_command.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/regular_file.h"
#include "base/text.h"

namespace varmello::mcp {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitOutputFailed = 1;
constexpr int kExitBadCommandLine = 2;
constexpr long kMaxTimeoutSeconds = 86'400;

// Unset means the option was not given, which differs from given but empty: "--token=" leaves
// token set to an empty string, and that choice counts later.
struct RawOptions {
  std::optional<std::string> url;
  std::optional<std::string> token;
  std::optional<std::string> token_file;
  std::optional<std::string> timeout;
};

// The pointer leads into `options`, so it must not outlive it. Null means the name takes no value
// here, which includes "--help".
std::optional<std::string>* value_slot(RawOptions& options, std::string_view name) {
  if (name == "--url") return &options.url;
  if (name == "--token") return &options.token;
  if (name == "--token-file") return &options.token_file;
  if (name == "--timeout") return &options.timeout;
  return nullptr;
}

// The token goes into a header line: visible ASCII only, as the service's tokens are.
bool is_sendable_token(std::string_view token) {
  // The accepted range runs from '!' to '~', which shuts out the space, control characters and the
  // bytes of non-ASCII UTF-8. An empty token passes, so callers that need one must check for that
  // themselves.
  for (unsigned char c : token) {
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

// Starts with a space because it is appended to whatever names the token's source.
constexpr std::string_view kTokenCharacters =
    " must consist of visible ASCII characters (no spaces or line breaks)";

std::variant<std::string, BadBridgeCommand> read_bridge_token_file(const std::string& path) {
  // Asking for one byte above the limit reveals a longer file without reading all of it: 4097
  // bytes back mean "too long".
  auto text = base::read_regular_file_prefix(path, kMaxBridgeTokenFileBytes + 1);
  if (!text && text.error().kind() == base::ErrorKind::invalid_input) {
    return BadBridgeCommand{"the token file " + path + " is not a regular file"};
  }
  if (!text) {
    const base::Error* cause = text.error().cause();
    return BadBridgeCommand{"cannot read the token file " + path + ": " +
                            (cause ? cause->to_string() : text.error().message())};
  }
  // The limit counts bytes before trimming, so a token of 4096 bytes followed by a newline is
  // refused.
  if (text->size() > kMaxBridgeTokenFileBytes) {
    return BadBridgeCommand{"the token file " + path + " is longer than " +
                            std::to_string(kMaxBridgeTokenFileBytes) + " bytes"};
  }
  std::string token(base::trim_white_space(*text));
  if (token.empty()) return BadBridgeCommand{"the token file " + path + " is empty"};
  if (!is_sendable_token(token)) {
    return BadBridgeCommand{"the token in " + path + std::string(kTokenCharacters)};
  }
  return token;
}

std::variant<std::chrono::milliseconds, BadBridgeCommand> timeout_from(const std::string& text) {
  long seconds = 0;
  // from_chars takes no leading space or plus sign, and reports empty or overflowing text as an
  // error. The comparison with the end of the text catches leftovers: "5s" yields 5 but stops
  // before the "s".
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
      seconds > kMaxTimeoutSeconds) {
    return BadBridgeCommand{"option '--timeout' must be a whole number of seconds from 1 to " +
                            std::to_string(kMaxTimeoutSeconds)};
  }
  // Converts to the variant's milliseconds: 42 becomes 42000 ms.
  return std::chrono::seconds(seconds);
}

// Options are taken from left to right, and a repeated one overwrites the earlier value. The first
// bad argument or "--help" ends the reading, so "--help" wins over mistakes after it but not over
// those before it.
std::variant<RawOptions, BridgeHelpRequest, BadBridgeCommand> read_options(
    const std::vector<std::string>& arguments) {
  RawOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      if (i + 1 < arguments.size()) {
        return BadBridgeCommand{"unexpected argument '" + arguments[i + 1] + "'"};
      }
      break;
    }
    if (argument == "--help") return BridgeHelpRequest{};
    const std::size_t equals = argument.find('=');
    // Without "=", `equals` is npos and substr gives the whole argument. Only the first "="
    // splits, so "--token=a=b" has the value "a=b".
    const std::string name = argument.substr(0, equals);
    std::optional<std::string>* slot = value_slot(options, name);
    if (!slot) {
      // Reports the name alone, so what follows "=" in a mistyped token option is not echoed.
      if (argument.starts_with("-")) return BadBridgeCommand{"unknown option '" + name + "'"};
      return BadBridgeCommand{"unexpected argument '" + argument + "'"};
    }
    if (equals != std::string::npos) {
      *slot = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      *slot = arguments[++i];
    } else {
      return BadBridgeCommand{"option '" + name + "' requires a value"};
    }
  }
  return options;
}

}  // namespace

// Nothing is relayed here, but a token file is read, so the result can depend on the file system.
ParsedBridgeCommand parse_bridge_command(const std::vector<std::string>& arguments,
                                         std::optional<std::string> environment_token) {
  auto read = read_options(arguments);
  if (auto* help = std::get_if<BridgeHelpRequest>(&read)) return *help;
  if (auto* bad = std::get_if<BadBridgeCommand>(&read)) return *bad;
  const RawOptions& options = std::get<RawOptions>(read);

  StdioBridgeSettings settings;
  auto url = check_mcp_endpoint_url(options.url.value_or(std::string(kDefaultMcpEndpoint)));
  if (!url) return BadBridgeCommand{"option '--url': " + url.error().message()};
  settings.url = std::move(*url);

  if (options.token && options.token_file) {
    return BadBridgeCommand{"options '--token' and '--token-file' cannot be used together"};
  }
  // Tests for presence, not content: an empty --token also keeps the environment's token from
  // being used.
  if (options.token) {
    if (!is_sendable_token(*options.token)) {
      return BadBridgeCommand{"option '--token'" + std::string(kTokenCharacters)};
    }
    settings.token = *options.token;
  } else if (options.token_file) {
    auto token = read_bridge_token_file(*options.token_file);
    if (auto* bad = std::get_if<BadBridgeCommand>(&token)) return *bad;
    settings.token = std::get<std::string>(std::move(token));
  } else if (environment_token && !environment_token->empty()) {
    if (!is_sendable_token(*environment_token)) {
      return BadBridgeCommand{std::string(kBridgeTokenVariable) + std::string(kTokenCharacters)};
    }
    settings.token = std::move(*environment_token);
  }

  // Without the option, the timeout that StdioBridgeSettings starts with stays in force.
  if (options.timeout) {
    auto timeout = timeout_from(*options.timeout);
    if (auto* bad = std::get_if<BadBridgeCommand>(&timeout)) return *bad;
    settings.timeout = std::get<std::chrono::milliseconds>(timeout);
  }
  return settings;
}

// The address, the default timeout and the variable's name are spelled out here, so a change to
// the matching constants must be repeated in this text.
std::string bridge_usage() {
  return "Usage: quendrial mcp [OPTION]...\n"
         "Relays the Model Context Protocol between standard input and output and the MCP\n"
         "endpoint of a running Quendrial service, for clients that start their MCP servers as\n"
         "programs. Each line read is one JSON-RPC message; each answer is written as one\n"
         "line. Needs no display and opens no window.\n"
         "\n"
         "  --url=URL            the service's MCP endpoint, http or https; default\n"
         "                       http://127.0.0.1:47832/mcp\n"
         "  --token=TOKEN        the service's API token, sent as\n"
         "                       \"Authorization: Bearer TOKEN\"\n"
         "  --token-file=FILE    read the API token from FILE instead, which keeps it off\n"
         "                       the command line\n"
         "  --timeout=SECONDS    how long one message may wait for its answer; default 300\n"
         "  --help               show this help and exit\n"
         "\n"
         "Without --token or --token-file the token is taken from the environment variable\n"
         "QUENDRIAL_MCP_TOKEN when it is set.\n"
         "\n"
         "Exit status: 0 at the end of input, 1 when standard output cannot be written, 2 for\n"
         "a bad command line.\n";
}

int run_bridge_command(const std::vector<std::string>& arguments) {
  // Nothing has been read or written yet; the relay threads write under their own lock.
  std::ios::sync_with_stdio(false);
  std::optional<std::string> environment_token;
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // std::string.
  if (const char* value = std::getenv(std::string(kBridgeTokenVariable).c_str())) {
    environment_token = value;
  }
  auto parsed = parse_bridge_command(arguments, std::move(environment_token));
  if (auto* bad = std::get_if<BadBridgeCommand>(&parsed)) {
    std::cerr << "quendrial mcp: " << bad->message << "\n"
              << "Try 'quendrial mcp --help' for more information.\n";
    return kExitBadCommandLine;
  }
  if (std::holds_alternative<BridgeHelpRequest>(parsed)) {
    std::cout << bridge_usage() << std::flush;
    return kExitDone;
  }
  // Both other alternatives have returned by now, so the variant must hold settings.
  StdioBridge bridge(std::get<StdioBridgeSettings>(std::move(parsed)));
  // Blocks until the input ends or a write fails. Only a failed write yields an error; a message
  // the service refuses does not change the exit status.
  auto run = run_stdio_bridge(bridge, std::cin, std::cout);
  if (!run) {
    std::cerr << "quendrial mcp: " << run.error().to_string() << "\n";
    return kExitOutputFailed;
  }
  return kExitDone;
}

}  // namespace varmello::mcp
