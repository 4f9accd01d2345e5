#pragma once
// The built-in kanban board and the rule that keeps only usable boards: a board is usable when
// its name is not blank and it has at least one column.

#include <vector>

#include "vault/projects/project_records.h"

namespace varmello::vault {

// One board, "default" ("Fő tábla"), with the columns todo, in_progress, review and done.
std::vector<KanbanBoardDto> default_kanban_boards();

bool is_usable_board(const KanbanBoardDto& board);

// The usable boards in their order, unchanged; the built-in board when none is usable.
std::vector<KanbanBoardDto> sanitize_boards_or_default(std::vector<KanbanBoardDto> boards);

}  // namespace varmello::vault
