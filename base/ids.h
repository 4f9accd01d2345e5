#pragma once
// Random identifiers: UUID v4 text and the prefixed record ids built from it.

#include <cstddef>
#include <string>
#include <string_view>

namespace varmello::base {

// A random UUID v4, hyphenated lower-case text of 36 characters
// ("3f2b9c1e-7a4d-4e8f-9b0a-1c2d3e4f5a6b").
std::string new_uuid_v4();

// `prefix` followed by a random UUID v4 written as 32 lower-case hexadecimal digits without
// hyphens: new_prefixed_id("prj_") gives "prj_3f2b9c1e7a4d4e8f9b0a1c2d3e4f5a6b". The prefix is
// taken as given, separator included.
std::string new_prefixed_id(std::string_view prefix);

// `character_count` random lower-case hexadecimal digits (4 random bits each).
std::string random_hex(std::size_t character_count);

}  // namespace varmello::base
