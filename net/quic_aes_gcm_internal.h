#pragma once
// The AEAD of the 1-RTT packets (AES-128-GCM, what the handshake picks first) through the vector
// AES code of the multi-buffer crypto library (libIPSec_MB) where the CPU has it (VAES and
// VPCLMULQDQ): about four times GnuTLS's speed on this hardware, the same bytes on the wire.
//
// ngtcp2 hands its encrypt and decrypt callbacks a GnuTLS context, never the key, so each
// connection learns its 1-RTT keys itself: from the TLS session's traffic secrets (derived as
// ngtcp2 derives them) and from every key update (ngtcp2_crypto_update_key hands them out).
// A key is tied to a GnuTLS context only once both encrypt a test block alike, so a key that
// does not match its context can never protect a packet: such a context, and every cipher but
// AES-128-GCM, stays on GnuTLS.

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace varmello::net::detail::quic {

// One expanded AES-128-GCM key (round keys and GHASH powers), wiped when destroyed.
struct AesGcmKey;

// Whether packets are protected through the vector path: the library is built in, the CPU has
// the instructions, and VARMELLO_QUIC_AEAD is not "gnutls" (read once).
bool vector_aes_gcm_available();

// AES-128-GCM of `length` bytes with a 12-byte nonce; `dest` (which may be `plaintext`) receives
// the ciphertext and then the 16-byte tag.
void seal_aes_gcm(const AesGcmKey& key, uint8_t* dest, const uint8_t* plaintext, std::size_t length,
                  const uint8_t* nonce, const uint8_t* aad, std::size_t aad_length);
// The reverse over `length` bytes of ciphertext followed by their tag; false when the tag does
// not match (what `dest` then holds is to be dropped).
bool open_aes_gcm(const AesGcmKey& key, uint8_t* dest, const uint8_t* ciphertext,
                  std::size_t length, const uint8_t* nonce, const uint8_t* aad,
                  std::size_t aad_length);

// One connection's 1-RTT packet keys. Keys are offered and forgotten on the connection's strand;
// `find` runs there (decryption) and on the sending task (encryption, under the connection's
// protection mutex), so the table has a mutex of its own. A key found stays valid until its
// context is forgotten, which the connection does only once no pass waits for protection.
class PacketKeys {
 public:
  enum class Use { seal, open };
  PacketKeys();
  ~PacketKeys();
  PacketKeys(const PacketKeys&) = delete;
  PacketKeys& operator=(const PacketKeys&) = delete;

  // A key whose context is not known yet (a traffic secret of the handshake's).
  void offer(Use use, std::span<const uint8_t> key);
  // A key and the context ngtcp2 will use it through (a key update).
  void add(Use use, std::span<const uint8_t> key, const ngtcp2_crypto_aead_ctx& context);
  // The context is about to be deleted.
  void forget(const ngtcp2_crypto_aead_ctx& context);
  // The key behind `context`, or null (GnuTLS protects the packet then).
  const AesGcmKey* find(Use use, const ngtcp2_crypto_aead& aead,
                        const ngtcp2_crypto_aead_ctx& context);

  // Derives the 1-RTT packet key from a TLS traffic secret of `session` and offers it; anything
  // but AES-128-GCM over QUIC version 1 is left alone.
  void offer_traffic_secret(Use use, gnutls_session_t session, std::uint32_t version,
                            std::span<const uint8_t> secret);

  // Packets protected through the vector path so far, each way.
  std::uint64_t sealed() const { return sealed_.load(std::memory_order_relaxed); }
  std::uint64_t opened() const { return opened_.load(std::memory_order_relaxed); }
  void count_sealed(std::uint64_t packets) {
    sealed_.fetch_add(packets, std::memory_order_relaxed);
  }
  void count_opened() { opened_.fetch_add(1, std::memory_order_relaxed); }
  // 1-RTT packets sealed or opened through GnuTLS because no key of ours matched their context.
  std::uint64_t through_gnutls() const { return through_gnutls_.load(std::memory_order_relaxed); }
  void count_through_gnutls() { through_gnutls_.fetch_add(1, std::memory_order_relaxed); }

 private:
  struct Entry;
  const AesGcmKey* find_locked(Use use, void* handle);
  std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<void*> refused_;  // contexts that no offered key matched
  // The strand's last decryption context: found without the mutex.
  void* last_open_handle_ = nullptr;
  const AesGcmKey* last_open_key_ = nullptr;
  // Apart: the sending task counts one, the strand the other.
  alignas(64) std::atomic<std::uint64_t> sealed_ = 0;
  alignas(64) std::atomic<std::uint64_t> opened_ = 0;
  std::atomic<std::uint64_t> through_gnutls_ = 0;
};

// While one lives on a thread, ngtcp2's decryptions there use `keys` (the strand, around
// ngtcp2_conn_read_pkt).
class OpeningWith {
 public:
  explicit OpeningWith(PacketKeys& keys);
  ~OpeningWith();
  OpeningWith(const OpeningWith&) = delete;
  OpeningWith& operator=(const OpeningWith&) = delete;

 private:
  PacketKeys* previous_;
};

// ngtcp2's decrypt callback: the vector path when an OpeningWith on this thread knows the key,
// ngtcp2_crypto's own otherwise.
int decrypt_packet(uint8_t* dest, const ngtcp2_crypto_aead* aead,
                   const ngtcp2_crypto_aead_ctx* aead_ctx, const uint8_t* ciphertext,
                   size_t ciphertext_length, const uint8_t* nonce, size_t nonce_length,
                   const uint8_t* aad, size_t aad_length);

// One packet's encryption as ngtcp2_crypto_encrypt does it, through the vector path when `keys`
// knows the context's key (`vector` is then set); false when the cipher call failed.
bool encrypt_with(bool& vector, PacketKeys* keys, uint8_t* dest, const ngtcp2_crypto_aead& aead,
                  const ngtcp2_crypto_aead_ctx& aead_ctx, const uint8_t* plaintext,
                  std::size_t plaintext_length, const uint8_t* nonce, std::size_t nonce_length,
                  const uint8_t* aad, std::size_t aad_length);

}  // namespace varmello::net::detail::quic
