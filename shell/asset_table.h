#pragma once
// The web interface compiled into the program: brotli streams looked up by exact path and
// decoded on every request, the content-security policy of the page with one hash source per
// script, and the content type of each asset.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::shell {

// The decoded bytes, or nothing when the path is not in the table or its stream does not decode.
std::optional<std::string> find_asset(std::string_view path);
std::vector<std::string> asset_paths();

// Decodes one brotli stream with 4,096-byte windows; nothing when it is damaged.
std::optional<std::string> decode_brotli(std::string_view compressed);

// The policy's directives joined by "; ", script-src extended by the scripts' hash sources.
std::string content_security_policy();

// "text/html; charset=utf-8", "text/javascript", ... by the path's extension.
std::string_view content_type_for(std::string_view path);

}  // namespace varmello::shell
