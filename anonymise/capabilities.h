#pragma once
// Which outside programs this machine offers the anonymisation run, probed at most every 30
// seconds, and the capability answer the view shows before a run.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "anonymise/media_tools.h"
#include "base/json.h"

namespace varmello::anonymise {

struct ToolProbes {
  bool tesseract = false;
  bool ffmpeg = false;
  bool ffprobe = false;
  bool whisper = false;
  bool textutil = false;
};

// Whether `program` is an executable file: a path used as given, else a name on PATH or in
// "/opt/homebrew/bin", "/usr/local/bin", "/usr/bin".
bool probe_cli_exists(std::string_view program);

// The probes of `tools`' programs ("whisper-cli" stands in for a missing default "whisper"),
// served from a per-process cache younger than 30 seconds.
ToolProbes get_tool_probes(const MediaTools& tools);

// The name marks a model that reads images ("vision", "llava", "vl", ... anywhere, ASCII case
// ignored).
bool is_vision_model_name(std::string_view name);

struct AnonimCapabilityWarning {
  std::string code;
  std::string severity;
  std::string title_hu;
  std::string title_en;
  std::string detail_hu;
  std::string detail_en;
};
VARMELLO_RECORD(AnonimCapabilityWarning, JREQ(code), JREQ(severity), JREQ(title_hu), JREQ(title_en),
                JREQ(detail_hu), JREQ(detail_en));

struct AnonimCapabilitiesDto {
  std::string os = "linux";
  std::string arch = "x86_64";
  bool is_mobile = false;
  double total_ram_gb = 0;
  double available_ram_gb = 0;
  std::uint64_t cpu_cores = 1;
  bool ollama_online = false;
  std::string ollama_url;
  std::vector<std::string> text_models;
  std::vector<std::string> vision_models;
  bool has_tesseract = false;
  bool has_ffmpeg = false;
  bool has_ffprobe = false;
  bool has_whisper_cli = false;
  bool has_textutil = false;
  bool local_llm_supported = false;
  std::vector<AnonimCapabilityWarning> warnings;
};
VARMELLO_RECORD(AnonimCapabilitiesDto, JREQ(os), JREQ(arch), JREQ(is_mobile), JREQ(total_ram_gb),
                JREQ(available_ram_gb), JREQ(cpu_cores), JREQ(ollama_online), JREQ(ollama_url),
                JREQ(text_models), JREQ(vision_models), JREQ(has_tesseract), JREQ(has_ffmpeg),
                JREQ(has_ffprobe), JREQ(has_whisper_cli), JREQ(has_textutil),
                JREQ(local_llm_supported), JREQ(warnings));

// The warnings of the capability answer, in the order "low_ram_or_mobile",
// "ollama_unavailable", "vision_ocr_unavailable", "video_ffmpeg_unavailable".
std::vector<AnonimCapabilityWarning> build_capabilities_warnings(
    bool is_mobile, bool ollama_online, std::size_t model_count, double total_ram_gb,
    std::size_t vision_count, bool has_tesseract, bool has_ffmpeg);

// What the local model server answered to its model list request.
struct ModelServerProbe {
  std::string base_url;
  bool online = false;
  std::vector<std::string> models;
};

// Memory, processors, tool probes (blocking) and the model lists with the warnings.
AnonimCapabilitiesDto local_capabilities(const MediaTools& tools, const ModelServerProbe& models);

}  // namespace varmello::anonymise
