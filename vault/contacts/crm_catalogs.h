#pragma once
// The two catalogues beside people and companies: contact groups (named, coloured labels) and
// custom field definitions (extra fields whose values live in the records' `custom_fields`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

struct ContactGroupCatalogDto {
  std::string id;
  std::string name;
  std::string color;
  std::string icon;
  std::string description;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactGroupCatalogDto, JREQ(id), JREQ(name), JREQ(color), JREQ(icon),
                JREQ(description), JREQ(created_at_ms), JREQ(updated_at_ms));

struct ContactCustomFieldDefDto {
  std::string id;
  std::string entity_scope;
  std::string key;
  std::string label;
  std::string field_type;
  std::vector<std::string> options;
  bool required = false;
  std::int64_t sort_order = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ContactCustomFieldDefDto, JREQ(id), JREQ(entity_scope), JREQ(key), JREQ(label),
                JREQ(field_type), JREQ(options), JREQ(required), JREQ(sort_order),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct UpsertContactGroupCatalogReq {
  std::optional<std::string> id;
  std::string name;
  std::string color = "#2563eb";
  std::string icon = "users";
  std::string description;
};
VARMELLO_RECORD(UpsertContactGroupCatalogReq, JDEF(id), JREQ(name), JDEF(color), JDEF(icon),
                JDEF(description));

struct UpsertContactCustomFieldDefReq {
  std::optional<std::string> id;
  std::string entity_scope = "both";
  std::string key;
  std::string label;
  std::string field_type = "text";
  std::vector<std::string> options;
  bool required = false;
  std::int64_t sort_order = 0;
};
VARMELLO_RECORD(UpsertContactCustomFieldDefReq, JDEF(id), JDEF(entity_scope), JDEF(key),
                JREQ(label), JDEF(field_type), JDEF(options), JDEF(required), JDEF(sort_order));

// Groups by name; definitions by display position, then label.
base::Result<std::vector<ContactGroupCatalogDto>> list_contact_groups(VaultManager& vault);
base::Result<std::vector<ContactCustomFieldDefDto>> list_custom_field_defs(VaultManager& vault);

// A group without an id takes the entry of the same name (ASCII case ignored). A group whose
// given id would replace another entry of the same name is refused, so no entry is lost.
base::Result<ContactGroupCatalogDto> upsert_contact_group(
    VaultManager& vault, const UpsertContactGroupCatalogReq& request);
base::Result<bool> delete_contact_group(VaultManager& vault, std::string_view id);

base::Result<ContactCustomFieldDefDto> upsert_custom_field_def(
    VaultManager& vault, const UpsertContactCustomFieldDefReq& request);
base::Result<bool> delete_custom_field_def(VaultManager& vault, std::string_view id);

}  // namespace varmello::vault
