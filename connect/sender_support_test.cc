#include "connect/sender_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace varmello::connect {
namespace {

TEST(UrlPathSegmentTest, KeepsIdsAndEncodesWhatWouldReshapeThePath) {
  const std::pair<std::string, std::string> cases[] = {
      // Ids as the providers write them go out unchanged.
      {"19:abc-DEF_1@thread.tacv2", "19:abc-DEF_1@thread.tacv2"},
      {"00000000-aaaa-bbbb-cccc-000000000000", "00000000-aaaa-bbbb-cccc-000000000000"},
      {"mg.example.com", "mg.example.com"},
      {"v21.0", "v21.0"},
      {"123456:AA-bb_cc~d", "123456:AA-bb_cc~d"},
      {"!$&'()*+,;=", "!$&'()*+,;="},
      // An id pasted already encoded stays as pasted.
      {"19%3aabc%40thread.tacv2", "19%3aabc%40thread.tacv2"},
      {"caf%C3%A9", "caf%C3%A9"},
      // What would lead to another path, query or fragment is encoded.
      {"T1/../../users/x", "T1%2F..%2F..%2Fusers%2Fx"},
      {"team?x=1", "team%3Fx=1"},
      {"team#frag", "team%23frag"},
      {"a\\b", "a%5Cb"},
      {"a b", "a%20b"},
      {"a\r\nHost: x", "a%0D%0AHost:%20x"},
      {std::string("a\0b", 3), "a%00b"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {".", "%252E"},
      {"..", "%252E%252E"},
      {"...x", "...x"},
      // An escape of a character that would reshape the path is not taken as one.
      {"%2e%2e", "%252e%252e"},
      {"a%2Fb", "a%252Fb"},
      {"a%3Fb", "a%253Fb"},
      {"%25", "%2525"},
      {"100%", "100%25"},
      {"%4", "%254"},
      {"%zz", "%25zz"},
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(url_path_segment(value), expected);
  }
}

}  // namespace
}  // namespace varmello::connect
