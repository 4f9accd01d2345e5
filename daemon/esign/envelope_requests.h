/*
 * Shapes that the JSON bodies of the envelope routes are read into, each struct paired with a
 * VARMELLO_RECORD line listing its members for the JSON layer. A JDEF member may be left out of a
 * body and then keeps its initializer, so an envelope can be created from a title alone. The
 * update body is made of optionals, which lets its handler tell a member that was not sent from
 * one sent empty. A new member has to be added to the struct and to its record line together.
 */
#pragma once
// The request bodies of the envelope routes: creating, changing, signing here, bulk sending,
// verifying and uploading a PDF, preparing the review and opening the editor bridge.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "sign/models.h"

namespace varmello::daemon::esign {

// The defaults of a new envelope.
inline bool default_true() { return true; }
// Feeds retention_days, so a create body without that member keeps 30.
inline std::uint32_t default_retention() { return 30; }
inline std::uint8_t default_archive_years() { return 5; }

struct CreateEnvelopeReq {
  std::string title;
  std::string description;
  std::string provider_id;
  sign::ProviderKind provider_kind = sign::ProviderKind::quendrial_digital_id;
  sign::SignatureLevel requested_level = sign::SignatureLevel::ades;
  sign::DocMdpMode doc_mdp_mode = sign::DocMdpMode::lock_on_final;
  sign::AuthPolicy auth_policy = sign::AuthPolicy::quendrial_preferred;
  bool sequential_order = default_true();
  std::uint32_t retention_days = default_retention();
  std::uint8_t archive_years = default_archive_years();
  std::string source_file_name;
  std::string source_uri;
  std::string project_id;
  std::string project_task_id;
  std::string template_id;
  sign::TextMap template_vars;
  std::vector<sign::SignerRecord> signers;
  std::vector<sign::SignFieldRecord> fields;
  std::string body_text;
};
VARMELLO_RECORD(CreateEnvelopeReq, JREQ(title), JDEF(description), JDEF(provider_id),
                JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode), JDEF(auth_policy),
                JDEF(sequential_order), JDEF(retention_days), JDEF(archive_years),
                JDEF(source_file_name), JDEF(source_uri), JDEF(project_id), JDEF(project_task_id),
                JDEF(template_id), JDEF(template_vars), JDEF(signers), JDEF(fields),
                JDEF(body_text));

// An empty optional leaves the stored value as it is. A present one replaces it, so a description
// of "" clears the text, but the update handler skips a blank title. Retention and archive years
// have no member here and keep what creation gave them.
struct UpdateEnvelopeReq {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> provider_id;
  std::optional<sign::ProviderKind> provider_kind;
  std::optional<sign::SignatureLevel> requested_level;
  std::optional<sign::DocMdpMode> doc_mdp_mode;
  std::optional<sign::AuthPolicy> auth_policy;
  std::optional<bool> sequential_order;
  std::optional<std::string> project_id;
  std::optional<std::string> project_task_id;
  // The template the view chose for the document (its link only; the document is not refilled).
  std::optional<std::string> template_id;
  // Replaces the whole list rather than merging into it: to change one signer, a client sends all
  // of them.
  std::optional<std::vector<sign::SignerRecord>> signers;
  std::optional<std::vector<sign::SignFieldRecord>> fields;
  // The update time of the copy the change was made from: a stored envelope changed since
  // refuses the change (base/record_revision.h).
  std::optional<std::uint64_t> expected_updated_at_ms;
};
VARMELLO_RECORD(UpdateEnvelopeReq, JDEF(title), JDEF(description), JDEF(provider_id),
                JDEF(provider_kind), JDEF(requested_level), JDEF(doc_mdp_mode), JDEF(auth_policy),
                JDEF(sequential_order), JDEF(project_id), JDEF(project_task_id), JDEF(template_id),
                JDEF(signers), JDEF(fields), JDEF(expected_updated_at_ms));

struct SignLocalReq {
  std::optional<std::string> signer_id;
  std::optional<std::string> cert_id;
  std::optional<std::string> signer_name;
};
VARMELLO_RECORD(SignLocalReq, JDEF(signer_id), JDEF(cert_id), JDEF(signer_name));

// Each row becomes an envelope of its own, and a row that fails is reported without failing the
// request.
struct BulkSendReq {
  std::string template_id;
  std::vector<sign::BulkSendRow> rows;
  std::string project_id;
};
VARMELLO_RECORD(BulkSendReq, JREQ(template_id), JREQ(rows), JDEF(project_id));

struct VerifyPdfReq {
  std::optional<std::string> pdf_base64;
  std::optional<std::string> envelope_id;
};
VARMELLO_RECORD(VerifyPdfReq, JDEF(pdf_base64), JDEF(envelope_id));

struct UploadPdfReq {
  std::string file_name;
  // Base64 spends four characters on three bytes, so the route's body limit of 96 MiB leaves room
  // for a PDF of just under 72 MiB.
  std::string pdf_base64;
};
VARMELLO_RECORD(UploadPdfReq, JREQ(file_name), JREQ(pdf_base64));

struct PrepareReviewReq {
  std::vector<std::string> summary_points;
  std::vector<std::string> risk_flags;
  bool anonim_checked = false;
};
VARMELLO_RECORD(PrepareReviewReq, JDEF(summary_points), JDEF(risk_flags), JDEF(anonim_checked));

struct RovuvOpenReq {
  std::string envelope_id;
};
VARMELLO_RECORD(RovuvOpenReq, JREQ(envelope_id));

}  // namespace varmello::daemon::esign
