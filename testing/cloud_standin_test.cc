#include "testing/cloud_standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/http_client.h"

namespace varmello::testing {
namespace {

class CloudStandinTest : public ::testing::Test {
 protected:
  CloudStandinTest() { cloud_.add_account("token-a", "sub-a"); }

  auth::HttpResponse send(std::string method, std::string url,
                          std::vector<auth::HttpHeader> headers = {}, std::string body = {},
                          std::string token = "token-a") {
    headers.insert(headers.begin(), {"Authorization", "Bearer " + token, true});
    auto response = client_.send_blocking({.method = std::move(method),
                                           .url = std::move(url),
                                           .headers = std::move(headers),
                                           .body = std::move(body)});
    EXPECT_TRUE(response.has_value());
    return response.value_or(auth::HttpResponse{});
  }

  CloudStandin cloud_;
  auth::HttpClient client_ =
      auth::build_client_inner("test", std::chrono::seconds(10), auth::ProxyUse::none);
};

TEST_F(CloudStandinTest, ProfileDocumentKeepsEtagsAndRefusesStaleWrites) {
  EXPECT_EQ(send("GET", cloud_.profile_url()).status, 404u);
  // If-Match against nothing stored is a failed precondition.
  EXPECT_EQ(send("PUT", cloud_.profile_url(), {{"If-Match", "\"1\""}}, "{}").status, 412u);

  auto first =
      send("PUT", cloud_.profile_url(), {{"Content-Type", "application/json"}}, R"({"v":1})");
  ASSERT_EQ(first.status, 200u);
  auto etag = std::string(first.header("etag").value_or(""));
  ASSERT_FALSE(etag.empty());

  auto read = send("GET", cloud_.profile_url());
  EXPECT_EQ(read.status, 200u);
  EXPECT_EQ(read.body, R"({"v":1})");
  EXPECT_EQ(read.header("etag").value_or(""), etag);

  auto second = send("PUT", cloud_.profile_url(), {{"If-Match", etag}}, R"({"v":2})");
  ASSERT_EQ(second.status, 200u);
  auto new_etag = std::string(second.header("etag").value_or(""));
  EXPECT_NE(new_etag, etag);

  // The old etag no longer matches: refused, the stored document stays.
  EXPECT_EQ(send("PUT", cloud_.profile_url(), {{"If-Match", etag}}, R"({"v":3})").status, 412u);
  EXPECT_EQ(cloud_.profile_document("sub-a")->body, R"({"v":2})");
  EXPECT_EQ(cloud_.profile_document("sub-a")->etag, new_etag);
  EXPECT_EQ(send("PUT", cloud_.profile_url(), {{"If-Match", "*"}}, R"({"v":4})").status, 200u);
  EXPECT_EQ(cloud_.count("PUT", CloudStandin::kProfilePath), 5);
}

TEST_F(CloudStandinTest, IfNoneMatchCreatesButNeverReplaces) {
  EXPECT_EQ(send("PUT", cloud_.profile_url(), {{"If-None-Match", "*"}}, R"({"v":1})").status, 200u);
  EXPECT_EQ(send("PUT", cloud_.profile_url(), {{"If-None-Match", "*"}}, R"({"v":2})").status, 412u);
  EXPECT_EQ(cloud_.profile_document("sub-a")->body, R"({"v":1})");
}

TEST_F(CloudStandinTest, AccountsAreSeparateAndTokensChecked) {
  cloud_.add_account("token-b", "sub-b");
  cloud_.set_profile_document("sub-b", R"({"b":true})");
  EXPECT_EQ(send("GET", cloud_.profile_url()).status, 404u);
  EXPECT_EQ(send("GET", cloud_.profile_url(), {}, {}, "token-b").body, R"({"b":true})");
  EXPECT_EQ(send("GET", cloud_.profile_url(), {}, {}, "unknown").status, 401u);
}

TEST_F(CloudStandinTest, BlobStoreByKeyTierAndPrefix) {
  auto file_url = [&](std::string query) {
    return cloud_.base_url() + std::string(CloudStandin::kFilePath) + "?" + query;
  };
  ASSERT_EQ(send("PUT", file_url("key=Cobrelane%2Fdrive%2Fa%20b.txt&tier=cloud_2x"),
                 {{"x-quendrial-security-tier", "cloud_2x"}}, std::string("\0bytes", 6))
                .status,
            200u);
  ASSERT_EQ(send("PUT", file_url("key=Cobrelane%2Fdrive%2Fsub%2Fc.bin"),
                 {{"x-quendrial-security-tier", "hetzner_3x"}}, "ccc")
                .status,
            200u);
  cloud_.set_blob("sub-a", "Cobrelane/drive2/x", "cloud_2x", "x");

  auto blob = cloud_.blob("sub-a", "Cobrelane/drive/a b.txt");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->tier, "cloud_2x");
  EXPECT_EQ(cloud_.blob("sub-a", "Cobrelane/drive/sub/c.bin")->tier, "hetzner_3x");

  auto read = send("GET", file_url("key=Cobrelane%2Fdrive%2Fa%20b.txt"));
  EXPECT_EQ(read.status, 200u);
  EXPECT_EQ(read.body, std::string("\0bytes", 6));
  EXPECT_EQ(send("GET", file_url("key=missing")).status, 404u);

  // Plain text prefixes: "Cobrelane/drive" also matches "Cobrelane/drive2/...".
  auto listing = nlohmann::json::parse(send("GET", file_url("prefix=Cobrelane%2Fdrive")).body);
  ASSERT_EQ(listing["files"].size(), 3u);
  EXPECT_EQ(listing["files"][0]["key"], "Cobrelane/drive/a b.txt");
  EXPECT_EQ(listing["files"][0]["name"], "a b.txt");
  EXPECT_EQ(listing["files"][0]["size"], 6);
  EXPECT_FALSE(listing["files"][0]["etag"].get<std::string>().empty());
  EXPECT_FALSE(listing["files"][0]["lastModified"].get<std::string>().empty());
  EXPECT_EQ(listing["files"][1]["name"], "c.bin");
  EXPECT_EQ(
      nlohmann::json::parse(send("GET", file_url("prefix=Cobrelane%2Fdrive%2F")).body)["files"]
          .size(),
      2u);

  EXPECT_EQ(send("DELETE", file_url("key=Cobrelane%2Fdrive2%2Fx")).status, 204u);
  EXPECT_EQ(cloud_.blobs("sub-a").size(), 2u);
}

TEST_F(CloudStandinTest, InjectedFailuresAnswerFirstThenServe) {
  cloud_.fail_next("GET", std::string(CloudStandin::kProfilePath), 503, "busy", 2);
  EXPECT_EQ(send("GET", cloud_.profile_url()).status, 503u);
  EXPECT_EQ(send("GET", cloud_.profile_url()).body, "busy");
  EXPECT_EQ(send("GET", cloud_.profile_url()).status, 404u);
  auto requests = cloud_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("authorization").value_or(""), "Bearer token-a");
}

TEST(CloudStandinTokens, TokenIsAccountWhenAsked) {
  CloudStandin cloud(CloudStandin::TokenCheck::token_is_account);
  auto client = auth::build_client_inner("test", std::chrono::seconds(10), auth::ProxyUse::none);
  auto response = client.send_blocking({.method = "PUT",
                                        .url = cloud.profile_url(),
                                        .headers = {{"Authorization", "Bearer anyone", true}},
                                        .body = "{}"});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200u);
  EXPECT_TRUE(cloud.profile_document("anyone"));
}

}  // namespace
}  // namespace varmello::testing
