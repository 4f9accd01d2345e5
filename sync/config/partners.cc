/*
 * Creates partner grants, stores them, and turns them into invitation links and back. On the host,
 * create_partner_grant checks a request and returns a grant holding a token hash, with the plain
 * token beside it; format_qv_partner_uri then puts both into a link. On the partner's machine
 * parse_qv_partner_uri takes the link apart and applies the same folder rules. Neither step
 * touches the disk: the caller adds the result to a PartnerStateFile and passes that to
 * save_partner_state.
 */
#include "sync/config/partners.h"

#include <array>
#include <limits>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "base/text.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "net/address.h"
#include "net/node_id.h"
#include "sync/config/folder_permissions.h"
#include "sync/config/state_file_internal.h"
#include "sync/config/text_codecs_internal.h"

namespace varmello::sync {
namespace {

// Fixed texts: every machine that must recognise a token hash uses the same prefix.
constexpr std::string_view kTokenHashDomain = "varmello/partner-token/v1||";
// Stops the build when an edit changes the prefix length. Any change to the prefix gives other
// hashes, and the token_hash values already saved would no longer match their tokens.
static_assert(kTokenHashDomain.size() == 27);
constexpr std::string_view kTokenPrefix = "qvp_";
constexpr std::string_view kGrantIdPrefix = "prt_";
constexpr std::uint64_t kMillisecondsPerDay = 86'400'000;

struct ModeAlias {
  std::string_view text;
  PartnerAccessMode mode;
};
// Texts here must be lower case, because parse_partner_access_mode lowers its input before
// comparing. Links go through this table; the JSON reader does not, so "ro" is good in a link but
// refused in partners.json.
constexpr std::array<ModeAlias, 10> kModeTexts = {{
    {"read_only", PartnerAccessMode::read_only},
    {"ro", PartnerAccessMode::read_only},
    {"readonly", PartnerAccessMode::read_only},
    {"drop_box", PartnerAccessMode::drop_box},
    {"upload", PartnerAccessMode::drop_box},
    {"dropbox", PartnerAccessMode::drop_box},
    {"write_only", PartnerAccessMode::drop_box},
    {"read_write", PartnerAccessMode::read_write},
    {"rw", PartnerAccessMode::read_write},
    {"readwrite", PartnerAccessMode::read_write},
}};

// Compares against max - b, which cannot wrap, instead of testing the sum after it has overflowed.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  // The test for zero comes first because the limit is found by dividing by `a`.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

// Makes blank text the same as no value, so a form field holding "   " is stored as absent and not
// as an empty string.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Text that does not parse as an address is passed on unchanged; "[2001:0db8::0001]:5" becomes
// "[2001:db8::1]:5".
std::string canonical_address(const std::string& text) {
  auto address = net::SocketAddress::parse(text);
  return address ? address->to_string() : text;
}

}  // namespace

std::string_view access_mode_text(PartnerAccessMode mode) { return base::json::enum_text(mode); }

base::Result<PartnerAccessMode> parse_partner_access_mode(std::string_view text) {
  std::string key = base::ascii_lowercase(base::trim_white_space(text));
  for (const ModeAlias& alias : kModeTexts) {
    if (alias.text == key) return alias.mode;
  }
  // Quotes the trimmed, lowered key, so " Read-Only " is reported as 'read-only'.
  return base::Error::invalid("Érvénytelen partner jogosultsági mód: '" + key + "'");
}

std::string hash_partner_token(std::string_view token) {
  crypto::Sha256 hasher;
  // The prefix must go in before the token. The result differs from a plain SHA-256 of the token,
  // so both sides of a comparison have to come from this function.
  hasher.update(kTokenHashDomain).update(token);
  return base::hex_encode(hasher.finalize());
}

PartnerStateFile load_partner_state(const std::filesystem::path& directory) {
  auto text = base::read_file(directory / kPartnersFileName);
  if (!text) return {};
  auto state = base::json::read_json<PartnerStateFile>(*text);
  // A damaged file looks the same to the caller as a missing one; save_partner_state is what keeps
  // the damaged text from being lost.
  if (!state) return {};
  return std::move(*state);
}

base::Result<void> save_partner_state(const std::filesystem::path& directory,
                                      const PartnerStateFile& state) {
  TRY(internal::make_directories(directory));
  // The decode check uses the same record type as load_partner_state, so the two agree on which
  // files count as damaged.
  return internal::write_json_state_file(
      directory / kPartnersFileName, base::json::to_json_pretty(state),
      internal::decodes_as<PartnerStateFile>, base::FileMode::private_0600);
}

namespace {

bool has_nul_byte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A shared folder names a place below the sync root: no "..", and no NUL byte, which would end
// the name early in every system call.
bool is_safe_folder_key(std::string_view folder) {
  // Looks for ".." anywhere, not just as a whole component, so "a/b..c" is refused too.
  return folder.find("..") == std::string_view::npos && !has_nul_byte(folder);
}

}  // namespace

base::Result<CreatedPartnerGrant> create_partner_grant(const PartnerGrantRequest& request) {
  std::string_view name = base::trim_white_space(request.partner_name);
  if (name.empty()) return base::Error::invalid("Partner neve kötelező.");
  // Normalised before the checks, so they judge the form that is stored: "///" becomes empty and
  // is refused, "\Projects\Acme\" becomes "Projects/Acme".
  std::string folder = normalize_folder_key(request.shared_folder);
  if (folder.empty() || !is_safe_folder_key(folder)) {
    return base::Error::invalid("Érvényes megosztott mappa megadása kötelező.");
  }
  std::optional<std::string> node_id = trimmed_or_none(request.partner_node_id);
  if (node_id) {
    // Parsing only validates; the grant keeps the trimmed text as it was typed.
    if (auto parsed = net::NodeId::parse(*node_id); !parsed) {
      return base::Error::invalid("Érvénytelen partner Node ID: " + parsed.error().message());
    }
  }

  CreatedPartnerGrant created;
  PartnerGrant& grant = created.grant;
  // 8 random bytes give 16 hexadecimal digits. The token below uses 24 bytes, so it is 4 + 48 = 52
  // characters long.
  grant.id = std::string(kGrantIdPrefix) + base::hex_encode(crypto::random_array<8>());
  created.token = std::string(kTokenPrefix) + base::hex_encode(crypto::random_array<24>());
  grant.token_hash = hash_partner_token(created.token);
  grant.created_at_ms = base::unix_ms();
  // One day from 1,700,000,000,000 gives 1,700,086,400,000. Both steps stop at the maximum, since
  // a wrapped result could land in the past or on 0, which means no end.
  grant.expires_at_ms =
      request.ttl_days == 0
          ? 0
          : saturating_add(grant.created_at_ms,
                           saturating_multiply(request.ttl_days, kMillisecondsPerDay));
  grant.partner_name = std::string(name);
  grant.partner_org = std::string(base::trim_white_space(request.partner_org));
  grant.partner_email = std::string(base::trim_white_space(request.partner_email));
  grant.partner_node_id = std::move(node_id);
  grant.partner_pq_key_id = trimmed_or_none(request.partner_pq_key_id);
  grant.shared_folder = std::move(folder);
  grant.access_mode = request.access_mode;
  // Copied as given, unlike the trimmed name, organisation and e-mail.
  grant.talk_channel_id = request.talk_channel_id;
  return created;
}

base::Result<PartnerInviteParsed> parse_qv_partner_uri(std::string_view text) {
  std::string_view trimmed = base::trim_white_space(text);
  if (!trimmed.starts_with(kPartnerInviteScheme)) {
    return base::Error::invalid("Partner meghívó URI-nak `qv-partner://` előtaggal kell kezdődnie");
  }
  std::string_view rest = trimmed.substr(kPartnerInviteScheme.size());
  std::size_t question = rest.find('?');
  std::string_view address_part = rest.substr(0, question);
  // Without the npos test, npos + 1 would wrap to 0 and the whole rest would be read as the query.
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
  // The first "@" ends the node id. A second one stays inside an address piece, which then fails
  // to parse.
  std::size_t at = address_part.find('@');
  std::string_view node_part = address_part.substr(0, at);
  std::string_view list =
      at == std::string_view::npos ? std::string_view() : address_part.substr(at + 1);

  PartnerInviteParsed invite;
  std::string_view node_id = base::trim_white_space(node_part);
  if (node_id.empty()) return base::Error::invalid("Hiányzó host node_id az qv-partner:// URI-ból");
  if (auto parsed = net::NodeId::parse(node_id); !parsed) {
    return base::Error::invalid("Érvénytelen host node_id az qv-partner:// URI-ban: " +
                                parsed.error().message());
  }
  invite.host_node_id = std::string(node_id);

  while (!list.empty()) {
    std::size_t comma = list.find(',');
    std::string_view piece = base::trim_white_space(list.substr(0, comma));
    if (!piece.empty()) {
      auto address = net::SocketAddress::parse(piece);
      if (!address) {
        return base::Error::invalid("Érvénytelen partner végpont cím '" + std::string(piece) + "'");
      }
      invite.addrs.push_back(address->to_string());
    }
    // Must come before remove_prefix: npos + 1 is 0, which would remove nothing and loop for ever.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }

  std::optional<std::string> label;
  for (const auto& [key, value] : internal::parse_form_urlencoded(query)) {
    // Tested on the decoded text, where "%00" has become a real NUL, and for unknown keys as well.
    if (has_nul_byte(key) || has_nul_byte(value)) {
      return base::Error::invalid("Érvénytelen NUL bájt az qv-partner:// URI-ban");
    }
    if (key == "gid") {
      invite.grant_id = value;
    } else if (key == "tok") {
      invite.token = value;
    } else if (key == "dir") {
      invite.shared_folder = normalize_folder_key(value);
    } else if (key == "exp") {
      // A number that cannot be read gives 0, the same as a link without "exp".
      invite.expires_at_ms = internal::parse_u64(value).value_or(0);
    } else if (key == "mode") {
      invite.access_mode = TRY(parse_partner_access_mode(value));
    } else if (key == "label") {
      label = value;
    }
  }
  // Checked after the loop because the keys may come in any order, and a repeated key keeps its
  // last value.
  if (invite.grant_id.empty() || invite.token.empty() || invite.shared_folder.empty()) {
    return base::Error::invalid("Hiányos partner meghívó paraméterek (gid/tok/dir szükséges)");
  }
  if (!is_safe_folder_key(invite.shared_folder)) {
    return base::Error::invalid("Érvénytelen mappa-útvonal az qv-partner:// URI-ban");
  }
  if (!label || base::trim_white_space(*label).empty()) {
    invite.host_label = "Partner Host " + std::string(node_id.substr(0, 8));
  } else {
    // A label with visible text is kept with its outer blanks.
    invite.host_label = std::move(*label);
  }
  return invite;
}

std::string format_qv_partner_uri(std::string_view host_node_id,
                                  const std::vector<std::string>& addrs, const PartnerGrant& grant,
                                  std::string_view token, std::string_view label) {
  std::string text(kPartnerInviteScheme);
  text += base::trim_white_space(host_node_id);
  // Written even when there are no addresses, giving "@?gid="; the parser reads that as an empty
  // list.
  text += '@';
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    if (i > 0) text += ',';
    text += canonical_address(addrs[i]);
  }
  text += '?';
  // Escaping keeps "&" or "/" in a value from being read as link syntax: "Projects/Acme" is
  // written as "Projects%2FAcme".
  text += internal::serialize_form_urlencoded({
      {"gid", grant.id},
      {"tok", std::string(token)},
      {"dir", grant.shared_folder},
      {"mode", std::string(access_mode_text(grant.access_mode))},
      {"label", std::string(base::trim_white_space(label))},
      {"exp", std::to_string(grant.expires_at_ms)},
  });
  return text;
}

}  // namespace varmello::sync
