#pragma once
// The two catalogues beside people and companies: contact groups (named, coloured labels) and
// custom field definitions (extra fields whose values live in the records' `custom_fields`).

#include <cstdint>
#include <string>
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

// Groups by name; definitions by display position, then label.
base::Result<std::vector<ContactGroupCatalogDto>> list_contact_groups(VaultManager& vault);
base::Result<std::vector<ContactCustomFieldDefDto>> list_custom_field_defs(VaultManager& vault);

}  // namespace varmello::vault
