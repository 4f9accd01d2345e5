// Agent discovery and the machine scan: the model-server probes (together), the disk scans,
// and the registry sync; the scan also reports agent homes and workspace agent files.

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "agents/agent_discovery.h"
#include "agents/agent_homes.h"
#include "agents/desktop_apps.h"
#include "agents/model_call.h"
#include "agents/model_probe.h"
#include "base/blocking.h"
#include "base/start_up_code.h"
#include "base/text.h"
#include "daemon/agents/discovery_routes_internal.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/command_path.h"
#include "daemon/core/route_table.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/http/response.h"
#include "vault/agents/agents.h"
#include "vault/projects/projects.h"

namespace varmello::daemon {

namespace {

using namespace boost::asio::experimental::awaitable_operators;

// Both handlers take the same path: the request gives the server addresses, the servers are
// probed, and the results go with the home folder into a DiscoveryInputs that a lambda carries to
// blocking_answer for the disk scans and the vault writes. Inside the lambda the order matters:
// desktop applications and local models must be in the inputs before discovered_agents reads them.
// Discover answers the stored agents alone, while the machine scan fills a wider report from the
// same inputs. Both write to the vault, so neither is a plain read.
std::string lmstudio_default_url() { return "http://127.0.0.1:1234"; }

// These initialisers are the whole request when the call has no content-type header, because
// optional_json_body then answers a default-built value. The LM Studio address is no part of it:
// the discover handler passes the default itself.
struct DiscoverAgentsReq {
  std::string ollama_url = agents::default_ollama_url();
  std::string mlx_url = agents::default_mlx_url();
};
VARMELLO_RECORD(DiscoverAgentsReq, JDEF(ollama_url), JDEF(mlx_url));

// The handler passes these addresses through scan_server_url, so a blank string also leads to the
// default. scan_roots adds to the folders build_scan_roots finds by itself and does not replace
// them.
struct ScanMachineAgentsReq {
  std::string ollama_url = agents::default_ollama_url();
  std::string mlx_url = agents::default_mlx_url();
  std::string lmstudio_url = lmstudio_default_url();
  std::vector<std::string> scan_roots;
};
VARMELLO_RECORD(ScanMachineAgentsReq, JDEF(ollama_url), JDEF(mlx_url), JDEF(lmstudio_url),
                JDEF(scan_roots));

// model_count has two sources: the list a running server gave, or the model files on disk when it
// is offline. A row with online false can therefore still have a count above zero.
struct LiveServerStatusDto {
  std::string id;
  std::string name;
  std::string url;
  bool online = false;
  std::uint64_t model_count = 0;
};
VARMELLO_RECORD(LiveServerStatusDto, JREQ(id), JREQ(name), JREQ(url), JREQ(online),
                JREQ(model_count));

struct MachineAgentScanDto {
  std::uint64_t scanned_at_ms = 0;
  std::string host_os = "linux";
  std::string home_dir;
  std::vector<std::string> scan_roots;
  std::vector<LiveServerStatusDto> live_servers;
  std::vector<vault::AgentDto> agents;
  std::vector<agents::ScannedDesktopAppDto> installed_apps;
  std::vector<agents::ScannedLocalModelDto> local_models;
  std::vector<agents::ScannedAgentHomeDto> agent_homes;
  std::vector<agents::ScannedAgentFileDto> workspace_files;
};
VARMELLO_RECORD(MachineAgentScanDto, JREQ(scanned_at_ms), JREQ(host_os), JREQ(home_dir),
                JREQ(scan_roots), JREQ(live_servers), JREQ(agents), JREQ(installed_apps),
                JREQ(local_models), JREQ(agent_homes), JREQ(workspace_files));

// The address outside MCP clients reach this service at: the port it is bound to.
std::string service_mcp_url(const AppState& state) {
  const std::uint16_t port = state.port ? state.port->load() : 0;
  return "http://127.0.0.1:" + std::to_string(port ? port : 47832) + "/mcp";
}

// Each entry keeps the address that was probed beside its result, so the report rows can show it
// without going back to the request.
struct Probes {
  agents::ServerModels ollama;
  agents::ServerModels mlx;
  agents::ServerModels lmstudio;
};

// The addresses are taken by value because a coroutine keeps its parameters in its own frame: they
// stay valid while it is suspended, and are moved into the result only once all three probes have
// ended.
boost::asio::awaitable<Probes> probe_servers(AppState& state, std::string ollama_url,
                                             std::string mlx_url, std::string lmstudio_url) {
  const agents::ProbeOptions options{.egress_guard = state.egress_guard};
  auto ollama = agents::probe_ollama_models(ollama_url, options);
  auto mlx = agents::probe_openai_models(mlx_url, options);
  auto lmstudio = agents::probe_openai_models(lmstudio_url, options);
  // Named first: g++ 12 destroys temporaries of a co_await expression twice.
  auto first_two = std::move(ollama) && std::move(mlx);
  // The operator runs both sides together, waits for both and joins a chain into one flat tuple,
  // so three names can be bound below in the order of the operands.
  auto all = std::move(first_two) && std::move(lmstudio);
  auto [o, m, l] = co_await std::move(all);
  co_return Probes{.ollama = {o.online, std::move(o.models), std::move(ollama_url)},
                   .mlx = {m.online, std::move(m.models), std::move(mlx_url)},
                   .lmstudio = {l.online, std::move(l.models), std::move(lmstudio_url)}};
}

// The desktop applications, and what discovery takes of them.
std::vector<agents::ScannedDesktopAppDto> desktop_apps(agents::DiscoveryInputs& inputs) {
  auto apps = agents::detect_installed_desktop_apps(inputs.home, inputs.resolve_command);
  // Appends to the inputs as a side effect, so calling this twice on the same inputs would enter
  // each application twice. The full list goes back to the caller: the scan reports it, discover
  // drops it.
  for (const auto& app : apps) inputs.desktop_apps.push_back({app.provider, app.path});
  return apps;
}

// Both handlers pass an empty model list, since the disk scan that fills it belongs on the
// blocking side. The desktop applications are likewise added later, by desktop_apps.
agents::DiscoveryInputs discovery_inputs(AppState& state, const std::filesystem::path& home,
                                         const Probes& probes,
                                         std::vector<agents::ScannedLocalModelDto> models) {
  return agents::DiscoveryInputs{
      .home = home,
      .mcp_url = service_mcp_url(state),
      .ollama = probes.ollama,
      .mlx = probes.mlx,
      .lmstudio = probes.lmstudio,
      .local_models = std::move(models),
      .resolve_command = [](std::string_view name) { return resolve_command_path(name); }};
}

// A server address of the machine scan: a blank one is the server's default; any other is
// trimmed and loses every trailing "/" (slashes alone leave the empty address).
std::string scan_server_url(std::string_view given, std::string fallback) {
  // The blank test looks at the given text and not at the cleaned one: "  " must give the
  // fallback, while "///" also cleans to nothing but has to stay empty.
  if (base::trim_white_space(given).empty()) return fallback;
  return agents::clean_server_address(given);
}

template <class R>
boost::asio::awaitable<std::expected<R, http::Response>> optional_json_body(
    http::Request& request) {
  // The header alone decides whether a body is read. Without it the defaults apply; with it, a
  // body that json_body rejects ends the request with that error response.
  if (!request.header("content-type")) co_return R{};
  auto body = co_await http::json_body<R>(request);
  if (!body) co_return std::unexpected(std::move(body).error());
  co_return std::move(*body);
}

// A scan root from a request or a project folder: a plain path or "local://" and a path.
std::optional<std::filesystem::path> local_uri_to_path(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.starts_with("local://")) {
    trimmed.remove_prefix(8);
  } else if (trimmed.find("://") != std::string_view::npos) {
    return std::nullopt;
  }
  std::filesystem::path path{std::string(trimmed)};
  // With an error code the check does not throw: a path that cannot be examined counts as no
  // folder and is skipped by the callers.
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) return std::nullopt;
  return path;
}

// The order is requested folders, then project folders, then the usual places under home; a path
// met again keeps its first position.
std::vector<std::filesystem::path> build_scan_roots(const std::filesystem::path& home,
                                                    vault::VaultManager& vault,
                                                    const std::vector<std::string>& requested) {
  std::vector<std::filesystem::path> roots;
  auto add = [&](std::filesystem::path path) {
    // Paths are compared as written, without asking the disk, so a link and its target count as
    // two roots.
    if (std::find(roots.begin(), roots.end(), path) == roots.end())
      roots.push_back(std::move(path));
  };
  for (const auto& text : requested) {
    if (auto path = local_uri_to_path(text)) add(*path);
  }
  // A failed project listing is passed over, and the scan goes on with the other roots.
  if (auto projects = vault::list_projects(vault)) {
    for (const auto& project : *projects) {
      for (const auto& folder : project.folders) {
        if (auto path = local_uri_to_path(folder.uri)) add(*path);
      }
    }
  }
  for (const char* relative : {"Documents/dev", "Projects", "Code", ".agents", ".claude", ".codex",
                               ".gemini/antigravity"}) {
    std::error_code error;
    if (std::filesystem::is_directory(home / relative, error)) add(home / relative);
  }
  return roots;
}

http::HandlerResult agents_discover_handler(AppState& state, http::Request& request) {
  auto body = co_await optional_json_body<DiscoverAgentsReq>(request);
  if (!body) co_return std::move(body).error();
  // Held in a variable before the co_await for the reason given in probe_servers about
  // temporaries.
  auto probing = probe_servers(state, body->ollama_url, body->mlx_url, lmstudio_default_url());
  const Probes probes = co_await std::move(probing);
  const std::filesystem::path home = agents::scan_home_folder();
  // The lambda owns all it uses: a vault clone, the inputs and the home path. The inputs are built
  // here, while state is at hand, and the lambda is mutable because it still completes them.
  auto work = [vault = state.vault.clone(), inputs = discovery_inputs(state, home, probes, {}),
               home]() mutable -> base::Result<std::vector<vault::AgentDto>> {
    desktop_apps(inputs);
    // The probe results are arguments, so this can only run after the servers were asked.
    inputs.local_models =
        agents::scan_local_models_on_disk(home, inputs.ollama, inputs.mlx, inputs.lmstudio);
    auto listed = TRY(agents::apply_discovered_agents(vault, agents::discovered_agents(inputs)));
    return agents::listed_agents(std::move(listed));
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult agents_scan_machine_handler(AppState& state, http::Request& request) {
  auto body = co_await optional_json_body<ScanMachineAgentsReq>(request);
  if (!body) co_return std::move(body).error();
  auto probing =
      probe_servers(state, scan_server_url(body->ollama_url, agents::default_ollama_url()),
                    scan_server_url(body->mlx_url, agents::default_mlx_url()),
                    scan_server_url(body->lmstudio_url, lmstudio_default_url()));
  const Probes probes = co_await std::move(probing);
  const std::filesystem::path home = agents::scan_home_folder();
  auto work = [vault = state.vault.clone(), inputs = discovery_inputs(state, home, probes, {}),
               home,
               roots = std::move(body->scan_roots)]() mutable -> base::Result<MachineAgentScanDto> {
    MachineAgentScanDto scan;
    scan.home_dir = base::path_to_text(home);
    scan.installed_apps = desktop_apps(inputs);
    inputs.local_models =
        agents::scan_local_models_on_disk(home, inputs.ollama, inputs.mlx, inputs.lmstudio);
    // A copy, not a move: discovered_agents still needs the list in the inputs, and server_row
    // counts from the one in the report.
    scan.local_models = inputs.local_models;
    scan.agent_homes = agents::scan_agent_homes(home);
    const auto scan_roots = build_scan_roots(home, vault, roots);
    for (const auto& root : scan_roots) scan.scan_roots.push_back(base::path_to_text(root));
    scan.workspace_files = agents::scan_workspace_agent_files(scan_roots);
    // An offline server counts the model files of its runtime found on disk.
    auto server_row = [&scan](std::string id, std::string name,
                              const agents::ServerModels& server) {
      // Counted before id is moved into the row below, because the comparison reads id by
      // reference.
      const std::size_t on_disk = static_cast<std::size_t>(std::count_if(
          scan.local_models.begin(), scan.local_models.end(),
          [&](const agents::ScannedLocalModelDto& model) { return model.runtime == id; }));
      return LiveServerStatusDto{.id = std::move(id),
                                 .name = std::move(name),
                                 .url = server.url,
                                 .online = server.online,
                                 .model_count = server.online ? server.models.size() : on_disk};
    };
    // The ids must equal the runtime values of the scanned models, or an offline server would
    // count zero. The tests read these rows by position.
    scan.live_servers = {server_row("ollama", "Ollama", inputs.ollama),
                         server_row("mlx", "Apple MLX", inputs.mlx),
                         server_row("lmstudio", "LM Studio", inputs.lmstudio)};
    scan.agents = agents::listed_agents(
        TRY(agents::apply_discovered_agents(vault, agents::discovered_agents(inputs))));
    // Read last, so the time marks the end of a scan whose agents are already stored.
    scan.scanned_at_ms = vault.now_ms();
    return scan;
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

}  // namespace

VARMELLO_START_UP_CODE void mount_discovery_routes(RouteTable& table) {
  table.post("agents_discover", "/api/agents/discover", agents_discover_handler)
      .post("agents_scan_machine", "/api/agents/scan-machine", agents_scan_machine_handler);
}

}  // namespace varmello::daemon
