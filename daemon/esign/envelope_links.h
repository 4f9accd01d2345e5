#pragma once
// The envelope's mirror in the rest of the suite: the project tasks linked to it move to the
// board column of its status and carry its document and audit certificate; the companies and
// persons its signers are linked to get a "contract" entry in their interaction history.
// Neither hook ever fails: every error is dropped.

#include <boost/asio/awaitable.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "sign/models.h"
#include "vault/projects/project_records.h"

namespace varmello::daemon {

struct AppState;

namespace esign {

// "draft", "review", "sent", "partial", "signed" or "declined_void".
std::string_view preferred_board_column(sign::EnvelopeStatus status);

// The one rule that picks a task's column for an envelope status on a board.
std::string map_status_to_board_column(sign::EnvelopeStatus status,
                                       const std::vector<vault::KanbanColumnDto>& columns);

boost::asio::awaitable<void> sync_envelope_to_haldervinor(AppState& state,
                                                          sign::EnvelopeDto envelope);
boost::asio::awaitable<void> log_envelope_to_benthalursia(AppState& state,
                                                          sign::EnvelopeDto envelope,
                                                          std::string note);

}  // namespace esign
}  // namespace varmello::daemon
