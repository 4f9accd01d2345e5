/*
 * Turns the node's Ed25519 key into a self-signed certificate held in GnuTLS credentials, and
 * builds the QUIC sessions that present it. TlsIdentity::create comes first, because
 * make_tls_session attaches its credentials to the session; GnuTLS keeps just a pointer to them,
 * so the identity must outlive its sessions. Once the peer's certificate has arrived,
 * peer_certificate_key reads the key back out of it, and selected_alpn reports the negotiated
 * protocol. Setup failures come back as base::Error, while these two readers return an empty
 * optional.
 */
#include "net/quic_tls_internal.h"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <cstring>
#include <ctime>
#include <vector>

namespace varmello::net::detail {
namespace {

// TLS 1.3 only, without the middlebox compatibility mode (QUIC carries no ChangeCipherSpec),
// with Ed25519 as the only signature scheme: both sides' keys are Ed25519.
constexpr const char* kPriorities =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:"
    "+AES-256-GCM:+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:-SIGN-ALL:"
    "+SIGN-EDDSA-ED25519";

base::Error tls_error(std::string_view what, int code) {
  return base::Error::internal(std::string(what) + ": " + gnutls_strerror(code));
}

// Pairs a GnuTLS handle with its deinit function so that early returns release it. The init calls
// write through &value; if one fails before setting it, value stays null and nothing is freed.
template <class T, void (*Free)(T)>
struct Owned {
  T value = nullptr;
  ~Owned() {
    if (value) Free(value);
  }
};

// Borrows the bytes without copying, so the source buffer must outlive the datum. The const_cast
// is there because gnutls_datum_t has no const form; pass the result just to calls that read it.
gnutls_datum_t datum(const void* data, std::size_t size) {
  return {static_cast<unsigned char*>(const_cast<void*>(data)), static_cast<unsigned>(size)};
}

}  // namespace

base::Result<std::shared_ptr<TlsIdentity>> TlsIdentity::create(
    const SecretKey& key, gnutls_certificate_verify_function* verify) {
  NodeId node_id = key.public_key();
  Owned<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit> private_key;
  if (int rv = gnutls_x509_privkey_init(&private_key.value); rv < 0) {
    return tls_error("creating the TLS key", rv);
  }
  gnutls_datum_t public_bytes = datum(node_id.bytes().data(), node_id.bytes().size());
  gnutls_datum_t secret_bytes = datum(key.seed().data(), key.seed().size());
  // Ed25519 public keys have a single coordinate, so x carries the whole key, y is null, and the
  // seed goes in as the private part.
  if (int rv = gnutls_x509_privkey_import_ecc_raw(private_key.value, GNUTLS_ECC_CURVE_ED25519,
                                                  &public_bytes, nullptr, &secret_bytes);
      rv < 0) {
    return tls_error("importing the Ed25519 key", rv);
  }

  Owned<gnutls_x509_crt_t, gnutls_x509_crt_deinit> certificate;
  if (int rv = gnutls_x509_crt_init(&certificate.value); rv < 0) {
    return tls_error("creating the certificate", rv);
  }
  std::string common_name = node_id.to_string();
  // Taken from the first 8 bytes of the node id, so one key gives the same serial each time. DER
  // integers are signed: a leading 0xf3 would read as negative, and the mask makes it 0x73.
  std::array<unsigned char, 8> serial{};
  std::memcpy(serial.data(), node_id.bytes().data(), serial.size());
  serial[0] &= 0x7f;  // a positive serial number
  std::time_t now = std::time(nullptr);
  // Each following step runs only while rv is not negative, so the first failure code survives to
  // the one check after signing.
  int rv = gnutls_x509_crt_set_version(certificate.value, 3);
  if (rv >= 0) rv = gnutls_x509_crt_set_serial(certificate.value, serial.data(), serial.size());
  // Backdated by 86400 seconds, so a peer whose clock runs up to a day behind ours still finds the
  // certificate within its validity period.
  if (rv >= 0) rv = gnutls_x509_crt_set_activation_time(certificate.value, now - 24 * 3600);
  if (rv >= 0) {
    rv = gnutls_x509_crt_set_expiration_time(certificate.value,
                                             GNUTLS_X509_NO_WELL_DEFINED_EXPIRATION);
  }
  if (rv >= 0) {
    rv = gnutls_x509_crt_set_dn_by_oid(certificate.value, GNUTLS_OID_X520_COMMON_NAME, 0,
                                       common_name.data(), common_name.size());
  }
  if (rv >= 0) rv = gnutls_x509_crt_set_key(certificate.value, private_key.value);
  if (rv >= 0) {
    // Passing the same certificate as subject and issuer makes it self-signed. Signing has to come
    // last, since the signature covers the fields set above.
    rv = gnutls_x509_crt_sign2(certificate.value, certificate.value, private_key.value,
                               GNUTLS_DIG_SHA512, 0);
  }
  if (rv < 0) return tls_error("building the self-signed certificate", rv);

  // The constructor is private, which rules out make_shared. From here on the shared_ptr cleans
  // up: an error return runs the destructor, which skips credentials that were never allocated.
  std::shared_ptr<TlsIdentity> identity(new TlsIdentity());
  if (int rv2 = gnutls_certificate_allocate_credentials(&identity->credentials_); rv2 < 0) {
    return tls_error("allocating TLS credentials", rv2);
  }
  // The credentials keep their own copies, so the local certificate and key handles can be freed
  // on return.
  if (int rv2 = gnutls_certificate_set_x509_key(identity->credentials_, &certificate.value, 1,
                                                private_key.value);
      rv2 < 0) {
    return tls_error("installing the certificate", rv2);
  }
  // No trusted authorities are loaded into the credentials, so judging the peer's self-signed
  // certificate is left to this callback.
  gnutls_certificate_set_verify_function(identity->credentials_, verify);
  return identity;
}

TlsIdentity::~TlsIdentity() {
  if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

// Both `identity` and `conn_ref` are stored by pointer and must stay alive as long as the returned
// session.
base::Result<TlsSession> make_tls_session(TlsRole role, const TlsIdentity& identity,
                                          std::span<const std::string> alpns,
                                          ngtcp2_crypto_conn_ref* conn_ref) {
  gnutls_session_t raw = nullptr;
  // QUIC does not use TLS's EndOfEarlyData message, hence the extra flag for both roles.
  unsigned flags =
      (role == TlsRole::client ? GNUTLS_CLIENT : GNUTLS_SERVER) | GNUTLS_NO_END_OF_EARLY_DATA;
  if (int rv = gnutls_init(&raw, flags); rv < 0) return tls_error("creating a TLS session", rv);
  // Owns the handle from here, so later error returns deinit it; raw stays usable as a plain
  // alias.
  TlsSession session(raw);
  int configured = role == TlsRole::client ? ngtcp2_crypto_gnutls_configure_client_session(raw)
                                           : ngtcp2_crypto_gnutls_configure_server_session(raw);
  if (configured != 0) return base::Error::internal("configuring the TLS session for QUIC failed");
  gnutls_session_set_ptr(raw, conn_ref);
  if (int rv = gnutls_priority_set_direct(raw, kPriorities, nullptr); rv < 0) {
    return tls_error("setting the TLS priorities", rv);
  }
  if (int rv = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, identity.credentials());
      rv < 0) {
    return tls_error("setting the TLS credentials", rv);
  }
  // A client receives the server's certificate without asking, but a server must request one;
  // REQUIRE fails the handshake if the client sends none.
  if (role == TlsRole::server) gnutls_certificate_server_set_request(raw, GNUTLS_CERT_REQUIRE);
  std::vector<gnutls_datum_t> protocols;
  // These datums point into `alpns`; GnuTLS copies the names, so the strings need to last just
  // through the call below.
  for (const auto& alpn : alpns) protocols.push_back(datum(alpn.data(), alpn.size()));
  unsigned alpn_flags = role == TlsRole::server ? GNUTLS_ALPN_MANDATORY : 0;
  if (int rv = gnutls_alpn_set_protocols(raw, protocols.data(),
                                         static_cast<unsigned>(protocols.size()), alpn_flags);
      rv < 0) {
    return tls_error("setting the application protocols", rv);
  }
  return session;
}

std::optional<crypto::Ed25519PublicKey> peer_certificate_key(gnutls_session_t session) {
  unsigned count = 0;
  const gnutls_datum_t* certificates = gnutls_certificate_get_peers(session, &count);
  if (certificates == nullptr || count == 0) return std::nullopt;
  Owned<gnutls_x509_crt_t, gnutls_x509_crt_deinit> certificate;
  if (gnutls_x509_crt_init(&certificate.value) < 0) return std::nullopt;
  // The peer's own certificate comes first in the list, and any further entries are ignored.
  if (gnutls_x509_crt_import(certificate.value, &certificates[0], GNUTLS_X509_FMT_DER) < 0) {
    return std::nullopt;
  }
  Owned<gnutls_pubkey_t, gnutls_pubkey_deinit> public_key;
  if (gnutls_pubkey_init(&public_key.value) < 0) return std::nullopt;
  if (gnutls_pubkey_import_x509(public_key.value, certificate.value, 0) < 0) return std::nullopt;
  gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
  gnutls_datum_t x{};
  // GnuTLS allocates x here, so every path after success must reach the gnutls_free below; don't
  // add an early return in between.
  if (gnutls_pubkey_export_ecc_raw(public_key.value, &curve, &x, nullptr) < 0) {
    return std::nullopt;
  }
  std::optional<crypto::Ed25519PublicKey> key;
  // An Ed448 key, for example, fails the curve test and leaves the result empty. The size test
  // keeps the memcpy within the fixed-size key.
  if (curve == GNUTLS_ECC_CURVE_ED25519 && x.size == crypto::kEd25519PublicKeySize) {
    key.emplace();
    std::memcpy(key->data(), x.data, x.size);
  }
  gnutls_free(x.data);
  return key;
}

std::optional<std::string> selected_alpn(gnutls_session_t session) {
  gnutls_datum_t protocol{};
  if (gnutls_alpn_get_selected_protocol(session, &protocol) < 0) return std::nullopt;
  // The name belongs to the session and is not null-terminated, so it is copied out by its length.
  return std::string(reinterpret_cast<const char*>(protocol.data), protocol.size);
}

}  // namespace varmello::net::detail
