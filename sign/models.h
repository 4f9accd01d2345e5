/*
 * Plain value types with no pointers between them: TessorinStoreFile is the root and owns its
 * lists by value, and an envelope in turn owns its signers and fields. Links across lists, such as
 * an audit entry's envelope_id, are strings that nothing here checks. Local signing finds an
 * envelope in the store, records the new status, digests and paths in it and adds to the audit
 * chain. A macro sees only the names it is given, so a new member must also go into the
 * VARMELLO_RECORD below its struct, and a new enumerator into its VARMELLO_ENUM.
 */
#pragma once
// The e-signature records: envelopes with their signers, fields, review and sanitiser report,
// the audit entries, the catalogue records of the store file and the report and probe records.
// Each record is declared once below; its JSON reading and writing come from the declaration.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::sign {

using TextMap = std::map<std::string, std::string>;

enum class EnvelopeStatus {
  draft,
  ready_for_review,
  sent,
  in_progress,
  partially_signed,
  completed,
  declined,
  voided,
  expired,
  failed,
};
// The quoted texts are the JSON form. Renaming an enumerator leaves stored records readable as
// long as its text stays the same; changing the text does not.
VARMELLO_ENUM(EnvelopeStatus, (draft, "draft"), (ready_for_review, "ready_for_review"),
              (sent, "sent"), (in_progress, "in_progress"), (partially_signed, "partially_signed"),
              (completed, "completed"), (declined, "declined"), (voided, "voided"),
              (expired, "expired"), (failed, "failed"));

// A level has three spellings: ades_qc in code, "ades_qc" in JSON and "AdesQc" on the certificate.
// A level added here without a case in display_name is printed as an empty string.
enum class SignatureLevel { ses, ades, ades_qc, qes, qseal };
VARMELLO_ENUM(SignatureLevel, (ses, "ses"), (ades, "ades"), (ades_qc, "ades_qc"), (qes, "qes"),
              (qseal, "qseal"));

enum class DocMdpMode { lock_strict, lock_on_final, unlocked };
VARMELLO_ENUM(DocMdpMode, (lock_strict, "lock_strict"), (lock_on_final, "lock_on_final"),
              (unlocked, "unlocked"));

enum class AuthPolicy { guest_email_otp, quendrial_required, quendrial_preferred };
VARMELLO_ENUM(AuthPolicy, (guest_email_otp, "guest_email_otp"),
              (quendrial_required, "quendrial_required"),
              (quendrial_preferred, "quendrial_preferred"));

// The role decides, through is_signing_role, whether a party counts as signing: of a signer, a
// witness and an observer, two do.
enum class SignerRole { preparer, approver, signer, witness, observer };
VARMELLO_ENUM(SignerRole, (preparer, "preparer"), (approver, "approver"), (signer, "signer"),
              (witness, "witness"), (observer, "observer"));

enum class LegalCapacity { personal, company };
VARMELLO_ENUM(LegalCapacity, (personal, "personal"), (company, "company"));

enum class FieldType {
  signature,
  initials,
  date_signed,
  text,
  checkbox,
  radio,
  dropdown,
  company_stamp,
  attachment_request,
  variable_token,
};
VARMELLO_ENUM(FieldType, (signature, "signature"), (initials, "initials"),
              (date_signed, "date_signed"), (text, "text"), (checkbox, "checkbox"),
              (radio, "radio"), (dropdown, "dropdown"), (company_stamp, "company_stamp"),
              (attachment_request, "attachment_request"), (variable_token, "variable_token"));

// There is no display_name for providers: the certificate prints the JSON text, for example
// quendrial_digital_id, so a changed text changes newly printed certificates as well.
enum class ProviderKind {
  quendrial_digital_id,
  local_os_store,
  pkcs11_token,
  adobe_sign,
  dap_b2c,
  netlock,
  microsec,
  flintsign,
  ittirdala,
  odoo_sign,
  csc_v2,
};
VARMELLO_ENUM(ProviderKind, (quendrial_digital_id, "quendrial_digital_id"),
              (local_os_store, "local_os_store"), (pkcs11_token, "pkcs11_token"),
              (adobe_sign, "adobe_sign"), (dap_b2c, "dap_b2c"), (netlock, "netlock"),
              (microsec, "microsec"), (flintsign, "flintsign"), (ittirdala, "ittirdala"),
              (odoo_sign, "odoo_sign"), (csc_v2, "csc_v2"));

// The printed names (audit certificate): the enumerators' names in code.
std::string_view display_name(SignatureLevel level);
std::string_view display_name(DocMdpMode mode);
std::string_view display_name(SignerRole role);

// A signer's status before signing.
std::string default_pending();

// True for the roles whose signature an envelope waits for (approver, signer, witness).
bool is_signing_role(SignerRole role);

// A party of an envelope. A record built from just an ID, a name and an email address is a
// personal signer who has not signed.
struct SignerRecord {
  std::string id;
  std::string name;
  std::string email;
  std::string phone;
  SignerRole role = SignerRole::signer;
  LegalCapacity legal_capacity = LegalCapacity::personal;
  std::uint32_t signing_order = 0;
  std::string company_id;
  std::string company_name;
  std::string contact_id;
  std::string quendrial_sub;
  std::string signing_mode;
  // A text, not an enum: code compares it with words such as "signed", so a misspelt value still
  // compiles.
  std::string status = default_pending();
  // Presence, not the value, tells whether there is a time: the certificate prints "Some(42)" for
  // 42, "Some(0)" for zero and "None" when empty.
  std::optional<std::uint64_t> signed_at_ms;
  std::string token_hash_sha256;
  // Optional because ses is the first enumerator: a plain member would have to show some level
  // before any was applied.
  std::optional<SignatureLevel> signature_level_applied;
  std::optional<std::string> provider_used;
};
VARMELLO_RECORD(SignerRecord, JREQ(id), JREQ(name), JREQ(email), JDEF(phone), JDEF(role),
                JDEF(legal_capacity), JDEF(signing_order), JDEF(company_id), JDEF(company_name),
                JDEF(contact_id), JDEF(quendrial_sub), JDEF(signing_mode), JDEF(status),
                JDEF(signed_at_ms), JDEF(token_hash_sha256), JDEF(signature_level_applied),
                JDEF(provider_used));

// One item to be filled in on a page. signer_id refers to a SignerRecord::id by text, so removing
// a signer or changing its ID leaves its fields behind unless they are handled too.
struct SignFieldRecord {
  std::string id;
  std::string signer_id;
  FieldType field_type = FieldType::signature;
  std::uint32_t page_index = 0;
  // All four start at 0, so a field that has not been placed has no width or height.
  double x_norm = 0;
  double y_norm = 0;
  double w_norm = 0;
  double h_norm = 0;
  std::string label;
  bool required = true;
  std::string value;
  std::string regex_pattern;
  std::vector<std::string> options;
  std::string variable_key;
  bool locked_by_sign = false;
};
VARMELLO_RECORD(SignFieldRecord, JREQ(id), JREQ(signer_id), JREQ(field_type), JREQ(page_index),
                JREQ(x_norm), JREQ(y_norm), JREQ(w_norm), JREQ(h_norm), JDEF(label), JDEF(required),
                JDEF(value), JDEF(regex_pattern), JDEF(options), JDEF(variable_key),
                JDEF(locked_by_sign));

struct PreparedReviewSummary {
  std::vector<std::string> summary_points;
  std::vector<std::string> risk_flags;
  // Kept apart from the envelope's doc_mdp_mode. Both start as lock_on_final, but a change to one
  // does not reach the other. The same goes for retention_days, which starts at 0 here and at 30
  // in the envelope.
  DocMdpMode closing_mode = DocMdpMode::lock_on_final;
  std::uint32_t retention_days = 0;
  std::string prepared_by;
  std::uint64_t prepared_at_ms = 0;
  bool anonim_checked = false;
};
VARMELLO_RECORD(PreparedReviewSummary, JDEF(summary_points), JDEF(risk_flags), JDEF(closing_mode),
                JDEF(retention_days), JDEF(prepared_by), JDEF(prepared_at_ms),
                JDEF(anonim_checked));

// A new report has is_clean true and the has_ flags false, the same values as a finished check
// without findings. The envelope therefore tells "no report" by its empty optional, not by the
// values in here.
struct PdfSanitizeReport {
  bool is_clean = true;
  bool has_javascript = false;
  bool has_open_action = false;
  bool has_aa = false;
  bool has_launch = false;
  bool has_xfa = false;
  bool has_rich_media = false;
  bool has_ocg_layers = false;
  bool has_embedded_files = false;
  std::uint64_t missing_ap_widgets = 0;
  // Starts at 1 because a PDF as first saved is one revision; each incremental update, such as a
  // signature, adds another.
  std::uint64_t revision_count = 1;
  std::vector<std::string> stripped_tokens;
  std::vector<std::string> shadow_risks;
  std::string pre_sha256;
  std::string post_sha256;
};
VARMELLO_RECORD(PdfSanitizeReport, JREQ(is_clean), JREQ(has_javascript), JREQ(has_open_action),
                JREQ(has_aa), JREQ(has_launch), JREQ(has_xfa), JREQ(has_rich_media),
                JREQ(has_ocg_layers), JREQ(has_embedded_files), JREQ(missing_ap_widgets),
                JREQ(revision_count), JREQ(stripped_tokens), JREQ(shadow_risks), JREQ(pre_sha256),
                JREQ(post_sha256));

// The working record of one document. Signing locally reads local_pdf_path the first time and
// local_signed_pdf_path afterwards, and fills in signed_sha256 and the two output paths along with
// the status.
struct EnvelopeDto {
  std::string id;
  std::string title;
  std::string description;
  EnvelopeStatus status = EnvelopeStatus::draft;
  std::string provider_id;
  ProviderKind provider_kind = ProviderKind::quendrial_digital_id;
  SignatureLevel requested_level = SignatureLevel::ades;
  DocMdpMode doc_mdp_mode = DocMdpMode::lock_on_final;
  AuthPolicy auth_policy = AuthPolicy::quendrial_preferred;
  bool sequential_order = false;
  std::uint32_t retention_days = 30;
  std::uint8_t archive_years = 0;
  // Used for naming the output, while the bytes come from local_pdf_path: "docs/Szerződés.pdf"
  // gives "Szerződés_signed.pdf", and a blank name falls back to the envelope ID.
  std::string source_file_name;
  // Digest of the document as recorded. When it is set, a file with another digest is refused;
  // empty means there is nothing to compare and the file is signed as found.
  std::string source_sha256;
  // Follows the newest signed copy, so it changes with each local signature; the audit entry of
  // that run carries the same value.
  std::string signed_sha256;
  std::string local_pdf_path;
  // Once this is set, a further signature goes on this file. If the file is gone, signing is
  // refused and does not start again from the source.
  std::string local_signed_pdf_path;
  std::string local_audit_pdf_path;
  std::string remote_s3_key;
  std::string project_id;
  std::string project_task_id;
  std::string template_id;
  TextMap template_vars;
  std::vector<SignerRecord> signers;
  std::vector<SignFieldRecord> fields;
  std::optional<PreparedReviewSummary> review_summary;
  std::optional<PdfSanitizeReport> sanitize_report;
  std::string external_agreement_id;
  std::string created_by;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  std::optional<std::uint64_t> expires_at_ms;
  std::optional<std::uint64_t> completed_at_ms;
  std::optional<std::uint64_t> last_reminded_at_ms;
  std::uint32_t reminder_count = 0;
};
VARMELLO_RECORD(EnvelopeDto, JREQ(id), JREQ(title), JDEF(description), JREQ(status),
                JDEF(provider_id), JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode),
                JDEF(auth_policy), JDEF(sequential_order), JDEF(retention_days),
                JDEF(archive_years), JDEF(source_file_name), JDEF(source_sha256),
                JDEF(signed_sha256), JDEF(local_pdf_path), JDEF(local_signed_pdf_path),
                JDEF(local_audit_pdf_path), JDEF(remote_s3_key), JDEF(project_id),
                JDEF(project_task_id), JDEF(template_id), JDEF(template_vars), JDEF(signers),
                JDEF(fields), JDEF(review_summary), JDEF(sanitize_report),
                JDEF(external_agreement_id), JDEF(created_by), JREQ(created_at_ms),
                JREQ(updated_at_ms), JDEF(expires_at_ms), JDEF(completed_at_ms),
                JDEF(last_reminded_at_ms), JDEF(reminder_count));

// One step in the history of an envelope; entries of different envelopes share a single list. The
// struct can be filled by position, as the certificate test does, and its first eight members are
// all strings, so swapping two of them still compiles and puts the values in the wrong fields.
struct TessorinAuditEntry {
  std::string id;
  std::string envelope_id;
  std::string actor;
  std::string action;
  std::string details;
  std::string doc_sha256;
  std::string prev_hash;
  std::string entry_hash;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(TessorinAuditEntry, JREQ(id), JREQ(envelope_id), JREQ(actor), JREQ(action),
                JREQ(details), JREQ(doc_sha256), JREQ(prev_hash), JREQ(entry_hash),
                JREQ(created_at_ms));

// A flat copy that stands for an envelope without its signers and fields and holds two counts
// instead. It does not follow the envelope, so it must be built again after a change.
struct EnvelopeSummaryDto {
  std::string id;
  std::string title;
  EnvelopeStatus status = EnvelopeStatus::draft;
  ProviderKind provider_kind = ProviderKind::quendrial_digital_id;
  SignatureLevel requested_level = SignatureLevel::ades;
  DocMdpMode doc_mdp_mode = DocMdpMode::lock_on_final;
  std::uint64_t signed_count = 0;
  std::uint64_t total_signers = 0;
  std::string project_id;
  std::string project_task_id;
  /** Where the signed PDF was written on this machine; empty until it is. */
  std::string local_signed_pdf_path;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(EnvelopeSummaryDto, JREQ(id), JREQ(title), JREQ(status), JREQ(provider_kind),
                JREQ(requested_level), JREQ(doc_mdp_mode), JREQ(signed_count), JREQ(total_signers),
                JREQ(project_id), JREQ(project_task_id), JDEF(local_signed_pdf_path),
                JREQ(updated_at_ms));

// Starts with the same provider, level and closing mode as a new envelope. The defaults are
// written out in each struct, so a change has to be made in each to keep them equal.
struct SignTemplateDto {
  std::string id;
  std::string name;
  std::string category;
  std::string description;
  ProviderKind provider_kind = ProviderKind::quendrial_digital_id;
  SignatureLevel requested_level = SignatureLevel::ades;
  DocMdpMode doc_mdp_mode = DocMdpMode::lock_on_final;
  std::vector<std::string> variables;
  std::string body_markdown;
  std::string source_pdf_path;
  std::vector<SignFieldRecord> fields;
  std::vector<std::string> default_roles;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(SignTemplateDto, JREQ(id), JREQ(name), JDEF(category), JDEF(description),
                JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode), JDEF(variables),
                JDEF(body_markdown), JDEF(source_pdf_path), JDEF(fields), JDEF(default_roles),
                JREQ(created_at_ms), JREQ(updated_at_ms));

struct ProviderConfigDto {
  std::string id;
  ProviderKind kind = ProviderKind::quendrial_digital_id;
  std::string display_name;
  bool enabled = false;
  bool is_default = false;
  std::uint32_t priority_rank = 0;
  std::string base_url;
  std::string region_shard;
  std::string environment;
  std::string oauth_client_id;
  std::string database_name;
  std::string account_label;
  std::string tsa_url;
  bool gdpr_external_opt_in = false;
  std::optional<std::uint64_t> gdpr_opt_in_at_ms;
  std::string vault_secret_ref;
  bool has_secret = false;
  std::string secret_storage_mode;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(ProviderConfigDto, JREQ(id), JREQ(kind), JREQ(display_name), JDEF(enabled),
                JDEF(is_default), JDEF(priority_rank), JDEF(base_url), JDEF(region_shard),
                JDEF(environment), JDEF(oauth_client_id), JDEF(database_name), JDEF(account_label),
                JDEF(tsa_url), JDEF(gdpr_external_opt_in), JDEF(gdpr_opt_in_at_ms),
                JDEF(vault_secret_ref), JDEF(has_secret), JDEF(secret_storage_mode),
                JREQ(created_at_ms), JREQ(updated_at_ms));

// A digital ID without its private key: the key goes to a DigitalIdKeyStore under a name ending in
// this id, and the reference it returns is kept here.
struct LocalCertificateDto {
  std::string id;
  std::string label;
  std::string common_name;
  std::string organization;
  std::string email;
  std::string algorithm;
  std::string serial_hex;
  std::string sha256_fingerprint;
  std::string valid_from_iso;
  std::string valid_to_iso;
  bool is_self_signed = false;
  bool aatl_eutl_trusted = false;
  std::string cert_pem;
  // What put_key returned, for example "secret_1". The key store looks keys up by this reference,
  // so without it the key for this certificate cannot be fetched again.
  std::string vault_key_ref;
  std::string storage_mode;
  bool installed_in_os_store = false;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(LocalCertificateDto, JREQ(id), JREQ(label), JREQ(common_name), JREQ(organization),
                JREQ(email), JREQ(algorithm), JREQ(serial_hex), JREQ(sha256_fingerprint),
                JREQ(valid_from_iso), JREQ(valid_to_iso), JREQ(is_self_signed),
                JREQ(aatl_eutl_trusted), JREQ(cert_pem), JREQ(vault_key_ref), JREQ(storage_mode),
                JREQ(installed_in_os_store), JREQ(created_at_ms));

struct SignatureStampDto {
  std::string id;
  std::string label;
  std::string kind;
  std::string svg_data;
  std::string png_data_url;
  std::string source_app;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(SignatureStampDto, JREQ(id), JREQ(label), JDEF(kind), JDEF(svg_data),
                JDEF(png_data_url), JDEF(source_app), JREQ(created_at_ms));

struct TessorinReminderConfig {
  bool enabled = false;
  std::uint32_t remind_after_hours = 48;
  std::uint32_t max_reminders = 3;
  std::string connect_channel_id;
  std::string custom_message;
};
VARMELLO_RECORD(TessorinReminderConfig, JDEF(enabled), JDEF(remind_after_hours),
                JDEF(max_reminders), JDEF(connect_channel_id), JDEF(custom_message));

// Copying it copies everything, so changes to the copy do not reach the original. A reference to
// an element can dangle once its vector grows.
struct TessorinStoreFile {
  std::vector<EnvelopeDto> envelopes;
  std::vector<SignTemplateDto> templates;
  std::vector<ProviderConfigDto> providers;
  std::vector<LocalCertificateDto> local_certs;
  std::vector<SignatureStampDto> stamps;
  // Order counts: the newest entry is at the back, and the certificate prints the first 18 entries
  // of its envelope from the front.
  std::vector<TessorinAuditEntry> audit_chain;
  std::uint64_t last_event_cursor = 0;
  TessorinReminderConfig reminder_config;
};
VARMELLO_RECORD(TessorinStoreFile, JDEF(envelopes), JDEF(templates), JDEF(providers),
                JDEF(local_certs), JDEF(stamps), JDEF(audit_chain), JDEF(last_event_cursor),
                JDEF(reminder_config));

// digest_matches and signature_valid start out false, so a check that was not made cannot pass for
// a success; signature_checked and self_signed_hint start true and have to be cleared.
struct VerifiedSignatureItem {
  std::string field_name;
  std::string signer_cn;
  std::string cert_fingerprint_sha256;
  // Pairs of offset and length, as in the PDF: {0, 100, 300, 50} covers bytes 0 to 99 and 300 to
  // 349 and leaves a gap of 200 bytes for the signature value. In a 350-byte file it reaches the
  // end.
  std::vector<std::uint64_t> byte_range;
  bool byte_range_covers_eof = false;
  // Whether the signed bytes are the whole file as it is now but the signature value: the range
  // starts at the file's start, leaves out only the value and reaches the end. A range that does
  // not reach the end means the file was changed after this signature (`changed_after`).
  bool covers_whole_file = false;
  bool changed_after = false;
  bool digest_matches = false;
  bool signature_valid = false;
  // False when OpenSSL could not check the signature (an algorithm it does not have): neither
  // valid nor broken; the notes say why.
  bool signature_checked = true;
  bool has_timestamp_token = false;
  std::optional<std::uint8_t> doc_mdp_permission;
  bool self_signed_hint = true;
  std::vector<std::string> notes;
};
VARMELLO_RECORD(VerifiedSignatureItem, JREQ(field_name), JREQ(signer_cn),
                JREQ(cert_fingerprint_sha256), JREQ(byte_range), JREQ(byte_range_covers_eof),
                JREQ(digest_matches), JREQ(signature_valid), JREQ(has_timestamp_token),
                JREQ(doc_mdp_permission), JREQ(self_signed_hint), JREQ(notes),
                JDEF(signature_checked), JDEF(covers_whole_file), JDEF(changed_after));

// After a second signature is appended, the first one's range no longer reaches the end of the
// file; for intact, the newest one has to. valid_all can therefore hold while intact does not, but
// not the reverse.
struct PadesVerifyReport {
  // Every signature checked and valid, no signature whose range leaves out more than its value,
  // and no change made after a certification that allows none (DocMDP P=1).
  bool valid_all = false;
  // valid_all, and the newest signature covers the whole file: nothing changed after signing.
  bool intact = false;
  // Why the document is not intact, in the system's words (changes after a signature).
  std::vector<std::string> integrity_notes;
  std::uint64_t signature_count = 0;
  std::string document_sha256;
  std::uint64_t post_signature_bytes = 0;
  PdfSanitizeReport sanitize_report;
  std::vector<VerifiedSignatureItem> signatures;
  // What the checks covered: integrity only (no chain, trust list or revocation).
  std::string checks_made;
};
VARMELLO_RECORD(PadesVerifyReport, JREQ(valid_all), JREQ(signature_count), JREQ(document_sha256),
                JREQ(post_signature_bytes), JREQ(sanitize_report), JREQ(signatures),
                JREQ(checks_made), JDEF(intact), JDEF(integrity_notes));

struct BulkSendRow {
  std::string name;
  std::string email;
  LegalCapacity legal_capacity = LegalCapacity::personal;
  std::string company_name;
  TextMap variables;
};
VARMELLO_RECORD(BulkSendRow, JREQ(name), JREQ(email), JDEF(legal_capacity), JDEF(company_name),
                JDEF(variables));

// One run can give both envelopes and failures, so the two lists stand side by side. created_count
// is stored separately and does not follow the length of envelope_ids.
struct BulkSendResult {
  std::uint64_t created_count = 0;
  std::vector<std::string> failed_rows;
  std::vector<std::string> envelope_ids;
};
VARMELLO_RECORD(BulkSendResult, JREQ(created_count), JREQ(failed_rows), JREQ(envelope_ids));

struct AdapterDispatchResult {
  std::string external_agreement_id;
  std::string message;
  std::string provider_status;
};
VARMELLO_RECORD(AdapterDispatchResult, JREQ(external_agreement_id), JREQ(message),
                JREQ(provider_status));

struct OsCertificateProbeDto {
  std::string os_name;
  std::string store_name;
  std::string subject;
  std::string issuer;
  bool is_hardware_token = false;
  bool is_qualified_hint = false;
};
VARMELLO_RECORD(OsCertificateProbeDto, JREQ(os_name), JREQ(store_name), JREQ(subject), JREQ(issuer),
                JREQ(is_hardware_token), JREQ(is_qualified_hint));

struct Pkcs11SlotDto {
  std::string module_path;
  std::string label;
  std::string kind;
  bool available = false;
};
VARMELLO_RECORD(Pkcs11SlotDto, JREQ(module_path), JREQ(label), JREQ(kind), JREQ(available));

// The badge and the tooltip are each held twice, once per language suffix, so a changed wording
// needs both.
struct LegalLevelMeta {
  SignatureLevel level = SignatureLevel::ses;
  std::string badge_hu;
  std::string badge_en;
  std::string tooltip_hu;
  std::string tooltip_en;
  bool full_probative_hu = false;
};
VARMELLO_RECORD(LegalLevelMeta, JREQ(level), JREQ(badge_hu), JREQ(badge_en), JREQ(tooltip_hu),
                JREQ(tooltip_en), JREQ(full_probative_hu));

struct RovuvAppStatusDto {
  std::string id;
  std::string name;
  bool installed = false;
  std::string app_path;
  bool has_mcp = false;
  std::string tessorin_role;
};
VARMELLO_RECORD(RovuvAppStatusDto, JREQ(id), JREQ(name), JREQ(installed), JREQ(app_path),
                JREQ(has_mcp), JREQ(tessorin_role));

// The flag tells whether the tool is there; the path is a separate text that does not follow it.
struct RovuvEcosystemProbeDto {
  bool tarnwick_cli_available = false;
  std::string tarnwick_cli_path;
  std::vector<RovuvAppStatusDto> apps;
};
VARMELLO_RECORD(RovuvEcosystemProbeDto, JREQ(tarnwick_cli_available), JREQ(tarnwick_cli_path),
                JREQ(apps));

}  // namespace varmello::sign

// The readers and writers of the envelope and of the store file are compiled once
// (models_codec.cc): most e-signature routes read or write them.
VARMELLO_EXTERN_CODEC(varmello::sign::EnvelopeDto);
// A type named here needs its codec compiled in models_codec.cc, or linking fails. The names are
// fully qualified because the namespace is already closed.
VARMELLO_EXTERN_CODEC(varmello::sign::TessorinStoreFile);
