// Packet protection deferred from the strand's write pass to the task that sends the pass (see
// net/quic_packet_protection_internal.h).

#include "net/quic_packet_protection_internal.h"

#include <algorithm>
#include <cstring>

#include "base/log.h"

namespace varmello::net::detail::quic {
namespace {

thread_local DeferredProtection* current_deferral = nullptr;

// Where a short-header packet's header-protection sample starts: four bytes after the start of
// its packet number, which ends the header.
const uint8_t* sample_of(const ProtectionJob& job) {
  return job.header + (job.header_length - job.packet_number_length) + 4;
}

bool apply(ProtectionJob& job, PacketKeys* keys, std::uint64_t& vector_sealed) {
  bool vector = false;
  if (!encrypt_with(vector, keys, job.payload, job.aead, job.aead_ctx, job.payload,
                    job.payload_length, job.nonce.data(), job.nonce_length, job.header,
                    job.header_length)) {
    return false;
  }
  if (vector) ++vector_sealed;
  if (!job.has_mask) return true;
  std::array<uint8_t, NGTCP2_HP_SAMPLELEN> mask{};
  if (ngtcp2_crypto_hp_mask(mask.data(), &job.hp, &job.hp_ctx, sample_of(job)) != 0) return false;
  // Short header: the low five bits of the first byte, then the packet number.
  job.header[0] = static_cast<uint8_t>(job.header[0] ^ (mask[0] & 0x1f));
  uint8_t* number = job.header + (job.header_length - job.packet_number_length);
  for (std::size_t i = 0; i < job.packet_number_length; ++i) number[i] ^= mask[i + 1];
  return true;
}

}  // namespace

bool apply_protection(std::vector<ProtectionJob>& jobs, PacketKeys* keys) {
  bool all = true;
  std::uint64_t vector_sealed = 0;
  for (auto& job : jobs) all = apply(job, keys, vector_sealed) && all;
  jobs.clear();
  if (keys && vector_sealed > 0) keys->count_sealed(vector_sealed);
  if (!all) base::log_debug("quic: packet protection failed; the packet goes out damaged");
  return all;
}

DeferredProtection::DeferredProtection(std::vector<ProtectionJob>& jobs)
    : jobs_(jobs), previous_(current_deferral) {
  current_deferral = this;
}

DeferredProtection::~DeferredProtection() { current_deferral = previous_; }

int encrypt_packet(uint8_t* dest, const ngtcp2_crypto_aead* aead,
                   const ngtcp2_crypto_aead_ctx* aead_ctx, const uint8_t* plaintext,
                   size_t plaintext_length, const uint8_t* nonce, size_t nonce_length,
                   const uint8_t* aad, size_t aad_length) {
  DeferredProtection* deferral = current_deferral;
  // Only a short-header packet encrypted in place right behind its header, as ngtcp2 writes
  // them into our buffers: long-header (handshake) packets are protected at once.
  bool deferrable = deferral && aad_length > 0 && (aad[0] & 0x80) == 0 && dest == plaintext &&
                    aad + aad_length == plaintext && nonce_length <= ProtectionJob{}.nonce.size() &&
                    aad_length >= static_cast<std::size_t>((aad[0] & 0x03) + 1);
  if (!deferrable) {
    return ngtcp2_crypto_encrypt_cb(dest, aead, aead_ctx, plaintext, plaintext_length, nonce,
                                    nonce_length, aad, aad_length);
  }
  ProtectionJob job;
  job.header = dest - aad_length;
  job.header_length = aad_length;
  job.packet_number_length = static_cast<std::size_t>((aad[0] & 0x03) + 1);
  job.payload = dest;
  job.payload_length = plaintext_length;
  std::copy_n(nonce, nonce_length, job.nonce.begin());
  job.nonce_length = nonce_length;
  job.aead = *aead;
  job.aead_ctx = *aead_ctx;
  deferral->jobs_.push_back(job);
  deferral->awaiting_mask_ = true;
  return 0;
}

int header_protection_mask(uint8_t* dest, const ngtcp2_crypto_cipher* hp,
                           const ngtcp2_crypto_cipher_ctx* hp_ctx, const uint8_t* sample) {
  DeferredProtection* deferral = current_deferral;
  if (deferral && deferral->awaiting_mask_ && !deferral->jobs_.empty()) {
    deferral->awaiting_mask_ = false;
    ProtectionJob& job = deferral->jobs_.back();
    job.hp = *hp;
    job.hp_ctx = *hp_ctx;
    job.has_mask = true;
    if (sample == sample_of(job)) {
      // A zero mask leaves the header as it is until the job protects it.
      std::memset(dest, 0, NGTCP2_HP_MASKLEN);
      return 0;
    }
    // Not the packet just recorded (ngtcp2 does not do this): protect that one now, and this
    // mask as usual.
    std::vector<ProtectionJob> now{job};
    deferral->jobs_.pop_back();
    if (!apply_protection(now)) return NGTCP2_ERR_CALLBACK_FAILURE;
  }
  return ngtcp2_crypto_hp_mask_cb(dest, hp, hp_ctx, sample);
}

}  // namespace varmello::net::detail::quic
