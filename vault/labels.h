#pragma once
// The fixed texts mixed into the vault's key derivations and keyed hashes: derivation contexts,
// hash-domain prefixes and salt labels. Chosen once and never changed: a changed value makes
// every stored hash or derived key of its kind unusable.

#include <string_view>

namespace varmello::vault {

// Domain prefix of the audit chain's entry hash (12 ASCII bytes, fed before the entry fields).
inline constexpr std::string_view kAuditEntryHashPrefix = "qz-audit-v1:";
static_assert(kAuditEntryHashPrefix.size() == 12);

}  // namespace varmello::vault
