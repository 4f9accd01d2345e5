#pragma once
// The command line of quendrial-service, in the usual GNU form: long options with "=" or a
// separate value, "--" ending the options.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace varmello::apps {

struct ServiceOptions {
  std::optional<std::string> bind;
  std::optional<std::filesystem::path> config_dir;
  std::optional<std::string> token;
  std::optional<std::filesystem::path> token_file;
  std::optional<std::filesystem::path> static_dir;
  std::optional<std::filesystem::path> test_root_ca;
  std::optional<std::string> probe_private_origin;
  std::optional<std::filesystem::path> test_cloud_token_file;
  bool enable_sync = false;
  bool isolated = false;
};

enum class InfoRequest { help, version, print_routes, print_records };

// Options to run with, a request that prints and exits, or the message of a bad command line.
struct BadOptions {
  std::string message;
};
using ParsedCommandLine = std::variant<ServiceOptions, InfoRequest, BadOptions>;

ParsedCommandLine parse_service_options(const std::vector<std::string>& arguments);

std::string service_usage();

}  // namespace varmello::apps
