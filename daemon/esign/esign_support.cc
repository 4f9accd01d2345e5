#include "daemon/esign/esign_support.h"

#include <nlohmann/json.hpp>

#include <system_error>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/bytes.h"
#include "crypto/sha256.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/config.h"
#include "sign/state_machine.h"
#include "sync/service/sync_service.h"

namespace varmello::daemon::esign {

namespace fs = std::filesystem;

namespace {

template <class E>
std::string enum_text(E value) {
  std::string text = base::json::to_json(value);
  if (text.size() >= 2 && text.front() == '"') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

std::string serial(sign::EnvelopeStatus status) { return enum_text(status); }
std::string serial(sign::ProviderKind kind) { return enum_text(kind); }

std::string portal_link(const sign::EnvelopeDto& envelope) {
  return std::string(kSigningPortalBase) + "/s/" + envelope.id +
         "?mode=" + enum_text(envelope.auth_policy);
}

const fs::path& store_dir(const AppState& state) { return state.workspaces_dir; }

boost::asio::awaitable<fs::path> tessorin_archive_dir(AppState& state, std::string envelope_id) {
  std::string folder = std::move(envelope_id);
  for (char& c : folder) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!keep) c = '_';
  }
  std::optional<fs::path> base;
  if (state.sync) base = co_await state.sync->sync_dir();
  if (!base || base->empty()) base = updater_base_dir(state.workspaces_dir) / "TessorinSync";
  fs::path dir = *base / "Tessorin" / folder;
  auto make = [dir] {
    std::error_code ec;
    fs::create_directories(dir, ec);
    return 0;
  };
  (void)co_await blocking_task(std::move(make));
  co_return dir;
}

void emit_tessorin_ws(AppState& state, std::string_view event, std::string_view envelope_id,
                      std::string_view title, std::string_view status) {
  if (!state.local_events) return;
  nlohmann::ordered_json message = {{"at_ms", base::unix_ms()}, {"envelope_id", envelope_id},
                                    {"event", event},           {"status", status},
                                    {"title", title},           {"type", "tessorin_updated"}};
  state.local_events->send(message.dump());
}

void append_envelope_action_audit(sign::TessorinStoreFile& store, const sign::EnvelopeDto& envelope,
                                  std::string_view action, std::string_view actor,
                                  std::uint64_t now) {
  sign::append_audit_chain(store.audit_chain, envelope.id, actor, "envelope_" + std::string(action),
                           "status=" + serial(envelope.status), envelope.source_sha256, now);
}

std::string sha256_hex(std::string_view bytes) { return crypto::to_hex(crypto::sha256(bytes)); }

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }
std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

bool file_exists(const std::string& path) {
  if (is_blank(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::path(path), ec);
}

sign::EnvelopeDto* find_envelope(sign::TessorinStoreFile& store, std::string_view id) {
  for (auto& envelope : store.envelopes) {
    if (envelope.id == id) return &envelope;
  }
  return nullptr;
}

base::Error not_found_envelope() { return base::Error::not_found("Boríték nem található"); }

}  // namespace varmello::daemon::esign
