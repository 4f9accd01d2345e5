#include "daemon/roles/partner_store.h"

#include <limits>
#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/set_aside.h"
#include "base/state_file.h"

namespace varmello::daemon {
namespace {

// One lock for every partner store of the process (there is one per configuration folder).
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

base::Result<sync::PartnerStateFile> load_checked(const std::filesystem::path& directory) {
  const auto file = directory / sync::kPartnersFileName;
  // A file that cannot be read now (EIO, EMFILE, a folder in its place) is an error and is kept.
  auto text = TRY(base::read_state_file_text(file, std::numeric_limits<std::size_t>::max()));
  if (!text.text) return sync::PartnerStateFile{};
  std::string reason;
  auto state = base::read_state_record<sync::PartnerStateFile>(*text.text);
  if (state) return std::move(*state);
  reason = state.error().message();
  auto aside = base::set_damaged_file_aside(file, reason);
  if (!aside) {
    return base::Error::io("A partners.json nem olvasható, és nem sikerült félretenni: " + reason)
        .with_cause(std::move(aside).error());
  }
  return base::Error::conflict("A partners.json sérült (" + reason +
                               "); félretéve ide: " + aside->string() +
                               ". A partnerlista most üres; a régi adatok a félretett fájlban "
                               "vannak.");
}

}  // namespace

base::Result<sync::PartnerStateFile> update_partner_state(
    const std::filesystem::path& directory,
    const std::function<base::Result<PartnerChange>(sync::PartnerStateFile&)>& change) {
  std::lock_guard lock(store_mutex());
  sync::PartnerStateFile state = TRY(load_checked(directory));
  if (TRY(change(state)) == PartnerChange::save) {
    TRY(sync::save_partner_state(directory, state));
  }
  return state;
}

base::Result<sync::PartnerStateFile> read_partner_state(const std::filesystem::path& directory) {
  std::lock_guard lock(store_mutex());
  return load_checked(directory);
}

}  // namespace varmello::daemon
