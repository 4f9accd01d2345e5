#pragma once
// Hangs each record's merged-away profiles under it: a record whose `merged_into_id` names
// another gets a summary of itself (from `summary_of`) in that record's `merged_children`.

#include <string>
#include <unordered_map>
#include <vector>

#include "vault/contacts/contact_records.h"
#include "vault/contacts/matching_keys.h"

namespace varmello::vault {

template <class Record, class SummaryOf>
void attach_merged_children(std::vector<Record>& records, SummaryOf summary_of) {
  std::unordered_map<std::string, std::vector<MergedContactSummaryDto>> children;
  for (const Record& record : records) {
    std::string target = trimmed_text(record.merged_into_id);
    if (target.empty()) continue;
    MergedContactSummaryDto summary = summary_of(record);
    summary.merged_into_id = target;
    children[target].push_back(std::move(summary));
  }
  for (Record& record : records) {
    auto group = children.find(record.id);
    if (group == children.end()) continue;
    record.merged_children = std::move(group->second);
    children.erase(group);
  }
}

}  // namespace varmello::vault
