// AES-128-GCM packet protection through the multi-buffer crypto library's vector AES code (see
// net/quic_aes_gcm_internal.h).

#include "net/quic_aes_gcm_internal.h"

#include <gnutls/crypto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string_view>

#if VARMELLO_HAVE_IPSEC_MB
#include <intel-ipsec-mb.h>
#endif

namespace varmello::net::detail::quic {
namespace {

// Two independent AES-128-GCM implementations are tied together by behaviour. Raw keys are
// expanded and held as offers, and the first lookup through a GnuTLS context encrypts a test block
// both ways to find the offer that belongs to it. From then on the context's handle leads straight
// to the expanded key, until the handle is forgotten. The packet functions ask for that key first
// and hand the packet to ngtcp2's own crypto when there is none. The table of keys is shared under
// a mutex, while decryption also learns its table from a thread-local pointer and keeps a
// one-entry cache outside the lock.
constexpr std::size_t kKeyBytes = 16;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

// Set and restored by OpeningWith and read by decrypt_packet, whose callback signature has no
// parameter for the table. Null means decryption goes to ngtcp2_crypto.
thread_local PacketKeys* current_opening = nullptr;

bool tags_equal(const uint8_t* a, const uint8_t* b) {
  // Every byte is looked at, whatever the first difference: no timing tells where it was.
  uint8_t difference = 0;
  for (std::size_t i = 0; i < kTagBytes; ++i) difference |= static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// The GnuTLS cipher number itself is stored in the pointer, so this compares numbers and
// dereferences nothing.
bool is_aes_128_gcm(const ngtcp2_crypto_aead& aead) {
  return aead.native_handle ==
         reinterpret_cast<void*>(static_cast<std::intptr_t>(GNUTLS_CIPHER_AES_128_GCM));
}

}  // namespace

#if VARMELLO_HAVE_IPSEC_MB

struct AesGcmKey {
  gcm_key_data data;
  AesGcmKey() = default;
  AesGcmKey(const AesGcmKey&) = delete;
  AesGcmKey& operator=(const AesGcmKey&) = delete;
  // explicit_bzero, since a plain memset of an object about to die may be optimized away.
  ~AesGcmKey() { explicit_bzero(&data, sizeof data); }
  // gcm_key_data asks for 64-byte alignment, more than operator new gives by default.
  static void* operator new(std::size_t size) {
    return ::operator new (size, std::align_val_t{alignof(gcm_key_data)});
  }
  // Memory obtained with an explicit alignment has to be released with the same one, so this pair
  // changes together.
  static void operator delete(void* pointer) {
    ::operator delete (pointer, std::align_val_t{alignof(gcm_key_data)});
  }
};

namespace {

// The library's functions for this CPU, chosen once.
struct VectorAes {
  aes_gcm_pre_t expand = nullptr;
  aes_gcm_enc_dec_t seal = nullptr;
  aes_gcm_enc_dec_t open = nullptr;
};

// Null means the vector path is off for the whole process. The static's initializer runs once even
// when threads race to it, so a later change of the environment variable has no effect.
const VectorAes* vector_aes() {
  static const VectorAes* const chosen = []() -> const VectorAes* {
    const char* setting = std::getenv("VARMELLO_QUIC_AEAD");
    if (setting && std::string_view(setting) == "gnutls") return nullptr;
    IMB_MGR* manager = alloc_mb_mgr(0);
    if (manager == nullptr) return nullptr;
    IMB_ARCH arch = IMB_ARCH_NONE;
    init_mb_mgr_auto(manager, &arch);
    constexpr std::uint64_t kWanted = IMB_FEATURE_VAES | IMB_FEATURE_VPCLMULQDQ;
    // Both feature bits are required: a CPU with VAES but not VPCLMULQDQ fails the masked
    // comparison and stays on GnuTLS.
    if ((arch != IMB_ARCH_AVX512 && arch != IMB_ARCH_AVX2) ||
        (manager->features & kWanted) != kWanted || imb_get_errno(manager) != 0) {
      free_mb_mgr(manager);
      return nullptr;
    }
    // The functions need nothing of the manager once chosen; it stays for the process.
    auto* functions = new VectorAes{manager->gcm128_pre, manager->gcm128_enc, manager->gcm128_dec};
    return functions;
  }();
  return chosen;
}

// Needs a 16-byte key and a non-null vector_aes(); offer checks both before calling.
std::unique_ptr<AesGcmKey> expand_key(std::span<const uint8_t> key) {
  auto expanded = std::make_unique<AesGcmKey>();
  vector_aes()->expand(key.data(), &expanded->data);
  return expanded;
}

}  // namespace

bool vector_aes_gcm_available() { return vector_aes() != nullptr; }

void seal_aes_gcm(const AesGcmKey& key, uint8_t* dest, const uint8_t* plaintext, std::size_t length,
                  const uint8_t* nonce, const uint8_t* aad, std::size_t aad_length) {
  // Working state of this one message. It lives on the stack, so calls on several threads can
  // share the const key. `dest` needs room for length + 16 bytes: a 1424-byte payload fills 1440.
  gcm_context_data context;
  vector_aes()->seal(&key.data, &context, dest, plaintext, length, nonce, aad, aad_length,
                     dest + length, kTagBytes);
}

bool open_aes_gcm(const AesGcmKey& key, uint8_t* dest, const uint8_t* ciphertext,
                  std::size_t length, const uint8_t* nonce, const uint8_t* aad,
                  std::size_t aad_length) {
  gcm_context_data context;
  // The computed tag goes to a local array and not to `dest`, which receives only `length` bytes.
  // The received tag behind the ciphertext is therefore still intact for the comparison when
  // decrypting in place.
  std::array<uint8_t, kTagBytes> tag;
  vector_aes()->open(&key.data, &context, dest, ciphertext, length, nonce, aad, aad_length,
                     tag.data(), tag.size());
  return tags_equal(tag.data(), ciphertext + length);
}

#else  // no multi-buffer library: every packet goes through GnuTLS

// Empty but complete, so that the unique_ptr in Entry can be destroyed in this build too.
struct AesGcmKey {};

namespace {
// Not reached through offer, which returns early when vector_aes_gcm_available() is false.
std::unique_ptr<AesGcmKey> expand_key(std::span<const uint8_t>) { return nullptr; }
}  // namespace

bool vector_aes_gcm_available() { return false; }
void seal_aes_gcm(const AesGcmKey&, uint8_t*, const uint8_t*, std::size_t, const uint8_t*,
                  const uint8_t*, std::size_t) {}
bool open_aes_gcm(const AesGcmKey&, uint8_t*, const uint8_t*, std::size_t, const uint8_t*,
                  const uint8_t*, std::size_t) {
  return false;
}

#endif

// ---- the connection's keys ----

struct PacketKeys::Entry {
  Use use;
  // Set once, by find_locked, after the test block matched.
  void* handle = nullptr;  // the GnuTLS context; null while only offered
  // Allocated apart from the table, so a pointer given out by find survives entries_ growing or
  // losing other entries.
  std::unique_ptr<AesGcmKey> key;
};

// Constructor and destructor are defined here because the header only declares Entry, and
// destroying entries_ needs the complete type.
PacketKeys::PacketKeys() = default;
PacketKeys::~PacketKeys() = default;

void PacketKeys::offer(Use use, std::span<const uint8_t> key) {
  if (key.size() != kKeyBytes || !vector_aes_gcm_available()) return;
  auto entry = std::make_unique<Entry>();
  entry->use = use;
  // Expanded before the lock is taken, so a sender looking up its key does not wait for it.
  entry->key = expand_key(key);
  std::lock_guard lock(mutex_);
  // A handshake offers two keys and each key update two more; the offered keys that no context
  // took (at most a few) are dropped oldest first.
  std::size_t offered = 0;
  for (const auto& existing : entries_) offered += existing->handle == nullptr ? 1 : 0;
  // With four keys waiting, a fifth pushes out the first and four remain. Only entries without a
  // handle are dropped, and find never returns those, so no pointer in use is lost.
  if (offered >= 4) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(),
                               [](const auto& existing) { return existing->handle == nullptr; });
    entries_.erase(oldest);
  }
  entries_.push_back(std::move(entry));
}

void PacketKeys::add(Use use, std::span<const uint8_t> key, const ngtcp2_crypto_aead_ctx& context) {
  // offer takes and releases the mutex itself. It must run before the lock below, because
  // std::mutex is not recursive.
  offer(use, key);
  std::lock_guard lock(mutex_);
  // A handle still listed as refused would make find_locked give up before testing the new key.
  // Calling find_locked here ties the key now instead of at the first packet.
  std::erase(refused_, context.native_handle);
  (void)find_locked(use, context.native_handle);
}

void PacketKeys::forget(const ngtcp2_crypto_aead_ctx& context) {
  void* handle = context.native_handle;
  if (handle == nullptr) return;
  // The cached pointer refers into the entry erased below and would dangle. Dropping the handle
  // everywhere also matters because a later context may be allocated at the same address.
  if (last_open_handle_ == handle) {
    last_open_handle_ = nullptr;
    last_open_key_ = nullptr;
  }
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry->handle == handle; });
  std::erase(refused_, handle);
}

const AesGcmKey* PacketKeys::find(Use use, const ngtcp2_crypto_aead& aead,
                                  const ngtcp2_crypto_aead_ctx& context) {
  if (!vector_aes_gcm_available() || !is_aes_128_gcm(aead) || context.native_handle == nullptr) {
    return nullptr;
  }
  // Only opening uses the cache, because its two fields have no lock and belong to the strand;
  // sealing may run on another task and takes the mutex.
  if (use == Use::open && last_open_handle_ == context.native_handle) return last_open_key_;
  const AesGcmKey* key = nullptr;
  {
    std::lock_guard lock(mutex_);
    key = find_locked(use, context.native_handle);
  }
  // Only a found key is cached, so a context without one is looked up again under the mutex for
  // each packet.
  if (use == Use::open && key) {
    last_open_handle_ = context.native_handle;
    last_open_key_ = key;
  }
  return key;
}

// Call with mutex_ held and a non-null handle: null marks an offered entry and would match it in
// the first loop. A handle already tied for the other direction yields null without a test.
const AesGcmKey* PacketKeys::find_locked(Use use, void* handle) {
  for (const auto& entry : entries_) {
    if (entry->handle == handle) return entry->use == use ? entry->key.get() : nullptr;
  }
  if (std::find(refused_.begin(), refused_.end(), handle) != refused_.end()) return nullptr;
  bool candidates = std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry->handle == nullptr && entry->use == use;
  });
  // Returns without recording a refusal, so a context seen before any offer can still be matched
  // once its key arrives.
  if (!candidates) return nullptr;
  // A context seen for the first time: the offered key that encrypts a test block as it does.
  std::array<uint8_t, kNonceBytes> nonce{};
  std::array<uint8_t, kKeyBytes> block{};
  std::array<uint8_t, kKeyBytes + kTagBytes> theirs{};
  std::size_t length = theirs.size();
  auto* gnutls_context = static_cast<gnutls_aead_cipher_hd_t>(handle);
  // The expected output is 32 bytes, the 16-byte block and its tag. If GnuTLS fails or returns
  // another length, no candidate is tried and the context is refused.
  bool tested =
      gnutls_aead_cipher_encrypt(gnutls_context, nonce.data(), nonce.size(), nullptr, 0, kTagBytes,
                                 block.data(), block.size(), theirs.data(), &length) == 0 &&
      length == theirs.size();
  const AesGcmKey* found = nullptr;
  for (auto& entry : entries_) {
    if (!tested || entry->handle != nullptr || entry->use != use) continue;
    std::array<uint8_t, kKeyBytes + kTagBytes> ours{};
    seal_aes_gcm(*entry->key, ours.data(), block.data(), block.size(), nonce.data(), nullptr, 0);
    if (ours == theirs) {
      entry->handle = handle;
      found = entry->key.get();
      break;
    }
  }
  explicit_bzero(theirs.data(), theirs.size());
  // Spares later packets the test encryption. An ordinary offer does not lift the refusal; add and
  // forget do.
  if (!found) refused_.push_back(handle);
  return found;
}

void PacketKeys::offer_traffic_secret(Use use, gnutls_session_t session, std::uint32_t version,
                                      std::span<const uint8_t> secret) {
  if (!vector_aes_gcm_available() || gnutls_cipher_get(session) != GNUTLS_CIPHER_AES_128_GCM) {
    return;
  }
  ngtcp2_crypto_ctx context{};
  ngtcp2_crypto_ctx_tls(&context, session);
  if (ngtcp2_crypto_aead_keylen(&context.aead) != kKeyBytes) return;
  // QUIC version 1's label (the one version the endpoint speaks); for another version the
  // packets stay on GnuTLS.
  if (version != NGTCP2_PROTO_VER_V1) return;
  static constexpr std::string_view kLabel = "quic key";
  std::array<uint8_t, kKeyBytes> key{};
  // If the derivation fails nothing is offered, and the packets stay on GnuTLS. The raw key is
  // wiped on either outcome.
  if (ngtcp2_crypto_hkdf_expand_label(
          key.data(), key.size(), &context.md, secret.data(), secret.size(),
          reinterpret_cast<const uint8_t*>(kLabel.data()), kLabel.size()) == 0) {
    offer(use, key);
  }
  explicit_bzero(key.data(), key.size());
}

// ---- ngtcp2's callbacks ----

OpeningWith::OpeningWith(PacketKeys& keys) : previous_(current_opening) { current_opening = &keys; }

// Restoring the previous table instead of null lets scopes nest; they must end in reverse order on
// the thread that opened them.
OpeningWith::~OpeningWith() { current_opening = previous_; }

int decrypt_packet(uint8_t* dest, const ngtcp2_crypto_aead* aead,
                   const ngtcp2_crypto_aead_ctx* aead_ctx, const uint8_t* ciphertext,
                   size_t ciphertext_length, const uint8_t* nonce, size_t nonce_length,
                   const uint8_t* aad, size_t aad_length) {
  PacketKeys* keys = current_opening;
  // The minimum length keeps the subtraction below from wrapping: 1216 bytes are 1200 of
  // ciphertext plus the tag, and exactly 16 are an empty payload.
  if (keys && nonce_length == kNonceBytes && ciphertext_length >= kTagBytes) {
    if (const AesGcmKey* key = keys->find(PacketKeys::Use::open, *aead, *aead_ctx)) {
      if (!open_aes_gcm(*key, dest, ciphertext, ciphertext_length - kTagBytes, nonce, aad,
                        aad_length)) {
        // No second attempt through GnuTLS: the key was tied because it encrypts as the context
        // does, so a bad tag is final.
        return NGTCP2_ERR_DECRYPT;
      }
      keys->count_opened();
      return 0;
    }
  }
  // A short header (the first bit clear) is a 1-RTT packet.
  if (keys && aad_length > 0 && (aad[0] & 0x80) == 0) keys->count_through_gnutls();
  return ngtcp2_crypto_decrypt_cb(dest, aead, aead_ctx, ciphertext, ciphertext_length, nonce,
                                  nonce_length, aad, aad_length);
}

bool encrypt_with(bool& vector, PacketKeys* keys, uint8_t* dest, const ngtcp2_crypto_aead& aead,
                  const ngtcp2_crypto_aead_ctx& aead_ctx, const uint8_t* plaintext,
                  std::size_t plaintext_length, const uint8_t* nonce, std::size_t nonce_length,
                  const uint8_t* aad, std::size_t aad_length) {
  // Cleared first, so it is true only after a vector seal. The caller uses it to count sealed
  // packets, as count_sealed is not called here.
  vector = false;
  if (keys && nonce_length == kNonceBytes) {
    if (const AesGcmKey* key = keys->find(PacketKeys::Use::seal, aead, aead_ctx)) {
      seal_aes_gcm(*key, dest, plaintext, plaintext_length, nonce, aad, aad_length);
      vector = true;
      return true;
    }
    // Counts a missing key only; a null table or another nonce length reaches GnuTLS uncounted.
    keys->count_through_gnutls();
  }
  return ngtcp2_crypto_encrypt(dest, &aead, &aead_ctx, plaintext, plaintext_length, nonce,
                               nonce_length, aad, aad_length) == 0;
}

}  // namespace varmello::net::detail::quic
