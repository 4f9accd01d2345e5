#include "shell/outside_links.h"

#include <gtest/gtest.h>

namespace varmello::shell {
namespace {

TEST(OutsideLinks, OnlyWebAndMailAddressesWithoutTheTokenLeave) {
  const std::string token(48, 'a');
  struct Case {
    std::string uri;
    bool leaves;
  };
  const Case cases[] = {
      {"https://quendrial.eu/tamogatas/", true},
      {"HTTP://Example.org/a?b=c#d", true},
      {"mailto:support@quendrial.eu", true},
      {"https://quendrial.eu/?token=" + token, false},  // the service's token stays here
      {"mailto:x@example.org?body=" + token, false},
      {"quendrial://localhost/index.html?app=drives", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"https:///no-host", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_in_system_browser(c.uri, token), c.leaves) << c.uri;
  }
}

}  // namespace
}  // namespace varmello::shell
