#pragma once
// Packet protection of the short-header (1-RTT) packets of a write pass, done by the task that
// sends the pass instead of by the connection's strand while ngtcp2 writes them: the AEAD
// encryption and the header protection of a packet are recorded when ngtcp2 asks for them and
// applied to the packet's bytes (still in the pass's buffers) just before the pass leaves, so the
// strand packs the next pass meanwhile. On the wire the packets are the same.
//
// A connection's 1-RTT send keys are used by one thread at a time: by the sending task under the
// connection's protection mutex, or by the strand, which takes that mutex and first protects
// every pass still waiting when it must use or delete the keys itself (a close packet, a key
// dropped after a key update, the connection's end).

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/quic_aes_gcm_internal.h"

namespace varmello::net::detail::quic {

// The protection one packet still needs.
struct ProtectionJob {
  uint8_t* header = nullptr;  // the packet's first byte; the header is the AEAD's extra data
  std::size_t header_length = 0;
  std::size_t packet_number_length = 0;
  uint8_t* payload = nullptr;  // encrypted in place; the tag follows it
  std::size_t payload_length = 0;
  std::array<uint8_t, 32> nonce{};
  std::size_t nonce_length = 0;
  ngtcp2_crypto_aead aead{};
  ngtcp2_crypto_aead_ctx aead_ctx{};
  ngtcp2_crypto_cipher hp{};
  ngtcp2_crypto_cipher_ctx hp_ctx{};
  bool has_mask = false;  // header protection recorded
};

// Applies the jobs (in order) and clears them, encrypting through the connection's `keys` where
// they know the key (GnuTLS otherwise); false when a cipher call failed (the packet then goes out
// damaged and the peer drops it, as if lost).
bool apply_protection(std::vector<ProtectionJob>& jobs, PacketKeys* keys = nullptr);

// While one lives on a thread, the short-header packets ngtcp2 protects there are recorded in
// `jobs` instead (the strand's write pass around ngtcp2_conn_writev_stream).
class DeferredProtection {
 public:
  explicit DeferredProtection(std::vector<ProtectionJob>& jobs);
  ~DeferredProtection();
  DeferredProtection(const DeferredProtection&) = delete;
  DeferredProtection& operator=(const DeferredProtection&) = delete;

 private:
  friend int encrypt_packet(uint8_t*, const ngtcp2_crypto_aead*, const ngtcp2_crypto_aead_ctx*,
                            const uint8_t*, size_t, const uint8_t*, size_t, const uint8_t*, size_t);
  friend int header_protection_mask(uint8_t*, const ngtcp2_crypto_cipher*,
                                    const ngtcp2_crypto_cipher_ctx*, const uint8_t*);
  std::vector<ProtectionJob>& jobs_;
  DeferredProtection* previous_;
  // The last job was encrypted and waits for its header protection, which ngtcp2 asks for next.
  bool awaiting_mask_ = false;
};

// ngtcp2's encrypt and header-protection callbacks: ngtcp2_crypto's own, unless a
// DeferredProtection lives on this thread.
int encrypt_packet(uint8_t* dest, const ngtcp2_crypto_aead* aead,
                   const ngtcp2_crypto_aead_ctx* aead_ctx, const uint8_t* plaintext,
                   size_t plaintext_length, const uint8_t* nonce, size_t nonce_length,
                   const uint8_t* aad, size_t aad_length);
int header_protection_mask(uint8_t* dest, const ngtcp2_crypto_cipher* hp,
                           const ngtcp2_crypto_cipher_ctx* hp_ctx, const uint8_t* sample);

}  // namespace varmello::net::detail::quic
