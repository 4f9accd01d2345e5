/*
 * Tests the asset functions against the assets built into the program, and the decoder against a
 * stream compressed on the spot. The policy tests compare the served text with the table's script
 * paths and with the policy embedded in /index.html, so a change to the page, its scripts or the
 * policy constants can fail them while the lookup code stays the same. The tests share no state
 * and can run in any order.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varmello::shell {
namespace {

TEST(AssetTable, ServesThePageAndItsScriptsByExactPath) {
  auto page = find_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("id=\"root\""), std::string::npos);
  EXPECT_FALSE(find_asset("/assets/unknown-00000000.js"));
  EXPECT_FALSE(find_asset("index.html"));
  // Finding each listed path again also checks that the table's order suits the binary search and
  // that every record's slice decodes.
  for (const std::string& path : asset_paths()) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(path.starts_with("/"));
    EXPECT_TRUE(find_asset(path));
  }
}

TEST(AssetTable, PolicyCarriesOneHashPerScript) {
  std::string policy = content_security_policy();
  std::size_t scripts = 0;
  for (const std::string& path : asset_paths()) {
    if (path.ends_with(".js") || path.ends_with(".mjs")) ++scripts;
  }
  std::size_t hashes = 0;
  for (std::size_t at = policy.find("'sha256-"); at != std::string::npos;
       at = policy.find("'sha256-", at + 1)) {
    ++hashes;
  }
  EXPECT_EQ(hashes, scripts);
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:*"),
            std::string::npos);
}

// The directives of a policy text by name, each with its sources, leaving out the scripts' hash
// sources (the page's meta element is written before the scripts are hashed).
std::map<std::string, std::vector<std::string>> directives_without_hashes(
    const std::string& policy) {
  // The map ignores the order of directives, but each vector keeps the order of its sources, so
  // two policies compare equal only if a directive lists its sources in the same order.
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream directives(policy);
  for (std::string directive; std::getline(directives, directive, ';');) {
    std::istringstream words(directive);
    std::string name;
    if (!(words >> name)) continue;
    std::vector<std::string>& sources = out[name];
    for (std::string word; words >> word;) {
      if (!word.starts_with("'sha256-")) sources.push_back(word);
    }
  }
  return out;
}

TEST(AssetTable, ServedPolicyAllowsWhatThePagesOwnPolicyAllows) {
  // Both policies are enforced: a host that only one of them names cannot be reached.
  auto page = find_asset("/index.html");
  ASSERT_TRUE(page);
  const std::string marker = "http-equiv=\"Content-Security-Policy\" content=\"";
  std::size_t at = page->find(marker);
  if (at == std::string::npos) GTEST_SKIP() << "the embedded page carries no policy of its own";
  at += marker.size();
  std::string meta = page->substr(at, page->find('"', at) - at);
  // The attribute may hold a single quote as a five-character entity, while the served policy has
  // plain ones. The search can resume at the same position, as the quote just written there cannot
  // start another match.
  for (std::size_t quote = meta.find("&#39;"); quote != std::string::npos;
       quote = meta.find("&#39;", quote)) {
    meta.replace(quote, 5, "'");
  }
  EXPECT_EQ(directives_without_hashes(content_security_policy()), directives_without_hashes(meta));
}

TEST(AssetTable, DamagedStreamsAreMissingAssets) {
  // The text needs at least 25 output windows of 4096 bytes (24 hold only 98,304), so the
  // decoder's inner loop has to repeat.
  std::string text(100'000, 'q');
  std::string compressed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = compressed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(compressed.data())));
  compressed.resize(size);
  EXPECT_EQ(decode_brotli(compressed), text);
  EXPECT_FALSE(decode_brotli(compressed.substr(0, size / 2)));
  EXPECT_FALSE(decode_brotli("garbage"));
}

TEST(AssetTable, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/a.mjs"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/x.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace varmello::shell
