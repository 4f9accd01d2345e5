#pragma once
// The e-signature module's routes under "/api/tessorin/": the store's state, summary and
// reminder settings, templates, stamps, signing providers and digital IDs; envelopes (create,
// read, change, delete, document, send, local signing, void and remind, bulk send, verify).

namespace varmello::daemon {

class RouteTable;

void mount_esign_routes(RouteTable& table);

// The route groups, one per source file.
void mount_esign_store_routes(RouteTable& table);
void mount_esign_template_routes(RouteTable& table);
void mount_esign_provider_routes(RouteTable& table);
void mount_esign_digital_id_routes(RouteTable& table);
void mount_esign_envelope_routes(RouteTable& table);
void mount_esign_sync_routes(RouteTable& table);

}  // namespace varmello::daemon
