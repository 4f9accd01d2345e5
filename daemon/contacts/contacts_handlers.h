/*
 * Declares the request handlers with one common signature, so that mount_contacts_routes can bind
 * each to a method and a path. A handler takes the shared service state and the request by
 * reference and gives back an http::HandlerResult. Handlers written as coroutines may suspend, so
 * both references must stay valid until the result is complete.
 */
#pragma once
// The handlers of the contact and organisation routes (contacts_routes.cc mounts them).

#include "daemon/http/router.h"

namespace varmello::daemon {

// A forward declaration is enough for references and keeps the service state's header out of this
// one.
struct AppState;

// Upsert takes a whole record, while update changes the keys its body carries.
http::HandlerResult contacts_list_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_update_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_delete_handler(AppState& state, http::Request& request);

// A merged contact leaves the plain list but is kept, so unmerge can bring it back by its id.
http::HandlerResult contacts_merge_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_unmerge_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_duplicates_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_import_handler(AppState& state, http::Request& request);

http::HandlerResult contacts_directory_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_person_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_person_update_handler(AppState& state, http::Request& request);
http::HandlerResult agent_contact_meta_put_handler(AppState& state, http::Request& request);

// A blank id is refused by the activity view, but gives an empty interaction list.
http::HandlerResult contacts_activity_handler(AppState& state, http::Request& request);
http::HandlerResult contact_interactions_list_handler(AppState& state, http::Request& request);
http::HandlerResult contact_interactions_create_handler(AppState& state, http::Request& request);
http::HandlerResult contact_interactions_delete_handler(AppState& state, http::Request& request);

// Groups and custom fields are catalogues of their own, edited by id; a bulk edit names groups by
// name.
http::HandlerResult contact_groups_list_handler(AppState& state, http::Request& request);
http::HandlerResult contact_groups_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult contact_groups_update_handler(AppState& state, http::Request& request);
http::HandlerResult contact_groups_delete_handler(AppState& state, http::Request& request);
http::HandlerResult custom_fields_list_handler(AppState& state, http::Request& request);
http::HandlerResult custom_fields_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult custom_fields_update_handler(AppState& state, http::Request& request);
http::HandlerResult custom_fields_delete_handler(AppState& state, http::Request& request);
http::HandlerResult contacts_bulk_handler(AppState& state, http::Request& request);

// Several companies linked to one organisation id give one entry in the organisation list.
http::HandlerResult companies_quendrial_orgs_handler(AppState& state, http::Request& request);
http::HandlerResult companies_list_handler(AppState& state, http::Request& request);
http::HandlerResult companies_upsert_handler(AppState& state, http::Request& request);
http::HandlerResult companies_update_handler(AppState& state, http::Request& request);
http::HandlerResult companies_delete_handler(AppState& state, http::Request& request);

// The two POST handlers change what the next snapshot shows.
http::HandlerResult organigram_snapshot_handler(AppState& state, http::Request& request);
http::HandlerResult organigram_set_manager_handler(AppState& state, http::Request& request);
http::HandlerResult organigram_assign_device_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
