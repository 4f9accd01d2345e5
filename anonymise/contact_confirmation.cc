/*
 * Creates the confirmed people and companies through the contact sync, then walks the items of the
 * named job and fills the sync's ids into their entity mappings. An item is copied into a full
 * update request, changed in memory and written back only if a mapping gained an id. The sync runs
 * first because its returned mappings carry the tokens and ids that the linking step matches on.
 */
#include "anonymise/contact_confirmation.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "vault/anonymisation/anonim_store.h"
#include "vault/anonymisation/entity_contact_sync.h"

namespace varmello::anonymise {

namespace {

// Copies the stored item field by field, id included. A field left out here would go into the
// update with its default value instead of the stored one.
vault::UpsertAnonimItemReq item_request(const vault::AnonimItemDto& item) {
  return {.id = item.id,
          .job_id = item.job_id,
          .source_path = item.source_path,
          .file_name = item.file_name,
          .media_kind = item.media_kind,
          .ext = item.ext,
          .byte_size = item.byte_size,
          .markdown_anonymized = item.markdown_anonymized,
          .output_md_path = item.output_md_path,
          .brain_doc_id = item.brain_doc_id,
          .pii_session_id = item.pii_session_id,
          .ocr_text = item.ocr_text,
          .visual_description = item.visual_description,
          .transcript_text = item.transcript_text,
          .tags = item.tags,
          .redacted_image_path = item.redacted_image_path,
          .face_count = item.face_count,
          .faces_redacted_count = item.faces_redacted_count,
          .face_mode = item.face_mode,
          .pii_tokens_count = item.pii_tokens_count,
          .secrets_redacted_count = item.secrets_redacted_count,
          .linked_contact_ids = item.linked_contact_ids,
          .entity_mappings = item.entity_mappings,
          .engine_used = item.engine_used,
          .warnings = item.warnings};
}

// Gives the item's mappings that name no contact or company the ids of the made ones with the
// same token; true when one changed.
bool link_mappings(vault::UpsertAnonimItemReq& item,
                   const std::vector<vault::AnonimEntityMapping>& made) {
  bool changed = false;
  for (vault::AnonimEntityMapping& mapping : item.entity_mappings) {
    auto found = std::find_if(made.begin(), made.end(),
                              [&](const auto& other) { return other.token == mapping.token; });
    if (found == made.end()) continue;
    if (mapping.contact_id.empty() && !found->contact_id.empty()) {
      mapping.contact_id = found->contact_id;
      changed = true;
    }
    if (mapping.company_id.empty() && !found->company_id.empty()) {
      mapping.company_id = found->company_id;
      changed = true;
    }
  }
  if (!changed) return false;
  // The set merges old and new contact ids without duplicates, in sorted order: "c2", "c1" plus
  // "c1", "c3" becomes "c1", "c2", "c3". Company ids are not part of this list.
  std::set<std::string> contacts(item.linked_contact_ids.begin(), item.linked_contact_ids.end());
  for (const auto& mapping : item.entity_mappings) {
    if (!mapping.contact_id.empty()) contacts.insert(mapping.contact_id);
  }
  item.linked_contact_ids.assign(contacts.begin(), contacts.end());
  return true;
}

}  // namespace

base::Result<ConfirmedAnonimContacts> confirm_anonim_contacts(
    vault::VaultManager& vault, const ConfirmAnonimContactsReq& request) {
  auto synced = TRY(vault::sync_anonymized_entities_to_contacts(vault, request.entities,
                                                                vault::NewContacts::create));
  ConfirmedAnonimContacts confirmed{.created = synced.created};
  const std::string_view job_id = base::trim_white_space(request.job_id);
  // Without a job the contacts are still made, but no items are looked up.
  if (job_id.empty()) return confirmed;
  // A failure here returns an error after the sync above has already run.
  auto items = TRY(vault::search_anonim_items(vault, std::nullopt, std::nullopt, job_id, 300));
  for (const vault::AnonimItemDto& item : items) {
    vault::UpsertAnonimItemReq updated = item_request(item);
    if (!link_mappings(updated, synced.mappings)) continue;
    // A failed write is passed over and not counted.
    if (vault::upsert_anonim_item(vault, updated)) ++confirmed.items_linked;
  }
  return confirmed;
}

}  // namespace varmello::anonymise
