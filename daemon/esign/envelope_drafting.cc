#include "daemon/esign/envelope_drafting.h"

#include <algorithm>

#include "base/email_address.h"
#include "base/text.h"
#include "crypto/secure_memory.h"
#include "daemon/core/config.h"
#include "daemon/esign/esign_support.h"
#include "sign/state_machine.h"

namespace varmello::daemon::esign {

using namespace sign;

base::Result<std::string> fill_placeholder(std::string text, std::string_view key,
                                           std::string_view value) {
  const std::string placeholder = "{{" + std::string(key) + "}}";
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    if (text.size() - placeholder.size() + value.size() > kFilledTextLimit) {
      return base::Error::invalid("A kitöltött sablon szövege túl nagy (legfeljebb 64 MiB).");
    }
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

base::Result<std::string> fill_placeholders(std::string text, const TextMap& variables) {
  for (const auto& [key, value] : variables)
    text = TRY(fill_placeholder(std::move(text), key, value));
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

void complete_signers(std::vector<SignerRecord>& signers, std::string_view envelope_id) {
  std::uint32_t n = 0;
  for (SignerRecord& signer : signers) {
    ++n;
    if (is_blank(signer.id)) signer.id = "sgn_" + std::to_string(n);
    if (signer.signing_order == 0) signer.signing_order = n;
    if (signer.token_hash_sha256.empty()) {
      std::string token = generate_session_token();
      std::string joined = std::string(envelope_id) + ":" + token;
      signer.token_hash_sha256 = hash_signer_token_sha256(joined);
      crypto::secure_zero(token);
      crypto::secure_zero(joined);
    }
  }
}

base::Result<void> check_signer_addresses(const std::vector<sign::SignerRecord>& signers) {
  for (const sign::SignerRecord& signer : signers) {
    const std::string_view email = base::trim_white_space(signer.email);
    if (!email.empty()) TRY(base::check_email_address(email));
  }
  return base::ok();
}

base::Result<void> keeps_every_signed_signer(const std::vector<sign::SignerRecord>& incoming,
                                             const std::vector<sign::SignerRecord>& current) {
  for (const sign::SignerRecord& stored : current) {
    if (stored.status != "signed") continue;
    const bool kept = std::ranges::any_of(
        incoming, [&](const sign::SignerRecord& signer) { return signer.id == stored.id; });
    if (!kept) {
      return base::Error::conflict("Aláírt szereplő nem vehető ki a borítékból: " + stored.id);
    }
  }
  return base::ok();
}

void keep_signature_state(std::vector<sign::SignerRecord>& incoming,
                          const std::vector<sign::SignerRecord>& current) {
  for (sign::SignerRecord& signer : incoming) {
    const sign::SignerRecord* known = nullptr;
    for (const sign::SignerRecord& stored : current) {
      if (stored.id == signer.id) {
        known = &stored;
        break;
      }
    }
    if (known) {
      if (known->status == "signed") {
        signer.email = known->email;
        signer.quendrial_sub = known->quendrial_sub;
        signer.role = known->role;
        signer.legal_capacity = known->legal_capacity;
      }
      if (known->status == "signed" || signer.status == "signed") signer.status = known->status;
      signer.signed_at_ms = known->signed_at_ms;
      signer.signature_level_applied = known->signature_level_applied;
      signer.provider_used = known->provider_used;
      signer.token_hash_sha256 = known->token_hash_sha256;
      continue;
    }
    if (signer.status == "signed") signer.status = sign::SignerRecord{}.status;
    signer.signed_at_ms.reset();
    signer.signature_level_applied.reset();
    signer.provider_used.reset();
  }
}

}  // namespace varmello::daemon::esign
