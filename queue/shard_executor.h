#pragma once
// Runs one queue shard on this machine: reads its input (a sample text, or a file or folder
// inside the shard's read scope), redacts personal data and secrets, fingerprints the result,
// files it into the knowledge base for the job types that ask for it, and reports. Blocking.
//
// The read scope: a shard reads only files inside the folders that the job it belongs to was
// created with (on the machine that owns the job) and this machine's sync folder (for a shard of
// another machine, only its folders shared with every peer). Paths are
// resolved (symbolic links followed) before the check, so a link cannot lead out of the scope,
// and paths naming key material (".ssh", ".gnupg", "master.key", "vault.db") are never read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/walled_folders.h"
#include "queue/knowledge_slots.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/ignore_rules.h"
#include "sync/remote/rpc_records.h"
#include "vault/queue/queue_records.h"
#include "vault/vault_manager.h"

namespace varmello::queue {

inline constexpr std::string_view kQueueViaPeer = "quic_p2p";
inline constexpr std::string_view kKnowledgeUnavailableText =
    "a tudásbázis nem érhető el (knowledge base not available)";

struct ShardReadScope {
  std::vector<std::filesystem::path> roots;  // resolved folders (or files)
  // The service's own folders, by path and by identity: never read, whatever the roots or the
  // inputs name, nor under a second mount of a folder that holds them.
  base::WalledFolders refused;
  // For a shard another machine sends: the sync folder (resolved), its folders' rules and its
  // ignore rules. Only what the sync folder shares with every peer is read: a local-only folder
  // never leaves this machine, and a folder shared with chosen peers is withheld as well, since
  // which of this machine's peers sent the shard is not known here; a file the sync folder
  // never synchronises (the ignore file's patterns, the engine's trash and partial downloads,
  // its own ".git") is shared with no peer.
  struct PeerFolders {
    std::filesystem::path sync_root;
    sync::FolderPermissions rules;
    sync::IgnoreRules ignore;
  };
  std::optional<PeerFolders> peer_folders;

  // The folders of a job created on this machine: its source and its inputs, and the sync folder.
  static ShardReadScope for_own_job(const vault::QueueJobDto& job,
                                    const std::optional<std::filesystem::path>& sync_dir);
  // A shard sent by another machine: the folders of the sync folder shared with every peer, less
  // what its ignore file (read here) and the engine leave out.
  static ShardReadScope for_peer(const std::optional<std::filesystem::path>& sync_dir,
                                 sync::FolderPermissions rules);
  bool allows(const std::filesystem::path& path) const;
};

struct ShardExecutionContext {
  vault::VaultManager vault;
  std::string worker_node_id;
  // The machine label the result reports and the knowledge base files the shard's text under.
  std::string worker_name;
  ShardReadScope scope;
  QueueKnowledgeSlots knowledge;
};

// Never fails: a missing, refused or unreadable input is replaced by the placeholder text
// "{job_type}::{model_id}::{input_ref}". A shard text filed into the knowledge base is filed
// under its input's address when it was read from that input, and under
// "jorrimund://{job_id}/{shard_id}" when the request carried it (or named no input).
sync::QueueShardExecResp execute_queue_shard_locally(const ShardExecutionContext& context,
                                                     const sync::QueueShardExecReq& request);

// The input text of a file or folder, or none.
std::optional<std::string> read_safe_shard_input_text(const std::filesystem::path& path,
                                                      const ShardReadScope& scope,
                                                      const QueueKnowledgeSlots& knowledge);

// The "local://" URIs of a job's source: the file itself, or up to min(limit, 32) files of the
// folder walked depth first (".git", "target", "node_modules" and ".DS_Store*" pruned). A source
// among the `refused` folders (the service's own) gives no URI, and a wider source's walk leaves
// them out.
std::vector<std::string> resolve_queue_source_files(std::string_view source, std::uint32_t limit,
                                                    const base::WalledFolders& refused);

}  // namespace varmello::queue
