#include "daemon/esign/invitation_delivery.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/email_address.h"
#include "base/mailto.h"
#include "base/url.h"
#include "connect/dispatcher.h"
#include "connect/outbound_markup.h"
#include "connect/telegram_markup.h"
#include "core/vfs_uri.h"
#include "daemon/chat/chat_events.h"
#include "daemon/chat/hidden_channel.h"
#include "daemon/chat/local_identity.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/esign/esign_support.h"
#include "sign/recorded_digest.h"
#include "vault/chat/channels.h"
#include "vault/chat/messages.h"
#include "vault/connectors/channel_store.h"

namespace varmello::daemon::esign {

namespace {

std::string_view access_line(sign::AuthPolicy policy) {
  switch (policy) {
    case sign::AuthPolicy::guest_email_otp:
      return "Hozzáférés: E-mail link + egyszeri aláírási kulcs (OTP)";
    case sign::AuthPolicy::quendrial_required:
      return "Hozzáférés: Csak Quendrial ID bejelentkezéssel (kulcs mentése a fiókhoz)";
    case sign::AuthPolicy::quendrial_preferred:
      return "Hozzáférés: Quendrial ID ajánlott vagy e-mail alapú egyszeri aláírási kulcs";
  }
  return "";
}

boost::asio::awaitable<DeliveryResult> deliver_to_chat(AppState& state,
                                                       const sign::EnvelopeDto& envelope,
                                                       const std::string& room_id,
                                                       const Invitation& invitation,
                                                       bool with_document) {
  const std::string room = trimmed(room_id);
  if (room.empty())
    co_return DeliveryResult{"murrowen", "", false, "Nincs kiválasztott Murrowen szoba."};
  // A private room hidden from this user is answered as one that does not exist: the
  // invitation neither lands in it nor names it back.
  if (co_await channel_hidden_from_identity(state, room)) {
    co_return DeliveryResult{"murrowen", room, false,
                             "Murrowen hiba: Talk channel " + room + " not found"};
  }
  const LocalTalkIdentity identity = co_await resolve_local_identity(state);
  vault::CreateTalkMessageReq message;
  message.sender = is_blank(identity.display_name) ? "Tessorin" : identity.display_name;
  const bool attach = with_document && !invitation.share_uri.empty();
  message.kind = attach ? "file" : "text";
  message.body =
      fmt::format("Tessorin dokumentum megosztva: {}\n{}", envelope.title, invitation.body);
  if (attach) {
    message.attachment_uri = invitation.share_uri;
    message.attachment_name = envelope.source_file_name;
  }
  message.sender_type = "user";
  stamp_outgoing_message_req(message, identity);
  auto work = [vault = state.vault.clone(), room, message = std::move(message)]() mutable
      -> base::Result<std::pair<vault::TalkMessageDto, std::string>> {
    auto stored = TRY(vault::add_talk_message(vault, room, std::move(message)));
    auto channel = vault::get_talk_channel(vault, room);
    std::string label = channel && *channel ? (*channel)->name : room;
    return std::pair(std::move(stored), std::move(label));
  };
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome)
    co_return DeliveryResult{"murrowen", room, false, "Murrowen hiba: " + outcome.error()};
  if (!*outcome) {
    co_return DeliveryResult{"murrowen", room, false,
                             "Murrowen hiba: " + outcome->error().to_string()};
  }
  auto& [stored, label] = **outcome;
  emit_local_talk_event(state, "talk_message", base::json::to_json(stored), false, label);
  co_return DeliveryResult{"murrowen", label, true, "Murrowen szobába elküldve: " + label};
}

}  // namespace

std::string tessorin_pct_encode(std::string_view text) { return base::percent_encode(text); }

Invitation compose_invitation(const sign::EnvelopeDto& envelope, std::string_view custom_message) {
  Invitation invitation;
  invitation.share_path =
      !is_blank(envelope.local_signed_pdf_path) && file_exists(envelope.local_signed_pdf_path)
          ? envelope.local_signed_pdf_path
          : envelope.local_pdf_path;
  if (!is_blank(invitation.share_path)) {
    invitation.share_uri = core::VfsUri::local(invitation.share_path).canonical();
  }
  std::string signers;
  for (const auto& signer : envelope.signers) {
    if (!signers.empty()) signers += ", ";
    signers += fmt::format("{} <{}>", signer.name, signer.email);
  }
  const std::string& hash =
      !envelope.signed_sha256.empty() ? envelope.signed_sha256 : envelope.source_sha256;
  invitation.portal_link = portal_link(envelope);
  invitation.subject = "Tessorin aláírási kérés: " + envelope.title;
  invitation.text =
      fmt::format("Dokumentum: {} ({})\nAláírók: {}\nAláírási portál: {}\n{}\nSHA-256: {}...",
                  envelope.title, envelope.source_file_name, signers, invitation.portal_link,
                  access_line(envelope.auth_policy), hash.substr(0, 16));
  if (!is_blank(custom_message)) invitation.note = trimmed(custom_message);
  invitation.body = with_note(invitation.text, invitation.note);
  return invitation;
}

std::string with_note(std::string text, std::string_view note) {
  if (!is_blank(note)) text += "\n\nÜzenet:\n" + trimmed(note);
  return text;
}

boost::asio::awaitable<std::optional<std::string>> document_refusal(
    const sign::EnvelopeDto& envelope, std::string path) {
  if (!file_exists(path)) co_return std::nullopt;
  auto work = [envelope, path = std::move(path)] {
    return sign::check_recorded_document(envelope, path);
  };
  auto checked = co_await blocking_task(std::move(work));
  if (!checked) co_return "A dokumentum ellenőrzése nem sikerült: " + checked.error();
  if (!*checked) co_return checked->error().message();
  co_return std::nullopt;
}

boost::asio::awaitable<std::optional<vault::ConnectChannelDto>> find_connect_channel(
    AppState& state, std::string id) {
  auto work = [vault = state.vault.clone(), id = std::move(id)]() mutable {
    return vault::get_connect_channel(vault, id);
  };
  auto found = co_await blocking_task(std::move(work));
  if (!found || !*found || !**found) co_return std::nullopt;
  co_return std::move(***found);
}

boost::asio::awaitable<std::vector<DeliveryResult>> dispatch_connect_emails_for_envelope(
    AppState& state, vault::ConnectChannelDto channel, sign::EnvelopeDto envelope,
    std::string subject, std::string text, std::string note,
    std::optional<std::string> attachment_path) {
  // The texts quote the envelope's values (a title, a signer's name from an imported contact)
  // and write an address in "<...>": under the channel's markup they are text, not tags.
  const std::string markup = connect::channel_body_markup(channel);
  subject = connect::escape_telegram_text(markup, subject);
  const std::string body = with_note(connect::escape_telegram_text(markup, text), note);
  std::vector<std::optional<std::string>> recipients;
  if (channel.provider == "email") {
    for (const auto& signer : envelope.signers) {
      if (signer.status != "signed" && !is_blank(signer.email)) {
        recipients.emplace_back(trimmed(signer.email));
      }
    }
  }
  if (recipients.empty()) recipients.emplace_back(std::nullopt);
  std::vector<DeliveryResult> results;
  // The attachment is the envelope's own document, named here, not by a message's metadata.
  const connect::DispatchContext context{.vault = state.vault.clone(),
                                         .trusted_attachment_path = true};
  for (const auto& address : recipients) {
    // Checked where the envelope is saved and before it is sent; an address from an older
    // store reaches no one here either.
    if (address) {
      if (auto one = base::check_email_address(*address); !one) {
        results.push_back(
            {"draevolinth", *address, false, "Draevolinth küldési hiba: " + one.error().message()});
        continue;
      }
    }
    nlohmann::json metadata = nlohmann::json::object();
    if (address) metadata["to_email"] = *address;
    if (attachment_path && file_exists(*attachment_path)) {
      metadata["attachment_path"] = *attachment_path;
    }
    const std::string target = address ? *address : channel.name;
    auto sent = co_await connect::dispatch_connect_outbound(context, channel, subject, body,
                                                            std::nullopt, metadata);
    if (!sent) {
      results.push_back(
          {"draevolinth", target, false, "Draevolinth küldési hiba: " + sent.error().to_string()});
    } else {
      results.push_back(
          {"draevolinth", target, sent->delivered,
           fmt::format("Draevolinth ({}) kézbesítve -> {}", channel.provider, sent->target_label)});
    }
  }
  co_return results;
}

boost::asio::awaitable<DeliveryOutcome> deliver_invitation(
    AppState& state, const sign::EnvelopeDto& envelope, const sign::ProviderConfigDto& provider,
    const sign::AdapterDispatchResult& dispatch, const SendEnvelopeReq& request,
    const Invitation& invitation) {
  std::vector<std::string> methods = request.delivery_methods;
  if (methods.empty()) methods.push_back("link_file");
  DeliveryOutcome outcome;
  // The document is checked once for every method: one that does not match the envelope's record
  // goes out with none of them, and each method that would have carried it says so in a failed
  // result of its own beside whatever it still delivered.
  const std::optional<std::string> refusal =
      co_await document_refusal(envelope, invitation.share_path);
  auto report_refusal = [&](const std::string& method) {
    outcome.results.push_back({method, invitation.share_path, false, *refusal});
  };
  for (const std::string& method : methods) {
    if (method == "link_file") {
      if (refusal) {
        report_refusal(method);
        continue;
      }
      outcome.results.push_back(
          {"link_file", invitation.share_path, true,
           "Megosztható PDF mentve a Varmello Sync mappába: " + invitation.share_path});
    } else if (method == "email_client") {
      std::vector<std::string> addresses;
      std::string recipients;
      for (const auto& signer : envelope.signers) {
        if (is_blank(signer.email)) continue;
        addresses.push_back(trimmed(signer.email));
        if (!recipients.empty()) recipients += ",";
        recipients += addresses.back();
      }
      // Each address is encoded on its own: one that holds "?" or "&" cannot add recipients
      // or header fields to the link.
      outcome.mailto_url = base::mailto_url(addresses, invitation.subject, invitation.body);
      outcome.results.push_back({"email_client", recipients, true,
                                 fmt::format("E-mail meghívó előkészítve ({})", recipients)});
    } else if (method == "murrowen") {
      outcome.results.push_back(
          co_await deliver_to_chat(state, envelope, request.talk_channel_id, invitation, !refusal));
      if (refusal) report_refusal(method);
    } else if (method == "draevolinth") {
      const std::string id = trimmed(request.connect_channel_id);
      if (id.empty()) {
        outcome.results.push_back(
            {"draevolinth", "", false, "Nincs kiválasztott Draevolinth csatorna."});
        continue;
      }
      auto channel = co_await find_connect_channel(state, id);
      if (!channel) {
        outcome.results.push_back(
            {"draevolinth", id, false, "A kiválasztott Draevolinth csatorna nem található."});
        continue;
      }
      std::optional<std::string> attachment;
      if (!refusal && file_exists(invitation.share_path)) attachment = invitation.share_path;
      auto sent = co_await dispatch_connect_emails_for_envelope(state, *channel, envelope,
                                                                invitation.subject, invitation.text,
                                                                invitation.note, attachment);
      for (auto& result : sent) outcome.results.push_back(std::move(result));
      if (refusal) report_refusal(method);
    } else if (method == "qtsp") {
      outcome.results.push_back({"qtsp", provider.display_name, true, dispatch.message});
    } else {
      outcome.results.push_back({method, "", true, dispatch.message});
    }
  }
  co_return outcome;
}

}  // namespace varmello::daemon::esign
