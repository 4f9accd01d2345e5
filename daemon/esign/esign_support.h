#pragma once
// What every e-signature route shares: the store folder, the envelope archive folder, the
// event on the local channel, the signing portal link, hashes and the error texts.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "sign/models.h"

namespace varmello::daemon {

struct AppState;

namespace esign {

// The signing portal that invitation links point at (no trailing "/").
inline constexpr std::string_view kSigningPortalBase = "https://sign.quendrial.cloud";

// "/s/<id>?mode=<auth policy>" on the portal.
std::string portal_link(const sign::EnvelopeDto& envelope);

// The store file's folder argument (the workspaces directory of the state).
const std::filesystem::path& store_dir(const AppState& state);

// "<sync folder or <config>/TessorinSync>/Tessorin/<id with [^A-Za-z0-9-] as _>", created.
boost::asio::awaitable<std::filesystem::path> tessorin_archive_dir(AppState& state,
                                                                   std::string envelope_id);

// {"at_ms", "envelope_id", "event", "status", "title", "type": "tessorin_updated"} on the
// local event channel.
void emit_tessorin_ws(AppState& state, std::string_view event, std::string_view envelope_id,
                      std::string_view title, std::string_view status);

// The store's audit-chain entry of a void or a reminder (`action` "void" or "remind") of
// `envelope`, whoever asked for it: action "envelope_<action>", details "status=<the envelope's
// status now>", the envelope's source hash, at `now`.
void append_envelope_action_audit(sign::TessorinStoreFile& store, const sign::EnvelopeDto& envelope,
                                  std::string_view action, std::string_view actor,
                                  std::uint64_t now);

std::string sha256_hex(std::string_view bytes);
std::string serial(sign::EnvelopeStatus status);
std::string serial(sign::ProviderKind kind);
// Blank after trimming Unicode white space.
bool is_blank(std::string_view text);
std::string trimmed(std::string_view text);
bool file_exists(const std::string& path);

// The envelope of the store with that id, or null.
sign::EnvelopeDto* find_envelope(sign::TessorinStoreFile& store, std::string_view id);
// The not-found error of an unknown envelope id ("Boríték nem található").
base::Error not_found_envelope();

}  // namespace esign
}  // namespace varmello::daemon
