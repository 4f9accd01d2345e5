/*
 * Creates, lists, revokes and resolves share links, each a row of one table. A link's state is not
 * stored as such: it is worked out on resolving from the revoked flag, the expiry time and the
 * download count. Revoking and counting therefore change a single column, and spent links stay in
 * the table and in the listing. Each database operation takes the storage module's lock for its
 * own duration.
 */
#include "vault/shares/share_links.h"

#include "base/ids.h"
#include "base/saturating.h"
#include "base/text.h"
#include "crypto/random.h"
#include "vault/db/record_rows.h"
#include "vault/deployment.h"
#include "vault/quendrial_auth.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Ends in a space because callers append their WHERE or ORDER BY clause directly.
constexpr std::string_view kSelect =
    "SELECT id, slug, target_uri, target_name, permission, password_hint, expires_at_ms, "
    "download_count, max_downloads, public_url, created_by, revoked, created_at_ms "
    "FROM share_links ";

constexpr std::uint64_t kHourMs = 3'600'000;

// A uniform index below `bound` by rejection: raw values past the last whole multiple of
// `bound` are drawn again, so no index is favoured.
std::size_t uniform_index(std::size_t bound) {
  // `bound` must not be zero. For 31 the remainder is 15, so the limit is UINT64_MAX - 15, a
  // multiple of 31, and the top 16 raw values are redrawn.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound);
  for (;;) {
    const std::uint64_t value = crypto::random_u64();
    if (value < limit) return static_cast<std::size_t>(value % bound);
  }
}

// Cuts after the last slash of either kind, so "a/b\c.txt" gives "c.txt"; a text without one is
// returned whole.
std::string last_component(std::string_view uri) {
  const auto slash = uri.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? uri : uri.substr(slash + 1));
}

// Zero switches a limit off, so both limits are tested for it first. A link is still live in the
// very millisecond of its expiry. With a cap of 3, a count of 2 passes and a count of 3 does not.
bool is_live(const ShareLinkDto& link, std::uint64_t now) {
  if (link.revoked) return false;
  if (link.expires_at_ms != 0 && now > link.expires_at_ms) return false;
  if (link.max_downloads != 0 && link.download_count >= link.max_downloads) return false;
  return true;
}

}  // namespace

std::string generate_slug() {
  std::string slug;
  // Eight independent draws from 31 characters give 31^8, about 853 billion, possible slugs.
  for (int k = 0; k < 8; ++k) slug += kSlugAlphabet[uniform_index(kSlugAlphabet.size())];
  return slug;
}

base::Result<std::vector<ShareLinkDto>> list_share_links(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return db::query_records<ShareLinkDto>(
      lock.connection(), std::string(kSelect) + "ORDER BY created_at_ms DESC, rowid DESC");
}

base::Result<ShareLinkDto> create_share_link(VaultManager& vault, CreateShareLinkReq request) {
  std::string target_uri(base::trim_white_space(request.target_uri));
  if (target_uri.empty()) return base::Error::invalid("Target URI cannot be empty");
  std::string target_name(base::trim_white_space(request.target_name));
  // Must come before `target_uri` is moved into the link below, which leaves it unspecified.
  if (target_name.empty()) target_name = last_component(target_uri);
  const std::string slug = generate_slug();
  const std::uint64_t now = vault.now_ms();
  std::uint64_t expires_at = 0;
  if (request.expires_in_hours != 0) {
    // The product is tested by division before it is formed, because a wrapped one could turn a
    // huge request into a short life. 24 hours give 86,400,000 ms; a count too large for the type
    // becomes the maximum, and the sum below saturates likewise.
    const std::uint64_t span = request.expires_in_hours > UINT64_MAX / kHourMs
                                   ? UINT64_MAX
                                   : request.expires_in_hours * kHourMs;
    expires_at = base::saturating_add(now, span);
  }
  // `slug` is copied rather than moved, as the public address further down is built from it too.
  ShareLinkDto link{
      .id = base::new_prefixed_id("shr_"),
      .slug = slug,
      .target_uri = std::move(target_uri),
      .target_name = std::move(target_name),
      .permission = std::move(request.permission),
      .password_hint = std::move(request.password_hint),
      .expires_at_ms = expires_at,
      .download_count = 0,
      .max_downloads = request.max_downloads,
      .public_url = std::string(kSharePublicBase) + slug,
      .created_by = get_quendrial_auth(vault).account_email,
      .revoked = false,
      .created_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(db::execute_record(lock.connection(),
                         "INSERT INTO share_links (id, slug, target_uri, target_name, permission, "
                         "password_hint, expires_at_ms, download_count, max_downloads, "
                         "public_url, created_by, revoked, created_at_ms) VALUES (:id, :slug, "
                         ":target_uri, :target_name, :permission, :password_hint, "
                         ":expires_at_ms, 0, :max_downloads, :public_url, :created_by, 0, "
                         ":created_at_ms)",
                         link));
  return link;
}

base::Result<bool> revoke_share_link(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // SQLite counts a matched row as changed even if it already held the value, so revoking twice
  // gives true both times.
  TRY(lock.connection().execute("UPDATE share_links SET revoked=1 WHERE id=?1", id));
  return lock.connection().changes() > 0;
}

base::Result<std::optional<ShareLinkDto>> resolve_and_increment_share_slug(VaultManager& vault,
                                                                           std::string_view slug) {
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto found =
      TRY(db::query_record<ShareLinkDto>(connection, std::string(kSelect) + "WHERE slug=?1", slug));
  // A link that exists but is spent gives the same empty result as an unknown slug, not an error.
  if (!found || !is_live(*found, now)) return std::optional<ShareLinkDto>();
  // The count is raised only from the value just tested, so that a second process on the same
  // file cannot pass the cap either. The test itself stays in unsigned arithmetic: a cap from
  // 2^63 up is stored as a negative number, which SQL would compare as one.
  TRY(connection.execute(
      "UPDATE share_links SET download_count = download_count + 1 WHERE id=?1 AND "
      "download_count=?2",
      found->id, found->download_count));
  // No row changed means the count moved or the row went after it was read. The download is
  // refused, not retried, even if the cap still leaves room.
  if (connection.changes() == 0) return std::optional<ShareLinkDto>();
  // Brings the copy in line with the row, so the caller sees the count with this download
  // included.
  found->download_count += 1;
  return found;
}

}  // namespace varmello::vault
