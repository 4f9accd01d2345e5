#include "vault/mcp/agent_tokens.h"

#include "base/encoding.h"
#include "base/ids.h"
#include "base/text.h"
#include "crypto/sha256.h"
#include "vault/db/record_rows.h"
#include "vault/db/sqlite.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kSelect =
    "SELECT id, agent_id, token_prefix, created_at_ms, last_used_at_ms FROM mcp_agent_tokens ";

// 48 digits, 192 random bits: as many as the service's own token carries.
constexpr std::size_t kRandomDigits = 48;

// The stored form of a token: its SHA-256 in hexadecimal. The token is random, so no salt or
// slow hash is needed: nothing short of the token itself opens it.
std::string token_hash(std::string_view token) { return base::hex_encode(crypto::sha256(token)); }

}  // namespace

bool is_valid_mcp_agent_id(std::string_view agent_id) {
  if (agent_id.empty() || agent_id.size() > kMaxMcpAgentIdBytes) return false;
  if (base::trim_white_space(agent_id).size() != agent_id.size()) return false;
  if (!base::is_valid_utf8(agent_id)) return false;
  for (char c : agent_id) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return false;
  }
  return true;
}

base::Result<IssuedMcpAgentToken> issue_mcp_agent_token(VaultManager& vault,
                                                        std::string_view agent_id) {
  if (!is_valid_mcp_agent_id(agent_id)) return base::Error::invalid("Invalid agent id");
  IssuedMcpAgentToken issued;
  issued.token = std::string(kMcpAgentTokenPrefix) + base::random_hex(kRandomDigits);
  issued.record =
      McpAgentTokenDto{.id = base::new_prefixed_id("mat_"),
                       .agent_id = std::string(agent_id),
                       .token_prefix = issued.token.substr(0, kMcpAgentTokenShownLength),
                       .created_at_ms = vault.now_ms(),
                       .last_used_at_ms = std::nullopt};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM mcp_agent_tokens WHERE agent_id = ?1", agent_id));
  issued.replaced = static_cast<std::size_t>(connection.changes());
  TRY(connection.execute(
      "INSERT INTO mcp_agent_tokens (id, agent_id, token_sha256_hex, token_prefix, "
      "created_at_ms, last_used_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, NULL)",
      issued.record.id, issued.record.agent_id, token_hash(issued.token),
      issued.record.token_prefix, issued.record.created_at_ms));
  TRY(transaction.commit());
  return issued;
}

base::Result<std::vector<McpAgentTokenDto>> list_mcp_agent_tokens(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Newest first; tokens made within one millisecond keep the order they were made in
  // (their ids are random, so the id would shuffle them).
  return db::query_records<McpAgentTokenDto>(
      lock.connection(), std::string(kSelect) + "ORDER BY created_at_ms DESC, rowid DESC");
}

base::Result<std::optional<McpAgentTokenDto>> revoke_mcp_agent_token(VaultManager& vault,
                                                                     std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  auto found = TRY(
      db::query_record<McpAgentTokenDto>(connection, std::string(kSelect) + "WHERE id = ?1", id));
  if (!found) return found;
  TRY(connection.execute("DELETE FROM mcp_agent_tokens WHERE id = ?1", id));
  TRY(transaction.commit());
  return found;
}

base::Result<std::optional<McpAgentTokenDto>> use_mcp_agent_token(VaultManager& vault,
                                                                  std::string_view token) {
  // Only a text of the issued form is looked up: anything else is no token of ours.
  if (!token.starts_with(kMcpAgentTokenPrefix) ||
      token.size() != kMcpAgentTokenPrefix.size() + kRandomDigits) {
    return std::optional<McpAgentTokenDto>();
  }
  const std::string hash = token_hash(token);
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  auto found = TRY(db::query_record<McpAgentTokenDto>(
      connection, std::string(kSelect) + "WHERE token_sha256_hex = ?1", hash));
  if (!found) return found;
  TRY(connection.execute("UPDATE mcp_agent_tokens SET last_used_at_ms = ?1 WHERE id = ?2", now,
                         found->id));
  found->last_used_at_ms = now;
  return found;
}

}  // namespace varmello::vault
