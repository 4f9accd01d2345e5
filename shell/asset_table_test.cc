#include "shell/asset_table.h"

#include <brotli/encode.h>

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

TEST(AssetTable, ServesThePageAndItsScriptsByExactPath) {
  auto page = find_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("id=\"root\""), std::string::npos);
  EXPECT_FALSE(find_asset("/assets/unknown-00000000.js"));
  EXPECT_FALSE(find_asset("index.html"));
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

TEST(AssetTable, DamagedStreamsAreMissingAssets) {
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
