#pragma once
// Note changes told to every open window: each save, creation and deletion through the note
// routes goes out on the service's local events as {"type": "notes_updated", "note_id": ...,
// "updated_at_ms": ..., "change": "created" | "updated" | "deleted"}, and "/ws/notes" relays those
// events (and nothing else of the local events) to a page, so that a note window in another
// browser or process reloads a note another window changed.

#include <cstdint>
#include <string_view>

#include "daemon/http/response.h"

namespace varmello::daemon {

struct AppState;
namespace http {
class Request;
}

void announce_note_change(AppState& state, std::string_view note_id, std::uint64_t updated_at_ms,
                          std::string_view change);

// GET "/ws/notes": a write-only socket of the notes_updated events; a lagging page is sent
// {"type": "notes_updated", "note_id": ""}, which tells it to read every note again.
http::HandlerResult ws_notes_handler(AppState& state, http::Request& request);

}  // namespace varmello::daemon
