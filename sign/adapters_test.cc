#include "sign/adapters.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "sign/rovuv_bridge.h"

namespace varmello::sign {
namespace {

using adapters::build_adobe_oauth_authorize_url;
using adapters::ensure_provider_ready;
using adapters::validate_adobe_api_access_point;

// The smallest envelope that these tests expect to pass validation: a title and one signer with a
// name and an email.
EnvelopeDto ready_envelope() {
  EnvelopeDto e;
  e.title = "T";
  e.signers.push_back({.id = "s", .name = "N", .email = "n@example.com"});
  return e;
}

TEST(Adapters, ProviderReadiness) {
  // Starts disabled and without consent, then gains one permission at a time, so each call meets
  // the next check in turn.
  ProviderConfigDto adobe{.id = "p", .kind = ProviderKind::adobe_sign, .display_name = "Adobe"};
  EnvelopeDto not_ready;
  // Envelope, enabled flag and consent are all unmet here; the title message shows that the
  // envelope is judged first.
  EXPECT_EQ(ensure_provider_ready(adobe, not_ready).error().message(),
            "A boríték címe nem lehet üres.");
  EXPECT_EQ(ensure_provider_ready(adobe, ready_envelope()).error().message(),
            "A kiválasztott 'Adobe' szolgáltató nincs engedélyezve.");
  adobe.enabled = true;
  EXPECT_TRUE(ensure_provider_ready(adobe, ready_envelope())
                  .error()
                  .message()
                  .starts_with("GDPR 25(2) védelem"));
  adobe.gdpr_external_opt_in = true;
  EXPECT_TRUE(ensure_provider_ready(adobe, ready_envelope()));
  // Consent stays at its default, yet the call succeeds, because only the Adobe kind asks for it.
  ProviderConfigDto netlock{
      .id = "n", .kind = ProviderKind::netlock, .display_name = "N", .enabled = true};
  EXPECT_TRUE(ensure_provider_ready(netlock, ready_envelope()));
}

TEST(Adapters, OauthLink) {
  // The padding and capitals check that the region is trimmed and lower-cased and that the client
  // id is trimmed.
  auto url = build_adobe_oauth_authorize_url(" EU2 ", " client ", "https://app/cb", "st");
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url,
            "https://secure.eu2.adobesign.com/public/oauth/v2?response_type=code&client_id=client"
            "&redirect_uri=https%3A%2F%2Fapp%2Fcb&scope=agreement_read%3Aself+agreement_write%3A"
            "self+agreement_send%3Aself+webhook_read%3Aself+webhook_write%3Aself+library_read%3A"
            "self&state=st");
  // A blank region becomes eu1. The client id must be non-blank, while an empty redirect address
  // and state are accepted.
  EXPECT_TRUE(build_adobe_oauth_authorize_url("", "c", "", "")->starts_with("https://secure.eu1."));
  // An underscore, an inner space and a non-ASCII letter: trimming removes only outer space, so
  // all three reach the character check.
  for (std::string_view bad : {"eu_1", "e u", "eü"}) {
    EXPECT_EQ(build_adobe_oauth_authorize_url(bad, "c", "", "").error().message(),
              "Érvénytelen Adobe régió shard")
        << bad;
  }
  // Region and client id are both bad; the region's message wins. With a good region below, the
  // client id's message appears.
  EXPECT_EQ(build_adobe_oauth_authorize_url("bad_", " ", "", "").error().message(),
            "Érvénytelen Adobe régió shard");
  EXPECT_EQ(build_adobe_oauth_authorize_url("na3", " ", "", "").error().message(),
            "Adobe Client ID megadása szükséges az OAuth folyamathoz.");
}

TEST(Adapters, ApiHostAllowList) {
  // One input covers trimming, lower-casing and the dropping of port, path and query.
  EXPECT_EQ(*validate_adobe_api_access_point(" https://API.NA1.AdobeSign.com:8443/api/rest?x=1 "),
            "https://api.na1.adobesign.com/");
  EXPECT_EQ(*validate_adobe_api_access_point("https://api.eu2.echosign.com"),
            "https://api.eu2.echosign.com/");
  struct Case {
    std::string url, message_start;
  };
  // The two shard cases pass the domain check and fail later, one for an empty shard and one for
  // the dot in "a.b". The bracketed IPv6 host is refused by the allow-list, not by the address
  // check, so its expected text differs from that of 127.0.0.1.
  const std::vector<Case> cases = {
      {"http://api.na1.adobesign.com/", "Csak HTTPS Adobe végpont engedélyezett."},
      {"https://127.0.0.1/", "IP-cím nem használható Adobe API végpontként (SSRF védelem)."},
      {"https://api.adobesign.com/", "Érvénytelen Adobe shard azonosító."},
      {"https://api.a.b.adobesign.com/", "Érvénytelen Adobe shard azonosító."},
      {"https://api.na1.adobesign.com.evil.example/",
       "Tiltott Adobe végpont 'api.na1.adobesign.com.evil.example'"},
      {"https://[::1]/", "Tiltott Adobe végpont"},
      {"not a url", "Érvénytelen Adobe API URL: "},
  };
  for (const auto& c : cases) {
    auto result = validate_adobe_api_access_point(c.url);
    // Must be an ASSERT: the next line reads the error, which exists only on failure.
    ASSERT_FALSE(result) << c.url;
    EXPECT_TRUE(result.error().message().starts_with(c.message_start))
        << c.url << ": " << result.error().message();
  }
}

class RovuvBridgeTest : public base::testing::SandboxedTest {};

TEST_F(RovuvBridgeTest, ProbeAndOpen) {
  auto probe = probe_rovuv_ecosystem();
  ASSERT_EQ(probe.apps.size(), 7u);
  // The flag and the path must agree whether or not the tool is installed on the test machine.
  EXPECT_EQ(probe.tarnwick_cli_available, !probe.tarnwick_cli_path.empty());
  EXPECT_EQ(probe.apps[6].app_path, "/Applications/Pembrose Launcher.app");
  EXPECT_EQ(open_pdf_in_external_rovuv(root() / "none.pdf").error().message(),
            "A PDF fájl nem található: " + (root() / "none.pdf").string());
  // Even an empty probe writes all of its keys, so a reader of the JSON can rely on them.
  RovuvEcosystemProbeDto empty;
  EXPECT_EQ(base::json::to_json(empty),
            R"({"tarnwick_cli_available":false,"tarnwick_cli_path":"","apps":[]})");
}

// Where the desktop starts the viewer and xdg-open returns at once (a viewer that took its
// standard streams along): the open is done when xdg-open is, and the viewer runs on.
TEST_F(RovuvBridgeTest, OpenReturnsWhenTheOpenerDoesAndLeavesTheViewerRunning) {
  const auto bin = root() / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = root() / "opened";
  const auto viewer = root() / "viewer";
  // The script starts a long sleep as the viewer, which inherits its output streams, records the
  // sleep's process id and its own first argument, then exits at once. An opener that waited for
  // those streams to close would hang for 120 seconds.
  ASSERT_TRUE(base::write_file(bin / "xdg-open", "#!/bin/sh\nsleep 120 &\necho $! > '" +
                                                     viewer.native() + "'\necho \"$1\" > '" +
                                                     opened.native() + "'\nexit 0\n"));
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0755));
  const auto pdf = root() / "doc.pdf";
  ASSERT_TRUE(base::write_file(pdf, "%PDF-1.7\n"));
  // The value is copied into a string because setenv may invalidate the pointer that getenv
  // returned.
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved ? saved : "";
  ::setenv("PATH", (bin.native() + ":" + saved_path).c_str(), 1);
  // PATH is put back straight after this call, before any ASSERT can leave the test early.
  auto result = open_pdf_in_external_rovuv(pdf);
  ::setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "Megnyitva a rendszer PDF olvasójában.");
  // The newline comes from the script's echo; the rest proves that the path arrived as one
  // unchanged argument.
  EXPECT_EQ(base::read_file(opened).value_or(""), pdf.native() + "\n");
  const std::string pid = base::read_file(viewer).value_or("");
  ASSERT_FALSE(pid.empty());
  // Signal 0 delivers nothing and only reports whether the process exists. The real kill follows
  // so that the sleep does not outlive the test.
  EXPECT_EQ(::kill(std::stoi(pid), 0), 0) << "the viewer was killed";
  ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace
}  // namespace varmello::sign
