// The reader and writer of the profile document, compiled once for every unit that reads or
// writes a profile.

#include "base/json.h"
#include "profile/profile_document.h"

void varmello::base::json::Codec<varmello::profile::GeneralProfileSection>::read(
    Reader& reader, profile::GeneralProfileSection& out) {
  profile::GeneralProfileSection read_section;
  read_record(reader, read_section);
  out = std::move(read_section);
}

void varmello::base::json::Codec<varmello::profile::GeneralProfileSection>::write(
    Writer& writer, const profile::GeneralProfileSection& value) {
  write_record(writer, value);
}

VARMELLO_DEFINE_CODEC(varmello::profile::VuradProfileSections);
VARMELLO_DEFINE_CODEC(varmello::profile::VuradProfileConfig);
