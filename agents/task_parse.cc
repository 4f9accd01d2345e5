/*
 * Turns free text into task inputs: cuts it at line breaks, trims each line, removes one list
 * marker and keeps the rest as a title, with the other fields at their defaults.
 */
#include "agents/task_parse.h"

#include <algorithm>

#include "base/text.h"

namespace varmello::agents {

namespace {

std::string_view strip_list_prefix(std::string_view line) {
  // The checkbox forms come before the plain bullet, which would otherwise match first and leave
  // "[ ] " in the title.
  if (line.size() >= 6 && (line.starts_with("- [ ] ") || line.starts_with("- [x] "))) {
    return line.substr(6);
  }
  if (line.size() >= 2 && (line.starts_with("- ") || line.starts_with("* "))) {
    return line.substr(2);
  }
  const std::size_t dot = line.find(". ");
  // An empty number would pass all_of, so a dot at 0 is excluded; "12. Call" gives "Call".
  if (dot != std::string_view::npos && dot > 0) {
    const std::string_view number = line.substr(0, dot);
    if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return line.substr(dot + 2);
    }
  }
  return line;
}

}  // namespace

std::vector<IngestTaskInput> parse_tasks_from_raw_text(std::string_view text) {
  std::vector<IngestTaskInput> tasks;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = base::trim_white_space(text.substr(start, end - start));
    start = end + 1;
    std::string_view rest = base::trim_white_space(strip_list_prefix(line));
    if (rest.size() < 3 || rest.front() == '#') continue;
    tasks.push_back(IngestTaskInput{.title = std::string(rest)});
  }
  return tasks;
}

}  // namespace varmello::agents
