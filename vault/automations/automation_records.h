#pragma once
// The records of automations: one condition, one action step, the whole stored automation, the
// body that creates or replaces one, and one recorded run. Each record is declared once; its
// JSON reader and writer and its row mapping follow from the declaration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "vault/empty_json_object.h"

namespace varmello::vault {

inline std::string default_cond_logic() { return "all"; }
inline std::string default_trigger() { return "schedule"; }
inline std::string default_sched_kind() { return "interval"; }
inline std::string default_action_kind() { return "create_task"; }
inline std::string default_gt_op() { return "gt"; }

// One test an automation makes before its steps run; what each kind tests lives in the engine.
struct AutomationConditionDto {
  std::string kind;
  std::string path;
  std::string operator_ = default_gt_op();
  std::string value;
  friend bool operator==(const AutomationConditionDto&, const AutomationConditionDto&) = default;
};
VARMELLO_RECORD(AutomationConditionDto, JDEF(kind), JDEF(path), JDEF_KEY("operator", operator_),
                JDEF(value));

// One action step: its kind and its free-form settings (any JSON value, normally an object).
struct AutomationActionStepDto {
  std::string kind;
  base::json::Value config;
  friend bool operator==(const AutomationActionStepDto&, const AutomationActionStepDto&) = default;
};
VARMELLO_RECORD(AutomationActionStepDto, JDEF(kind), JDEF(config));

struct AutomationDto {
  std::string id;
  std::string name;
  std::string description;
  bool enabled = true;
  std::string trigger_kind = default_trigger();
  std::string schedule_kind = default_sched_kind();
  std::string schedule_expr;
  std::uint64_t interval_minutes = 60;
  std::string event_type;
  std::string action_kind = default_action_kind();
  // A stored text that is not JSON reads as an empty object.
  base::json::Value action_config = empty_json_object();
  std::string watch_path;
  double threshold_mb = 0;
  std::uint64_t threshold_count = 0;
  std::string condition_logic = default_cond_logic();
  std::vector<AutomationConditionDto> conditions;
  std::vector<AutomationActionStepDto> actions;
  std::uint64_t cooldown_minutes = 15;
  std::uint64_t last_run_ms = 0;
  std::uint64_t next_run_ms = 0;
  std::string last_status = "idle";
  std::uint64_t run_count = 0;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const AutomationDto&, const AutomationDto&) = default;
};
VARMELLO_RECORD(AutomationDto, JREQ(id), JREQ(name), JREQ(description), JREQ(enabled),
                JREQ(trigger_kind), JREQ(schedule_kind), JREQ(schedule_expr),
                JREQ(interval_minutes), JREQ(event_type), JREQ(action_kind), JREQ(action_config),
                JDEF(watch_path), JDEF(threshold_mb), JDEF(threshold_count), JDEF(condition_logic),
                JDEF(conditions), JDEF(actions), JDEF(cooldown_minutes), JREQ(last_run_ms),
                JREQ(next_run_ms), JREQ(last_status), JREQ(run_count), JREQ(created_at_ms),
                JREQ(updated_at_ms));

// The body of a create or a replace: the fields a user sets; `id` absent or null makes one.
struct UpsertAutomationReq {
  std::optional<std::string> id;
  std::string name;
  std::string description;
  bool enabled = true;
  std::string trigger_kind = default_trigger();
  std::string schedule_kind = default_sched_kind();
  std::string schedule_expr;
  std::uint64_t interval_minutes = 60;
  std::string event_type;
  std::string action_kind = default_action_kind();
  base::json::Value action_config;
  std::string watch_path;
  double threshold_mb = 0;
  std::uint64_t threshold_count = 0;
  std::string condition_logic = default_cond_logic();
  std::vector<AutomationConditionDto> conditions;
  std::vector<AutomationActionStepDto> actions;
  std::uint64_t cooldown_minutes = 15;
};
VARMELLO_RECORD(UpsertAutomationReq, JDEF(id), JREQ(name), JDEF(description), JDEF(enabled),
                JDEF(trigger_kind), JDEF(schedule_kind), JDEF(schedule_expr),
                JDEF(interval_minutes), JDEF(event_type), JDEF(action_kind), JDEF(action_config),
                JDEF(watch_path), JDEF(threshold_mb), JDEF(threshold_count), JDEF(condition_logic),
                JDEF(conditions), JDEF(actions), JDEF(cooldown_minutes));

struct AutomationRunDto {
  std::string id;
  std::string automation_id;
  std::string status;
  std::string trigger_source;
  std::string output;
  std::uint64_t duration_ms = 0;
  std::uint64_t started_at_ms = 0;
  friend bool operator==(const AutomationRunDto&, const AutomationRunDto&) = default;
};
VARMELLO_RECORD(AutomationRunDto, JREQ(id), JREQ(automation_id), JREQ(status), JREQ(trigger_source),
                JREQ(output), JREQ(duration_ms), JREQ(started_at_ms));

}  // namespace varmello::vault

// Its reader and writer are compiled once (automation_records_codec.cc): the super-app snapshot and
// the routes hold lists of them.
VARMELLO_EXTERN_CODEC(varmello::vault::AutomationDto);
