#pragma once
// The stdio side of the MCP server, for clients that start a program and speak MCP over its
// standard input and output: each line read is one JSON-RPC message, POSTed as it stands to the
// "/mcp" endpoint of a running service with the API token as "Authorization: Bearer TOKEN";
// the answer, if the service gives one, is written back as one line. Notifications (and what
// the service answers 202 with an empty body) write nothing.
//
// Failures become JSON-RPC errors for the requests that carry an id, so a client never waits
// for an answer that will not come: a line that is not JSON answers -32700 "Parse error" with
// id null; a service that cannot be reached, or that answers an HTTP error without a JSON-RPC
// body, answers -32603 with a message naming the address and the cause. A JSON-RPC error the
// service sends with an HTTP error status (a batch it refuses with 400) is passed on as it
// came. Nothing is written for a notification that fails; the reason goes to standard error.
//
//   mcp::StdioBridge bridge({.url = *url, .token = token});
//   auto answer = bridge.relay_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
//   // *answer == R"({"id":1,"jsonrpc":"2.0","result":{}})"

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace varmello::mcp {

// The service's default listening address with the MCP path.
inline constexpr std::string_view kDefaultMcpEndpoint = "http://127.0.0.1:47832/mcp";

// The longest line read as one message; a longer one is answered -32600 and skipped. The
// service refuses bodies far shorter than this with its own answer.
inline constexpr std::size_t kMaxBridgeLineBytes = 64 * 1024 * 1024;

// Messages relayed at once: a long tool call does not hold up the calls a client sends beside it.
inline constexpr std::size_t kBridgeConcurrentRequests = 4;

struct StdioBridgeSettings {
  // The endpoint, as `check_mcp_endpoint_url` answers it.
  std::string url;
  // The API token; empty: no Authorization header.
  std::string token;
  // How long one message may wait for its answer.
  std::chrono::milliseconds timeout{std::chrono::minutes(5)};
};

// The endpoint address to POST to: an absolute http or https URL with a host and without a
// user name or password (the token travels in its header). Errors (invalid_input) say why.
base::Result<std::string> check_mcp_endpoint_url(std::string_view text);

class StdioBridge {
 public:
  explicit StdioBridge(StdioBridgeSettings settings);
  ~StdioBridge();
  StdioBridge(const StdioBridge&) = delete;
  StdioBridge& operator=(const StdioBridge&) = delete;

  // One line of standard input (a trailing CR is dropped) relayed to the service: the line to
  // write back, without its line end, or none. A blank line is skipped. Safe to call from
  // several threads at once.
  std::optional<std::string> relay_line(std::string_view line) const;

 private:
  struct Relay;
  std::unique_ptr<const Relay> relay_;
};

// Reads `in` to its end, relaying every line (up to kBridgeConcurrentRequests at once, so the
// answers of concurrent requests may come in another order), and writes each answer to `out`
// as one line, flushed. Returns once every answer is written; an error when `out` failed.
base::Result<void> run_stdio_bridge(const StdioBridge& bridge, std::istream& in, std::ostream& out);

}  // namespace varmello::mcp
