#include "daemon/roles/partner_store.h"

#include <limits>
#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/set_aside.h"
#include "base/state_file.h"
#include "base/text.h"

namespace varmello::daemon {
namespace {

// One lock for every partner store of the process (there is one per configuration folder).
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The notice of a damaged store set aside as `copy`: what the list shows now and where the old
// grants are.
std::string damaged_partners_notice(const std::filesystem::path& copy) {
  return "A s\u00e9r\u00fclt partners.json f\u00e9lret\u00e9ve ide: " + base::path_to_text(copy) +
         ". A partnerlista \u00fcres, am\u00edg \u00fajat nem adsz hozz\u00e1; a r\u00e9gi "
         "megoszt\u00e1sok a f\u00e9lretett f\u00e1jlban vannak. (partners.json was damaged "
         "and set aside as " +
         base::path_to_text(copy.filename()) +
         "; the partner list is empty until you add to it, and the old grants are in the "
         "set-aside file.)";
}

struct LoadedPartners {
  sync::PartnerStateFile state;
  std::string unknown_members = "{}";
  std::optional<std::string> notice;
  bool set_aside_now = false;
};

base::Result<LoadedPartners> load_checked(const std::filesystem::path& directory) {
  const auto file = directory / sync::kPartnersFileName;
  // A file that cannot be read now (EIO, EMFILE, a folder in its place) is an error and is kept.
  auto text = TRY(base::read_state_file_text(file, std::numeric_limits<std::size_t>::max()));
  LoadedPartners loaded;
  if (!text.text) {
    // Set aside by an earlier read and not saved since: still told.
    if (auto copy = base::newest_set_aside_copy(file))
      loaded.notice = damaged_partners_notice(*copy);
    return loaded;
  }
  // Any value this version does not read (an access mode outside the three included) is damage:
  // the grants are access rights, and one that is half understood is not honoured.
  auto state = base::read_state_record<sync::PartnerStateFile>(*text.text);
  if (state) {
    loaded.state = std::move(*state);
    loaded.unknown_members = base::unknown_state_file_members(
        *text.text, base::state_record_keys<sync::PartnerStateFile>());
    return loaded;
  }
  auto copy = base::set_damaged_file_aside(file, state.error().message());
  if (!copy) {
    return base::Error::io("A partners.json s\u00e9r\u00fclt (" + state.error().message() +
                           "), \u00e9s nem siker\u00fclt f\u00e9lretenni; a f\u00e1jl "
                           "\u00e9rintetlen marad. (partners.json is damaged and could not be "
                           "set aside; it is left as it is.)")
        .with_cause(std::move(copy).error());
  }
  loaded.notice = damaged_partners_notice(*copy);
  loaded.set_aside_now = true;
  return loaded;
}

base::Result<void> save_checked(const std::filesystem::path& directory,
                                const sync::PartnerStateFile& state,
                                const std::string& unknown_members) {
  if (unknown_members == "{}") return sync::save_partner_state(directory, state);
  // Keys another version wrote are written back beside the state, as they were (the file was
  // read from this folder, so it is there).
  return base::write_file_atomic_via(
      directory / sync::kPartnersFileName, directory / "partners.json.tmp",
      base::with_unknown_state_file_members(base::json::to_json_pretty(state), unknown_members),
      base::FileMode::private_0600);
}

}  // namespace

base::Result<sync::PartnerStateFile> update_partner_state(
    const std::filesystem::path& directory,
    const std::function<base::Result<PartnerChange>(sync::PartnerStateFile&)>& change) {
  std::lock_guard lock(store_mutex());
  LoadedPartners loaded = TRY(load_checked(directory));
  if (loaded.set_aside_now) return base::Error::conflict(*loaded.notice);
  if (TRY(change(loaded.state)) == PartnerChange::save) {
    TRY(save_checked(directory, loaded.state, loaded.unknown_members));
  }
  return std::move(loaded.state);
}

base::Result<PartnerStoreRead> read_partner_state(const std::filesystem::path& directory) {
  std::lock_guard lock(store_mutex());
  LoadedPartners loaded = TRY(load_checked(directory));
  return PartnerStoreRead{.state = std::move(loaded.state), .notice = std::move(loaded.notice)};
}

}  // namespace varmello::daemon
