/*
 * Turns one stored step into a call of the step function for its kind, and gives those functions a
 * tolerant view of their settings. The config text is parsed once per step, then bundled by
 * reference with the services, the automation and the run's variables, and the matching branch is
 * awaited to its end. A missing or wrongly typed setting reads as nothing, so each branch chooses
 * its own default.
 */
#include "automation/step_executor.h"

#include <array>

#include "automation/steps_internal.h"
#include "base/json_value_nlohmann.h"
#include "base/text.h"

namespace varmello::automation {
namespace steps {

StepConfig::StepConfig(const base::json::Value& config) {
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so ends as the empty object below.
  nlohmann::json parsed = nlohmann::json::parse(config.text(), nullptr, false);
  if (parsed.is_object())
    object_ = std::move(parsed);
  else
    object_ = nlohmann::json::object();
}

std::optional<std::string> StepConfig::text(std::string_view key) const {
  const auto found = object_.find(key);
  // Nothing is converted: a stored number 42 reads as absent, not as "42".
  if (found == object_.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::string> StepConfig::nonblank(std::string_view key) const {
  auto value = text(key);
  // Trimming serves only the test; " a " comes back with its spaces, so callers that compare or
  // look up the value trim it themselves.
  if (!value || base::trim_white_space(*value).empty()) return std::nullopt;
  return value;
}

nlohmann::json StepConfig::raw(std::string_view key) const {
  const auto found = object_.find(key);
  return found == object_.end() ? nlohmann::json() : *found;
}

bool StepConfig::boolean(std::string_view key) const {
  const auto found = object_.find(key);
  // Only a JSON true counts; the string "true" and the number 1 read as false.
  return found != object_.end() && found->is_boolean() && found->get<bool>();
}

VariableMap without_outside_text(const VariableMap& vars) {
  // Texts of an inbound message, an agent, a transfer and of a contact or company record (which
  // may have come from an imported file or a peer): none of them names an application to end or
  // a folder to read.
  static constexpr std::array<std::string_view, 20> kOutsideVariables = {
      "channel_id",       "channel_name",    "chat_id",       "sender_name",
      "message_text",     "command",         "command_args",  "telegram_message_id",
      "last_agent_reply", "monitor_summary", "transfer_name", "contact_id",
      "contact_name",     "contact_email",   "company_name",  "company_type",
      "contact_tags",     "contact_groups",  "crm_stage",     "custom_fields_json"};
  // The names are erased from a copy, so later steps of the run still find them in the shared map.
  VariableMap kept = vars;
  for (std::string_view name : kOutsideVariables) kept.erase(std::string(name));
  return kept;
}

}  // namespace steps

boost::asio::awaitable<base::Result<std::string>> execute_single_action_step(
    AutomationServices& services, const vault::AutomationDto& automation,
    const vault::AutomationActionStepDto& step, VariableMap& vars) {
  using namespace steps;
  const StepConfig config(step.config);
  // `in` holds references to locals of this coroutine, so each branch must be awaited here, while
  // the frame is alive, and not detached.
  const StepInput in{services, automation, config, vars};
  const std::string& kind = step.kind;
  if (kind == "sync_now") co_return co_await sync_now_step(in);
  if (kind == "queue_job") co_return co_await queue_job_step(in);
  if (kind == "audit_log") co_return co_await audit_log_step(in);
  if (kind == "create_note") co_return co_await create_note_step(in);
  if (kind == "create_task") co_return co_await create_task_step(in);
  if (kind == "cloud_probe") co_return co_await cloud_probe_step(in);
  if (kind == "notify_in_app") co_return co_await notify_in_app_step(in);
  if (kind == "talk_message") co_return co_await talk_message_step(in);
  if (kind == "agent_prompt") co_return co_await agent_prompt_step(in);
  if (kind == "terminate_app") co_return co_await terminate_app_step(in);
  if (kind == "telegram_reply") co_return co_await telegram_reply_step(in);
  if (kind == "draevolinth_alert") co_return co_await alert_step(in);
  static constexpr std::array<std::string_view, 5> kContactKinds = {
      "contact_add_tag", "contact_remove_tag", "contact_assign_group", "contact_set_crm_stage",
      "contact_assign_company"};
  for (std::string_view contact_kind : kContactKinds) {
    if (kind == contact_kind) co_return co_await contact_step(in, kind);
  }
  // An unmatched kind is no error: the step succeeds with a text naming the kind.
  co_return "Lépés lefutott (" + kind + "): " + automation.name;
}

}  // namespace varmello::automation
