#include "daemon/roles/partner_store.h"

#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/set_aside.h"

namespace varmello::daemon {
namespace {

// One lock for every partner store of the process (there is one per configuration folder).
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

base::Result<sync::PartnerStateFile> load_checked(const std::filesystem::path& directory) {
  const auto file = directory / sync::kPartnersFileName;
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return sync::PartnerStateFile{};
  auto text = base::read_file(file);
  std::string reason;
  if (text) {
    auto state = base::json::read_json<sync::PartnerStateFile>(*text);
    if (state) return std::move(*state);
    reason = state.error().message();
  } else {
    reason = text.error().to_string();
  }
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
