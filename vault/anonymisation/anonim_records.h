#pragma once
// The records of the anonymisation store as they cross its boundary: jobs, items, entity
// mappings and entity links, and the two upsert requests the anonymisation run builds.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::vault {

// One person's or company's field as found in a file. `original` lives only in memory: the
// store empties it before writing, so it is never stored nor returned by a read.
struct AnonimEntityMapping {
  std::string token;
  std::string anon_id;
  std::string entity_kind;
  std::string field_kind;
  std::string contact_id;
  std::string company_id;
  std::string masked_preview;
  std::optional<std::string> original;
  friend bool operator==(const AnonimEntityMapping&, const AnonimEntityMapping&) = default;
};
VARMELLO_RECORD(AnonimEntityMapping, JREQ(token), JREQ(anon_id), JREQ(entity_kind),
                JREQ(field_kind), JDEF(contact_id), JDEF(company_id), JDEF(masked_preview),
                JOMIT(original));

// One person or company found in a file, by the rule-based heuristics or a local model; an
// empty field means "not found". Read from a model's answer (its own reader); written in a
// run's answer as a contact to confirm and read back from the confirmation.
struct ExtractedEntityInput {
  std::string name;
  std::string title;
  std::string company;
  std::string email;
  std::string phone;
  std::string address;
  std::string website;
  friend bool operator==(const ExtractedEntityInput&, const ExtractedEntityInput&) = default;
};
VARMELLO_RECORD(ExtractedEntityInput, JDEF(name), JDEF(title), JDEF(company), JDEF(email),
                JDEF(phone), JDEF(address), JDEF(website));

struct AnonimJobDto {
  std::string id;
  std::string root_path;
  bool include_subfolders = true;
  std::string status;
  std::uint64_t total_files = 0;
  std::uint64_t processed_files = 0;
  std::uint64_t docs_count = 0;
  std::uint64_t images_count = 0;
  std::uint64_t videos_count = 0;
  std::uint64_t contacts_created = 0;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  std::string output_dir;
  std::string local_model;
  std::vector<std::string> warnings;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(AnonimJobDto, JREQ(id), JREQ(root_path), JREQ(include_subfolders), JREQ(status),
                JREQ(total_files), JREQ(processed_files), JREQ(docs_count), JREQ(images_count),
                JREQ(videos_count), JREQ(contacts_created), JREQ(pii_tokens_count),
                JREQ(secrets_redacted_count), JREQ(output_dir), JREQ(local_model), JREQ(warnings),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct AnonimItemDto {
  std::string id;
  std::string job_id;
  std::string source_path;
  std::string file_name;
  std::string media_kind;
  std::string ext;
  std::uint64_t byte_size = 0;
  std::string markdown_anonymized;
  std::string output_md_path;
  std::string brain_doc_id;
  std::string pii_session_id;
  std::string ocr_text;
  std::string visual_description;
  std::string transcript_text;
  std::vector<std::string> tags;
  std::string redacted_image_path;
  std::uint64_t face_count = 0;
  std::uint64_t faces_redacted_count = 0;
  std::string face_mode;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  std::vector<std::string> linked_contact_ids;
  std::vector<AnonimEntityMapping> entity_mappings;
  std::string engine_used;
  std::vector<std::string> warnings;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(AnonimItemDto, JREQ(id), JREQ(job_id), JREQ(source_path), JREQ(file_name),
                JREQ(media_kind), JREQ(ext), JREQ(byte_size), JREQ(markdown_anonymized),
                JREQ(output_md_path), JREQ(brain_doc_id), JREQ(pii_session_id), JREQ(ocr_text),
                JREQ(visual_description), JREQ(transcript_text), JREQ(tags),
                JREQ(redacted_image_path), JREQ(face_count), JREQ(faces_redacted_count),
                JREQ(face_mode), JREQ(pii_tokens_count), JREQ(secrets_redacted_count),
                JREQ(linked_contact_ids), JREQ(entity_mappings), JREQ(engine_used), JREQ(warnings),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct AnonimEntityLinkDto {
  std::string id;
  std::string anon_token;
  std::string entity_kind;
  std::string contact_id;
  std::string company_id;
  std::string display_label;
  std::string source_item_id;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(AnonimEntityLinkDto, JREQ(id), JREQ(anon_token), JREQ(entity_kind),
                JREQ(contact_id), JREQ(company_id), JREQ(display_label), JREQ(source_item_id),
                JREQ(created_at_ms));

// In-memory input of a job upsert; an absent or blank id makes a new "ajob_" id.
struct UpsertAnonimJobReq {
  std::optional<std::string> id;
  std::string root_path;
  bool include_subfolders = true;
  std::string status = "completed";
  std::uint64_t total_files = 0;
  std::uint64_t processed_files = 0;
  std::uint64_t docs_count = 0;
  std::uint64_t images_count = 0;
  std::uint64_t videos_count = 0;
  std::uint64_t contacts_created = 0;
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  std::string output_dir;
  std::string local_model;
  std::vector<std::string> warnings;
};

// In-memory input of an item upsert; an absent or blank id finds the item by source path.
struct UpsertAnonimItemReq {
  std::optional<std::string> id;
  std::string job_id;
  std::string source_path;
  std::string file_name;
  std::string media_kind = "document";
  std::string ext;
  std::uint64_t byte_size = 0;
  std::string markdown_anonymized;
  std::string output_md_path;
  std::string brain_doc_id;
  std::string pii_session_id;
  std::string ocr_text;
  std::string visual_description;
  std::string transcript_text;
  std::vector<std::string> tags;
  std::string redacted_image_path;
  std::uint64_t face_count = 0;
  std::uint64_t faces_redacted_count = 0;
  std::string face_mode = "none";
  std::uint64_t pii_tokens_count = 0;
  std::uint64_t secrets_redacted_count = 0;
  std::vector<std::string> linked_contact_ids;
  std::vector<AnonimEntityMapping> entity_mappings;
  std::string engine_used;
  std::vector<std::string> warnings;
};

}  // namespace varmello::vault
