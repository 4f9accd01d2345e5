#include "anonymise/process_request.h"

#include <system_error>

#include "base/ids.h"
#include "base/path_within.h"
#include "base/text.h"

namespace varmello::anonymise {

vault::PiiRedactionPolicy redaction_policy(const AnonimProcessReq& request) {
  return vault::PiiRedactionPolicy{
      .redact_secrets = request.redact_secrets,
      .redact_emails = request.redact_emails,
      .redact_phones = request.redact_phones,
      .redact_ibans = request.redact_ibans,
      .redact_tax_ids = request.redact_tax_ids,
      .redact_cards = request.redact_cards,
      .redact_names = request.redact_names,
      .redact_titles = request.redact_titles,
      .redact_addresses = request.redact_addresses,
      .redact_websites = request.redact_websites,
      .redact_companies = request.redact_companies,
      .redact_business_secrets = request.redact_business_secrets,
      .custom_secret_terms = request.custom_secret_terms,
  };
}

std::string fresh_anon_uid(std::string_view prefix) {
  return std::string(prefix) + "_" + base::random_hex(32);
}

namespace {

bool make_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

}  // namespace

std::optional<std::filesystem::path> resolve_safe_md_output_path(
    const std::filesystem::path& source, std::string_view output_dir) {
  std::string stem = source.stem().string();
  if (stem.empty() || !base::is_valid_utf8(stem)) stem = "anonim";
  for (char& c : stem) {
    if (c == '/' || c == '\\') c = '_';
  }
  const std::string file_name = stem + ".anon.md";
  const std::string_view folder = base::trim_white_space(output_dir);
  if (!folder.empty()) {
    // The folder the path leads to (links resolved, ".." folded), as the walls judge it, is the
    // one made: made as written, "missing/../x" would first make "missing", wherever it lies,
    // a folder at the name of a file not yet written.
    const std::filesystem::path resolved = base::canonical_or_normal(std::filesystem::path(folder));
    if (make_folder(resolved)) return resolved / file_name;
  }
  if (!source.has_parent_path()) return std::nullopt;
  const std::filesystem::path beside = source.parent_path() / "anonim_md";
  if (!make_folder(beside)) return std::nullopt;
  return beside / file_name;
}

}  // namespace varmello::anonymise
