#pragma once
// The text work of drafting envelopes, shared by the create and bulk-send routes: template
// placeholders, lines of a recipient list, the signers' ids, order and token hashes.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sign/models.h"

namespace varmello::daemon::esign {

// The largest text a template is filled to: the size of the largest document an envelope takes.
// A variable's value may hold the placeholders of later variables, so a few kilobytes of values
// could otherwise multiply into gigabytes.
inline constexpr std::size_t kFilledTextLimit = 67'108'864;

// Every "{{key}}" of the text replaced by the value, each replacement done on the result of the
// one before; an error when the text would grow past kFilledTextLimit.
base::Result<std::string> fill_placeholder(std::string text, std::string_view key,
                                           std::string_view value);

// Every "{{key}}" of each variable in key order, under the same limit.
base::Result<std::string> fill_placeholders(std::string text, const sign::TextMap& variables);

// Lines at line feeds, a carriage return before one dropped, no empty last line.
std::vector<std::string> split_lines(std::string_view text);

// Each signer without an id, order or token hash gets one ("sgn_<n>", its place, the hash of
// "<envelope id>:<fresh token>").
void complete_signers(std::vector<sign::SignerRecord>& signers, std::string_view envelope_id);

// Every signer's e-mail address, when one is given, is one address (base/email_address.h): an
// invitation with the document goes to it. The refusal names the first that is not.
base::Result<void> check_signer_addresses(const std::vector<sign::SignerRecord>& signers);

// A signer list sent in place of `current` keeps every signer who has signed (by id): dropping
// one would lose the record of a signature the document carries. The conflict names the signer.
base::Result<void> keeps_every_signed_signer(const std::vector<sign::SignerRecord>& incoming,
                                             const std::vector<sign::SignerRecord>& current);

// A signer list sent by the interface in place of `current`: a signer's signature state (status
// once signed, time, level, provider) and token hash are the service's record, never the
// sender's. A signer of the same id keeps them from `current`; a new one cannot arrive signed.
// One who has signed also keeps who they signed as (e-mail, account, role, capacity): the record
// and the audit certificates name the person the signature was made for. Their name and company
// name stay editable (a misspelt name is put right).
void keep_signature_state(std::vector<sign::SignerRecord>& incoming,
                          const std::vector<sign::SignerRecord>& current);

}  // namespace varmello::daemon::esign
