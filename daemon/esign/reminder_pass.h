#pragma once
// The overdue-reminder pass: at most once every five minutes, when reminders are on and a
// connector channel is chosen, each envelope out for signing whose signers have not answered
// within the threshold gets one reminder through that channel (one message per unsigned signer
// on an e-mail channel). The automation scheduler calls it on every tick.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <vector>

#include "daemon/esign/invitation_delivery.h"
#include "sign/models.h"

namespace varmello::daemon {

struct AppState;

namespace esign {

// The reminder of one envelope through the settings' channel; its delivery results (none
// when the channel is not found).
boost::asio::awaitable<std::vector<DeliveryResult>> dispatch_reminder_emails_for_envelope(
    AppState& state, sign::EnvelopeDto envelope, sign::TessorinReminderConfig settings);

// One pass at `now_ms`; the gate of five minutes is kept in `last_sweep_ms`. Returns the ids of
// the envelopes reminded.
boost::asio::awaitable<std::vector<std::string>> run_tessorin_reminder_pass(
    AppState& state, std::uint64_t now_ms, std::uint64_t& last_sweep_ms);

// The scheduler's entry: the pass at the system clock with the process-wide gate.
boost::asio::awaitable<void> run_overdue_tessorin_reminders(AppState& state);

}  // namespace esign
}  // namespace varmello::daemon
