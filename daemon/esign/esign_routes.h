#pragma once
// The e-signature module's routes under "/api/tessorin/": the store's state, summary and
// reminder settings, templates, stamps, signing providers and digital IDs; envelopes (create,
// read, change, delete, document, send, local signing, void and remind, bulk send, verify).

#include <cstdint>

namespace varmello::daemon {

class RouteTable;

// The most of the cloud event feed's answer that the sync route reads: an event names an envelope,
// a signer and a change, so 16 MiB holds far more of them than any feed hands over at once. A
// longer answer ends the transfer and counts as a body that failed to arrive whole.
inline constexpr std::uint64_t kSyncEventsAnswerLimit = std::uint64_t{16} << 20;

void mount_esign_routes(RouteTable& table);

// The route groups, one per source file.
void mount_esign_store_routes(RouteTable& table);
void mount_esign_template_routes(RouteTable& table);
void mount_esign_provider_routes(RouteTable& table);
void mount_esign_digital_id_routes(RouteTable& table);
void mount_esign_envelope_routes(RouteTable& table);
void mount_esign_sync_routes(RouteTable& table);

}  // namespace varmello::daemon
