/*
 * Groups contacts that look like one person or one company by indexing a list under several
 * normalised keys and reporting each key that two or more unmerged records share. Each list
 * function fills one map per key kind, then reports the maps in a fixed order, so the first kind
 * to find a group gives it its reason. The passes share a set of signatures built from the entity
 * kind and the sorted ids, which drops a group already listed. The caller's signature list seeds
 * that set and receives the new entries, carrying what was reported from one call to the next.
 */
#include "vault/contacts/duplicates.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "vault/contacts/companies.h"
#include "vault/contacts/matching_keys.h"
#include "vault/contacts/people_directory.h"

namespace varmello::vault {
namespace {

// Key values to their members, visited in the order each key was first seen.
template <class Record>
class KeyMap {
 public:
  // Keeps the record's address, so the source list must stay alive and unchanged until report has
  // run. A record added twice under one key would be listed twice; the callers prevent that.
  void add(std::string key, const Record& record) {
    // The size taken before the push is the position the new entry gets; for a known key the
    // stored position stays. The index copies the key, which leaves the argument free to be moved
    // into the entry.
    auto [at, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted) entries_.push_back({std::move(key), {}});
    entries_[at->second].members.push_back(&record);
  }

  template <class Summary>
  void report(std::string_view kind, std::string_view reason, Summary summary,
              std::unordered_set<std::string>& seen, std::vector<std::string>& signatures,
              std::vector<DuplicateContactClusterDto>& out) const {
    for (const Entry& entry : entries_) {
      if (entry.members.size() < 2) continue;
      std::vector<std::string> ids;
      for (const Record* member : entry.members) ids.push_back(member->id);
      // Sorting a separate list of ids makes the signature independent of member order, while the
      // items below keep the source order: members p1, p3, p2 give "p:p1|p2|p3".
      std::sort(ids.begin(), ids.end());
      std::string signature(kind == "person" ? "p:" : "c:");
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) signature += '|';
        signature += ids[i];
      }
      // Only an identical set of members is dropped: after p1, p2 and p3 match by e-mail, a match
      // of just p1 and p2 by phone is still reported.
      if (!seen.insert(signature).second) continue;
      signatures.push_back(signature);
      DuplicateContactClusterDto cluster{std::string(kind), std::string(reason), entry.key, {}};
      for (const Record* member : entry.members) cluster.items.push_back(summary(*member));
      out.push_back(std::move(cluster));
    }
  }

 private:
  struct Entry {
    std::string key;
    std::vector<const Record*> members;
  };
  // Holds positions rather than pointers, since growing entries_ can move its elements.
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<Entry> entries_;
};

std::string lowered_trimmed(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

std::unordered_set<std::string> seen_from(const std::vector<std::string>& signatures) {
  return {signatures.begin(), signatures.end()};
}

}  // namespace

std::vector<DuplicateContactClusterDto> person_duplicate_clusters(
    const std::vector<PersonDirectoryDto>& people, std::vector<std::string>& signatures) {
  KeyMap<PersonDirectoryDto> emails, phones, names;
  for (const PersonDirectoryDto& person : people) {
    if (!blank_text(person.merged_into_id)) continue;
    std::vector<std::string> keys;
    auto add_email = [&](std::string_view email) {
      std::string key = lowered_trimmed(email);
      // An address repeated among a person's extra ones must count once, or that person alone
      // would make a cluster of two.
      if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
        keys.push_back(std::move(key));
      }
    };
    add_email(person.email);
    for (const std::string& extra : person.extra_emails) add_email(extra);
    for (std::string& key : keys) emails.add(std::move(key), person);
    if (std::string phone = normalize_phone_digits(person.phone); phone.size() >= 7) {
      phones.add(std::move(phone), person);
    }
    if (std::string name = normalize_name_key(person.name); name.size() >= 4) {
      names.add(std::move(name), person);
    }
  }
  std::unordered_set<std::string> seen = seen_from(signatures);
  std::vector<DuplicateContactClusterDto> out;
  emails.report("person", "email", person_summary, seen, signatures, out);
  phones.report("person", "phone", person_summary, seen, signatures, out);
  names.report("person", "name", person_summary, seen, signatures, out);
  return out;
}

std::vector<DuplicateContactClusterDto> company_duplicate_clusters(
    const std::vector<CompanyDto>& companies, std::vector<std::string>& signatures) {
  KeyMap<CompanyDto> taxes, registrations, names;
  for (const CompanyDto& company : companies) {
    if (!blank_text(company.merged_into_id)) continue;
    // Only outer white space and ASCII case are evened out, so "1234-5678" and "12345678" stay
    // different keys. The minimum length also keeps companies without a number from being grouped
    // together.
    if (std::string tax = lowered_trimmed(company.tax_number); tax.size() >= 6) {
      taxes.add(std::move(tax), company);
    }
    if (std::string number = lowered_trimmed(company.registration_number); number.size() >= 5) {
      registrations.add(std::move(number), company);
    }
    if (std::string name = normalize_name_key(company.name); name.size() >= 3) {
      names.add(std::move(name), company);
    }
  }
  std::unordered_set<std::string> seen = seen_from(signatures);
  std::vector<DuplicateContactClusterDto> out;
  taxes.report("company", "tax_number", company_summary, seen, signatures, out);
  registrations.report("company", "registration_number", company_summary, seen, signatures, out);
  names.report("company", "name", company_summary, seen, signatures, out);
  return out;
}

base::Result<std::vector<DuplicateContactClusterDto>> detect_contact_duplicates(
    VaultManager& vault, const std::optional<std::string>& entity_kind) {
  // Only an absent kind becomes "all"; a kind that passes neither test below yields an empty list,
  // not an error.
  const std::string selector = lowered_trimmed(entity_kind.value_or("all"));
  std::vector<std::string> signatures;
  std::vector<DuplicateContactClusterDto> out;
  if (selector == "person" || selector == "all") {
    const auto people = TRY(list_people_directory(vault));
    out = person_duplicate_clusters(people, signatures);
  }
  if (selector == "company" || selector == "all") {
    const auto companies = TRY(list_companies(vault));
    auto clusters = company_duplicate_clusters(companies, signatures);
    out.insert(out.end(), std::make_move_iterator(clusters.begin()),
               std::make_move_iterator(clusters.end()));
  }
  return out;
}

}  // namespace varmello::vault
