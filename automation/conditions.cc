/*
 * Decides whether an automation's conditions hold and gathers the readings taken on the way.
 * evaluate_automation_conditions_blocking copies the caller's variables, fills in defaults and
 * sends each condition through evaluate_single_condition_blocking, which picks a branch by the
 * kind string. Tests read the caller's map while measurements go to the separate output map, so
 * one condition's reading does not feed another's test. Machine readings come from the system
 * provider; folders are walked here. collect_live_monitor_vars_blocking stands apart and turns the
 * same provider's readings into a one-line summary.
 */
#include "automation/conditions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/c_numbers.h"
#include "base/json_float.h"
#include "base/text.h"

namespace varmello::automation {
namespace {

using vault::AutomationConditionDto;
using vault::AutomationDto;

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

std::string ascii_lower(std::string_view text) { return base::ascii_lowercase(text); }

// A missing name reads as an empty string, so callers cannot tell it from a variable set to
// nothing.
std::string variable(const VariableMap& vars, const std::string& name) {
  const auto found = vars.find(name);
  return found == vars.end() ? std::string() : found->second;
}

bool negating(std::string_view op) { return op == "!=" || op == "neq"; }

// The trimmed text as a number (sign, fraction, exponent, inf and nan as strtod reads them);
// the kind's default when blank or unreadable. Read in the "C" locale, not the process's: the
// desktop's toolkit sets that, and under a decimal comma "90.5" would stop at the point.
double number_or(std::string_view value, double fallback) {
  const std::string text = trimmed(value);
  if (text.empty()) return fallback;
  char* end = nullptr;
  const double parsed = base::c_strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use. Requiring it to reach the end rejects
  // trailing text: "90%" gives the fallback, not 90.
  if (end != text.c_str() + text.size()) return fallback;
  return parsed;
}

// The text is returned untrimmed; clean_local_watch_path trims it afterwards.
std::string effective_path_text(const AutomationConditionDto& condition,
                                const AutomationDto& automation) {
  return base::trim_white_space(condition.path).empty() ? automation.watch_path : condition.path;
}

// Empty items are kept: "a,,b" gives "a", "" and "b", and an empty list gives one empty item.
std::vector<std::string> split_items(std::string_view list) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = list.find(',', at);
    items.push_back(trimmed(list.substr(at, comma == std::string_view::npos ? comma : comma - at)));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return items;
}

// Expects a kind listed in is_text_kind: the last block tests no kind, so any other string
// arriving here would be handled as a custom field. An operator that a branch does not name falls
// to that branch's default comparison.
bool text_condition(std::string_view kind, const AutomationConditionDto& condition,
                    const VariableMap& vars) {
  const std::string& op = condition.operator_;
  const std::string raw_want = trimmed(condition.value);
  if (kind == "telegram_command") {
    std::string want = ascii_lower(raw_want);
    // "start" and "/start" both become "/start". A blank value stays empty, so that the next test
    // can read it as "any command".
    if (!want.empty() && !want.starts_with('/')) want = "/" + want;
    const std::string got = ascii_lower(trimmed(variable(vars, "command")));
    // Tested before the operator, so a blank value asks for the presence of a command even with
    // "!=".
    if (want.empty()) return !got.empty();
    if (negating(op)) return got != want;
    if (op == "contains") return got.find(want) != std::string::npos;
    if (op == "starts_with") return got.starts_with(want);
    return got == want;
  }
  if (kind == "telegram_chat_id") {
    const std::string got = variable(vars, "chat_id");
    if (raw_want.empty()) return !got.empty();
    return negating(op) ? got != raw_want : got == raw_want;
  }
  if (kind == "telegram_channel_id") {
    // A blank value holds even when the variable is absent, and the operator plays no part.
    return raw_want.empty() || variable(vars, "channel_id") == raw_want;
  }
  if (kind == "telegram_sender" || kind == "transfer_completed") {
    const bool full = kind == "transfer_completed";
    // Both sides must go through the same lower-casing. For transfers "Á" and "á" match; for
    // senders only A to Z are folded, so those two stay distinct.
    const std::string want = full ? base::unicode_lowercase(raw_want) : ascii_lower(raw_want);
    const std::string source = variable(vars, full ? "transfer_name" : "sender_name");
    const std::string got = full ? base::unicode_lowercase(source) : ascii_lower(source);
    if (want.empty()) return !got.empty();
    return got.find(want) != std::string::npos;
  }
  if (kind == "telegram_text_contains") {
    const std::string want = ascii_lower(raw_want);
    const std::string got = ascii_lower(variable(vars, "message_text"));
    const std::string got_trimmed = trimmed(got);
    if (want.empty()) return !got_trimmed.empty();
    if (op == "=" || op == "eq") return got_trimmed == want;
    if (negating(op)) return got.find(want) == std::string::npos;
    if (op == "starts_with") {
      // The offset is checked before use because substr throws when it starts past the end, as it
      // would for a message of blanks. "  Hello there" starts at 2 and matches "hello".
      const std::size_t start = got.find_first_not_of(" \t\r\n");
      return start != std::string::npos && std::string_view(got).substr(start).starts_with(want);
    }
    return got.find(want) != std::string::npos;
  }
  if (kind == "contact_has_tag" || kind == "contact_in_group") {
    const std::string want = ascii_lower(raw_want);
    const std::string got =
        ascii_lower(variable(vars, kind == "contact_has_tag" ? "contact_tags" : "contact_groups"));
    if (want.empty()) return !trimmed(got).empty();
    bool found = false;
    for (const std::string& item : split_items(got)) {
      // A part of an item is enough: "vip" is found in "vip-gold". Negation covers the whole list,
      // so "!=" holds when no item contains the text, an empty list included.
      if (item.find(want) != std::string::npos) found = true;
    }
    return negating(op) ? !found : found;
  }
  if (kind == "contact_crm_stage_is" || kind == "company_type_is") {
    const std::string want = ascii_lower(raw_want);
    const std::string got = ascii_lower(
        trimmed(variable(vars, kind == "contact_crm_stage_is" ? "crm_stage" : "company_type")));
    // Negation comes before the blank test: with "!=" a blank value holds once the stage or type
    // is set, while with other operators a blank value does not hold.
    if (negating(op)) return got != want;
    return !want.empty() && got == want;
  }
  // contact_custom_field_matches
  std::size_t split = raw_want.find('=');
  // An equals sign wins over a colon wherever it stands: "a:b=c" gives field "a:b" and value "c".
  // With neither, the whole text names the field and the wanted value stays empty.
  if (split == std::string::npos) split = raw_want.find(':');
  const std::string field =
      trimmed(split == std::string::npos ? raw_want : raw_want.substr(0, split));
  const std::string want =
      split == std::string::npos ? std::string() : ascii_lower(trimmed(raw_want.substr(split + 1)));
  const auto found_json = vars.find("custom_fields_json");
  if (found_json == vars.end()) return false;
  // The false argument turns off parse exceptions; malformed text gives a discarded value, which
  // is not an object and fails the next test.
  const nlohmann::json fields = nlohmann::json::parse(found_json->second, nullptr, false);
  if (!fields.is_object() || !fields.contains(field)) return false;
  const nlohmann::json& value = fields.at(field);
  // Strings are taken without their JSON quotes; other values use their JSON text, so the number
  // 15 becomes "15" and contains a wanted "5".
  const std::string text =
      ascii_lower(trimmed(value.is_string() ? value.get<std::string>() : value.dump()));
  if (!want.empty()) return text.find(want) != std::string::npos;
  // With no wanted value the field has to be set to something: null, false and blank text fail,
  // while 0 passes as "0".
  return !text.empty() && text != "null" && text != "false";
}

// Must list each kind that text_condition handles. A kind added there but not here would skip it
// and count as satisfied at the end of evaluate_single_condition_blocking.
bool is_text_kind(std::string_view kind) {
  static constexpr std::string_view kinds[] = {"telegram_command",
                                               "telegram_chat_id",
                                               "telegram_channel_id",
                                               "telegram_sender",
                                               "telegram_text_contains",
                                               "transfer_completed",
                                               "contact_has_tag",
                                               "contact_in_group",
                                               "contact_crm_stage_is",
                                               "company_type_is",
                                               "contact_custom_field_matches"};
  return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

// The shortest decimal text of a threshold, without exponent (500, 2.5).
std::string threshold_text(double value) { return base::json::format_plain_decimal(value); }

}  // namespace

bool eval_numeric(std::string_view op, double x, double threshold) {
  // number_or accepts "nan", so a threshold can arrive here as NaN; it fails under each operator.
  if (std::isnan(threshold)) return false;
  if (op == "<" || op == "lt") return x < threshold;
  if (op == "=" || op == "eq") return std::fabs(x - threshold) < 0.01;
  return x >= threshold;
}

std::string one_decimal(double value) {
  // Written without the process locale, which may make the decimal mark a comma.
  return base::fixed_decimals(value, 1);
}

std::optional<std::filesystem::path> clean_local_watch_path(std::string_view text) {
  std::string value = trimmed(text);
  if (value.empty()) return std::nullopt;
  if (value.starts_with("file://")) {
    value = value.substr(7);
    if (value.empty()) return std::nullopt;
  }
  return std::filesystem::path(value);
}

FolderStats inspect_folder_stats_blocking(const std::filesystem::path& path,
                                          FolderWalkLimits limits) {
  std::error_code error;
  // This call follows links, so a link given as the starting path is resolved, unlike the links
  // met during the walk.
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return {};
  if (std::filesystem::is_regular_file(status)) {
    const auto size = std::filesystem::file_size(path, error);
    // A file whose size cannot be read still counts as one, with 0 bytes.
    return {.bytes = error ? 0 : size, .files = 1};
  }
  FolderStats stats;
  const auto began = std::chrono::steady_clock::now();
  std::uint64_t entries = 0;
  // Folders waiting to be read are kept on an explicit stack, so deep trees do not deepen the call
  // stack.
  std::vector<std::filesystem::path> stack{path};
  while (!stack.empty()) {
    const std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    std::filesystem::directory_iterator it(folder, error);
    // A folder that cannot be opened is skipped and the rest of the tree is still counted.
    if (error) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      if (std::chrono::steady_clock::now() - began > limits.max_time) return stats;
      // Every entry counts towards the limit, folders and links included. With a limit of 10 the
      // eleventh entry ends the walk before it is counted as a file.
      if (++entries > limits.max_entries) return stats;
      // Describes the link itself, so a link is neither a regular file nor a folder below and is
      // passed over. Following links could loop or count a file twice.
      const auto type = it->symlink_status(error);
      if (error) continue;
      if (std::filesystem::is_regular_file(type)) {
        ++stats.files;
        const auto size = it->file_size(error);
        if (!error) {
          // Compares with the room left before adding, because an unsigned sum would wrap to a
          // small total; the total stays at the maximum instead.
          stats.bytes = size > std::numeric_limits<std::uint64_t>::max() - stats.bytes
                            ? std::numeric_limits<std::uint64_t>::max()
                            : stats.bytes + size;
        }
      } else if (std::filesystem::is_directory(type)) {
        stack.push_back(it->path());
      }
    }
  }
  return stats;
}

// Reads from vars and writes readings to out. A reading is stored before its comparison, so it
// reaches the steps even when the condition fails.
bool evaluate_single_condition_blocking(const AutomationConditionDto& condition,
                                        const AutomationDto& automation, const VariableMap& vars,
                                        VariableMap& out, SystemProvider& system) {
  const std::string& kind = condition.kind;
  const std::string& op = condition.operator_;
  if (kind == "path_exists") {
    const auto path = clean_local_watch_path(effective_path_text(condition, automation));
    if (!path) return false;
    out["folder"] = path->string();
    std::error_code error;
    // A failed check counts as absent and therefore satisfies a value of "false". That value must
    // match exactly; a blank path fails either way.
    const bool exists = std::filesystem::exists(*path, error) && !error;
    return condition.value == "false" ? !exists : exists;
  }
  if (kind == "folder_size_exceeds" || kind == "folder_size_gt_mb" || kind == "folder_file_count") {
    const auto path = clean_local_watch_path(effective_path_text(condition, automation));
    if (!path) return false;
    const FolderStats stats = inspect_folder_stats_blocking(*path);
    const double size_mb = static_cast<double>(stats.bytes) / 1048576.0;
    out["folder"] = path->string();
    out["size_mb"] = one_decimal(size_mb);
    out["file_count"] = std::to_string(stats.files);
    if (kind == "folder_file_count") {
      const double threshold =
          number_or(condition.value,
                    static_cast<double>(std::max<std::uint64_t>(automation.threshold_count, 1)));
      // When the value is unreadable the threshold is the automation's count, raised to at least 1
      // so that an empty folder does not pass an "at least" test. A value of "0" is taken as
      // written.
      return eval_numeric(op, static_cast<double>(stats.files), threshold);
    }
    const double threshold = number_or(condition.value, automation.threshold_mb);
    // The floor keeps an empty folder from passing a threshold of 0. Argument order matters:
    // std::max returns its first argument when the comparison is false, so NaN stays NaN and
    // eval_numeric rejects it.
    return eval_numeric(op, size_mb, std::max(threshold, 0.01));
  }
  if (kind == "disk_low_vurad") {
    const auto resolved = clean_local_watch_path(effective_path_text(condition, automation));
    const std::filesystem::path path = resolved.value_or("/");
    out["folder"] = path.string();
    std::error_code error;
    std::filesystem::path probe = path;
    if (!std::filesystem::exists(path, error) || error) {
      const char* home = std::getenv("HOME");
      // For a path that does not exist the space is measured at the home folder, or at the root
      // without HOME, while the "folder" variable keeps the configured path.
      probe = home != nullptr ? std::filesystem::path(home) : std::filesystem::path("/");
    }
    const double free_gb = static_cast<double>(system.df_available_kib(probe)) / 1048576.0;
    out["free_gb"] = one_decimal(free_gb);
    // A reading of 0 does not hold, since 0 is also what parse_df_available_kib gives for output
    // it cannot read. The operator is not consulted, and a reading equal to the threshold holds.
    return free_gb > 0 && free_gb <= number_or(condition.value, 10);
  }
  if (kind == "monitor_cpu_pct") {
    const double load = system.cpu_usage_pct();
    out["cpu_pct"] = one_decimal(load);
    return eval_numeric(op, load, number_or(condition.value, 85));
  }
  if (kind == "monitor_ram_pct") {
    const double use = system.memory_used_pct();
    out["ram_pct"] = one_decimal(use);
    return eval_numeric(op, use, number_or(condition.value, 85));
  }
  if (kind == "monitor_temp_c") {
    const ThermalSample sample = system.thermal();
    out["thermal_label"] = sample.label;
    // Without a temperature the condition fails whatever the operator; the label has already been
    // stored.
    if (!sample.celsius) return false;
    out["temp_c"] = one_decimal(*sample.celsius);
    return eval_numeric(op, *sample.celsius, number_or(condition.value, 80));
  }
  if (kind == "monitor_disk_free_pct") {
    double lowest = 100;
    for (const DiskSpace& disk : system.disks()) {
      // Skips a division by zero. If no disk has a size, the lowest share stays at 100.
      if (disk.total_bytes == 0) continue;
      lowest = std::min(lowest, static_cast<double>(disk.available_bytes) /
                                    static_cast<double>(disk.total_bytes) * 100.0);
    }
    out["free_pct"] = one_decimal(lowest);
    return eval_numeric(op, lowest, number_or(condition.value, 15));
  }
  if (kind == "monitor_watched_app") {
    // Stores the configured text as typed, not the name of the process found.
    out["app_name"] = condition.value;
    const std::string want = ascii_lower(trimmed(condition.value));
    if (want.empty()) return false;
    for (const ProcessEntry& process : system.processes()) {
      if (ascii_lower(process.name).find(want) != std::string::npos) return true;
    }
    return false;
  }
  if (kind == "contact_created" || kind == "contact_updated" || kind == "company_created" ||
      kind == "company_updated") {
    // The kind doubles as the event name; the condition's value and operator are not read.
    return variable(vars, "event_name") == kind;
  }
  if (is_text_kind(kind)) return text_condition(kind, condition, vars);
  return true;  // a kind the evaluator does not know is satisfied
}

std::pair<bool, VariableMap> evaluate_automation_conditions_blocking(
    const AutomationDto& automation, const VariableMap& vars, SystemProvider& system) {
  VariableMap out = vars;
  // try_emplace leaves a value the caller supplied in place, whereas the readings taken later
  // overwrite it.
  out.try_emplace("automation_name", automation.name);
  out.try_emplace("folder", automation.watch_path);
  out.try_emplace("size_mb", "0");
  out.try_emplace("file_count", "0");
  out.try_emplace("free_gb", "?");
  std::vector<AutomationConditionDto> conditions = automation.conditions;
  // A "watch" automation without conditions is turned into a single one built from its own fields.
  // "gt" has no case in eval_numeric and so means "at least". A positive megabyte threshold is
  // preferred to the count.
  if (conditions.empty() && automation.trigger_kind == "watch") {
    conditions.push_back({
        .kind = base::trim_white_space(automation.event_type).empty() ? "folder_size_exceeds"
                                                                      : automation.event_type,
        .path = automation.watch_path,
        .operator_ = "gt",
        .value = automation.threshold_mb > 0 ? threshold_text(automation.threshold_mb)
                                             : std::to_string(automation.threshold_count),
    });
  }
  // No conditions means a match. Without this return, "any" would fail, as 0 held is not above 0.
  if (conditions.empty()) return {true, std::move(out)};
  std::size_t held = 0;
  for (const AutomationConditionDto& condition : conditions) {
    // No early exit once the outcome is known: later conditions still have readings to store, and
    // the last to write a variable wins.
    if (evaluate_single_condition_blocking(condition, automation, vars, out, system)) ++held;
  }
  // The match is exact, so "ANY" or an empty text requires all of them.
  const bool matched = automation.condition_logic == "any" ? held > 0 : held == conditions.size();
  return {matched, std::move(out)};
}

LiveMonitorVars collect_live_monitor_vars_blocking(SystemProvider& system) {
  const double load = system.cpu_usage_pct();
  const double use = system.memory_used_pct();
  const std::string host = system.host_name();
  const auto disks = system.disks();
  // Takes the first disk listed, not the fullest one; 1610612736 bytes give 1.5.
  const double free_gb =
      disks.empty() ? 0 : static_cast<double>(disks.front().available_bytes) / 1073741824.0;
  std::string summary = "🖥️ " + host + " | CPU: " + one_decimal(load) +
                        "% | RAM: " + one_decimal(use) +
                        "% | Szabad lemez: " + one_decimal(free_gb) + " GB";
  return {std::move(summary), one_decimal(load), one_decimal(use), one_decimal(free_gb)};
}

}  // namespace varmello::automation
