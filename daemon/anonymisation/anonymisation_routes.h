#pragma once
// The anonymisation routes ("/api/anonim/..."): the source scan, the capabilities, the run
// (with its progress on the local event channel), the confirmation of the contacts a run
// proposed, the stored jobs, items and entity links,
// rehydration, the media preview and the saving of a face-redacted image.

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
class RouteTable;

namespace http {
class Request;
}

http::HandlerResult anonim_scan_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_capabilities_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_process_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_contacts_confirm_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_jobs_list_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_items_list_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_item_get_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_item_delete_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_item_rehydrate_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_entity_links_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_media_preview_handler(AppState& state, http::Request& request);
http::HandlerResult anonim_save_redacted_image_handler(AppState& state, http::Request& request);

void mount_anonymisation_routes(RouteTable& table);

}  // namespace varmello::daemon
