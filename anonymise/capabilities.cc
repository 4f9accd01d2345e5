/*
 * Works out what this machine can do for an anonymisation run and packs it into one answer.
 * local_capabilities joins the model server's reply, passed in by the caller, with memory figures
 * from /proc/meminfo, the processor count and the tool probes, then hands counts and flags to the
 * warning builder, which reads nothing itself. The probes look for executable files without
 * starting them and share a process-wide map behind a mutex, keyed by the configured program
 * names.
 */
#include "anonymise/capabilities.h"

#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/text.h"

namespace varmello::anonymise {

namespace fs = std::filesystem;

namespace {

// The error_code overload makes a missing or unreadable path count as false instead of throwing;
// access then asks whether this process's real user may execute the file.
bool executable(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

struct CachedToolProbes {
  std::chrono::steady_clock::time_point at;
  ToolProbes probes;
};

// Guards the map returned by cache(), so take it before touching an entry. Both are function
// statics, built on first use.
std::mutex& cache_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<std::string, CachedToolProbes>& cache() {
  static std::map<std::string, CachedToolProbes> entries;
  return entries;
}

double round_one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

// MemTotal and MemAvailable of /proc/meminfo, in units of 2^30 bytes.
std::pair<double, double> memory_gb() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  double total = 0;
  double available = 0;
  // Reads triples such as "MemTotal: 16384000 kB", which gives 15.625. The loop ends when a read
  // fails, at once if the file cannot be opened, and a figure not met by then stays 0.
  while (in >> key >> kib >> unit) {
    if (key == "MemTotal:") total = static_cast<double>(kib) / (1024.0 * 1024.0);
    if (key == "MemAvailable:") available = static_cast<double>(kib) / (1024.0 * 1024.0);
  }
  return {total, available};
}

}  // namespace

bool probe_cli_exists(std::string_view program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string_view::npos) return executable(fs::path(program));
  if (const char* path = std::getenv("PATH")) {
    // An empty PATH entry is skipped, since joining it with the name would give a path relative to
    // the working directory.
    for (std::string_view folder : base::split(path, ':')) {
      if (!folder.empty() && executable(fs::path(folder) / program)) return true;
    }
  }
  for (std::string_view folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) {
    if (executable(fs::path(folder) / program)) return true;
  }
  return false;
}

ToolProbes get_tool_probes(const MediaTools& tools) {
  // The line breaks keep different settings apart: without them "a" with "bc" and "ab" with "c"
  // would share a key.
  const std::string key =
      tools.tesseract + '\n' + tools.ffmpeg + '\n' + tools.ffprobe + '\n' + tools.whisper;
  // Taken before probing, so an entry's age counts from the start of its probe.
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(cache_mutex());
    auto found = cache().find(key);
    if (found != cache().end() && now - found->second.at < std::chrono::seconds(30)) {
      return found->second.probes;
    }
  }
  // Runs without the lock so that slow file checks do not hold up other callers. Two callers may
  // then probe the same key at once, and the later store replaces the earlier one. "whisper-cli"
  // is tried only when the configured name is exactly "whisper"; a custom path gets no substitute.
  ToolProbes probes{
      .tesseract = probe_cli_exists(tools.tesseract),
      .ffmpeg = probe_cli_exists(tools.ffmpeg),
      .ffprobe = probe_cli_exists(tools.ffprobe),
      .whisper = probe_cli_exists(tools.whisper) ||
                 (tools.whisper == "whisper" && probe_cli_exists("whisper-cli")),
  };
  std::lock_guard lock(cache_mutex());
  cache()[key] = CachedToolProbes{.at = now, .probes = probes};
  return probes;
}

bool is_vision_model_name(std::string_view name) {
  // The markers are lower case, so the name is lowered before the search; "Qwen2.5VL" then matches
  // "vl".
  const std::string lowered = base::ascii_lowercase(name);
  for (std::string_view marker :
       {"vision", "llava", "vl", "minicpm", "moondream", "bakllava", "gemma3"}) {
    if (lowered.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::vector<AnonimCapabilityWarning> build_capabilities_warnings(
    bool is_mobile, bool ollama_online, std::size_t model_count, double total_ram_gb,
    std::size_t vision_count, bool has_tesseract, bool has_ffmpeg) {
  std::vector<AnonimCapabilityWarning> warnings;
  // The limit is checked on the unrounded figure but the text shows one decimal, so 5.96 is warned
  // about and printed as "6.0".
  if (is_mobile || total_ram_gb < 6.0) {
    const std::string memory = fmt::format("{:.1f}", total_ram_gb);
    warnings.push_back({
        .code = "low_ram_or_mobile",
        .severity = "warn",
        .title_hu = "Korlátozott hardver a nagy lokális AI modellekhez",
        .title_en = "Limited hardware for large local AI models",
        .detail_hu = "Észlelt memória: " + memory + " GB" + (is_mobile ? " (mobil platform)" : "") +
                     ". A nagy lokális LLM/VLM modellek (pl. Ollama 7B+) ezen az eszközön nem "
                     "vagy csak nagyon lassan futnak, a beépített determinisztikus anonimizáló "
                     "és a böngészős arckockázás viszont teljes sebességgel működik.",
        .detail_en = "Detected memory: " + memory + " GB" +
                     (is_mobile ? " (mobile platform)" : "") +
                     ". Large local LLM/VLM models (e.g. Ollama 7B+) will not run or run very "
                     "slowly on this device, while the built-in deterministic anonymiser and the "
                     "browser face redaction work at full speed.",
    });
  }
  // An online server with an empty model list also lands here, as "info" rather than "warn".
  if (!ollama_online || model_count == 0) {
    warnings.push_back({
        .code = "ollama_unavailable",
        .severity = ollama_online ? "info" : "warn",
        .title_hu = "Lokális Ollama szövegmodell nem fut",
        .title_en = "Local Ollama text LLM not running",
        .detail_hu = "Nem érhető el futó Ollama szövegmodell a 127.0.0.1:11434 címen. A szöveges "
                     "anonimizálás a gyors lokális szabálymotorral folytatódik; szemantikus AI "
                     "felismeréshez tölts le egy modellt (pl. `qwen2.5:3b`) az Ustervane "
                     "modulban.",
        .detail_en = "No running Ollama text model detected on 127.0.0.1:11434. Text "
                     "anonymisation continues via the fast local rule engine; install e.g. "
                     "`qwen2.5:3b` in Ustervane for local LLM entity recognition.",
    });
  }
  // Either one can read text from images, so having one of them is enough to leave this warning
  // out.
  if (vision_count == 0 && !has_tesseract) {
    warnings.push_back({
        .code = "vision_ocr_unavailable",
        .severity = "warn",
        .title_hu = "Nincs telepített lokális kép-OCR / Vision modell",
        .title_en = "No local Image OCR / Vision LLM installed",
        .detail_hu = "Sem `tesseract` OCR bináris, sem lokális Vision LLM (`qwen2.5vl`, `llava`) "
                     "nem található. A képek metaadatai és az arckockázó továbbra is működik, de "
                     "képszöveg-átíráshoz telepítsd a `tesseract`-ot vagy egy Ollama Vision "
                     "modellt.",
        .detail_en = "Neither `tesseract` OCR nor a local Vision LLM (`qwen2.5vl`, `llava`) was "
                     "found. Image metadata & face redaction work, but install `tesseract` or an "
                     "Ollama Vision model for OCR & visual captioning.",
    });
  }
  if (!has_ffmpeg) {
    warnings.push_back({
        .code = "video_ffmpeg_unavailable",
        .severity = "info",
        .title_hu = "Videó kulcskocka- és hangsáv-kinyerő (`ffmpeg`) nincs telepítve",
        .title_en = "Video frame & audio extractor (`ffmpeg`) not installed",
        .detail_hu = "Az `ffmpeg` hiánya miatt a videók képkockái és hangsávja nem bontható ki "
                     "helyben. Telepítsd az `ffmpeg` + `whisper` csomagokat a teljes "
                     "videó-átíráshoz.",
        .detail_en = "Without `ffmpeg`, video keyframes and audio tracks cannot be extracted "
                     "locally. Install `ffmpeg` + `whisper` for full offline video indexing.",
    });
  }
  return warnings;
}

AnonimCapabilitiesDto local_capabilities(const MediaTools& tools, const ModelServerProbe& models) {
  AnonimCapabilitiesDto capabilities;
  capabilities.ollama_online = models.online;
  capabilities.ollama_url = models.base_url;
  capabilities.text_models = models.models;
  // A vision name is added to the second list and stays in text_models, so the model count passed
  // to the warnings includes it.
  for (const std::string& name : models.models) {
    if (is_vision_model_name(name)) capabilities.vision_models.push_back(name);
  }
  const auto [total, available] = memory_gb();
  capabilities.total_ram_gb = round_one_decimal(total);
  capabilities.available_ram_gb = round_one_decimal(available);
  // hardware_concurrency may return 0 when the count is unknown; the answer then says 1.
  capabilities.cpu_cores = std::max(1u, std::thread::hardware_concurrency());
  const ToolProbes probes = get_tool_probes(tools);
  capabilities.has_tesseract = probes.tesseract;
  capabilities.has_ffmpeg = probes.ffmpeg;
  capabilities.has_ffprobe = probes.ffprobe;
  capabilities.has_whisper_cli = probes.whisper;
  // Uses the same 6.0 limit as the low memory warning, on the same unrounded total, so the two
  // agree; change both together.
  capabilities.local_llm_supported = total >= 6.0;
  capabilities.warnings = build_capabilities_warnings(
      false, capabilities.ollama_online, capabilities.text_models.size(), total,
      capabilities.vision_models.size(), probes.tesseract, probes.ffmpeg);
  return capabilities;
}

}  // namespace varmello::anonymise
