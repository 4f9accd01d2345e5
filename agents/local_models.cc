/*
 * Builds one list of models from what the servers report and from walks over several stores on
 * disk. Every source feeds the same Collector, which derives the id and drops repeats, so the
 * order of the sources decides which record survives: server lists first, then the hub cache, the
 * manifests and the model folders. The small file helpers turn file system errors into "absent" or
 * "empty", and the walks rely on that instead of catching exceptions. Categories are guessed from
 * text alone, and no model file is opened.
 */
#include "agents/local_models.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <tuple>

#include "agents/model_call.h"
#include "base/saturating.h"
#include "base/text.h"

namespace varmello::agents {

namespace {

namespace fs = std::filesystem;

// A plain, case-sensitive substring test without word boundaries, so callers lower the text first.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> words) {
  for (auto word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing. It
// follows symbolic links, so a link to a folder counts as a folder.
bool is_dir(const fs::path& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}
bool is_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

// The entries of a folder; none when it cannot be listed.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return entries;
  // increment(error) stands in for ++, which would throw. A failure midway ends the loop and keeps
  // the entries read so far.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    entries.push_back(*it);
  }
  return entries;
}

// Adds up the regular files below a repository with an explicit stack. When there is a "blobs"
// folder only that is counted, down to one level of subfolders; otherwise the repository itself,
// down to two.
std::uint64_t hub_size(const fs::path& repository) {
  const fs::path blobs = repository / "blobs";
  const bool with_blobs = is_dir(blobs);
  const int limit = with_blobs ? 1 : 2;
  std::vector<std::pair<fs::path, int>> stack{{with_blobs ? blobs : repository, 0}};
  std::uint64_t files = 0;
  std::uint64_t total = 0;
  while (!stack.empty()) {
    // Copies the pair before pop_back destroys it; a reference would dangle.
    auto [folder, depth] = stack.back();
    stack.pop_back();
    // The file limit is tested per folder, not per file: a folder already begun is counted to its
    // end, and the folders still on the stack are then skipped. For such a repository the total is
    // a lower bound.
    if (depth > limit || files > 1500) continue;
    for (const auto& entry : entries_of(folder)) {
      std::error_code error;
      const auto status = entry.symlink_status(error);
      // symlink_status looks at the link itself. Skipping links keeps a blob from being counted
      // again through a link to it and keeps the walk out of link cycles.
      if (error || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        if (depth < limit) stack.emplace_back(entry.path(), depth + 1);
      } else if (fs::is_regular_file(status)) {
        ++files;
        const auto size = entry.file_size(error);
        if (!error) total = base::saturating_add(total, static_cast<std::uint64_t>(size));
      }
    }
  }
  return total;
}

std::string text_of(const fs::path& path) { return base::path_to_text(path); }

class Collector {
 public:
  void add(ScannedLocalModelDto record) {
    record.id = record.runtime + ":" + record.name;
    // The first record of an id stays and later ones are dropped without merging, so a field the
    // first one left at its default is not filled in from a later one.
    if (!seen_.insert(record.id).second) return;
    records_.push_back(std::move(record));
  }
  // Running models first, then by runtime, the larger models first, then by name.
  std::vector<ScannedLocalModelDto> take() {
    std::stable_sort(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
      if (a.is_running != b.is_running) return a.is_running;
      if (a.runtime != b.runtime) return a.runtime < b.runtime;
      if (a.size_bytes != b.size_bytes) return a.size_bytes > b.size_bytes;
      return a.name < b.name;
    });
    // A member is not moved on return by itself, hence the explicit move. It empties the collector
    // while seen_ keeps its ids, so this is the last call on it.
    return std::move(records_);
  }

 private:
  std::set<std::string> seen_;
  std::vector<ScannedLocalModelDto> records_;
};

}  // namespace

// The groups are tried in order and the first hit wins, so a text with both "flux" and "vision" is
// "image_video". "mlx-community/Whisper-large" gives ("mlx", "audio"), and a text that hits no
// group stays an "llm" of "huggingface".
std::pair<std::string, std::string> classify_local_model(std::string_view text) {
  const std::string lower = base::unicode_lowercase(text);
  std::string runtime = contains_any(lower, {"mlx", "mflux"}) ? "mlx" : "huggingface";
  std::string category = "llm";
  if (contains_any(lower, {"tts", "whisper", "kokoro", "voice", "chatterbox", "ace-step"})) {
    category = "audio";
  } else if (contains_any(lower, {"flux", "wan2", "z-image", "portrait", "musetalk"})) {
    category = "image_video";
  } else if (contains_any(lower, {"-vl-", "vision"})) {
    category = "vision";
  }
  return {std::move(runtime), std::move(category)};
}

fs::path scan_home_folder() {
  if (const char* home = std::getenv("HOME")) return home;
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  return ".";
}

std::vector<ScannedLocalModelDto> scan_local_models_on_disk(const fs::path& home,
                                                            const ServerModels& ollama,
                                                            const ServerModels& mlx,
                                                            const ServerModels& lmstudio) {
  Collector out;
  const std::string ollama_url = clean_server_address(ollama.url);
  const std::string mlx_url = clean_server_address(mlx.url);
  const std::string lmstudio_url = clean_server_address(lmstudio.url);
  const std::array<std::tuple<const ServerModels*, std::string, fs::path, std::string>, 3> live = {{
      {&ollama, "ollama", home / ".ollama/models", ollama_url},
      {&mlx, "mlx", home / ".cache/huggingface/hub", mlx_url},
      {&lmstudio, "lmstudio", home / ".lmstudio/models", lmstudio_url},
  }};
  // These records go in before any store is read, so a model that is also on disk keeps its
  // running flag. A server gives only names, so the path is that of its whole store and the size
  // stays 0. An offline server's models are still added, as not running.
  for (const auto& [server, runtime, path, url] : live) {
    for (const auto& model : server->models) {
      out.add({.name = model,
               .runtime = runtime,
               .category = classify_local_model(model).second,
               .path = text_of(path),
               .is_running = server->online,
               .endpoint_url = url});
    }
  }

  std::vector<fs::path> hub_roots{home / ".cache/huggingface/hub"};
  // HF_HOME adds a root and does not replace the one under home; a repository found in both is
  // recorded from the home cache.
  if (const char* hf = std::getenv("HF_HOME")) hub_roots.push_back(fs::path(hf) / "hub");
  for (const auto& root : hub_roots) {
    for (const auto& entry : entries_of(root)) {
      const std::string name = text_of(entry.path().filename());
      if (!name.starts_with("models--")) continue;
      const std::string rest = name.substr(8);
      // Only the first "--" separates: "models--org--small" leaves "org--small" and becomes
      // "org/small", while "models--a--b--c" becomes "a/b--c". A folder name without a second "--"
      // is left out.
      const auto split = rest.find("--");
      if (split == std::string::npos) continue;
      const std::string org(base::trim_white_space(rest.substr(0, split)));
      const std::string repo(base::trim_white_space(rest.substr(split + 2)));
      if (org.empty() || repo.empty() || !is_dir(entry.path())) continue;
      const std::string display = org + "/" + repo;
      auto [runtime, category] = classify_local_model(display);
      out.add({.name = display,
               .runtime = runtime,
               .category = category,
               .path = text_of(entry.path()),
               .size_bytes = hub_size(entry.path()),
               .endpoint_url = runtime == "mlx" ? mlx_url : ""});
    }
  }

  std::vector<fs::path> manifest_roots{
      home / ".ollama/models/manifests/registry.ollama.ai/library",
      home / "AppData/Local/Ollama/models/manifests/registry.ollama.ai/library"};
  if (const char* models = std::getenv("OLLAMA_MODELS")) {
    manifest_roots.push_back(fs::path(models) / "manifests" / "registry.ollama.ai" / "library");
  }
  // Each model is a folder and each tag a file in it: "llama3.2/latest" becomes "llama3.2:latest",
  // the form in which the server's list must name it for the two to share an id.
  for (const auto& root : manifest_roots) {
    for (const auto& model : entries_of(root)) {
      if (!is_dir(model.path())) continue;
      const std::string model_name = text_of(model.path().filename());
      for (const auto& tag : entries_of(model.path())) {
        if (!is_file(tag.path())) continue;
        std::error_code error;
        const auto size = tag.file_size(error);
        out.add({.name = model_name + ":" + text_of(tag.path().filename()),
                 .runtime = "ollama",
                 .category = classify_local_model(model_name).second,
                 .path = text_of(tag.path()),
                 .size_bytes = error ? 0 : static_cast<std::uint64_t>(size),
                 .endpoint_url = ollama_url});
      }
    }
  }

  std::vector<fs::path> file_roots{home / ".lmstudio/models", home / ".cache/lm-studio/models",
                                   home / "AppData/Roaming/LM Studio/models",
                                   home / ".cache/quendrial-models"};
  if (const char* local = std::getenv("LOCALAPPDATA")) {
    file_roots.push_back(fs::path(local) / "LM-Studio" / "models");
  }
  for (const auto& root : file_roots) {
    if (!is_dir(root)) continue;
    const bool own = root.filename() == "quendrial-models";
    std::set<std::string> own_folders;
    std::vector<std::pair<fs::path, int>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [folder, depth] = stack.back();
      stack.pop_back();
      if (depth > 3) continue;
      for (const auto& entry : entries_of(folder)) {
        if (is_file(entry.path())) {
          const std::string file = text_of(entry.path().filename());
          const std::string lower = base::ascii_lowercase(file);
          const bool model_file = lower.ends_with(".gguf") || lower.ends_with(".safetensors") ||
                                  lower.ends_with(".onnx") || lower.ends_with(".hef");
          if (!model_file && !(own && lower == "model-manifest.json")) continue;
          // In the own cache a model is a folder, so "llm/tiny/weights.safetensors" is named
          // "tiny"; elsewhere each file is a model of its own, such as "alpha.gguf".
          std::string name = own ? text_of(folder.filename()) : file;
          if (name.empty()) name = file;
          // In the own cache one record per folder: the first file met.
          if (own && !own_folders.insert(text_of(folder)).second) continue;
          std::error_code error;
          const auto size = entry.file_size(error);
          // The category is judged on the whole path, so a folder name can decide it:
          // "pub/whisper/model.gguf" is "audio" though the file name says nothing. A size that
          // cannot be read becomes 0 and the record stays.
          out.add({.name = name,
                   .runtime = own ? "quendrial" : "lmstudio",
                   .category = classify_local_model(text_of(entry.path())).second,
                   .path = text_of(entry.path()),
                   .size_bytes = error ? 0 : static_cast<std::uint64_t>(size),
                   .endpoint_url = own ? "" : lmstudio_url});
        } else if (is_dir(entry.path()) && depth != 3) {
          // Folders at depth 3 are not entered further, so files are found at most three folders
          // below the root.
          stack.emplace_back(entry.path(), depth + 1);
        }
      }
    }
  }
  return out.take();
}

}  // namespace varmello::agents
