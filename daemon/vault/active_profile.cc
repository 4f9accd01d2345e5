#include "daemon/vault/active_profile_internal.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/file_io.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"

namespace varmello::daemon {

namespace {

std::optional<std::string> read_active_sub(const std::filesystem::path& registry) {
  auto text = base::read_file(registry);
  if (!text) return std::nullopt;
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (!document.is_object()) return std::nullopt;
  auto found = document.find("active_sub");
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

boost::asio::awaitable<std::optional<std::string>> resolve_active_profile_sub(AppState& state) {
  const std::filesystem::path registry =
      updater_base_dir(state.workspaces_dir) / "profiles" / "registry.json";
  auto work = [registry] { return read_active_sub(registry); };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return std::nullopt;
  co_return std::move(*outcome);
}

}  // namespace varmello::daemon
