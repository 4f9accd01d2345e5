/*
 * Turns the service's argument list into one of three results: options to run with, a request to
 * print something and exit, or the message of a bad command line. The parser walks the arguments
 * once from left to right; flags and print requests are matched by their whole text, while options
 * with a value go through a table that maps each name to the setter of its field. Rules about the
 * finished set of options, such as the token checks, wait until the walk is over.
 */
#include "apps/quendrial-service/options.h"

#include <functional>
#include <map>

#include "daemon/core/config.h"

namespace varmello::apps {

namespace {

using Setter = std::function<void(ServiceOptions&, const std::string&)>;

// Holds the options that take a value. One entry is enough for both the "=" and the separate form
// to work, but the help text has to be extended by hand.
const std::map<std::string, Setter, std::less<>>& value_options() {
  // Built on the first call and shared afterwards, so the parser's find() and its later end()
  // refer to the same map.
  static const std::map<std::string, Setter, std::less<>> options = {
      {"--bind", [](ServiceOptions& o, const std::string& v) { o.bind = v; }},
      {"--config-dir", [](ServiceOptions& o, const std::string& v) { o.config_dir = v; }},
      {"--token", [](ServiceOptions& o, const std::string& v) { o.token = v; }},
      {"--token-file", [](ServiceOptions& o, const std::string& v) { o.token_file = v; }},
      {"--static-dir", [](ServiceOptions& o, const std::string& v) { o.static_dir = v; }},
      {"--test-root-ca", [](ServiceOptions& o, const std::string& v) { o.test_root_ca = v; }},
      {"--probe-private-origin",
       [](ServiceOptions& o, const std::string& v) { o.probe_private_origin = v; }},
      {"--test-cloud-token-file",
       [](ServiceOptions& o, const std::string& v) { o.test_cloud_token_file = v; }},
  };
  return options;
}

}  // namespace

std::string service_usage() {
  return "Usage: quendrial-service [OPTION]...\n"
         "Runs the Quendrial Zozuz local service without the desktop window.\n"
         "\n"
         "  --bind=ADDRESS       listen on ADDRESS (host:port, port 0 for any free port,\n"
         "                       or auto:47831); default 127.0.0.1:47832; an address\n"
         "                       beyond loopback lets other machines reach the service\n"
         "  --config-dir=DIR     keep the configuration and data in DIR; default\n"
         "                       $QUENDRIAL_CONFIG_DIR or ~/.config/quendrial\n"
         "  --token=TOKEN        the API token clients must send (default: a fresh one)\n"
         "  --token-file=FILE    read the API token from FILE; a missing FILE gets a fresh\n"
         "                       token (mode 0600), which is then not printed; FILE\n"
         "                       must be yours and mode 0600\n"
         "  --static-dir=DIR     serve the web interface build from DIR; default: the one\n"
         "                       installed with the program (../share/quendrial/web from\n"
         "                       the program's folder), if there is one\n"
         "  --sync               start the folder-sync service and the peer node\n"
         "  --isolated           keep sign-in tokens in memory only and start no loop that\n"
         "                       reaches outside services\n"
         "  --test-root-ca=FILE  for tests: trust the root certificate (PEM) in FILE too\n"
         "                       in outside calls\n"
         "  --probe-private-origin=ORIGIN\n"
         "                       for tests: let the web-page probe reach this one https\n"
         "                       origin on a private or loopback host\n"
         "  --test-cloud-token-file=FILE\n"
         "                       for tests: send the token in FILE to the cloud instead of\n"
         "                       asking the sign-in for one\n"
         "  --print-routes       write the API route table as JSON and exit\n"
         "  --print-records      write the records the API answers with as JSON and exit\n"
         "  --help               show this help and exit\n"
         "  --version            show the version and exit\n"
         "\n"
         "Exit status: 0 after a clean stop, 1 when the service cannot start, 2 for a bad\n"
         "command line.\n";
}

ParsedCommandLine parse_service_options(const std::vector<std::string>& arguments) {
  ServiceOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // There are no positional arguments, so "--" may only come last: "-- x" is refused with x in
      // the message.
      if (i + 1 < arguments.size())
        return BadOptions{"unexpected argument '" + arguments[i + 1] + "'"};
      break;
    }
    // Returns at once, so the earlier argument decides: "--help --bogus" shows the help, while
    // "--bogus --help" reports the unknown option.
    if (argument == "--help") return InfoRequest::help;
    if (argument == "--version") return InfoRequest::version;
    if (argument == "--print-routes") return InfoRequest::print_routes;
    if (argument == "--print-records") return InfoRequest::print_records;
    // Flags match only without a value; "--sync=1" falls through to the table and is reported as
    // the unknown option '--sync'.
    if (argument == "--sync") {
      options.enable_sync = true;
      continue;
    }
    if (argument == "--isolated") {
      options.isolated = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    // Without "=" the position is npos, and substr keeps the whole argument as the name.
    const std::string name = argument.substr(0, equals);
    auto setter = value_options().find(name);
    if (setter == value_options().end()) {
      // Quotes the name alone, so the value behind a mistyped "--tokn=..." stays out of the
      // message.
      if (argument.starts_with("-")) return BadOptions{"unknown option '" + name + "'"};
      return BadOptions{"unexpected argument '" + argument + "'"};
    }
    std::string value;
    if (equals != std::string::npos) {
      // Only the first "=" splits: "--bind=a=b" gives "a=b", and "--bind=" gives an empty value
      // instead of taking the next argument.
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Takes the next argument as it stands, even one that starts with "-"; the increment keeps
      // the loop from reading it again as an option.
      value = arguments[++i];
    } else {
      return BadOptions{"option '" + name + "' requires a value"};
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    setter->second(options, value);
  }
  // Checked after the loop so that the order of the two options does not matter.
  if (options.token && options.token_file) {
    return BadOptions{"options '--token' and '--token-file' cannot be used together"};
  }
  // An option given as "--token=" is present but empty, which differs from one left out; only the
  // latter passes.
  if (options.token && options.token->empty()) {
    return BadOptions{"option '--token' must not be empty"};
  }
  if (options.token && !daemon::is_presentable_api_token(*options.token)) {
    return BadOptions{
        "option '--token' must consist of visible ASCII characters (no spaces or line breaks)"};
  }
  return options;
}

}  // namespace varmello::apps
