#include "daemon/remote/share_table.h"

#include "base/text.h"

namespace varmello::daemon {

void drop_expired_shares(ShareTable& table, std::uint64_t now) {
  std::erase_if(table, [&](const auto& entry) { return entry.second.expires_at_ms <= now; });
}

void insert_share_session(ShareTable& table, RemoteShareSessionDto session, std::uint64_t now) {
  drop_expired_shares(table, now);
  const std::string code = session.code;
  table[code] = std::move(session);
}

LocalJoin join_local_share(ShareTable& table, const std::string& code,
                           const std::string& viewer_name, std::uint64_t now,
                           RemoteShareSessionDto* joined) {
  auto found = table.find(code);
  if (found == table.end()) return LocalJoin::not_found;
  if (found->second.expires_at_ms <= now) return LocalJoin::expired;
  const std::string_view name = base::trim_white_space(viewer_name);
  found->second.viewer_name = name.empty() ? "Helyi / Saját néző" : std::string(name);
  if (found->second.status == "waiting") found->second.status = "active";
  if (joined) *joined = found->second;
  return LocalJoin::joined;
}

}  // namespace varmello::daemon
