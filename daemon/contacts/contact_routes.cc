// GET, POST "/api/contacts", PUT and DELETE "/api/contacts/{id}": the base contacts, listed with
// the store's synthetic entries and one entry per paired peer machine.

#include <unordered_set>

#include "base/text.h"
#include "daemon/contacts/contact_answers.h"
#include "daemon/contacts/contacts_handlers.h"
#include "daemon/contacts/record_patch.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/stale_record_answer.h"
#include "daemon/http/extract.h"
#include "sync/service/sync_service.h"
#include "vault/contacts/contact_store.h"
#include "vault/contacts/contact_updates.h"
#include "vault/contacts/matching_keys.h"

namespace varmello::daemon {
namespace {

struct ContactsListQuery {
  std::optional<bool> include_merged;
};
// A query without the flag is valid: the optional stays empty and the list handler reads it as
// false.
VARMELLO_RECORD(ContactsListQuery, JDEF(include_merged));

// Builds a list entry for a peer and stores nothing. For the endpoint id "abcdef0123456789" the
// entry's id is "peer_abcdef012345"; with neither a device name nor a short id, the name is "P2P
// Gép (abcdef01)".
vault::ContactDto peer_entry(const sync::SyncPeerDto& peer) {
  // A name made of blanks counts as no name, so the list shows the label instead of an empty line.
  const bool named = !base::trim_white_space(peer.device_name).empty();
  const std::string label =
      !peer.short_id.empty() ? peer.short_id : vault::first_characters(peer.endpoint_id, 8);
  return vault::ContactDto{
      .id = "peer_" + vault::first_characters(peer.endpoint_id, 12),
      .name = named ? peer.device_name : "P2P Gép (" + label + ")",
      .company = peer.device_name,
      .role_tag = "device_peer",
      .quendrial_id = peer.endpoint_id,
      .source = peer.online ? "p2p_online" : "p2p_peer",
      .notes = peer.online ? "Elérhető P2P társgép a hálózaton" : "Korábban társított P2P eszköz",
      .created_at_ms = 0,
  };
}

// Two failures are kept apart: the outer one means the task itself failed (500), the inner one is
// the store's refusal (400 by default). The request comes by value, so it lives in the coroutine
// until it moves into the task.
http::HandlerResult save_contact(AppState& state, vault::UpsertContactReq request) {
  auto task = [vault = state.vault.clone(), request = std::move(request)]() mutable {
    return vault::upsert_contact(vault, request);
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(400, outcome->error());
  co_return http::json_response(**outcome);
}

}  // namespace

http::HandlerResult contacts_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ContactsListQuery>(request);
  if (!query) co_return std::move(query).error();
  const auto merged = query->include_merged.value_or(false) ? vault::MergedContacts::included
                                                            : vault::MergedContacts::left_out;
  auto task = [vault = state.vault.clone(), merged]() mutable {
    return vault::list_contacts_with_options(vault, merged);
  };
  auto contacts = co_await blocking_value(std::move(task), 500);
  if (!contacts) co_return std::move(contacts).error();
  // Without a sync service the stored contacts are the whole answer.
  if (state.sync) {
    const auto dashboard = co_await state.sync->dashboard();
    // Holds the endpoint ids already shown, from stored contacts and from peers added so far. A
    // peer that was saved as a contact therefore appears once, under its stored entry.
    std::unordered_set<std::string> listed;
    for (const auto& contact : *contacts) {
      if (!contact.quendrial_id.empty()) listed.insert(contact.quendrial_id);
    }
    for (const auto& peer : dashboard.peers) {
      // insert() reports false for an id already in the set, which skips known contacts and
      // repeated peers in one test.
      if (peer.endpoint_id.empty() || !listed.insert(peer.endpoint_id).second) continue;
      contacts->push_back(peer_entry(peer));
    }
  }
  co_return http::json_response(*contacts);
}

http::HandlerResult contacts_upsert_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<vault::UpsertContactReq>(request);
  if (!body) co_return std::move(body).error();
  co_return co_await save_contact(state, std::move(*body));
}

// Changes only the keys the body carries; with `expected_updated_at_ms`, a contact changed
// since the window loaded it answers 409.
http::HandlerResult contacts_update_handler(AppState& state, http::Request& request) {
  std::string id(request.path_param("id"));
  auto patch = co_await patch_body<vault::UpsertContactReq>(request);
  if (!patch) co_return std::move(patch).error();
  auto task = [vault = state.vault.clone(), id = std::move(id),
               patch = std::move(*patch)]() mutable {
    // The store passes the current record into this function and saves what it returns, so the
    // patch lands on the stored values and not on the window's copy: a body with just "phone"
    // leaves name and email as stored.
    return vault::update_contact(vault, id, [&](vault::UpsertContactReq stored) {
      return apply_patch(std::move(stored), patch);
    });
  };
  auto outcome = co_await blocking_task(std::move(task));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(400, outcome->error());
  co_return http::json_response(**outcome);
}

http::HandlerResult contacts_delete_handler(AppState& state, http::Request& request) {
  auto task = [vault = state.vault.clone(),
               id = std::string(request.path_param("id"))]() mutable -> base::Result<OkFlagAnswer> {
    // TRY hands a store error to blocking_answer, which gets 500 for it. Deleting an id that is
    // not there is no error: it answers ok false.
    return OkFlagAnswer{TRY(vault::delete_contact(vault, id))};
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
