/*
 * Registers the routes for contacts, companies and the organigram on the table it is given, in one
 * chained expression. Each get, post, put or del call ties an operation name and a path to a
 * handler, and a following returns<T>() states the answer type of that route. The handlers come
 * from contacts_handlers.h and run later, when requests arrive; mounting calls none of them.
 * body_limit names its path itself.
 */
#include "daemon/contacts/contacts_routes.h"

#include "base/start_up_code.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/route_table.h"
#include "vault/contacts/contact_records.h"
#include "vault/contacts/crm_catalogs.h"

namespace varmello::daemon {

// An import of ten thousand contacts is a few megabytes of JSON.
constexpr std::size_t kImportBodyLimit = 64 * 1024 * 1024;

// All handlers share one signature, so the compiler cannot compare a returns<T>() with what the
// handler really sends. When a handler's answer changes its type, the line here has to change with
// it.
VARMELLO_START_UP_CODE void mount_contacts_routes(RouteTable& table) {
  using vault::CompanyDto;
  using vault::ContactDto;
  // GET and POST have no "/api/contacts/{id}" route, so words such as "directory" or "merge" in
  // that place cannot be taken for a contact's id. A new GET route with {id} there would match the
  // same text as "/api/contacts/directory" and its neighbours. PUT and DELETE do have one, and
  // their other contact paths, such as "/api/contacts/groups/{id}", are one segment longer. The
  // raised body limit of 64 * 1024 * 1024 = 67,108,864 bytes is set for the import path alone.
  table.get("contacts_list", "/api/contacts", contacts_list_handler)
      .returns<std::vector<ContactDto>>()
      .post("contacts_upsert", "/api/contacts", contacts_upsert_handler)
      .returns<ContactDto>()
      .get("contacts_directory", "/api/contacts/directory", contacts_directory_handler)
      .get("contacts_duplicates", "/api/contacts/duplicates", contacts_duplicates_handler)
      .post("contacts_merge", "/api/contacts/merge", contacts_merge_handler)
      .post("contacts_unmerge", "/api/contacts/unmerge", contacts_unmerge_handler)
      .post("contacts_import", "/api/contacts/import", contacts_import_handler)
      .body_limit("/api/contacts/import", kImportBodyLimit)
      .get("contacts_activity", "/api/contacts/activity", contacts_activity_handler)
      .get("contact_interactions_list", "/api/contacts/interactions",
           contact_interactions_list_handler)
      .post("contact_interactions_create", "/api/contacts/interactions",
            contact_interactions_create_handler)
      .del("contact_interactions_delete", "/api/contacts/interactions/{id}",
           contact_interactions_delete_handler)
      .get("contact_groups_list", "/api/contacts/groups", contact_groups_list_handler)
      .returns<std::vector<vault::ContactGroupCatalogDto>>()
      .post("contact_groups_upsert", "/api/contacts/groups", contact_groups_upsert_handler)
      .returns<vault::ContactGroupCatalogDto>()
      .put("contact_groups_update", "/api/contacts/groups/{id}", contact_groups_update_handler)
      .returns<vault::ContactGroupCatalogDto>()
      .del("contact_groups_delete", "/api/contacts/groups/{id}", contact_groups_delete_handler)
      .get("custom_fields_list", "/api/contacts/custom-fields", custom_fields_list_handler)
      .returns<std::vector<vault::ContactCustomFieldDefDto>>()
      .post("custom_fields_upsert", "/api/contacts/custom-fields", custom_fields_upsert_handler)
      .put("custom_fields_update", "/api/contacts/custom-fields/{id}", custom_fields_update_handler)
      .del("custom_fields_delete", "/api/contacts/custom-fields/{id}", custom_fields_delete_handler)
      .post("contacts_bulk", "/api/contacts/bulk", contacts_bulk_handler)
      .post("contacts_person_upsert", "/api/contacts/person", contacts_person_upsert_handler)
      .put("contacts_person_update", "/api/contacts/person/{id}", contacts_person_update_handler)
      .put("agent_contact_meta_put", "/api/contacts/agent-meta/{id}",
           agent_contact_meta_put_handler)
      .put("contacts_update", "/api/contacts/{id}", contacts_update_handler)
      .returns<ContactDto>()
      .del("contacts_delete", "/api/contacts/{id}", contacts_delete_handler)
      .returns<OkFlagAnswer>()
      .get("companies_quendrial_orgs", "/api/companies/quendrial-orgs",
           companies_quendrial_orgs_handler)
      .get("companies_list", "/api/companies", companies_list_handler)
      .returns<std::vector<CompanyDto>>()
      .post("companies_upsert", "/api/companies", companies_upsert_handler)
      .returns<CompanyDto>()
      .put("companies_update", "/api/companies/{id}", companies_update_handler)
      .returns<CompanyDto>()
      .del("companies_delete", "/api/companies/{id}", companies_delete_handler)
      .returns<OkFlagAnswer>()
      .get("organigram_snapshot", "/api/organigram", organigram_snapshot_handler)
      .post("organigram_set_manager", "/api/organigram/set-manager", organigram_set_manager_handler)
      .post("organigram_assign_device", "/api/organigram/assign-device",
            organigram_assign_device_handler);
}

}  // namespace varmello::daemon
