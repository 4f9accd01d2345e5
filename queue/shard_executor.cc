#include "queue/shard_executor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <system_error>
#include <variant>

#include "base/path_within.h"
#include "base/text.h"
#include "core/local_paths.h"
#include "core/vfs_uri.h"
#include "crypto/blake3.h"
#include "vault/privacy/pii_redact.h"

namespace varmello::queue {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRawTextLimit = 131'072;
constexpr std::size_t kFolderMarkdownChars = 32'000;
constexpr std::size_t kFolderFiles = 8;
constexpr std::uint32_t kMaxSourceFiles = 32;
constexpr std::array<std::string_view, 4> kRefusedFragments = {"/.ssh", "/.gnupg", "master.key",
                                                               "vault.db"};

bool is_blank(std::string_view text) { return base::trim_white_space(text).empty(); }

bool names_key_material(const fs::path& path) {
  const std::string text = base::ascii_lowercase(base::path_to_text(path));
  return std::any_of(
      kRefusedFragments.begin(), kRefusedFragments.end(),
      [&](std::string_view fragment) { return text.find(fragment) != std::string::npos; });
}

std::optional<fs::path> resolved(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return canonical;
}

// Whether a shard may read `path`: neither the path as named nor where it leads (links and ".."
// resolved) names key material, and it lies inside the scope. A job's own input can be a link,
// and its target then becomes a root of the scope, so the target's name is judged as well.
bool readable(const fs::path& path, const ShardReadScope& scope) {
  if (names_key_material(path)) return false;
  const auto canonical = resolved(path);
  if (!canonical || names_key_material(*canonical)) return false;
  return scope.allows(path);
}

// The first `limit` bytes of the file, as UTF-8 with ill-formed sequences replaced.
std::optional<std::string> raw_text(const fs::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(limit, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(limit));
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return base::lossy_utf8(bytes);
}

std::optional<std::string> markdown_of(const fs::path& path, const QueueKnowledgeSlots& slots) {
  if (!slots.extract_markdown) return std::nullopt;
  auto markdown = slots.extract_markdown(path);
  if (!markdown || is_blank(*markdown)) return std::nullopt;
  return std::move(*markdown);
}

std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    at += base::utf8_character_length(text, at);
  }
  return text.substr(0, at);
}

std::optional<std::string> read_folder(const fs::path& folder, const ShardReadScope& scope,
                                       const QueueKnowledgeSlots& slots) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<fs::path> files;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    std::error_code kind_error;
    if (!fs::is_regular_file(entry.path(), kind_error)) continue;
    if (!readable(entry.path(), scope)) continue;
    files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kFolderFiles) files.resize(kFolderFiles);
  std::string text;
  for (const fs::path& file : files) {
    if (text.size() > kRawTextLimit - 1) break;
    if (auto markdown = markdown_of(file, slots)) {
      if (!text.empty()) text += "\n\n";
      text += first_characters(*markdown, kFolderMarkdownChars);
    } else if (auto raw = raw_text(file, kRawTextLimit - text.size())) {
      if (!text.empty()) text += "\n";
      text += *raw;
    }
  }
  if (is_blank(text)) return std::nullopt;
  return text;
}

std::string local_uri_text(const fs::path& path) {
  std::string text = base::path_to_text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text.starts_with("/") ? "local://" + text : "local:///" + text;
}

bool pruned(const fs::path& path) {
  const std::string name = path.filename().string();
  return name == ".git" || name == "target" || name == "node_modules" ||
         name.starts_with(".DS_Store");
}

void add_root(ShardReadScope& scope, std::string_view location) {
  auto path = core::parse_local_uri_path(base::trim_white_space(location));
  if (!path) return;
  if (auto canonical = resolved(*path)) scope.roots.push_back(std::move(*canonical));
}

}  // namespace

ShardReadScope ShardReadScope::for_own_job(const vault::QueueJobDto& job,
                                           const std::optional<fs::path>& sync_dir) {
  ShardReadScope scope;
  if (sync_dir && !sync_dir->empty()) {
    if (auto canonical = resolved(*sync_dir)) scope.roots.push_back(std::move(*canonical));
  }
  add_root(scope, job.source_folder_uri);
  for (const auto& shard : job.shards) add_root(scope, shard.input_ref);
  return scope;
}

ShardReadScope ShardReadScope::for_peer(const std::optional<fs::path>& sync_dir,
                                        sync::FolderPermissions rules) {
  ShardReadScope scope;
  if (sync_dir && !sync_dir->empty()) {
    if (auto canonical = resolved(*sync_dir)) {
      scope.roots.push_back(*canonical);
      sync::IgnoreRules ignore = sync::IgnoreRules::load(*canonical);
      scope.peer_folders = PeerFolders{.sync_root = std::move(*canonical),
                                       .rules = std::move(rules),
                                       .ignore = std::move(ignore)};
    }
  }
  return scope;
}

bool ShardReadScope::allows(const fs::path& path) const {
  auto canonical = resolved(path);
  if (!canonical) return false;
  if (refused.holds(*canonical)) return false;
  if (peer_folders) {
    // The folder rules name paths relative to the sync folder; whatever lies outside it is
    // outside the scope anyway.
    if (!base::path_is_within(*canonical, peer_folders->sync_root)) return false;
    const std::string relative =
        base::path_to_text(canonical->lexically_relative(peer_folders->sync_root));
    if (relative != "." && !std::holds_alternative<sync::visibility::SharedAll>(
                               peer_folders->rules.rule_for_path(relative))) {
      return false;
    }
    // The engine judges each file by the ignore rules and still enters a folder they name, so a
    // folder is judged by its files when it is read.
    std::error_code kind_error;
    if (relative != "." && !fs::is_directory(*canonical, kind_error) &&
        peer_folders->ignore.matches(relative)) {
      return false;
    }
  }
  return std::any_of(roots.begin(), roots.end(),
                     [&](const fs::path& root) { return base::path_is_within(*canonical, root); });
}

std::optional<std::string> read_safe_shard_input_text(const fs::path& given,
                                                      const ShardReadScope& scope,
                                                      const QueueKnowledgeSlots& knowledge) {
  fs::path path = given;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    const std::string last = path.filename().string();
    if (base::is_valid_utf8(last) && last.size() >= 6 && last.starts_with("batch_") &&
        path.has_parent_path()) {
      path = path.parent_path();
      status = fs::status(path, error);
    }
  }
  if (!readable(path, scope)) return std::nullopt;
  if (fs::is_regular_file(status)) {
    if (auto markdown = markdown_of(path, knowledge)) return markdown;
    return raw_text(path, kRawTextLimit);
  }
  if (fs::is_directory(status)) return read_folder(path, scope, knowledge);
  return std::nullopt;
}

sync::QueueShardExecResp execute_queue_shard_locally(const ShardExecutionContext& context,
                                                     const sync::QueueShardExecReq& request) {
  const auto start = std::chrono::steady_clock::now();
  std::optional<std::string> input;
  const bool from_request = !is_blank(request.sample_text);
  if (from_request) {
    input = request.sample_text;
  } else if (auto path = core::parse_local_uri_path(base::trim_white_space(request.input_ref))) {
    input = read_safe_shard_input_text(*path, context.scope, context.knowledge);
  }
  const std::string placeholder_prefix = request.job_type + "::" + request.model_id + "::";
  const std::string text = input ? *input : placeholder_prefix + request.input_ref;

  const crypto::Blake3Digest salt = crypto::blake3(request.shard_id);
  const auto redacted = vault::redact_text_locally(text, vault::PiiRedactionPolicy{}, salt);
  const std::uint64_t redacted_count = redacted.pii_tokens_count + redacted.secrets_redacted_count;
  const std::string output = crypto::to_hex(crypto::blake3(redacted.redacted_text));

  std::string filing_note;
  const bool files_into_knowledge =
      (request.job_type == "ocr_pdf_vision" || request.job_type == "markdown_pii_anonymize") &&
      !is_blank(text) && !text.starts_with(placeholder_prefix);
  if (files_into_knowledge) {
    if (!context.knowledge.ingest) {
      filing_note = " · " + std::string(kKnowledgeUnavailableText);
    } else {
      // A text carried in the request (only a peer sends one) is not the file its input names:
      // filed under that file's address it would replace the knowledge base's document of the
      // file (its text, sensitivity and access lists), so it is filed under the shard's own.
      const std::string trimmed(base::trim_white_space(request.input_ref));
      const std::string source = trimmed.empty() || from_request
                                     ? "jorrimund://" + request.job_id + "/" + request.shard_id
                                     : trimmed;
      auto source_path = core::parse_local_uri_path(trimmed.empty() ? source : trimmed);
      std::string title = "Jorrimund Shard " + request.shard_id;
      std::string extension = "md";
      if (source_path) {
        const std::string name = source_path->filename().string();
        if (!name.empty() && base::is_valid_utf8(name)) title = name;
        const std::string suffix = source_path->extension().string();
        if (suffix.size() > 1 && base::is_valid_utf8(suffix)) {
          extension = base::ascii_lowercase(suffix.substr(1));
        }
      }
      vault::VaultManager vault = context.vault.clone();
      (void)context.knowledge.ingest(vault, {.source_kind = "jorrimund",
                                             .source_uri = source,
                                             .source_machine = context.worker_name,
                                             .title = std::move(title),
                                             .extension = std::move(extension),
                                             .content = text,
                                             .sensitivity = "internal",
                                             .tags = {"jorrimund", request.job_type},
                                             .byte_size = text.size(),
                                             .force = true});
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  const std::string& worker_name = context.worker_name;
  return sync::QueueShardExecResp{
      .ok = true,
      .worker_node_id = context.worker_node_id,
      .worker_name = worker_name,
      .output_blake3 = output,
      .summary = "BLAKE3:" + output.substr(0, 12) + " · PII:" + std::to_string(redacted_count) +
                 " · " + std::to_string(elapsed) + "ms · " + worker_name + filing_note,
      .pii_redacted_count = redacted_count,
      .elapsed_ms = static_cast<std::uint64_t>(elapsed),
      .executed_via = std::string(sync::kExecutedViaLocalSelf)};
}

std::vector<std::string> resolve_queue_source_files(std::string_view source, std::uint32_t limit,
                                                    const base::WalledFolders& refused) {
  const std::string_view trimmed = base::trim_white_space(source);
  if (trimmed.empty()) return {};
  fs::path path;
  if (auto uri = core::VfsUri::parse(trimmed)) {
    path = fs::path(uri->path());
  } else {
    path = fs::path(std::string(trimmed));
  }
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) return {};
  // Where the source leads (links and ".." resolved): a source among the service's own
  // folders lists none of their files as inputs.
  const auto start = resolved(path);
  if (!start || refused.holds(*start)) return {};
  if (fs::is_regular_file(status)) return {local_uri_text(path)};
  const std::size_t cap = std::max<std::uint32_t>(1, std::min(limit, kMaxSourceFiles));
  std::vector<std::string> uris;
  if (pruned(path)) return uris;
  fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error);
  if (error) return uris;
  for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (pruned(it->path())) {
      it.disable_recursion_pending();
      continue;
    }
    // Links below the start are not followed, so an entry lies where the start leads, under
    // the same relative path; one of the service's own folders met on the way is not entered.
    if (refused.holds(*start / it->path().lexically_relative(path))) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code kind_error;
    if (it->is_regular_file(kind_error) && !it->is_symlink(kind_error)) {
      uris.push_back(local_uri_text(it->path()));
      if (uris.size() >= cap) break;
    }
  }
  return uris;
}

}  // namespace varmello::queue
