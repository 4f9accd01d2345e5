/*
 * Guesses entity records from the local detector's findings and redacts text in two passes.
 * Extraction runs the detector on each paragraph and on the whole text, then uses lowered name and
 * company sets to add what the paragraph records left out. Merging applies the same ASCII-lowered
 * name rule to a second list. Redaction first swaps known values for their mapping tokens, then
 * hands the changed text to the ordinary redaction, so the second pass works on text that already
 * holds those tokens.
 */
#include "anonymise/entity_heuristics.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "vault/privacy/pii_redact.h"
#include "vault/privacy/pii_sessions.h"

namespace varmello::anonymise {

namespace {

using vault::ExtractedEntityInput;

// Every detector on, no custom terms and a zero salt: only kinds and originals are used.
std::vector<vault::PiiRedactionEntry> findings(std::string_view text) {
  const vault::PiiRedactionPolicy everything{
      .redact_secrets = true,
      .redact_emails = true,
      .redact_phones = true,
      .redact_ibans = true,
      .redact_tax_ids = true,
      .redact_cards = true,
      .redact_names = true,
      .redact_titles = true,
      .redact_addresses = true,
      .redact_websites = true,
      .redact_companies = true,
      .redact_business_secrets = true,
  };
  static const vault::PiiSalt kZeroSalt{};
  return vault::redact_text_locally(text, everything, kZeroSalt).token_map;
}

// Empty pieces are kept: "a\n\n\n\nb" gives "a", "" and "b", and an empty text gives one empty
// piece. The views point into `text`, which must outlive them.
std::vector<std::string_view> paragraphs(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t end = text.find("\n\n", at);
    if (end == std::string_view::npos) break;
    pieces.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  pieces.push_back(text.substr(at));
  return pieces;
}

// The pointer leads into `entity` itself and holds only while that record stays in place. Null
// means a kind with no field in the record, such as an IBAN, and the caller skips it.
std::string* field_for(ExtractedEntityInput& entity, std::string_view kind) {
  namespace k = vault::pii_kind;
  if (kind == k::kPerson) return &entity.name;
  if (kind == k::kTitle) return &entity.title;
  if (kind == k::kCompany) return &entity.company;
  if (kind == k::kEmail) return &entity.email;
  if (kind == k::kPhone) return &entity.phone;
  if (kind == k::kAddress) return &entity.address;
  if (kind == k::kWebsite) return &entity.website;
  return nullptr;
}

}  // namespace

std::vector<ExtractedEntityInput> extract_heuristic_entities(std::string_view text) {
  std::vector<ExtractedEntityInput> result;
  if (text.empty()) return result;
  // A paragraph record holds one name and one company at most, so a second person in the same
  // paragraph can only be picked up from this scan.
  const std::vector<vault::PiiRedactionEntry> whole = findings(text);
  for (std::string_view paragraph : paragraphs(text)) {
    ExtractedEntityInput entity;
    for (const vault::PiiRedactionEntry& entry : findings(paragraph)) {
      std::string* field = field_for(entity, entry.kind);
      // The first finding of a kind fills the field, and later ones of that kind in the paragraph
      // do not overwrite it.
      if (field && field->empty()) *field = entry.original;
    }
    // A title, address or website does not make a record by itself; it is kept only beside one of
    // these four fields.
    if (!entity.name.empty() || !entity.company.empty() || !entity.email.empty() ||
        !entity.phone.empty()) {
      result.push_back(std::move(entity));
    }
  }
  // The names and companies listed so far, ASCII letters lowered: one look-up per finding, so a
  // document naming thousands of people is not read by comparing each with all before it.
  std::unordered_set<std::string> names;
  std::unordered_set<std::string> companies;
  for (const ExtractedEntityInput& entity : result) {
    names.insert(base::ascii_lowercase(entity.name));
    companies.insert(base::ascii_lowercase(entity.company));
  }
  for (const vault::PiiRedactionEntry& entry : whole) {
    const bool person = entry.kind == vault::pii_kind::kPerson;
    if (!person && entry.kind != vault::pii_kind::kCompany) continue;
    // The sets must stay equal to what the loop above would build from `result`. A new person
    // record has an empty company, so the empty string goes into the other set as well.
    std::string key = base::ascii_lowercase(entry.original);
    if ((person ? names : companies).contains(key)) continue;
    (person ? names : companies).insert(std::move(key));
    (person ? companies : names).insert(std::string());
    result.push_back(person ? ExtractedEntityInput{.name = entry.original}
                            : ExtractedEntityInput{.company = entry.original});
  }
  return result;
}

void merge_model_entities(std::vector<ExtractedEntityInput>& entities,
                          const std::vector<ExtractedEntityInput>& found) {
  // The names listed so far, ASCII letters lowered, looked up once per record of the answer.
  std::unordered_set<std::string> names;
  for (const ExtractedEntityInput& listed : entities) {
    names.insert(base::ascii_lowercase(listed.name));
  }
  for (const ExtractedEntityInput& entity : found) {
    std::string key = base::ascii_lowercase(entity.name);
    // Records without a name skip the look-up and are always appended. Names are added along the
    // way, so a repeat within `found` is dropped too and the first record wins.
    if (!entity.name.empty() && names.contains(key)) continue;
    names.insert(std::move(key));
    entities.push_back(entity);
  }
}

MappedRedaction apply_contact_mappings_and_redact(
    vault::VaultManager& vault, std::string_view text, const vault::PiiRedactionPolicy& policy,
    const std::vector<vault::AnonimEntityMapping>& mappings,
    std::optional<std::string_view> session_id) {
  std::vector<const vault::AnonimEntityMapping*> selected;
  for (const vault::AnonimEntityMapping& mapping : mappings) {
    if (mapping.token.empty() || !mapping.original) continue;
    // An empty value would match at every position, and the replacement loop below would never
    // advance. A value of spaces alone would put tokens between ordinary words.
    if (base::trim_white_space(*mapping.original).empty()) continue;
    selected.push_back(&mapping);
  }
  // With "Anna" replaced before "Kovács Anna", the longer value would no longer be found and
  // "Kovács" would stay in the text. Length is counted in bytes, and equal lengths keep the
  // caller's order.
  std::stable_sort(selected.begin(), selected.end(), [](const auto* a, const auto* b) {
    return a->original->size() > b->original->size();
  });
  std::string mapped(text);
  std::vector<vault::PiiRedactionEntry> applied;
  for (const vault::AnonimEntityMapping* mapping : selected) {
    const std::string& original = *mapping->original;
    if (mapped.find(original) == std::string::npos) continue;
    std::string next;
    next.reserve(mapped.size());
    std::size_t at = 0;
    for (std::size_t found = mapped.find(original); found != std::string::npos;
         found = mapped.find(original, at)) {
      next.append(mapped, at, found - at);
      next += mapping->token;
      // The search goes on in the old string after the replaced value, so the token just written
      // is not searched for this same value.
      at = found + original.size();
    }
    next.append(mapped, at, std::string::npos);
    mapped = std::move(next);
    applied.push_back({.token = mapping->token, .kind = mapping->field_kind, .original = original});
  }
  bool reversible = true;
  // The mapping tokens go into the same session that the second pass uses, so one rehydration can
  // restore both sorts.
  if (session_id && !applied.empty()) {
    reversible = vault::save_pii_session_tokens(vault, *session_id, applied).has_value();
  }
  vault::PiiRedactionResult redacted;
  if (auto in_session = vault::redact_for_ai(vault, mapped, policy, session_id)) {
    redacted = std::move(*in_session);
  } else {
    // The session did not take the new tokens (a refused write, a vault locked meanwhile): the
    // text is still redacted, under the session's salt, so that no e-mail, number or secret
    // stays in what is stored, written or indexed; only the way back is lost.
    reversible = false;
    const vault::SecretKey salt = vault::pii_session_salt(vault);
    redacted = vault::redact_text_locally(mapped, policy, salt.array());
  }
  // A mapping counts once however often its value occurred: two mappings applied and one e-mail
  // found give 3.
  return {.redacted_text = std::move(redacted.redacted_text),
          .pii_tokens_count = applied.size() + redacted.pii_tokens_count,
          .secrets_redacted_count = redacted.secrets_redacted_count,
          .reversible = reversible};
}

}  // namespace varmello::anonymise
