// One MCP request as the "/mcp" endpoint receives it: the body parsed as JSON, the JSON-RPC
// dispatcher run over it with a tool executor that reads the arguments the way the tools do,
// and the answer written out as the endpoint writes it.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <exception>

#include "fuzz/fuzz_support.h"
#include "mcp/jsonrpc.h"

namespace {

using namespace varmello;
using nlohmann::json;

boost::asio::awaitable<base::Result<json>> read_arguments(std::string name, json args) {
  auto path = mcp::arg_str(args, "path");
  if (!path) co_return std::move(path).error();
  json echoed = {{"name", std::move(name)},
                 {"path", *path},
                 {"query", mcp::arg_opt_str(args, "query")},
                 {"arguments", std::move(args)}};
  co_return echoed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const json message = json::parse(fuzz::as_text(data, size), nullptr, false);
  if (message.is_discarded()) return 0;
  const mcp::ToolExecutor executor = read_arguments;
  boost::asio::io_context io;
  boost::asio::co_spawn(io, mcp::handle_mcp_jsonrpc(message, executor),
                        [](std::exception_ptr error, std::optional<json> answer) {
                          if (error) std::rethrow_exception(error);
                          if (answer)
                            (void)answer->dump(-1, ' ', false, json::error_handler_t::replace);
                        });
  io.run();
  return 0;
}
