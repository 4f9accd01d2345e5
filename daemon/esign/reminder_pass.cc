/*
 * Picks the envelopes due for a reminder, sends the mails and records what went out. A pass works
 * in three stages: it reads a snapshot of the store, sends from that snapshot, then writes the
 * counts into a fresh copy of the store through change_store. No mail is sent inside the store
 * change. The time of the last sweep lives in a process-wide atomic that the scheduler's entry
 * hands to the pass and stores back afterwards.
 */
#include "daemon/esign/reminder_pass.h"

#include <fmt/format.h>

#include <atomic>
#include <limits>

#include "base/clock.h"
#include "base/log.h"
#include "daemon/core/app_state.h"
#include "daemon/esign/esign_support.h"
#include "daemon/esign/store_change.h"
#include "sign/state_machine.h"

namespace varmello::daemon::esign {

using sign::EnvelopeStatus;

namespace {

constexpr std::uint64_t kSweepGapMs = 300'000;

// Zero means no sweep has run in this process, so the first tick after a start sweeps at once.
std::atomic<std::uint64_t> last_reminder_sweep_ms{0};

bool is_out_for_signing(EnvelopeStatus status) {
  return status == EnvelopeStatus::sent || status == EnvelopeStatus::in_progress ||
         status == EnvelopeStatus::partially_signed;
}

}  // namespace

boost::asio::awaitable<std::vector<DeliveryResult>> dispatch_reminder_emails_for_envelope(
    AppState& state, sign::EnvelopeDto envelope, sign::TessorinReminderConfig settings) {
  auto channel = co_await find_connect_channel(state, trimmed(settings.connect_channel_id));
  if (!channel) co_return std::vector<DeliveryResult>{};
  const std::string subject =
      fmt::format("Tessorin emlékeztető: {} \u2014 aláírásra vár", envelope.title);
  std::string text =
      fmt::format("Emlékeztető a következő dokumentum aláírására: {} ({})\nAláírási portál: {}",
                  envelope.title, envelope.source_file_name, portal_link(envelope));
  std::optional<std::string> attachment;
  // The signed copy wins when both files exist; with neither on disk the reminder goes out without
  // an attachment.
  if (file_exists(envelope.local_signed_pdf_path)) {
    attachment = envelope.local_signed_pdf_path;
  } else if (file_exists(envelope.local_pdf_path)) {
    attachment = envelope.local_pdf_path;
  }
  // A document that no longer matches the envelope's record is not sent out as the one to sign:
  // the reminder goes without it, and a failed result and the log say why.
  std::optional<DeliveryResult> refused;
  if (attachment) {
    if (auto refusal = co_await document_refusal(envelope, *attachment)) {
      base::log_warn("Tessorin emlékeztető melléklet nélkül",
                     {{"envelope_id", envelope.id}, {"reason", *refusal}});
      refused = DeliveryResult{"draevolinth", *attachment, false, *refusal};
      attachment.reset();
    }
  }
  // The envelope is moved away here, so the text, the portal link and the document check above
  // must be finished first.
  auto results = co_await dispatch_connect_emails_for_envelope(
      state, std::move(*channel), std::move(envelope), subject, std::move(text),
      settings.custom_message, attachment);
  if (refused) results.push_back(std::move(*refused));
  co_return results;
}

boost::asio::awaitable<std::vector<std::string>> run_tessorin_reminder_pass(
    AppState& state, std::uint64_t now, std::uint64_t& last_sweep_ms) {
  std::vector<std::string> reminded;
  // A clock set back gives 0 here instead of wrapping round to a huge gap. With the last sweep at
  // 1,000,000, a tick at 1,299,999 stops and one at 1,300,000 runs.
  const std::uint64_t since = now > last_sweep_ms ? now - last_sweep_ms : 0;
  if (last_sweep_ms != 0 && since < kSweepGapMs) co_return reminded;
  // The gate closes before the settings are read, so a sweep that finds reminders switched off
  // also uses up its five minutes.
  last_sweep_ms = now;
  const sign::TessorinStoreFile store = co_await read_store(state);
  const sign::TessorinReminderConfig settings = store.reminder_config;
  if (!settings.enabled || is_blank(settings.connect_channel_id)) co_return reminded;
  // Multiplied in 64 bits because the stored hours may be large: 1,200 hours is 4,320,000,000 ms,
  // more than 32 bits hold. Zero hours counts as one.
  const std::uint64_t threshold =
      std::uint64_t{settings.remind_after_hours == 0 ? 1u : settings.remind_after_hours} *
      3'600'000;
  const std::uint32_t limit = settings.max_reminders == 0 ? 1 : settings.max_reminders;
  for (const sign::EnvelopeDto& envelope : store.envelopes) {
    if (!is_out_for_signing(envelope.status) || envelope.reminder_count >= limit) continue;
    // The wait runs from the last reminder, or from the last update when none was sent yet.
    const std::uint64_t reference = envelope.last_reminded_at_ms.value_or(envelope.updated_at_ms);
    if ((now > reference ? now - reference : 0) < threshold) continue;
    bool waiting = false;
    for (const auto& signer : envelope.signers) {
      if (signer.status != "signed" && !is_blank(signer.email)) waiting = true;
    }
    if (!waiting) continue;
    auto results = co_await dispatch_reminder_emails_for_envelope(state, envelope, settings);
    // One delivered message is enough, and the break adds the id once: two successes among three
    // signers raise the count by one. With no success nothing is recorded, so the envelope stays
    // due.
    for (const auto& result : results) {
      if (result.ok) {
        reminded.push_back(envelope.id);
        break;
      }
    }
  }
  if (reminded.empty()) co_return reminded;
  // The store may have changed while the mails were going out, so envelopes are found again by id
  // and one that has gone is skipped.
  auto change = [reminded, now](sign::TessorinStoreFile& fresh) {
    std::vector<sign::EnvelopeDto> touched;
    for (const std::string& id : reminded) {
      for (auto& envelope : fresh.envelopes) {
        if (envelope.id != id) continue;
        envelope.last_reminded_at_ms = now;
        if (envelope.reminder_count < std::numeric_limits<std::uint32_t>::max()) {
          ++envelope.reminder_count;
        }
        envelope.updated_at_ms = now;
        // Appended after the increment, so an envelope going from 2 to 3 is logged as
        // reminder_count=3.
        sign::append_audit_chain(
            fresh.audit_chain, envelope.id, "ruvellan-scheduler", "auto_reminder_sent",
            fmt::format("reminder_count={}", envelope.reminder_count), envelope.source_sha256, now);
        touched.push_back(envelope);
        break;
      }
    }
    return base::Result<std::vector<sign::EnvelopeDto>>(std::move(touched));
  };
  auto saved = co_await change_store(state, std::move(change));
  // Clients hear of a reminder only once it is saved; the returned ids tell of mail sent, whether
  // or not the save succeeded.
  if (saved) {
    for (const auto& envelope : *saved) {
      emit_tessorin_ws(state, "reminded", envelope.id, envelope.title, serial(envelope.status));
    }
  }
  co_return reminded;
}

boost::asio::awaitable<void> run_overdue_tessorin_reminders(AppState& state) {
  std::uint64_t last = last_reminder_sweep_ms.load();
  (void)co_await run_tessorin_reminder_pass(state, base::unix_ms(), last);
  last_reminder_sweep_ms.store(last);
}

}  // namespace varmello::daemon::esign
