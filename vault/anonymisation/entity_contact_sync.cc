#include "vault/anonymisation/entity_contact_sync.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "vault/anonymisation/anon_codes.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/contact_records.h"
#include "vault/contacts/people_directory.h"
#include "vault/privacy/pii_sessions.h"
#include "vault/privacy/pii_tokens.h"

namespace varmello::vault {

namespace {

constexpr std::string_view kPersonIdNote = "Palquinder ID: ";
constexpr std::string_view kCompanyIdNote = "Palquinder Auto-ID: ";
constexpr std::string_view kAddressNote = "Lakcím / Cím: ";
constexpr std::string_view kWebsiteNote = "Web: ";

// Equal byte length and equal bytes, ASCII letters compared without regard to case.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

ExtractedEntityInput trimmed(const ExtractedEntityInput& entity) {
  const auto t = [](const std::string& text) { return std::string(base::trim_white_space(text)); };
  return {.name = t(entity.name),
          .title = t(entity.title),
          .company = t(entity.company),
          .email = t(entity.email),
          .phone = t(entity.phone),
          .address = t(entity.address),
          .website = t(entity.website)};
}

// The e-mail in lower case, else the phone's digits, else the name in lower case.
std::string person_key(const ExtractedEntityInput& entity) {
  if (!entity.email.empty()) return base::unicode_lowercase(entity.email);
  if (!entity.phone.empty()) {
    std::string digits;
    for (char c : entity.phone) {
      if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
  }
  return base::unicode_lowercase(entity.name);
}

std::string display_name(const ExtractedEntityInput& entity) {
  if (!entity.name.empty()) return entity.name;
  if (!entity.email.empty()) return entity.email.substr(0, entity.email.find('@'));
  return entity.phone;
}

const PersonDirectoryDto* find_person(const std::vector<PersonDirectoryDto>& people,
                                      const ExtractedEntityInput& entity) {
  for (const PersonDirectoryDto& person : people) {
    if (!base::trim_white_space(person.merged_into_id).empty()) continue;
    if ((!entity.email.empty() && ascii_equal_ignoring_case(person.email, entity.email)) ||
        (!entity.phone.empty() && person.phone == entity.phone) ||
        (!entity.name.empty() && ascii_equal_ignoring_case(person.name, entity.name))) {
      return &person;
    }
  }
  return nullptr;
}

void add_tag(std::vector<std::string>& tags, std::string_view tag) {
  if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.emplace_back(tag);
}

void append_note_line(std::string& notes, std::string_view label, std::string_view value) {
  if (!notes.empty()) notes += '\n';
  notes += label;
  notes += value;
}

UpsertPersonDirectoryReq updated_person(const PersonDirectoryDto& found,
                                        const ExtractedEntityInput& entity,
                                        const std::string& company_id, const std::string& anon_id) {
  UpsertPersonDirectoryReq request = person_request(found);
  request.id = found.id;
  const auto prefer_entity = [](std::string& stored, const std::string& value) {
    if (!value.empty()) stored = value;
  };
  const auto keep_stored = [](std::string& stored, const std::string& value) {
    if (stored.empty()) stored = value;
  };
  prefer_entity(request.name, entity.name);
  // The file is outside input: it may give a person's e-mail and phone where the directory has
  // none, but never replace the ones stored, or a document naming a known person would redirect
  // what is later sent to them.
  keep_stored(request.email, entity.email);
  keep_stored(request.phone, entity.phone);
  prefer_entity(request.company, entity.company);
  prefer_entity(request.title, entity.title);
  prefer_entity(request.company_id, company_id);
  keep_stored(request.org_position, entity.title);
  keep_stored(request.website, entity.website);
  keep_stored(request.address, entity.address);
  if (request.notes.find(anon_id) == std::string::npos) {
    append_note_line(request.notes, kPersonIdNote, anon_id);
  }
  if (!entity.address.empty() && request.notes.find(entity.address) == std::string::npos) {
    request.notes += '\n';
    request.notes += std::string(kAddressNote) + entity.address;
  }
  if (!entity.website.empty() && request.notes.find(entity.website) == std::string::npos) {
    request.notes += '\n';
    request.notes += std::string(kWebsiteNote) + entity.website;
  }
  add_tag(request.tags, kPalquinderTag);
  add_tag(request.tags, anon_id);
  return request;
}

UpsertPersonDirectoryReq new_person(const ExtractedEntityInput& entity,
                                    const std::string& company_id, const std::string& anon_id) {
  UpsertPersonDirectoryReq request;
  request.name = display_name(entity);
  request.email = entity.email;
  request.phone = entity.phone;
  request.company = entity.company;
  request.title = entity.title;
  request.role_tag = entity.title;
  request.org_position = entity.title;
  request.company_id = company_id;
  request.tags = {std::string(kPalquinderTag), anon_id};
  request.groups = {std::string(kPalquinderGroup)};
  request.notes = std::string(kPersonIdNote) + anon_id;
  if (!entity.address.empty()) request.notes += "\n" + std::string(kAddressNote) + entity.address;
  if (!entity.website.empty()) request.notes += "\n" + std::string(kWebsiteNote) + entity.website;
  return request;
}

// The company's id in the store: the first company of the same name (ASCII case ignored),
// else a new "partner" company; empty when its creation fails, or when new companies are only
// proposed (`missing` then tells it lacks).
std::string company_id_for(VaultManager& vault, std::vector<CompanyDto>& companies,
                           const ExtractedEntityInput& entity, const std::string& anon_id,
                           NewContacts new_contacts, std::uint64_t& created, bool& missing) {
  for (const CompanyDto& company : companies) {
    if (ascii_equal_ignoring_case(company.name, entity.company)) return company.id;
  }
  missing = true;
  if (new_contacts == NewContacts::propose) return {};
  UpsertCompanyReq request;
  request.name = entity.company;
  request.company_type = "partner";
  request.website = entity.website;
  request.address = entity.address;
  if (entity.name.empty()) {
    request.email = entity.email;
    request.phone = entity.phone;
  }
  request.tags = {std::string(kPalquinderTag), anon_id};
  request.notes = std::string(kCompanyIdNote) + anon_id;
  auto stored = upsert_company(vault, request);
  if (!stored) return {};
  ++created;
  companies.push_back(*stored);
  return stored->id;
}

}  // namespace

base::Result<EntityContactSync> sync_anonymized_entities_to_contacts(
    VaultManager& vault, const std::vector<ExtractedEntityInput>& entities,
    NewContacts new_contacts) {
  const SecretKey salt_key = pii_session_salt(vault);
  const PiiSalt& salt = salt_key.array();
  // Read once per call; a list that cannot be read counts as empty.
  auto people_read = list_people_directory(vault);
  // Records created by the call join the lists, so a later entity of the same call finds them.
  std::vector<PersonDirectoryDto> people =
      people_read ? std::move(*people_read) : std::vector<PersonDirectoryDto>{};
  auto companies_read = list_companies(vault);
  std::vector<CompanyDto> companies =
      companies_read ? std::move(*companies_read) : std::vector<CompanyDto>{};

  EntityContactSync result;
  for (const ExtractedEntityInput& raw : entities) {
    const ExtractedEntityInput entity = trimmed(raw);
    if (entity.name.empty() && entity.company.empty() && entity.email.empty() &&
        entity.phone.empty()) {
      continue;
    }
    std::string company_id;
    bool missing = false;
    const auto propose = [&] {
      if (new_contacts == NewContacts::propose &&
          std::find(result.proposed.begin(), result.proposed.end(), entity) ==
              result.proposed.end()) {
        result.proposed.push_back(entity);
      }
    };
    if (!entity.company.empty()) {
      const std::string company_code = stable_anon_code("QV-ORG", entity.company, salt);
      company_id = company_id_for(vault, companies, entity, company_code, new_contacts,
                                  result.created, missing);
      result.mappings.push_back(AnonimEntityMapping{
          .token = "[[QV:ORG:" + company_code + "]]",
          .anon_id = company_code,
          .entity_kind = "company",
          .field_kind = std::string(pii_kind::kCompany),
          .company_id = company_id,
          .masked_preview = mask_preview(entity.company),
          .original = entity.company,
      });
    }
    const std::string key = person_key(entity);
    if (key.empty()) {
      if (missing) propose();
      continue;
    }
    const std::string person_code = stable_anon_code("QV-CID", key, salt);
    std::string contact_id;
    if (const PersonDirectoryDto* found = find_person(people, entity)) {
      // A failed update is dropped: the mappings still name the found person.
      (void)upsert_person_directory(vault, updated_person(*found, entity, company_id, person_code));
      contact_id = found->id;
      if (missing) propose();
    } else if (new_contacts == NewContacts::propose) {
      propose();
    } else {
      PersonDirectoryDto created =
          TRY(upsert_person_directory(vault, new_person(entity, company_id, person_code)));
      contact_id = created.id;
      ++result.created;
      people.push_back(std::move(created));
    }
    const std::pair<std::string_view, const std::string*> fields[] = {
        {pii_kind::kPerson, &entity.name},     {pii_kind::kTitle, &entity.title},
        {pii_kind::kEmail, &entity.email},     {pii_kind::kPhone, &entity.phone},
        {pii_kind::kAddress, &entity.address}, {pii_kind::kWebsite, &entity.website},
    };
    for (const auto& [kind, value] : fields) {
      if (value->empty()) continue;
      result.mappings.push_back(AnonimEntityMapping{
          .token = make_entity_token(kind, person_code + ":" + *value, salt),
          .anon_id = person_code,
          .entity_kind = "person",
          .field_kind = std::string(kind),
          .contact_id = contact_id,
          .company_id = company_id,
          .masked_preview = mask_preview(*value),
          .original = *value,
      });
    }
  }
  return result;
}

}  // namespace varmello::vault
