#pragma once
// The request of an anonymisation run, the redaction policy it derives, the run's identifiers
// and the rule that places a source file's anonymised Markdown on disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "vault/privacy/pii_tokens.h"

namespace varmello::anonymise {

struct AnonimProcessReq {
  std::string path;
  std::vector<std::string> paths;
  bool include_subfolders = false;
  std::optional<std::uint64_t> max_files;
  std::string output_dir;
  bool write_md_files = false;
  bool index_in_brain = false;
  bool sync_to_contacts = false;
  // With contact sync: people and companies the directory lacks are not made by the run but
  // listed in its answer, made once the user confirms them.
  bool confirm_new_contacts = false;
  bool use_local_llm = false;
  std::string text_model;
  std::string vision_model;
  bool redact_names = false;
  bool redact_titles = false;
  bool redact_phones = false;
  bool redact_emails = false;
  bool redact_addresses = false;
  bool redact_websites = false;
  bool redact_companies = false;
  bool redact_ibans = false;
  bool redact_tax_ids = false;
  bool redact_cards = false;
  bool redact_secrets = false;
  bool redact_business_secrets = false;
  std::vector<std::string> custom_secret_terms;
  std::string sensitivity;
};
VARMELLO_RECORD(AnonimProcessReq, JDEF(path), JDEF(paths), JDEF(include_subfolders),
                JDEF(max_files), JDEF(output_dir), JDEF(write_md_files), JDEF(index_in_brain),
                JDEF(sync_to_contacts), JDEF(confirm_new_contacts), JDEF(use_local_llm),
                JDEF(text_model), JDEF(vision_model), JDEF(redact_names), JDEF(redact_titles),
                JDEF(redact_phones), JDEF(redact_emails), JDEF(redact_addresses),
                JDEF(redact_websites), JDEF(redact_companies), JDEF(redact_ibans),
                JDEF(redact_tax_ids), JDEF(redact_cards), JDEF(redact_secrets),
                JDEF(redact_business_secrets), JDEF(custom_secret_terms), JDEF(sensitivity));

// Each switch of the policy from the request key of the same name; nothing added.
vault::PiiRedactionPolicy redaction_policy(const AnonimProcessReq& request);

// PREFIX "_" and 32 lower-case hexadecimal digits of 16 random bytes.
std::string fresh_anon_uid(std::string_view prefix);

// STEM ".anon.md" in the trimmed `output_dir` (the folder it leads to, links resolved and ".."
// folded, created when missing), else in "anonim_md" beside the source file; nothing when
// neither folder can be made.
std::optional<std::filesystem::path> resolve_safe_md_output_path(
    const std::filesystem::path& source, std::string_view output_dir);

}  // namespace varmello::anonymise
