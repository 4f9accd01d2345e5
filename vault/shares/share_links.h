#pragma once
// The share-link store: one local file published under an 8-character random slug, until the
// link is revoked, expires or reaches its download cap. Resolving a slug tests the link and
// counts the download under one hold of the database lock, so racing downloads never pass the
// cap.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace varmello::vault {

class VaultManager;

inline std::string default_share_perm() { return "download"; }

// The 31 characters slugs are made of: no i, l, o, 0 or 1, which read alike.
inline constexpr std::string_view kSlugAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";

struct ShareLinkDto {
  std::string id;
  std::string slug;
  std::string target_uri;
  std::string target_name;
  std::string permission;
  std::string password_hint;
  std::uint64_t expires_at_ms = 0;  // 0: never
  std::uint64_t download_count = 0;
  std::uint64_t max_downloads = 0;  // 0: unlimited
  std::string public_url;
  std::string created_by;
  bool revoked = false;
  std::uint64_t created_at_ms = 0;
  friend bool operator==(const ShareLinkDto&, const ShareLinkDto&) = default;
};
VARMELLO_RECORD(ShareLinkDto, JREQ(id), JREQ(slug), JREQ(target_uri), JREQ(target_name),
                JREQ(permission), JREQ(password_hint), JREQ(expires_at_ms), JREQ(download_count),
                JREQ(max_downloads), JREQ(public_url), JREQ(created_by), JREQ(revoked),
                JREQ(created_at_ms));

struct CreateShareLinkReq {
  std::string target_uri;
  std::string target_name;
  std::string permission = default_share_perm();
  std::string password_hint;
  std::uint64_t expires_in_hours = 0;
  std::uint64_t max_downloads = 0;
};
VARMELLO_RECORD(CreateShareLinkReq, JREQ(target_uri), JDEF(target_name), JDEF(permission),
                JDEF(password_hint), JDEF(expires_in_hours), JDEF(max_downloads));

// Eight characters of kSlugAlphabet drawn uniformly from the system's secure random source.
std::string generate_slug();

// Every link, revoked, expired and exhausted ones included, newest first.
base::Result<std::vector<ShareLinkDto>> list_share_links(VaultManager& vault);
// Fails with "Target URI cannot be empty". A blank name is the URI's last component.
base::Result<ShareLinkDto> create_share_link(VaultManager& vault, CreateShareLinkReq request);
// Marks the link revoked; true when a link has that id (also when it was revoked already).
base::Result<bool> revoke_share_link(VaultManager& vault, std::string_view id);
// The live link for `slug` with its download already counted, or none (unknown, revoked,
// expired, cap reached).
base::Result<std::optional<ShareLinkDto>> resolve_and_increment_share_slug(VaultManager& vault,
                                                                           std::string_view slug);

}  // namespace varmello::vault
