/*
 * Pairs two constant lists, one of SQL column names and one of record field names, with a function
 * that completes a record after its fields have been filled. The lists run in parallel: entry n of
 * one and entry n of the other name the same value, so a column added, dropped or moved in one
 * needs the same change in the other. The function works in place on the record it is given and
 * returns nothing, so it has no way to report a failure. It belongs after the fields are filled,
 * since a blank stored value written later would undo the default.
 */
#pragma once
// The stored columns of a directory person beyond the contact's own, as the directory reads
// them: the list of columns, the fields read leniently (a damaged value reads as its default
// instead of hiding the person) and the defaults a read fills in.

#include <array>
#include <string_view>

#include "vault/contacts/contact_records.h"

namespace varmello::vault {

// The text fits into a SELECT list as it stands, with no comma at either end, so a query that puts
// columns before or after it must add its own. The pieces are joined by the compiler, so each one
// but the last has to end in a comma and a space; without them "department" and
// "manager_contact_id" would fuse into one unknown name. The names carry no table prefix, so a
// join with another table that has, say, a "title" column would make them ambiguous.
inline constexpr std::string_view kPersonColumns =
    "title, company_id, organization_ids_json, tags_json, groups_json, department, "
    "manager_contact_id, org_position, salutation, first_name, last_name, extra_emails_json, "
    "extra_phones_json, whatsapp, telegram, signal_handle, preferred_language, timezone, "
    "birthday, nameday, linkedin_url, website, address, tax_id, gdpr_consent_status, "
    "gdpr_legal_basis, gdpr_consent_date, crm_stage, deal_value, deal_currency, "
    "owner_contact_id, next_followup_ms, custom_fields_json, merged_into_id";

// Same order as the columns above, but the six JSON columns drop their suffix: "tags_json" in the
// third line of names there is "tags" here. The size is written out, so it must change with the
// list: one name too many does not compile, while one too few compiles and leaves an empty name at
// the end.
inline constexpr std::array<std::string_view, 34> kLenientPersonFields = {"title",
                                                                          "company_id",
                                                                          "organization_ids",
                                                                          "tags",
                                                                          "groups",
                                                                          "department",
                                                                          "manager_contact_id",
                                                                          "org_position",
                                                                          "salutation",
                                                                          "first_name",
                                                                          "last_name",
                                                                          "extra_emails",
                                                                          "extra_phones",
                                                                          "whatsapp",
                                                                          "telegram",
                                                                          "signal_handle",
                                                                          "preferred_language",
                                                                          "timezone",
                                                                          "birthday",
                                                                          "nameday",
                                                                          "linkedin_url",
                                                                          "website",
                                                                          "address",
                                                                          "tax_id",
                                                                          "gdpr_consent_status",
                                                                          "gdpr_legal_basis",
                                                                          "gdpr_consent_date",
                                                                          "crm_stage",
                                                                          "deal_value",
                                                                          "deal_currency",
                                                                          "owner_contact_id",
                                                                          "next_followup_ms",
                                                                          "custom_fields",
                                                                          "merged_into_id"};

// A blank stage, consent or currency reads as "active", "unknown" and "HUF"; custom fields that
// are not an object read as none.
void apply_person_read_defaults(PersonDirectoryDto& person);

}  // namespace varmello::vault
