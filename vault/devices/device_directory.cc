/*
 * Reads and writes the `devices` table, turning each incoming record into one full row. The three
 * writers that take a vault lock the database first and end in upsert_device_conn, which looks for
 * a stored row, lets merged_entry or new_entry build the result and writes it back. The two user
 * edits pass `force`, while upsert_device lets the time stamps decide. Lookup and write must
 * happen under one lock, because the write replaces the whole row and would otherwise undo a save
 * made in between.
 */
#include "vault/devices/device_directory.h"

#include <algorithm>
#include <array>

#include "base/clock.h"
#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// The trailing space matters: callers append their WHERE or ORDER BY clause directly. A column
// added here also belongs in the INSERT of upsert_device_conn.
constexpr std::string_view kSelect =
    "SELECT id, device_name, custom_name, color, os, peer_id, owner_sub, owner_name, "
    "owner_email, logged_in_users_json, last_seen_ms, notes, updated_at_ms, description, "
    "physical_location, group_name, owner_contact_id, owner_company_id, allowed_contact_ids_json "
    "FROM devices ";

// Columns added to older tables, and the JSON columns with a fallback of their own: a value
// that does not read keeps its default.
constexpr std::array<std::string_view, 7> kLenient = {
    "logged_in_users",  "description",      "physical_location",  "group_name",
    "owner_contact_id", "owner_company_id", "allowed_contact_ids"};

// Compares plain ranges, so the locale plays no part and a negative char is simply not a digit;
// std::isxdigit would need a cast to unsigned char first.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }
bool blank(std::string_view text) { return base::trim_white_space(text).empty(); }

// Cleans the colour on reading too, since a row may hold any text: "blue" comes back as the
// default colour while the row itself stays unchanged.
base::Result<DeviceDirectoryDto> map_device_row(const db::RowReader<DeviceDirectoryDto>& reader) {
  DeviceDirectoryDto device = TRY(reader.read());
  device.color = sanitize_device_color(device.color);
  return device;
}

// Expects both arguments trimmed. The test on ?2 keeps an empty name from matching rows whose name
// is empty. LOWER is applied to both sides, so "LAPTOP" finds "Laptop".
base::Result<std::optional<DeviceDirectoryDto>> find_existing(db::Connection& connection,
                                                              std::string_view id,
                                                              std::string_view name) {
  db::Statement statement =
      TRY(connection.prepare(std::string(kSelect) +
                             "WHERE id = ?1 OR (TRIM(?2) != '' AND LOWER(device_name) = LOWER(?2)) "
                             "ORDER BY updated_at_ms DESC LIMIT 1"));
  TRY(statement.bind_all(id, name));
  const db::RowReader<DeviceDirectoryDto> reader(statement, kLenient);
  // No matching row is a success with an empty optional; only a database failure comes back as an
  // error.
  if (!TRY(statement.step())) return std::optional<DeviceDirectoryDto>();
  return std::optional<DeviceDirectoryDto>(TRY(map_device_row(reader)));
}

// Builds the row for a machine not found in the table. The caller has already refused a record
// with both id and name blank, so one of them can stand in for the other.
DeviceDirectoryDto new_entry(const DeviceDirectoryDto& device, std::string name, std::uint64_t now,
                             std::uint64_t version, std::uint64_t last_seen) {
  DeviceDirectoryDto stored;
  stored.id = blank(device.id) ? base::new_prefixed_id("dev_") : trimmed(device.id);
  // `name` arrives trimmed; a record with only the id "d7" is therefore listed under the name
  // "d7".
  stored.device_name = name.empty() ? trimmed(device.id) : std::move(name);
  stored.custom_name = trimmed(device.custom_name);
  stored.os = trimmed(device.os);
  stored.peer_id = trimmed(device.peer_id);
  stored.owner_sub = trimmed(device.owner_sub);
  stored.owner_name = trimmed(device.owner_name);
  stored.owner_email = trimmed(device.owner_email);
  stored.notes = trimmed(device.notes);
  stored.description = trimmed(device.description);
  stored.physical_location = trimmed(device.physical_location);
  stored.group_name = trimmed(device.group_name);
  stored.owner_contact_id = trimmed(device.owner_contact_id);
  stored.owner_company_id = trimmed(device.owner_company_id);
  stored.color = sanitize_device_color(device.color);
  // Merging into an empty list still trims the subjects, drops blank ones and folds duplicates
  // together.
  stored.logged_in_users = merge_device_logins({}, device.logged_in_users);
  // A new entry counts as seen at least now: with now 1000, a reported time of 400 is stored as
  // 1000.
  stored.last_seen_ms = std::max(now, last_seen);
  stored.allowed_contact_ids = device.allowed_contact_ids;
  stored.updated_at_ms = version;
  return stored;
}

// `ahead`: the record's own time stamp lies too far ahead of this machine's clock to be trusted;
// such a record never wins by time and leaves the stored time stamp as it is.
DeviceDirectoryDto merged_entry(DeviceDirectoryDto existing, const DeviceDirectoryDto& device,
                                std::string name, bool force, bool ahead, std::uint64_t version,
                                std::uint64_t last_seen) {
  // The comparison is strict, so equal stamps keep the stored details. Against a stored stamp of
  // 100, an incoming 50 or 100 loses and 200 wins; a stamp of 0 can win only through `force`.
  const bool incoming_wins = force || (!ahead && device.updated_at_ms > existing.updated_at_ms);
  DeviceDirectoryDto stored = existing;
  // Name, system and peer id are taken from any record that has them, even one that loses by time.
  if (!name.empty()) stored.device_name = std::move(name);
  if (!blank(device.os)) stored.os = trimmed(device.os);
  if (!blank(device.peer_id)) stored.peer_id = trimmed(device.peer_id);
  // These two are filled once: when the stored value is not blank it stays, even against `force`.
  if (blank(existing.owner_sub)) stored.owner_sub = trimmed(device.owner_sub);
  if (blank(existing.owner_email)) stored.owner_email = trimmed(device.owner_email);
  // An owner name follows the rule of the edited details below, but a blank stored one is also
  // filled from a record that loses.
  if (incoming_wins && (force || !blank(device.owner_name))) {
    stored.owner_name = trimmed(device.owner_name);
  } else if (blank(existing.owner_name)) {
    stored.owner_name = trimmed(device.owner_name);
  }
  // A forced edit may clear a field with a blank value; without `force`, a blank means the sender
  // has nothing to say and the stored text stays.
  const auto take = [&](std::string DeviceDirectoryDto::*field) {
    if (incoming_wins && (force || !blank(device.*field))) stored.*field = trimmed(device.*field);
  };
  // A new text field the user can edit has to join this list, or merges into an existing row will
  // ignore it.
  for (auto field : {&DeviceDirectoryDto::custom_name, &DeviceDirectoryDto::notes,
                     &DeviceDirectoryDto::description, &DeviceDirectoryDto::physical_location,
                     &DeviceDirectoryDto::group_name, &DeviceDirectoryDto::owner_contact_id,
                     &DeviceDirectoryDto::owner_company_id}) {
    take(field);
  }
  stored.color = sanitize_device_color(incoming_wins ? device.color : existing.color);
  // An empty list clears the contacts only when forced, like a blank text field.
  if (incoming_wins && (force || !device.allowed_contact_ids.empty())) {
    stored.allowed_contact_ids = device.allowed_contact_ids;
  }
  // Logins are merged whichever record wins, since each one carries a time of its own.
  stored.logged_in_users = merge_device_logins(existing.logged_in_users, device.logged_in_users);
  stored.last_seen_ms = std::max(existing.last_seen_ms, last_seen);
  // The stamp never moves back: stored 200 and incoming 50 leave 200.
  if (!ahead) stored.updated_at_ms = std::max(existing.updated_at_ms, version);
  return stored;
}

}  // namespace

std::string sanitize_device_color(std::string_view color) {
  const std::string_view text = base::trim_white_space(color);
  // The size test comes first, so front() and begin() + 1 are never used on empty text. "#12345"
  // fails on its size, "#12345g" on its last character.
  if (text.size() == 7 && text.front() == '#' &&
      std::all_of(text.begin() + 1, text.end(), is_hex_digit)) {
    return std::string(text);
  }
  return default_device_color();
}

std::vector<DeviceLoginRecordDto> merge_device_logins(std::vector<DeviceLoginRecordDto> existing,
                                                      std::vector<DeviceLoginRecordDto> incoming) {
  std::vector<DeviceLoginRecordDto> kept;
  // The order decides ties: incoming entries come second, so at an equal time their name and
  // e-mail replace the existing ones.
  for (auto* list : {&existing, &incoming}) {
    for (auto& entry : *list) {
      std::string key = trimmed(entry.user_sub);
      if (key.empty()) continue;
      auto found =
          std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.user_sub == key; });
      if (found == kept.end()) {
        // The trimmed subject is stored, so the exact comparison above also finds later entries
        // padded with spaces.
        entry.user_sub = std::move(key);
        kept.push_back(std::move(entry));
        continue;
      }
      if (entry.last_seen_ms >= found->last_seen_ms) {
        found->last_seen_ms = entry.last_seen_ms;
        if (!blank(entry.user_name)) found->user_name = entry.user_name;
        if (!blank(entry.user_email)) found->user_email = entry.user_email;
      }
      // Tests whether the flag is set, not its value: the first known answer stays, even when it
      // is false.
      if (!found->is_owner) found->is_owner = entry.is_owner;
    }
  }
  // Sorting by subject first and then stably by time leaves equal times in subject order, so the
  // result does not depend on the input order of the subjects.
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.user_sub < b.user_sub; });
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.last_seen_ms > b.last_seen_ms; });
  return kept;
}

base::Result<std::vector<DeviceDirectoryDto>> list_devices(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(
      std::string(kSelect) + "ORDER BY last_seen_ms DESC, device_name ASC"));
  const db::RowReader<DeviceDirectoryDto> reader(statement, kLenient);
  std::vector<DeviceDirectoryDto> devices;
  while (TRY(statement.step())) {
    // A row that cannot be mapped is skipped, whereas a failing step ends the whole listing with
    // its error.
    if (auto device = map_device_row(reader)) devices.push_back(std::move(*device));
  }
  return devices;
}

base::Result<DeviceDirectoryDto> upsert_device_conn(db::Connection& connection,
                                                    const DeviceDirectoryDto& device, bool force,
                                                    std::uint64_t now_ms) {
  std::string name = trimmed(device.device_name);
  if (name.empty() && blank(device.id)) {
    return base::Error::invalid("Device id or device_name is required");
  }
  auto existing = TRY(find_existing(connection, trimmed(device.id), name));
  // Stamps from another machine's clock that lie far ahead of this one's are taken as now: a
  // record dated years ahead would otherwise win every later merge, and a last-seen time there
  // would keep the machine at the top of the list for good.
  const bool ahead = !force && base::dated_too_far_ahead(device.updated_at_ms, now_ms);
  // A stamp of 0 means none was given and becomes now, as does one too far ahead.
  const std::uint64_t version = device.updated_at_ms == 0 || ahead ? now_ms : device.updated_at_ms;
  const std::uint64_t last_seen = !force && base::dated_too_far_ahead(device.last_seen_ms, now_ms)
                                      ? now_ms
                                      : device.last_seen_ms;
  // Only one branch runs, so `name` is moved from once.
  DeviceDirectoryDto stored = existing
                                  ? merged_entry(std::move(*existing), device, std::move(name),
                                                 force, ahead, version, last_seen)
                                  : new_entry(device, std::move(name), now_ms, version, last_seen);
  // REPLACE removes the conflicting row and inserts a new one, so a column left out of this list
  // would lose its stored value.
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO devices (id, device_name, custom_name, color, os, peer_id, "
      "owner_sub, owner_name, owner_email, logged_in_users_json, last_seen_ms, notes, "
      "updated_at_ms, description, physical_location, group_name, owner_contact_id, "
      "owner_company_id, allowed_contact_ids_json) VALUES (:id, :device_name, :custom_name, "
      ":color, :os, :peer_id, :owner_sub, :owner_name, :owner_email, :logged_in_users_json, "
      ":last_seen_ms, :notes, :updated_at_ms, :description, :physical_location, :group_name, "
      ":owner_contact_id, :owner_company_id, :allowed_contact_ids_json)",
      stored));
  return stored;
}

base::Result<DeviceDirectoryDto> upsert_device(VaultManager& vault,
                                               const DeviceDirectoryDto& device) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return upsert_device_conn(lock.connection(), device, false, now);
}

base::Result<DeviceDirectoryDto> update_device_details(VaultManager& vault,
                                                       const DeviceCustomizationReq& request) {
  const std::uint64_t now = vault.now_ms();
  // System, peer id, owner subject, owner e-mail and logins are not set here; the merge reads
  // their blanks as nothing to change and keeps the stored ones.
  DeviceDirectoryDto device{
      .id = trimmed(request.id),
      .device_name = trimmed(request.device_name),
      .custom_name = trimmed(request.custom_name),
      .color = sanitize_device_color(request.color),
      .owner_name = trimmed(request.owner_name),
      .last_seen_ms = now,
      .notes = trimmed(request.notes),
      .description = trimmed(request.description),
      .physical_location = trimmed(request.physical_location),
      .group_name = trimmed(request.group_name),
      .owner_contact_id = trimmed(request.owner_contact_id),
      .owner_company_id = trimmed(request.owner_company_id),
      .allowed_contact_ids = request.allowed_contact_ids,
      .updated_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return upsert_device_conn(lock.connection(), device, true, now);
}

base::Result<DeviceDirectoryDto> change_device_entry(
    VaultManager& vault, std::string_view device_name,
    const std::function<void(DeviceDirectoryDto&)>& change) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  const std::string name = trimmed(device_name);
  // The empty id leaves the lookup to the name. If that is blank too and `change` sets neither,
  // the save below is refused.
  auto existing = TRY(find_existing(lock.connection(), "", name));
  DeviceDirectoryDto entry;
  if (existing) {
    entry = std::move(*existing);
  } else {
    entry.device_name = name;
  }
  // Runs with the database lock held, so a slow callback keeps other users of the lock waiting.
  change(entry);
  // Set after the callback, so a stamp it writes does not last.
  entry.updated_at_ms = now;
  return upsert_device_conn(lock.connection(), entry, true, now);
}

}  // namespace varmello::vault
