/*
 * Answers the note and clipboard-history routes by running vault operations and turning their
 * results into JSON. Creating and updating a note share answer_note_change, which reads the body,
 * runs the operation as a blocking task on a cloned vault handle and announces the change once the
 * store has given back a note. Deleting announces only when something was removed. The clipboard
 * handlers use the common answer helpers, with two local functions joining the desktop clipboard
 * to the stored history. mount_notes_routes binds the handlers to their paths, whose {id} is what
 * param reads.
 */
#include "daemon/notes/notes_routes.h"

#include <optional>
#include <string>

#include "base/start_up_code.h"
#include "daemon/core/list_page.h"
#include "daemon/core/route_table.h"
#include "daemon/core/vault_operation_answer.h"
#include "daemon/http/path_param.h"
#include "daemon/notes/note_events.h"
#include "daemon/notes/os_clipboard.h"
#include "vault/notes/clipboard_items.h"
#include "vault/notes/note_promotion.h"
#include "vault/notes/notes.h"

namespace varmello::daemon {

using namespace record_routes;
using vault::VaultManager;

namespace {

// The history's path takes bodies of up to 64 MiB, so that items may carry image data.
constexpr std::size_t kClipboardItemsBodyLimit = 64u * 1024 * 1024;

// What a capture of the desktop clipboard did: `deduplicated` only when something was captured.
struct ClipboardCaptureDto {
  bool captured = false;
  std::optional<bool> deduplicated;
  std::optional<vault::ClipboardItemDto> item;
};
VARMELLO_RECORD(ClipboardCaptureDto, JREQ(captured), JOMIT(deduplicated), JREQ(item));

// Files the desktop text in the history, or reuses the item that already holds it. The comparison
// is exact: with "abc" stored, a clipboard of "abc" reuses that item, while "abc " creates a new
// one. A refusal from the clipboard reader, such as a text that is too large or marked secret,
// returns through TRY before the history is read.
base::Result<ClipboardCaptureDto> capture_os_clipboard(VaultManager& vault) {
  auto text = TRY(read_os_clipboard_text());
  // No text on the clipboard is a success with captured = false, not an error.
  if (!text) return ClipboardCaptureDto{};
  const auto items = TRY(vault::list_clipboard_items(vault));
  for (const vault::ClipboardItemDto& item : items) {
    if (item.content != *text) continue;
    // Writes the same content back to the item found, so no second copy is added.
    auto touched = TRY(vault::update_clipboard_item(vault, item.id, {.content = *text}));
    return ClipboardCaptureDto{.captured = true, .deduplicated = true, .item = std::move(touched)};
  }
  // Members are initialised in written order, so the kind is worked out before content moves the
  // text away. A text starting with "fn " or holding a triple backtick becomes "code".
  vault::CreateClipboardItemReq request{
      .kind = captured_clip_kind(*text),
      .title = "",
      .content = std::move(*text),
      .source_app = "OS Vágólap",
  };
  auto created = TRY(vault::create_clipboard_item(vault, std::move(request)));
  return ClipboardCaptureDto{.captured = true, .deduplicated = false, .item = std::move(created)};
}

// Looks the item up in the full list and puts its content on the desktop clipboard; ok is answered
// only after the write succeeded.
base::Result<http::OkBody> copy_to_os_clipboard(VaultManager& vault, std::string_view id) {
  const auto items = TRY(vault::list_clipboard_items(vault));
  for (const vault::ClipboardItemDto& item : items) {
    if (item.id != id) continue;
    TRY(write_os_clipboard_text(item.content));
    return http::OkBody{.ok = true};
  }
  return base::Error::not_found("Clipboard item not found");
}

}  // namespace

// --- Notes ---

// Every note, or with `offset` / `limit` one page of them in the same order and the count.
http::HandlerResult notes_list_handler(AppState& state, http::Request& request) {
  auto query = http::query<ListPageQuery>(request);
  if (!query) co_return std::move(query).error();
  // Empty when the request asked for no page, which keeps the plain array answer for those
  // callers.
  const std::optional<PageWindow> window = page_window(*query);
  if (!window) {
    co_return co_await answer(
        state, [](VaultManager& vault) { return vault::list_notes(vault); }, kReadFailure);
  }
  // The answer repeats the window actually used, not the raw query: limit=100000 comes back as
  // 1000. The total counts all notes, so offset=12 over 14 notes gives 2 items and total 14.
  co_return co_await answer(
      state,
      [window = *window](VaultManager& vault) -> base::Result<ListPage<vault::NoteDto>> {
        auto slice = TRY(vault::list_notes_slice(vault, window.offset, window.limit));
        return ListPage<vault::NoteDto>{.items = std::move(slice.notes),
                                        .total = slice.total,
                                        .offset = window.offset,
                                        .limit = window.limit};
      },
      kReadFailure);
}

// A note the store gave back, answered and told to the other windows as `change`.
template <class R, class Operation>
http::HandlerResult answer_note_change(AppState& state, http::Request& request, Operation operation,
                                       std::string change) {
  // A body that cannot be read as R is answered here, before the vault is touched.
  auto body = co_await http::json_body<R>(request);
  if (!body) co_return std::move(body).error();
  // The work holds its own vault handle, operation and record, as it runs apart from this
  // coroutine. It moves the record out, so it can run only once.
  auto work = [vault = state.vault.clone(), operation = std::move(operation),
               record = std::move(*body)]() mutable { return operation(vault, std::move(record)); };
  // The outcome has two layers: the outer one fails when the task itself failed and gives a 500,
  // the inner one carries the vault's own error.
  auto outcome = co_await blocking_task(std::move(work));
  if (!outcome) co_return http::api_err(500, outcome.error());
  if (!*outcome) co_return failure_answer(kWriteFailure, outcome->error());
  const vault::NoteDto& note = **outcome;
  // Announced after the store has finished, so a page that reloads on the event can read the new
  // state.
  announce_note_change(state, note.id, note.updated_at_ms, change);
  co_return http::json_response(note);
}

http::HandlerResult notes_create_handler(AppState& state, http::Request& request) {
  // This handler is no coroutine but returns the one it starts, so the operation and the change
  // name go into that frame by value; references to them would dangle.
  return answer_note_change<vault::CreateNoteReq>(
      state, request,
      [](VaultManager& vault, vault::CreateNoteReq body) {
        return vault::create_note(vault, std::move(body));
      },
      "created");
}

http::HandlerResult notes_update_handler(AppState& state, http::Request& request) {
  // An outdated expected_updated_at_ms in the body comes back as an error (409 in the tests), and
  // then nothing is announced.
  return answer_note_change<vault::UpdateNoteReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpdateNoteReq body) {
        return vault::update_note(vault, id, body);
      },
      "updated");
}

http::HandlerResult notes_delete_handler(AppState& state, http::Request& request) {
  std::string id = param(request, "id");
  // The work gets a copy of the id, because the announcement below still needs it after the wait.
  auto work = [vault = state.vault.clone(), id]() mutable { return vault::delete_note(vault, id); };
  auto removed = co_await blocking_value(std::move(work), kReadFailure);
  if (!removed) co_return std::move(removed).error();
  // Deleting a note that is not there succeeds with ok = false and tells no window. The time is
  // sent as 0, since no note is left to take it from.
  if (*removed) announce_note_change(state, id, 0, "deleted");
  co_return http::json_response(http::OkBody{.ok = *removed});
}

http::HandlerResult notes_to_task_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::PromoteNoteToTaskReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::PromoteNoteToTaskReq body) {
        return vault::promote_note_to_task(vault, id, std::move(body));
      });
}

// --- Clipboard history ---

http::HandlerResult pellinor_list_handler(AppState& state, http::Request&) {
  return answer(
      state, [](VaultManager& vault) { return vault::list_clipboard_items(vault); }, kReadFailure);
}

http::HandlerResult pellinor_create_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::CreateClipboardItemReq>(
      state, request, [](VaultManager& vault, vault::CreateClipboardItemReq body) {
        return vault::create_clipboard_item(vault, std::move(body));
      });
}

http::HandlerResult pellinor_update_handler(AppState& state, http::Request& request) {
  return answer_with_body<vault::UpdateClipboardItemReq>(
      state, request,
      [id = param(request, "id")](VaultManager& vault, vault::UpdateClipboardItemReq body) {
        return vault::update_clipboard_item(vault, id, body);
      });
}

http::HandlerResult pellinor_delete_handler(AppState& state, http::Request& request) {
  return answer_removed(state, [id = param(request, "id")](VaultManager& vault) {
    return vault::delete_clipboard_item(vault, id);
  });
}

http::HandlerResult pellinor_capture_os_handler(AppState& state, http::Request&) {
  return answer(state, capture_os_clipboard, kReadFailure);
}

http::HandlerResult pellinor_copy_handler(AppState& state, http::Request& request) {
  return answer(
      state,
      [id = param(request, "id")](VaultManager& vault) { return copy_to_os_clipboard(vault, id); },
      kWriteFailure);
}

// The raised body limit is registered for the collection path only. The tests show the effect: a
// 10 MiB image is accepted by POST on /api/pellinor/items, but a PUT of the same size to an item's
// path is refused with 413.
VARMELLO_START_UP_CODE void mount_notes_routes(RouteTable& table) {
  using vault::ClipboardItemDto;
  using vault::NoteDto;
  // The list answers a page ({"items", "total", ...}) only when asked for one.
  table.get("notes_list", "/api/notes", notes_list_handler)
      .returns<std::vector<NoteDto>>()
      .post("notes_create", "/api/notes", notes_create_handler)
      .returns<NoteDto>()
      .put("notes_update", "/api/notes/{id}", notes_update_handler)
      .returns<NoteDto>()
      .del("notes_delete", "/api/notes/{id}", notes_delete_handler)
      .returns<http::OkBody>()
      .post("notes_to_task", "/api/notes/{id}/to-task", notes_to_task_handler)
      .returns<vault::PromoteNoteResultDto>()
      .get("ws_notes", "/ws/notes", ws_notes_handler)
      .get("pellinor_list", "/api/pellinor/items", pellinor_list_handler)
      .returns<std::vector<ClipboardItemDto>>()
      .post("pellinor_create", "/api/pellinor/items", pellinor_create_handler)
      .returns<ClipboardItemDto>()
      .body_limit("/api/pellinor/items", kClipboardItemsBodyLimit)
      .put("pellinor_update", "/api/pellinor/items/{id}", pellinor_update_handler)
      .returns<ClipboardItemDto>()
      .del("pellinor_delete", "/api/pellinor/items/{id}", pellinor_delete_handler)
      .returns<http::OkBody>()
      .post("pellinor_capture_os", "/api/pellinor/capture-os", pellinor_capture_os_handler)
      .post("pellinor_copy", "/api/pellinor/copy/{id}", pellinor_copy_handler);
}

}  // namespace varmello::daemon
