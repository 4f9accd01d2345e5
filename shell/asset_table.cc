/*
 * Finds a brotli-compressed asset by path, decodes it, and supplies the content type and the
 * security policy. A lookup runs from the sorted record table to a slice of the blob and on
 * through the streaming decoder. An unknown path and a stream that fails to decode both end as
 * nullopt, so a caller cannot tell one from the other. Nothing is cached or kept between calls;
 * the functions share only the generated tables, which they read.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "shell/asset_table_data.h"

namespace varmello::shell {

namespace {

// The scheme the shell serves its pages from (origin "quendrial://localhost") and the maker's
// identity and cloud hosts the page calls itself. The page carries the same policy in its meta
// element (web/scripts/csp.mjs, from the page's build settings); the browser enforces both, so a
// host allowed by only one of them is blocked: the two must name the same hosts.
constexpr std::string_view kPolicyStart =
    "default-src 'self' quendrial: http://quendrial.localhost https://quendrial.localhost; "
    "script-src 'self' 'wasm-unsafe-eval'";
// Begins with the semicolon that closes script-src, because content_security_policy inserts the
// hash sources between the two halves; script-src must therefore stay the last directive of the
// first half.
constexpr std::string_view kPolicyRest =
    "; style-src 'self' 'unsafe-inline'"
    "; img-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:* "
    "asset: https://asset.localhost"
    "; media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*"
    "; font-src 'self' data:"
    "; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* http://localhost:* "
    "ws://127.0.0.1:* ws://localhost:* https://id.quendrial.eu https://*.quendrial.eu "
    "wss://*.quendrial.eu"
    "; frame-src 'self' https: http://127.0.0.1:* http://localhost:*"
    "; worker-src 'self' blob:"
    "; object-src 'none'"
    "; base-uri 'self'";

const AssetRecord* find_record(std::string_view path) {
  const AssetRecord* begin = kAssetRecords;
  const AssetRecord* end = kAssetRecords + kAssetRecordCount;
  const AssetRecord* found =
      std::lower_bound(begin, end, path, [](const AssetRecord& record, std::string_view wanted) {
        return std::string_view(record.path) < wanted;
      });
  // lower_bound stops at the first path not less than the wanted one, so a missing path yields its
  // larger neighbour or end; only the equality test makes the match exact.
  if (found == end || std::string_view(found->path) != path) return nullptr;
  return found;
}

}  // namespace

std::optional<std::string> decode_brotli(std::string_view compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  constexpr std::size_t kWindow = 4096;
  std::string out;
  out.reserve(compressed.size());
  std::array<std::uint8_t, kWindow> buffer;
  std::size_t offset = 0;
  for (;;) {
    // An input of 10,000 bytes goes in as 4096, 4096 and 1808. Empty input offers 0 bytes, the
    // decoder asks for more, and the truncation test below returns nullopt.
    std::size_t available_in = std::min(kWindow, compressed.size() - offset);
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data() + offset);
    const std::uint8_t* start_in = next_in;
    BrotliDecoderResult result;
    do {
      // The output window starts over on each pass because its bytes were already appended, while
      // next_in and available_in carry on where the decoder stopped.
      std::size_t available_out = buffer.size();
      std::uint8_t* next_out = buffer.data();
      result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                             &next_out, nullptr);
      out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += static_cast<std::size_t>(next_in - start_in);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      return offset == compressed.size() ? std::optional<std::string>(std::move(out))
                                         : std::nullopt;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (offset >= compressed.size()) return std::nullopt;  // truncated stream
  }
}

std::optional<std::string> find_asset(std::string_view path) {
  const AssetRecord* record = find_record(path);
  if (record == nullptr) return std::nullopt;
  // offset and compressed_size must cut out exactly one whole stream, since decode_brotli refuses
  // both a short slice and one with extra bytes after the stream's end.
  std::string_view compressed(reinterpret_cast<const char*>(asset_blob() + record->offset),
                              record->compressed_size);
  return decode_brotli(compressed);
}

std::vector<std::string> asset_paths() {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < kAssetRecordCount; ++i) paths.emplace_back(kAssetRecords[i].path);
  return paths;
}

std::string content_security_policy() {
  std::string policy(kPolicyStart);
  for (std::size_t i = 0; i < kScriptHashSourceCount; ++i) {
    policy += ' ';
    policy += kScriptHashSources[i];
  }
  policy += kPolicyRest;
  return policy;
}

std::string_view content_type_for(std::string_view path) {
  // Suffixes are compared case-sensitively. ".js" matches neither "a.mjs" nor "a.json", so each
  // needs a test of its own.
  auto ends = [&](std::string_view suffix) { return path.ends_with(suffix); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

}  // namespace varmello::shell
