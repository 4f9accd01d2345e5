#pragma once
// Helpers shared by the service's source files. They are plain functions that build the pool
// tasks and hand back awaitables: g++ 12 mishandles lambdas with captures made inside
// coroutine bodies.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "auth/http_client.h"
#include "base/result.h"
#include "vault/quendrial_auth.h"

namespace varmello::auth {
class QuendrialAuthService;
}

namespace varmello::auth::detail {

enum class ClientChoice { shared, fresh };

// The most of an identity provider's answer (discovery document, key set, tokens, user profile)
// that is read: each is a few kilobytes, and a provider that keeps writing must not fill the
// service's memory. A longer answer fails the call with kind `body`.
inline constexpr std::uint64_t kProviderAnswerMaxBytes = 1024 * 1024;

// client_for or fresh_client_for, run on the blocking pool (the proxy probe blocks).
boost::asio::awaitable<HttpClient> pick_client(std::shared_ptr<const QuendrialAuthService> service,
                                               std::string url, ClientChoice choice);

// vault::set_quendrial_auth on the blocking pool.
boost::asio::awaitable<base::Result<vault::QuendrialAuthConfig>> save_config_on_pool(
    vault::VaultManager& vault, vault::QuendrialAuthConfig config);

// A form-encoded POST (the token, refresh and revocation requests): its body carries a secret;
// the answer is read up to kProviderAnswerMaxBytes.
HttpRequest form_post(std::string url, std::string body);

}  // namespace varmello::auth::detail
