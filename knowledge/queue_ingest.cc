#include "knowledge/queue_ingest.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "base/syscall.h"
#include "base/text.h"
#include "knowledge/extract.h"
#include "knowledge/path_ingest.h"
#include "vault/knowledge/brain_docs.h"

namespace varmello::knowledge {
namespace {

namespace fs = std::filesystem;

// Counts levels of files below a root: root/1/2/3/4.txt is taken, root/1/2/3/4/5.txt is not.
constexpr int kQueueWalkDepth = 4;
// A shard's raw fallback reads no more than the extraction's text limit.
constexpr std::size_t kRawLimit = 600'000;

std::string reference_of(const fs::path& file) {
  std::string text = base::path_to_text(file);
  std::replace(text.begin(), text.end(), '\\', '/');
  return "local://" + text;
}

}  // namespace

std::vector<std::string> collect_queue_file_references(const std::vector<fs::path>& roots,
                                                       std::size_t limit,
                                                       const IngestWalls& walls) {
  std::vector<std::string> references;
  const auto take = [&](const fs::path& file) {
    if (walls.refuses(file)) return;
    auto opened = walls.open(file);
    // The extraction runs in full just to learn whether the file converts, and its text is
    // dropped, so the walk costs a read of each candidate.
    if (!opened || !extract_open_file_to_markdown(file, opened->fd.get())) return;
    std::string reference = reference_of(file);
    // Overlapping roots can reach one file twice; a repeat adds nothing and uses up none of the
    // limit.
    if (std::find(references.begin(), references.end(), reference) == references.end()) {
      references.push_back(std::move(reference));
    }
  };
  for (const fs::path& root : roots) {
    if (references.size() >= limit) break;
    if (walls.refuses(root)) continue;
    std::error_code failed;
    // A root that is itself a file skips the name exclusions and the symlink test applied to
    // entries met in the walk.
    if (fs::is_regular_file(root, failed)) {
      take(root);
      continue;
    }
    if (is_walk_excluded(base::path_to_text(root.filename()))) continue;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                        failed);
    // An error while advancing ends this root's walk only; references already found stay and the
    // next root is tried.
    for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
      if (references.size() >= limit) break;
      std::error_code ignored;
      const bool directory = it->is_directory(ignored) && !it->is_symlink(ignored);
      if (is_walk_excluded(base::path_to_text(it->path().filename()))) {
        // Skipping the entry alone would still descend into it and take its children.
        if (directory) it.disable_recursion_pending();
        continue;
      }
      // Entries directly in the root have depth 0, so a directory at depth 3 is the first not
      // entered.
      if (directory && it.depth() >= kQueueWalkDepth - 1) it.disable_recursion_pending();
      if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) take(it->path());
    }
  }
  return references;
}

std::string queue_job_title(std::string_view requested, const fs::path& first_root) {
  const std::string_view title = base::trim_white_space(requested);
  if (!title.empty()) return std::string(title);
  std::string name = first_root.filename().string();
  // A trailing slash leaves the last component empty: "/home/u/docs/" gives "docs" through its
  // parent, while "/" stays empty and becomes "Folder".
  if (name.empty()) name = first_root.parent_path().filename().string();
  if (name.empty() || !base::is_valid_utf8(name)) name = "Folder";
  return "Ysmerwood PII & Markdown Index (" + name + ")";
}

base::Result<QueueShardFiled> ingest_queue_shard(vault::VaultManager& vault,
                                                 std::string_view shard_input,
                                                 std::string_view source_machine,
                                                 const IngestWalls& walls) {
  const fs::path file = TRY(resolve_folder_path(shard_input));
  // The file is read when the job runs, long after it was chosen: it is opened once as it is
  // now judged, and both the extraction and the raw fallback read that descriptor.
  if (walls.refuses(file)) return base::Error::permission(IngestWalls::refusal(file));
  base::GuardedFile opened = TRY(walls.open(file));
  std::string markdown;
  std::vector<std::string> tags;
  if (auto extracted = extract_open_file_to_markdown(file, opened.fd.get());
      extracted && !base::trim_white_space(extracted->markdown).empty()) {
    markdown = std::move(extracted->markdown);
    tags = std::move(extracted->tags);
  } else {
    std::string raw;
    raw.resize(kRawLimit);
    std::size_t done = 0;
    while (done < raw.size()) {
      // Reading at an explicit offset makes the descriptor's position after the extraction
      // irrelevant, and the loop copes with short reads.
      const std::size_t got = TRY(base::sys::pread(
          opened.fd.get(), std::span<char>(raw.data() + done, raw.size() - done), done));
      if (got == 0) break;
      done += got;
    }
    raw.resize(done);
    // The cut at the limit can split a multibyte character, and the file may not be text at all.
    markdown = base::lossy_utf8(raw);
  }
  // A blank file is a success without a document, so callers must test `doc`.
  if (base::trim_white_space(markdown).empty()) return QueueShardFiled{};
  tags.emplace_back("queue_ingest");
  std::string title = file.filename().string();
  if (title.empty() || !base::is_valid_utf8(title)) title = "Document";
  std::string ext = file.extension().string();
  // ".TXT" becomes "txt"; a lone "." or no extension gives an empty string.
  ext = ext.size() > 1 && base::is_valid_utf8(ext) ? base::ascii_lowercase(ext.substr(1)) : "";
  auto stored =
      TRY(vault::ingest_brain_document(vault, {.source_kind = "local_file",
                                               .source_uri = reference_of(file),
                                               .source_machine = std::string(source_machine),
                                               .title = std::move(title),
                                               .mime_or_ext = std::move(ext),
                                               .markdown = std::move(markdown),
                                               .sensitivity = "internal",
                                               .tags = std::move(tags)}));
  return QueueShardFiled{.doc = std::move(stored)};
}

}  // namespace varmello::knowledge
