/*
 * Builds the fallback board anew on each call and filters a list the caller hands over by value,
 * so no state is shared.
 */
#include "vault/projects/kanban_boards.h"

#include <algorithm>

#include "base/text.h"

namespace varmello::vault {

std::vector<KanbanBoardDto> default_kanban_boards() {
  return {KanbanBoardDto{
      .id = "default",
      .name = "Fő tábla",
      .description = "",
      .color = default_project_color(),
      .columns =
          {{.id = "todo", .name = "Teendő", .color = "#64748b", .is_done = false},
           {.id = "in_progress", .name = "Folyamatban", .color = "#2563eb", .is_done = false},
           {.id = "review", .name = "Ellenőrzés", .color = "#d97706", .is_done = false},
           {.id = "done", .name = "Kész", .color = "#16a34a", .is_done = true}},
  }};
}

bool is_usable_board(const KanbanBoardDto& board) {
  return !base::trim_white_space(board.name).empty() && !board.columns.empty();
}

std::vector<KanbanBoardDto> sanitize_boards_or_default(std::vector<KanbanBoardDto> boards) {
  // Erasing first lets one check cover both an empty input and a list with no usable board.
  std::erase_if(boards, [](const KanbanBoardDto& board) { return !is_usable_board(board); });
  if (boards.empty()) return default_kanban_boards();
  return boards;
}

}  // namespace varmello::vault
