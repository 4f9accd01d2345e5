/*
 * Runs the provider script under node as a child process and learns its issuer from the child's
 * output. The returned object owns that process, and its methods ask the running provider over
 * HTTP, parsing the JSON it answers with.
 */
#include "testing/oidc_provider.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/process.h"
#include "testing/test_browser.h"

namespace varmello::testing {

std::unique_ptr<OidcProvider> OidcProvider::start(std::string& skip_reason) {
  if (!base::find_program("node")) {
    skip_reason = "node is not installed (scripts/install-deps adds it)";
    return nullptr;
  }
  std::filesystem::path modules =
      std::filesystem::path(VARMELLO_NPM_TEST_TOOLS_DIR) / "node_modules";
  // Looks for the package's own manifest, so an empty node_modules folder still leads to a skip.
  if (!std::filesystem::exists(modules / "oidc-provider" / "package.json")) {
    skip_reason = "oidc-provider is not installed in " + modules.string() +
                  " (scripts/install-deps installs it)";
    return nullptr;
  }
  std::string script = std::string(VARMELLO_TESTING_SOURCE_DIR) + "/oidc_provider.mjs";
  auto process =
      std::make_unique<ChildProcess>(std::vector<std::string>{"node", script, modules.string()});
  // Other output before the issuer line is passed over; the 30 seconds apply to each read, not to
  // the whole start.
  for (;;) {
    auto line = process->read_line(std::chrono::seconds(30));
    if (!line) {
      skip_reason = "the OpenID Connect provider did not start";
      return nullptr;
    }
    if (line->starts_with("ISSUER ")) {
      return std::unique_ptr<OidcProvider>(new OidcProvider(std::move(process), line->substr(7)));
    }
  }
}

std::string OidcProvider::rotate_signing_key() const {
  TestBrowser client;
  auto answer = client.visit(issuer_ + "/test/rotate");
  return nlohmann::json::parse(answer.body).at("kid").get<std::string>();
}

int OidcProvider::count(const std::string& endpoint) const {
  TestBrowser client;
  auto answer = client.visit(issuer_ + "/test/counts");
  // at throws when the answer has no such endpoint, so a misspelt name does not read as zero.
  return nlohmann::json::parse(answer.body).at(endpoint).get<int>();
}

}  // namespace varmello::testing
