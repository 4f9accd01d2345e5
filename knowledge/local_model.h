#pragma once
// The local model's summary: one request to an Ollama server on the loopback interface. Any
// problem (switched off, unreachable, slower than 4 s, an unusable answer) gives nothing, and
// the caller falls back to the extractive summary. The document's text stays on the machine: a
// redirect is not followed (it would send the text again to whatever host it names), and the
// connection must land on a loopback or private address.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "vault/knowledge/brain_records.h"

namespace varmello::knowledge {

inline constexpr std::string_view kDefaultLocalModel = "qwen2.5:3b";
inline constexpr std::string_view kDefaultOllamaBase = "http://127.0.0.1:11434";
// The most of a local model server's answer that is read; a longer one counts as unusable.
inline constexpr std::uint64_t kLocalModelAnswerMaxBytes = 16 * 1024 * 1024;

// QUENDRIAL_LOCAL_OLLAMA_URL when it names a loopback host, else "http://127.0.0.1:11434".
std::string local_ollama_base_url();

// The compact request body: model (trimmed, "qwen2.5:3b" when blank), the instruction and the
// first 4500 characters of the document, stream false.
std::string ollama_request_body(const vault::BrainDocDto& doc, std::string_view model);

// Nothing when QUENDRIAL_DISABLE_LOCAL_OLLAMA is "1" (no connection is made).
boost::asio::awaitable<std::optional<std::string>> try_local_ollama_summary(vault::BrainDocDto doc,
                                                                            std::string model);

}  // namespace varmello::knowledge
