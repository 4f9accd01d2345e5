#pragma once
// An envelope's invitation and its delivery: through a shareable link file, a mail-client link,
// a chat room message or messaging-connector messages (one per unsigned signer on an e-mail
// channel). Every failure is one delivery result with "ok" false; none ends the send.

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "sign/models.h"
#include "vault/connectors/connector_records.h"

namespace varmello::daemon {

struct AppState;

namespace esign {

struct DeliveryResult {
  std::string method;
  std::string target;
  bool ok = false;
  std::string detail;
};
VARMELLO_RECORD(DeliveryResult, JREQ(method), JREQ(target), JREQ(ok), JREQ(detail));

struct SendEnvelopeReq {
  std::vector<std::string> delivery_methods;
  std::string talk_channel_id;
  std::string connect_channel_id;
  std::string custom_message;
};
VARMELLO_RECORD(SendEnvelopeReq, JDEF(delivery_methods), JDEF(talk_channel_id),
                JDEF(connect_channel_id), JDEF(custom_message));

struct Invitation {
  std::string share_path;
  std::string share_uri;
  std::string portal_link;
  std::string subject;
  // The invitation's own text (the envelope's title, file, signers, portal, access and digest)
  // and the sender's message, trimmed (empty when none); `body` is both together.
  std::string text;
  std::string note;
  std::string body;
};

// Letters, digits and "-", ".", "_", "~" stay; every other byte is "%XX" (upper case).
std::string tessorin_pct_encode(std::string_view text);

Invitation compose_invitation(const sign::EnvelopeDto& envelope, std::string_view custom_message);

struct DeliveryOutcome {
  std::vector<DeliveryResult> results;
  std::optional<std::string> mailto_url;
};

// The request's methods in order ("link_file" alone when none is named).
boost::asio::awaitable<DeliveryOutcome> deliver_invitation(
    AppState& state, const sign::EnvelopeDto& envelope, const sign::ProviderConfigDto& provider,
    const sign::AdapterDispatchResult& dispatch, const SendEnvelopeReq& request,
    const Invitation& invitation);

// The envelope's document at `path`, when there is a file there, read once and held against the
// digest the envelope recorded for it: nothing when it may go out, else the refusal's text. A
// document that does not match is neither attached nor offered to the signers.
boost::asio::awaitable<std::optional<std::string>> document_refusal(
    const sign::EnvelopeDto& envelope, std::string path);

// The body of a message with the sender's `note` under the service's `text` ("Üzenet:").
std::string with_note(std::string text, std::string_view note);

// One connector message per unsigned signer with an address on an "email" channel, else one.
// The body is `text` with `note` under it. On a channel whose provider reads the body as markup
// (Telegram's parse mode, Teams, Slack), the subject and `text`, the service's own words that
// quote the envelope's values, are escaped so that they show as written; the note, the sender's
// own words, is sent as written.
boost::asio::awaitable<std::vector<DeliveryResult>> dispatch_connect_emails_for_envelope(
    AppState& state, vault::ConnectChannelDto channel, sign::EnvelopeDto envelope,
    std::string subject, std::string text, std::string note,
    std::optional<std::string> attachment_path);

// The connector channel of that id, or nothing (a failed look-up too).
boost::asio::awaitable<std::optional<vault::ConnectChannelDto>> find_connect_channel(
    AppState& state, std::string id);

}  // namespace esign
}  // namespace varmello::daemon
