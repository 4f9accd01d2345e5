#pragma once
// For tests: the real OpenID Connect provider (the npm package oidc-provider, run by node from
// the folder scripts/install-deps fills) on an ephemeral loopback port, configured by
// testing/oidc_provider.mjs: the public native client "desktop-test", refresh-token rotation,
// key rotation on request, revocation and browser logout.

#include <memory>
#include <optional>
#include <string>

#include "testing/child_process.h"

namespace varmello::testing {

class OidcProvider {
 public:
  static constexpr const char* kClientId = "desktop-test";

  // Starts the provider; `skip_reason` says why it could not (node or the package missing).
  static std::unique_ptr<OidcProvider> start(std::string& skip_reason);

  // "http://127.0.0.1:PORT" (no trailing "/").
  const std::string& issuer() const { return issuer_; }

  // Signs with a new key from now on; returns its kid.
  std::string rotate_signing_key() const;
  // How often an endpoint was called: "discovery", "jwks", "token", "userinfo", "revocation",
  // "end_session".
  int count(const std::string& endpoint) const;

 private:
  OidcProvider(std::unique_ptr<ChildProcess> process, std::string issuer)
      : process_(std::move(process)), issuer_(std::move(issuer)) {}
  std::unique_ptr<ChildProcess> process_;
  std::string issuer_;
};

}  // namespace varmello::testing
