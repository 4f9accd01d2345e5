#pragma once
// The TLS side of QUIC connections (GnuTLS, through ngtcp2's crypto helper): a self-signed
// Ed25519 certificate for our node key, TLS 1.3 sessions that require a certificate from both
// sides, and reading the key the peer's certificate carries. The peer's key is its node id;
// TLS 1.3's CertificateVerify proves that the peer holds the private half.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"
#include "crypto/ed25519.h"
#include "net/node_id.h"

namespace varmello::net::detail {

// Our certificate and key as GnuTLS credentials, shared by every session of one endpoint.
class TlsIdentity {
 public:
  // `verify` is called during every handshake to check the peer's certificate (0: accepted).
  static base::Result<std::shared_ptr<TlsIdentity>> create(
      const SecretKey& key, gnutls_certificate_verify_function* verify);
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  gnutls_certificate_credentials_t credentials() const { return credentials_; }

 private:
  TlsIdentity() = default;
  gnutls_certificate_credentials_t credentials_ = nullptr;
};

struct TlsSessionDeleter {
  void operator()(gnutls_session_int* session) const { gnutls_deinit(session); }
};
using TlsSession = std::unique_ptr<gnutls_session_int, TlsSessionDeleter>;

enum class TlsRole { client, server };

// A session for one QUIC connection. A client offers `alpns` (one); a server accepts any of them
// and refuses a connection that offers none of them. `conn_ref` becomes the session's pointer,
// as ngtcp2's crypto helper expects.
base::Result<TlsSession> make_tls_session(TlsRole role, const TlsIdentity& identity,
                                          std::span<const std::string> alpns,
                                          ngtcp2_crypto_conn_ref* conn_ref);

// The Ed25519 public key in the peer's certificate; none when the peer sent no certificate or
// one with another kind of key.
std::optional<crypto::Ed25519PublicKey> peer_certificate_key(gnutls_session_t session);

// The application protocol the handshake chose.
std::optional<std::string> selected_alpn(gnutls_session_t session);

}  // namespace varmello::net::detail
