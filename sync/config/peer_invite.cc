/*
 * Converts between invitation text and a mesh peer record. Parsing narrows string views over the
 * caller's text in a fixed order (scheme, query, node id, address list, query pairs) and returns
 * at the first part that fails, leaving later parts unexamined. Formatting runs the other way and
 * validates nothing. Both hand the query to the internal form-urlencoded helpers, so a label with
 * spaces, '&' or accents survives the round trip.
 */
#include "sync/config/peer_invite.h"

#include "base/clock.h"
#include "base/text.h"
#include "net/address.h"
#include "net/node_id.h"
#include "sync/config/text_codecs_internal.h"

namespace varmello::sync {

base::Result<StaticVpnPeer> parse_qv_peer_uri(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (!trimmed.starts_with(kPeerInviteScheme)) {
    return base::Error::invalid(
        "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)");
  }
  std::string_view rest = trimmed.substr(kPeerInviteScheme.size());
  std::size_t question = rest.find('?');
  // Without a '?', find gives npos and substr takes the whole rest. The query is cut off before
  // the search for '@', so an '@' inside it can't pass for the separator.
  std::string_view address_part = rest.substr(0, question);
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);

  std::size_t at = address_part.find('@');
  if (at == std::string_view::npos) {
    return base::Error::invalid("Hiányzó '@' elválasztó a peer azonosító és IP:port között");
  }
  StaticVpnPeer peer;
  std::string_view node_id = base::trim_white_space(address_part.substr(0, at));
  if (auto parsed = net::NodeId::parse(node_id); !parsed) {
    return base::Error::invalid("Érvénytelen peer azonosító (node_id): '" + std::string(node_id) +
                                "'")
        .with_cause(std::move(parsed).error());
  }
  peer.node_id = std::string(node_id);

  std::string_view list = address_part.substr(at + 1);
  while (true) {
    std::size_t comma = list.find(',');
    std::string_view piece = base::trim_white_space(list.substr(0, comma));
    if (!piece.empty()) {
      auto address = net::SocketAddress::parse(piece);
      if (!address) {
        return base::Error::invalid("Érvénytelen IP:port cím: '" + std::string(piece) + "'")
            .with_cause(std::move(address).error());
      }
      peer.addrs.push_back(address->to_string());
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (peer.addrs.empty()) {
    return base::Error::invalid(
        "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban");
  }

  for (const auto& [key, value] : internal::parse_form_urlencoded(query)) {
    // Checked after decoding because a NUL arrives as "%00"; pairs with unknown keys are covered
    // too.
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return base::Error::invalid("Érvénytelen NUL bájt az qv-peer:// meghívóban");
    }
    std::string_view trimmed_value = base::trim_white_space(value);
    // A later pair overwrites an earlier one: "hub=1&hub=0" ends as false. The comparison is
    // case-sensitive, so "TRUE" is false too.
    if (key == "hub") {
      peer.is_hub = trimmed_value == "true" || trimmed_value == "yes" || trimmed_value == "1";
    } else if (key == "label") {
      peer.label = std::string(trimmed_value);
    }
  }
  peer.added_at_ms = base::unix_ms();
  return peer;
}

// Empty `addrs` still yields text with nothing after the '@', which parse_qv_peer_uri refuses.
std::string format_qv_peer_uri(std::string_view node_id, const std::vector<std::string>& addrs,
                               const std::optional<std::string>& label, MeshHub hub) {
  std::string text(kPeerInviteScheme);
  text += base::trim_white_space(node_id);
  text += '@';
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    if (i > 0) text += ',';
    text += addrs[i];
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  if (label) {
    std::string_view trimmed = base::trim_white_space(*label);
    if (!trimmed.empty()) pairs.emplace_back("label", std::string(trimmed));
  }
  // Pairs keep their insertion order, so the label comes first: "?label=My+PC%2F2&hub=1".
  if (hub == MeshHub::yes) pairs.emplace_back("hub", "1");
  if (!pairs.empty()) text += "?" + internal::serialize_form_urlencoded(pairs);
  return text;
}

}  // namespace varmello::sync
