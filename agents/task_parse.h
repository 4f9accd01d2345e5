#pragma once
// Tasks read out of an agent's reply: one task per line of a Markdown-ish list ("- [ ] ...",
// "- ...", "* ...", "1. ..."), in the order of the lines.

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace varmello::agents {

inline std::string default_task_priority() { return "medium"; }

struct IngestTaskInput {
  std::string title;
  std::string description;
  std::string priority = default_task_priority();
  std::string assignee;
  std::string due_date;
  std::string folder_uri;
  friend bool operator==(const IngestTaskInput&, const IngestTaskInput&) = default;
};
VARMELLO_RECORD(IngestTaskInput, JREQ(title), JDEF(description), JDEF(priority), JDEF(assignee),
                JDEF(due_date), JDEF(folder_uri));

// Pure; an empty list means nothing usable was found. Kept lines are at least 3 bytes long
// after their prefix and do not start with "#".
std::vector<IngestTaskInput> parse_tasks_from_raw_text(std::string_view text);

}  // namespace varmello::agents
