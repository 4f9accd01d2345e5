// The group catalogue ("/api/contacts/groups"), the custom field definitions
// ("/api/contacts/custom-fields") and POST "/api/contacts/bulk".

#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/http/extract.h"
#include "vault/contacts/bulk_update.h"
#include "vault/contacts/crm_catalogs.h"

namespace varmello::daemon {
namespace {

template <class Request, class Save>
http::HandlerResult save_catalog_entry(AppState& state, http::Request& request, bool from_path,
                                       Save save) {
  std::string id(from_path ? request.path_param("id") : "");
  auto body = co_await http::json_body<Request>(request);
  if (!body) co_return std::move(body).error();
  if (from_path) body->id = std::move(id);
  auto task = [vault = state.vault.clone(), request = std::move(*body), save]() mutable {
    return save(vault, request);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

template <class Delete>
http::HandlerResult delete_catalog_entry(AppState& state, http::Request& request, Delete remove) {
  auto task = [vault = state.vault.clone(), id = std::string(request.path_param("id")),
               remove]() mutable -> base::Result<OkFlagAnswer> {
    return OkFlagAnswer{TRY(remove(vault, id))};
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

auto save_group = [](vault::VaultManager& vault,
                     const vault::UpsertContactGroupCatalogReq& request) {
  return vault::upsert_contact_group(vault, request);
};
auto save_field = [](vault::VaultManager& vault,
                     const vault::UpsertContactCustomFieldDefReq& request) {
  return vault::upsert_custom_field_def(vault, request);
};
auto remove_group = [](vault::VaultManager& vault, const std::string& id) {
  return vault::delete_contact_group(vault, id);
};
auto remove_field = [](vault::VaultManager& vault, const std::string& id) {
  return vault::delete_custom_field_def(vault, id);
};

}  // namespace

http::HandlerResult contact_groups_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable { return vault::list_contact_groups(vault); };
  co_return co_await blocking_answer(std::move(task), 500);
}
http::HandlerResult contact_groups_upsert_handler(AppState& state, http::Request& request) {
  co_return co_await save_catalog_entry<vault::UpsertContactGroupCatalogReq>(state, request, false,
                                                                             save_group);
}
http::HandlerResult contact_groups_update_handler(AppState& state, http::Request& request) {
  co_return co_await save_catalog_entry<vault::UpsertContactGroupCatalogReq>(state, request, true,
                                                                             save_group);
}
http::HandlerResult contact_groups_delete_handler(AppState& state, http::Request& request) {
  co_return co_await delete_catalog_entry(state, request, remove_group);
}

http::HandlerResult custom_fields_list_handler(AppState& state, http::Request&) {
  auto task = [vault = state.vault.clone()]() mutable {
    return vault::list_custom_field_defs(vault);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}
http::HandlerResult custom_fields_upsert_handler(AppState& state, http::Request& request) {
  co_return co_await save_catalog_entry<vault::UpsertContactCustomFieldDefReq>(state, request,
                                                                               false, save_field);
}
http::HandlerResult custom_fields_update_handler(AppState& state, http::Request& request) {
  co_return co_await save_catalog_entry<vault::UpsertContactCustomFieldDefReq>(state, request, true,
                                                                               save_field);
}
http::HandlerResult custom_fields_delete_handler(AppState& state, http::Request& request) {
  co_return co_await delete_catalog_entry(state, request, remove_field);
}

http::HandlerResult contacts_bulk_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::BulkUpdateContactsReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), request = std::move(*body)]() mutable {
    return vault::bulk_update_contacts(vault, request);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

}  // namespace varmello::daemon
