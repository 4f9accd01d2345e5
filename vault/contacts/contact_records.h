/*
 * Declares the contact records twice over: as structs for the code and as key lists that drive
 * their JSON form. Stored records end in Dto and saves take a separate request type, which lacks
 * what the caller may not set, such as the creation time. Companies and people share their long
 * field lists between record and request through macros, with other defaults for each side.
 * contact_records.cc turns a record into its request by way of JSON, so matching key names and
 * types on both sides are what carries the data across.
 */
#pragma once
// The records of the contact side of the vault: the base contact, the people-directory person,
// an agent's directory data, the company with its register sub-records, and the short form of a
// merged profile. Each is declared once; the JSON forms and the row mappings derive from that.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/empty_json_object.h"

namespace varmello::vault {

// The defaults a request takes when it leaves the key out.
inline std::string default_role_tag() { return "colleague"; }
// Same text as default_role_tag, but used by the person request, while the other serves the
// contact request; changing one leaves the other as it is.
inline std::string default_person_role() { return "colleague"; }
// Applies when the key is left out. An explicit empty type is kept, since the company save copies
// this field as it comes.
inline std::string default_company_type() { return "client"; }
// The bulk edit starts from this kind, so a request that names no kind has its ids looked up among
// the people.
inline std::string default_person_entity_kind() { return "person"; }

// Reading one from JSON needs each key except updated_at_ms, so data written without that key
// still reads and gives 0.
struct ContactDto {
  std::string id;
  std::string name;
  std::string email;
  std::string phone;
  std::string company;
  std::string role_tag;
  std::string quendrial_id;
  std::string source;
  std::string notes;
  std::uint64_t created_at_ms = 0;
  // The time of the last change through the contact and person saves: a window's save names it
  // as `expected_updated_at_ms`. 0 for entries never stored and for rows older than the column.
  std::uint64_t updated_at_ms = 0;

  // Compares the update time too, so copies taken before and after a save differ even when their
  // texts are equal.
  friend bool operator==(const ContactDto&, const ContactDto&) = default;
};
VARMELLO_RECORD(ContactDto, JREQ(id), JREQ(name), JREQ(email), JREQ(phone), JREQ(company),
                JREQ(role_tag), JREQ(quendrial_id), JREQ(source), JREQ(notes), JREQ(created_at_ms),
                JDEF(updated_at_ms));

// With `expected_updated_at_ms`, the save is refused when the stored contact's update time
// differs (a contact not stored counts as 0).
struct UpsertContactReq {
  std::optional<std::string> id;
  std::string name;
  std::string email;
  std::string phone;
  std::string company;
  std::string role_tag = default_role_tag();
  std::string quendrial_id;
  std::string notes;
  // Absent and 0 are different: absent asks for no check, while 0 says the contact is expected not
  // to be stored yet, or to have no update time.
  std::optional<std::uint64_t> expected_updated_at_ms;
};
// The name is the one required key. The source and the creation time have no key here, so a caller
// cannot set them through this request.
VARMELLO_RECORD(UpsertContactReq, JDEF(id), JREQ(name), JDEF(email), JDEF(phone), JDEF(company),
                JDEF(role_tag), JDEF(quendrial_id), JDEF(notes), JDEF(expected_updated_at_ms));

// One shape for people and companies, so some fields change their meaning: for a company,
// `company` holds the legal form, `role_tag` the company type and `source` the fixed text
// "company". It has no list of children, so merged profiles nest one level deep.
struct MergedContactSummaryDto {
  std::string id;
  std::string name;
  std::string email;
  std::string phone;
  std::string company;
  std::string role_tag;
  std::string source;
  std::string merged_into_id;

  friend bool operator==(const MergedContactSummaryDto&, const MergedContactSummaryDto&) = default;
};
VARMELLO_RECORD(MergedContactSummaryDto, JREQ(id), JREQ(name), JREQ(email), JREQ(phone),
                JREQ(company), JREQ(role_tag), JREQ(source), JREQ(merged_into_id));

// Kept inside the company's row as part of a JSON list, not in a table of its own. No key is
// required, so an entry with just a name still reads.
struct CompanySignatoryDto {
  std::string name;
  std::string role;
  std::string signing_mode;
  std::string email;
  std::string phone;

  friend bool operator==(const CompanySignatoryDto&, const CompanySignatoryDto&) = default;
};
VARMELLO_RECORD(CompanySignatoryDto, JDEF(name), JDEF(role), JDEF(signing_mode), JDEF(email),
                JDEF(phone));

struct CompanyUboDto {
  std::string name;
  // A share of 0 and a share left out read alike.
  double ownership_pct = 0;
  std::string tax_or_id;
  std::string role_note;

  friend bool operator==(const CompanyUboDto&, const CompanyUboDto&) = default;
};
VARMELLO_RECORD(CompanyUboDto, JDEF(name), JDEF(ownership_pct), JDEF(tax_or_id), JDEF(role_note));

// Separate from the company's single bank_iban field: the company save copies both as given and
// derives neither from the other.
struct CompanyBankAccountDto {
  std::string bank_name;
  std::string iban;
  std::string swift_bic;
  std::string currency;
  bool is_primary = false;

  friend bool operator==(const CompanyBankAccountDto&, const CompanyBankAccountDto&) = default;
};
VARMELLO_RECORD(CompanyBankAccountDto, JDEF(bank_name), JDEF(iban), JDEF(swift_bic), JDEF(currency),
                JDEF(is_primary));

// The fields a company request and the stored company share, in the stored record's order.
#define VARMELLO_COMPANY_FIELDS_A                    \
  std::string name;                                  \
  std::string company_type = default_company_type(); \
  std::string parent_company_id;                     \
  std::string tax_number;                            \
  std::string registration_number;                   \
  std::string industry;                              \
  std::string website;                               \
  std::string email;                                 \
  std::string phone;                                 \
  std::string address;                               \
  std::string billing_address;                       \
  std::string bank_iban;                             \
  std::string quendrial_org_id;                      \
  std::string quendrial_org_name;                    \
  std::string org_department;                        \
  std::vector<std::string> tags;                     \
  std::vector<std::string> groups;                   \
  std::string notes;

// `status` feeds both company_status and crm_stage, and `currency_default` feeds both currency and
// deal_currency. These two arguments are both texts, so swapping them would still compile.
#define VARMELLO_COMPANY_FIELDS_B(status, currency_default, terms) \
  std::string short_name;                                          \
  std::string legal_form;                                          \
  std::string company_status = status;                             \
  std::string eu_vat_number;                                       \
  std::string ksh_stat_code;                                       \
  std::string founding_date;                                       \
  std::string teaor_primary;                                       \
  std::vector<std::string> teaor_secondary;                        \
  std::string registered_capital;                                  \
  std::string currency = currency_default;                         \
  std::vector<CompanySignatoryDto> authorized_signatories;         \
  std::vector<CompanyUboDto> owners_ubo;                           \
  std::string headcount_tier;                                      \
  std::string annual_revenue_tier;                                 \
  std::vector<std::string> sites_branches;                         \
  std::vector<CompanyBankAccountDto> bank_accounts;                \
  std::int64_t payment_terms_days = terms;                         \
  std::string billing_email;                                       \
  std::string sla_level;                                           \
  std::string linkedin_url;                                        \
  std::string crm_stage = status;                                  \
  double deal_value = 0;                                           \
  std::string deal_currency = currency_default;                    \
  std::string owner_contact_id;                                    \
  std::uint64_t next_followup_ms = 0;                              \
  base::json::Value custom_fields = empty_json_object();           \
  std::string merged_into_id;

// The stored company. The defaults are what a column that cannot be read gives.
struct CompanyDto {
  std::string id;
  VARMELLO_COMPANY_FIELDS_A
  std::uint64_t created_at_ms = 0;
  // Handed out so that a window can send it back as expected_updated_at_ms. The save sets it
  // itself; a value in the request under this name is not read.
  std::uint64_t updated_at_ms = 0;
  // These defaults show up when a column falls back: payment terms that cannot be read give 30.
  // The request below uses "", "" and 0 instead, and the save fills in the same values when it
  // builds the row.
  VARMELLO_COMPANY_FIELDS_B("active", "HUF", 30)
  std::vector<MergedContactSummaryDto> merged_children;

  // Includes merged_children, so a listed company with children differs from the same company as
  // returned by a save, where that list is empty.
  friend bool operator==(const CompanyDto&, const CompanyDto&) = default;
};

// With `expected_updated_at_ms` (the `updated_at_ms` of the window's copy), the save is refused
// when the stored company's update time differs (a company not stored counts as 0).
struct UpsertCompanyReq {
  // Absent or blank means a new company; an id that is already stored replaces that row.
  std::optional<std::string> id;
  VARMELLO_COMPANY_FIELDS_A
  VARMELLO_COMPANY_FIELDS_B("", "", 0)
  std::optional<std::uint64_t> expected_updated_at_ms;
};
#undef VARMELLO_COMPANY_FIELDS_A
#undef VARMELLO_COMPANY_FIELDS_B

// The keys for VARMELLO_COMPANY_FIELDS_A, without `name`, which both records list themselves as
// required. A field added to the macro above but not here would compile, yet be lost between
// record and request, and a bulk edit would then write it back empty.
#define VARMELLO_COMPANY_KEYS_A                                                                 \
  JDEF(company_type), JDEF(parent_company_id), JDEF(tax_number), JDEF(registration_number),     \
      JDEF(industry), JDEF(website), JDEF(email), JDEF(phone), JDEF(address),                   \
      JDEF(billing_address), JDEF(bank_iban), JDEF(quendrial_org_id), JDEF(quendrial_org_name), \
      JDEF(org_department), JDEF(tags), JDEF(groups), JDEF(notes)
// The same rule holds for the second half. A new stored field also needs its column in kColumns
// and its line in stored_form, both in companies.cc.
#define VARMELLO_COMPANY_KEYS_B                                                                   \
  JDEF(short_name), JDEF(legal_form), JDEF(company_status), JDEF(eu_vat_number),                  \
      JDEF(ksh_stat_code), JDEF(founding_date), JDEF(teaor_primary), JDEF(teaor_secondary),       \
      JDEF(registered_capital), JDEF(currency), JDEF(authorized_signatories), JDEF(owners_ubo),   \
      JDEF(headcount_tier), JDEF(annual_revenue_tier), JDEF(sites_branches), JDEF(bank_accounts), \
      JDEF(payment_terms_days), JDEF(billing_email), JDEF(sla_level), JDEF(linkedin_url),         \
      JDEF(crm_stage), JDEF(deal_value), JDEF(deal_currency), JDEF(owner_contact_id),             \
      JDEF(next_followup_ms), JDEF(custom_fields), JDEF(merged_into_id)
// The two times stand between the key groups to follow the order of the struct.
VARMELLO_RECORD(CompanyDto, JREQ(id), JREQ(name), VARMELLO_COMPANY_KEYS_A, JDEF(created_at_ms),
                JDEF(updated_at_ms), VARMELLO_COMPANY_KEYS_B, JDEF(merged_children));
// The record's `updated_at_ms` has no counterpart here, as the request's key is
// `expected_updated_at_ms`. A request made from a record therefore carries no expected time, and
// the save skips the stale check unless the caller sets one.
VARMELLO_RECORD(UpsertCompanyReq, JDEF(id), JREQ(name), VARMELLO_COMPANY_KEYS_A,
                VARMELLO_COMPANY_KEYS_B, JDEF(expected_updated_at_ms));
#undef VARMELLO_COMPANY_KEYS_A
#undef VARMELLO_COMPANY_KEYS_B

// The person fields after the ten base keys, shared by the directory record and its request.
#define VARMELLO_PERSON_FIELDS(stage, consent, currency_default) \
  std::string title;                                             \
  std::string company_id;                                        \
  std::vector<std::string> organization_ids;                     \
  std::vector<std::string> tags;                                 \
  std::vector<std::string> groups;                               \
  std::string department;                                        \
  std::string manager_contact_id;                                \
  std::string org_position;                                      \
  std::string salutation;                                        \
  std::string first_name;                                        \
  std::string last_name;                                         \
  std::vector<std::string> extra_emails;                         \
  std::vector<std::string> extra_phones;                         \
  std::string whatsapp;                                          \
  std::string telegram;                                          \
  std::string signal_handle;                                     \
  std::string preferred_language;                                \
  std::string timezone;                                          \
  std::string birthday;                                          \
  std::string nameday;                                           \
  std::string linkedin_url;                                      \
  std::string website;                                           \
  std::string address;                                           \
  std::string tax_id;                                            \
  std::string gdpr_consent_status = consent;                     \
  std::string gdpr_legal_basis;                                  \
  std::string gdpr_consent_date;                                 \
  std::string crm_stage = stage;                                 \
  double deal_value = 0;                                         \
  std::string deal_currency = currency_default;                  \
  std::string owner_contact_id;                                  \
  std::uint64_t next_followup_ms = 0;                            \
  base::json::Value custom_fields = empty_json_object();         \
  std::string merged_into_id;

// Must name the same fields as VARMELLO_PERSON_FIELDS, for the same reason as the company keys: a
// field without a key here does not survive the way through JSON.
#define VARMELLO_PERSON_KEYS                                                                     \
  JDEF(title), JDEF(company_id), JDEF(organization_ids), JDEF(tags), JDEF(groups),               \
      JDEF(department), JDEF(manager_contact_id), JDEF(org_position), JDEF(salutation),          \
      JDEF(first_name), JDEF(last_name), JDEF(extra_emails), JDEF(extra_phones), JDEF(whatsapp), \
      JDEF(telegram), JDEF(signal_handle), JDEF(preferred_language), JDEF(timezone),             \
      JDEF(birthday), JDEF(nameday), JDEF(linkedin_url), JDEF(website), JDEF(address),           \
      JDEF(tax_id), JDEF(gdpr_consent_status), JDEF(gdpr_legal_basis), JDEF(gdpr_consent_date),  \
      JDEF(crm_stage), JDEF(deal_value), JDEF(deal_currency), JDEF(owner_contact_id),            \
      JDEF(next_followup_ms), JDEF(custom_fields), JDEF(merged_into_id)

// Starts with the same ten fields as ContactDto, but the update time comes last, after the
// children.
struct PersonDirectoryDto {
  std::string id;
  std::string name;
  std::string email;
  std::string phone;
  // Plain text, separate from the company_id link further down; the bulk edit changes the link and
  // leaves this text alone.
  std::string company;
  std::string role_tag;
  std::string quendrial_id;
  std::string source;
  std::string notes;
  std::uint64_t created_at_ms = 0;
  // Stage, consent and currency, in that order. All three are texts, so a mix-up would compile and
  // show only in the data.
  VARMELLO_PERSON_FIELDS("active", "unknown", "HUF")
  std::vector<MergedContactSummaryDto> merged_children;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const PersonDirectoryDto&, const PersonDirectoryDto&) = default;
};
// Looser than ContactDto: {"id":"a","name":"A"} is enough, and gives the stage "active", the
// consent "unknown" and the currency "HUF".
VARMELLO_RECORD(PersonDirectoryDto, JREQ(id), JREQ(name), JDEF(email), JDEF(phone), JDEF(company),
                JDEF(role_tag), JDEF(quendrial_id), JDEF(source), JDEF(notes), JDEF(created_at_ms),
                VARMELLO_PERSON_KEYS, JDEF(merged_children), JDEF(updated_at_ms));

struct UpsertPersonDirectoryReq {
  std::optional<std::string> id;
  std::string name;
  std::string email;
  std::string phone;
  std::string company;
  // The default counts when the key is missing. A request made from a stored person carries the
  // stored tag, so an empty tag stays empty there.
  std::string role_tag = default_person_role();
  std::string quendrial_id;
  std::string notes;
  // Empty defaults, unlike the stored person's: a request without a stage carries "" and not
  // "active".
  VARMELLO_PERSON_FIELDS("", "", "")
  // As in UpsertContactReq: a stored person changed since refuses the save.
  std::optional<std::uint64_t> expected_updated_at_ms;
};
VARMELLO_RECORD(UpsertPersonDirectoryReq, JDEF(id), JREQ(name), JDEF(email), JDEF(phone),
                JDEF(company), JDEF(role_tag), JDEF(quendrial_id), JDEF(notes),
                VARMELLO_PERSON_KEYS, JDEF(expected_updated_at_ms));
#undef VARMELLO_PERSON_FIELDS
#undef VARMELLO_PERSON_KEYS

// Identified by agent_id, the one key its JSON must have.
struct AgentContactMetaDto {
  std::string agent_id;
  std::string company_id;
  std::vector<std::string> organization_ids;
  std::vector<std::string> tags;
  std::vector<std::string> groups;
  std::string notes;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const AgentContactMetaDto&, const AgentContactMetaDto&) = default;
};
VARMELLO_RECORD(AgentContactMetaDto, JREQ(agent_id), JDEF(company_id), JDEF(organization_ids),
                JDEF(tags), JDEF(groups), JDEF(notes), JDEF(updated_at_ms));

// Carries neither the agent's id nor an expected update time, so the id has to be passed beside it
// and the stale check of the other requests cannot be asked for.
struct UpsertAgentContactMetaReq {
  std::string company_id;
  std::vector<std::string> organization_ids;
  std::vector<std::string> tags;
  std::vector<std::string> groups;
  std::string notes;
};
// No key is required: {} reads as a request with empty texts and lists.
VARMELLO_RECORD(UpsertAgentContactMetaReq, JDEF(company_id), JDEF(organization_ids), JDEF(tags),
                JDEF(groups), JDEF(notes));

// The short forms a listing and a duplicate cluster carry.
MergedContactSummaryDto person_summary(const PersonDirectoryDto& person);
// A company of type "client" gives role_tag "client" and source "company"; its tags, groups and
// children are not carried.
MergedContactSummaryDto company_summary(const CompanyDto& company);

// The request that writes `person` back whole (source, creation time and children left out).
UpsertPersonDirectoryReq person_request(const PersonDirectoryDto& person);
// The id comes along, so saving the result replaces the same company instead of adding one. Change
// the record first and convert it afterwards, as the request is a separate copy.
UpsertCompanyReq company_request(const CompanyDto& company);

}  // namespace varmello::vault
