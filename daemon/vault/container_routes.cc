// Sealed containers: a local file sealed into the vault, listed, opened back to a file and
// deleted. Seals, opens and deletions are audited.

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/path_within.h"
#include "base/text.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "daemon/vault/vault_audit_internal.h"
#include "daemon/vault/vault_handlers.h"
#include "vault/privacy/containers.h"
#include "vault/vault_manager.h"

namespace varmello::daemon {

namespace {

constexpr std::string_view kPathRequired = "Fájl útvonal megadása kötelező.";
constexpr std::string_view kPathHoldsNul = "Path contains a NUL byte";
constexpr std::string_view kOpenIntoServiceFolder =
    "A tároló nem nyitható meg a szolgáltatás saját mappáiba (beállítások, kulcsok, adatok)";
constexpr std::string_view kRemoveServiceFile =
    "A szolgáltatás saját fájlja nem törölhető a lepecsételés után (beállítások, kulcsok, adatok)";

struct SealContainerReq {
  std::string source_path;
  std::optional<std::string> label;
  bool remove_source = false;
};
VARMELLO_RECORD(SealContainerReq, JREQ(source_path), JDEF(label), JDEF(remove_source));

struct OpenContainerReq {
  std::string dest_path;
};
VARMELLO_RECORD(OpenContainerReq, JREQ(dest_path));

// A plain path, or a "local://" location (prefix compared byte for byte); anything else is used
// as the path it reads as, so that a missing file fails in the vault operation. A path holding a
// NUL byte is refused: the system calls end the path there, so the walls would judge one path
// and the seal or open act on another.
std::expected<std::filesystem::path, http::Response> resolve_local_or_vfs_path(
    std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  if (trimmed.empty()) return std::unexpected(http::api_err(400, kPathRequired));
  std::filesystem::path path;
  if (!trimmed.starts_with("local://")) {
    path = std::string(trimmed);
  } else {
    auto uri = core::VfsUri::parse(trimmed);
    if (!uri) return std::unexpected(http::api_err(400, uri.error().message()));
    path = uri->as_local_path().value_or(std::filesystem::path());
  }
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(http::api_err(400, kPathHoldsNul));
  }
  return path;
}

// Whether `path` is, or lies inside, one of the service's own folders (settings, tokens, keys,
// the catalog), judged by its canonical form with a tail still to be made folded as the kernel
// will resolve it. An opened container written there, or a sealed source removed from there,
// would replace or destroy the service's own state.
bool is_service_file(const AppState& state, const std::filesystem::path& path) {
  return is_inside_service_folders(state, base::canonical_or_normal(path).lexically_normal());
}

}  // namespace

http::HandlerResult vault_containers_list_handler(AppState& state, http::Request&) {
  auto work = [vault = state.vault.clone()]() mutable {
    return vault::list_vault_containers(vault);
  };
  co_return co_await blocking_answer(std::move(work), 500);
}

http::HandlerResult vault_containers_seal_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<SealContainerReq>(request);
  if (!body) co_return std::move(body).error();
  auto source = resolve_local_or_vfs_path(body->source_path);
  if (!source) co_return std::move(source).error();
  const bool remove_source = body->remove_source;
  if (remove_source && is_service_file(state, *source)) {
    co_return http::api_err(403, std::string(kRemoveServiceFile) + ": " + body->source_path);
  }
  auto work = [vault = state.vault.clone(), path = std::move(*source),
               label = std::move(body->label), remove_source]() mutable {
    std::optional<std::string_view> label_view;
    if (label) label_view = *label;
    return vault::seal_file_to_vault_container(
        vault, path, label_view,
        remove_source ? vault::SourceFile::remove : vault::SourceFile::keep);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  const vault::VaultContainerMetaDto& sealed = *outcome;
  nlohmann::json details = {{"label", sealed.label},
                            {"original_name", sealed.original_name},
                            {"original_size", sealed.original_size},
                            {"remove_source", remove_source},
                            {"pq_alg", sealed.pq_alg}};
  auto append = vault_audit(state, "vault_container_sealed", sealed.id, std::move(details));
  co_await std::move(append);
  co_return http::json_response(sealed);
}

http::HandlerResult vault_containers_open_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<OpenContainerReq>(request);
  if (!body) co_return std::move(body).error();
  auto destination = resolve_local_or_vfs_path(body->dest_path);
  if (!destination) co_return std::move(destination).error();
  if (is_service_file(state, *destination)) {
    co_return http::api_err(403, std::string(kOpenIntoServiceFolder) + ": " + body->dest_path);
  }
  std::string id(request.path_param("id"));
  auto work = [vault = state.vault.clone(), id, path = std::move(*destination)]() mutable {
    return vault::open_vault_container_to_path(vault, id, path);
  };
  auto outcome = co_await blocking_value(std::move(work), 400);
  if (!outcome) co_return std::move(outcome).error();
  const vault::VaultContainerOpenDto& opened = *outcome;
  nlohmann::json details = {{"dest_path", opened.dest_path},
                            {"bytes_written", opened.bytes_written},
                            {"blake3_verified", opened.blake3_verified}};
  auto append = vault_audit(state, "vault_container_opened", id, std::move(details));
  co_await std::move(append);
  co_return http::json_response(opened);
}

http::HandlerResult vault_containers_delete_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto work = [vault = state.vault.clone(), id]() mutable {
    return vault::delete_vault_container(vault, id);
  };
  auto outcome = co_await blocking_value(std::move(work), 500);
  if (!outcome) co_return std::move(outcome).error();
  const bool deleted = *outcome;
  if (deleted) {
    auto append = vault_audit(state, "vault_container_deleted", id, nlohmann::json::object());
    co_await std::move(append);
  }
  co_return http::json_response(http::OkBody{.ok = deleted});
}

}  // namespace varmello::daemon
