#pragma once
// The two questions the anonymisation run asks a local Ollama-compatible model server: the
// people and companies a document names (a text model) and what an image shows (a vision
// model). One POST to "/api/generate" each, through the service's HTTP client and so through
// the egress guard; every failure (server down, time-out, bad status, an answer that does not
// read) gives nothing, and the run keeps its rule-based results. Blocking: the run calls them
// on the blocking pool.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/anonymisation/anonim_records.h"

namespace varmello::anonymise {

inline constexpr std::chrono::seconds kNerTimeout{12};
inline constexpr std::chrono::seconds kVisionTimeout{20};
inline constexpr std::uintmax_t kVisionImageCap = 16'777'216;

// The request bodies, keys in the order sent.
std::string ner_request_body(std::string_view model, std::string_view text);
std::string vision_request_body(std::string_view model, std::string_view image_base64);

// The entity list of a model's `response` text: a JSON array of records, or an object whose
// `entities` member is one. A record is an object of the seven string fields (each optional,
// unknown keys ignored, a key given twice refused) or an array of at most seven strings.
std::optional<std::vector<vault::ExtractedEntityInput>> parse_model_entities(
    std::string_view response);

// Nothing without a call when the model name or the text is blank; the first 4500 characters
// of the text are sent.
std::optional<std::vector<vault::ExtractedEntityInput>> try_local_ollama_ner(
    std::string_view base_url, std::string_view model, std::string_view text);

struct VisionAnswer {
  std::string description;
  std::string ocr_text;
  std::vector<std::string> tags;
};

// Nothing without reading the file when the model name is blank, and without a call when the
// file cannot be read or is larger than 16 MiB.
std::optional<VisionAnswer> try_local_ollama_vision(const std::filesystem::path& image,
                                                    std::string_view model,
                                                    std::string_view base_url);

}  // namespace varmello::anonymise
