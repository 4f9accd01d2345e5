/*
 * Binds the paths under "/api/anonim/" to their handlers in one chained call on the service's
 * route table, each with a route name and a verb. A path with {id} serves one stored item, and the
 * same path can take both a get and a del. The picture-saving path gets its own body limit at the
 * end.
 */
#include "daemon/anonymisation/anonymisation_routes.h"

#include "base/start_up_code.h"
#include "daemon/core/route_table.h"

namespace varmello::daemon {

namespace {
// A redacted picture travels as Base64 in a JSON body.
constexpr std::size_t kImageBodyLimit = 67'108'864;
}  // namespace

VARMELLO_START_UP_CODE void mount_anonymisation_routes(RouteTable& table) {
  // The save handler keeps at most 26'214'400 decoded bytes, about 34'952'536 characters of
  // Base64, so this limit lets such a body through.
  table.post("anonim_scan", "/api/anonim/scan", anonim_scan_handler)
      .get("anonim_capabilities", "/api/anonim/capabilities", anonim_capabilities_handler)
      .post("anonim_process", "/api/anonim/process", anonim_process_handler)
      .post("anonim_contacts_confirm", "/api/anonim/contacts/confirm",
            anonim_contacts_confirm_handler)
      .get("anonim_jobs_list", "/api/anonim/jobs", anonim_jobs_list_handler)
      .get("anonim_items_list", "/api/anonim/items", anonim_items_list_handler)
      .get("anonim_item_get", "/api/anonim/items/{id}", anonim_item_get_handler)
      .del("anonim_item_delete", "/api/anonim/items/{id}", anonim_item_delete_handler)
      .post("anonim_item_rehydrate", "/api/anonim/items/{id}/rehydrate",
            anonim_item_rehydrate_handler)
      .get("anonim_entity_links", "/api/anonim/entity-links", anonim_entity_links_handler)
      .get("anonim_media_preview", "/api/anonim/media-preview", anonim_media_preview_handler)
      .post("anonim_image_save_redacted", "/api/anonim/image/save-redacted",
            anonim_save_redacted_image_handler)
      .body_limit("/api/anonim/image/save-redacted", kImageBodyLimit);
}

}  // namespace varmello::daemon
