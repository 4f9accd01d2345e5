/*
 * Starts the enabled event automations that a finished transfer, a connector message or a contact
 * change concerns. Each trigger loads the list anew from the vault on a pool thread, filters it by
 * event type, fills a variable map and hands the matches to try_spawn_independent_automation one
 * after another. Messages and contact changes also pass through evaluate_automation_conditions,
 * and the variables it returns go to the run in place of the original map. Only messages check the
 * cooldown here.
 */
#include "automation/triggers.h"

#include <algorithm>
#include <array>

#include "automation/conditions.h"
#include "automation/runs.h"
#include "automation/steps_internal.h"
#include "vault/automations/automations.h"

namespace varmello::automation {
namespace {

boost::asio::awaitable<std::vector<vault::AutomationDto>> enabled_events(
    const AutomationServices& services) {
  auto work = [vault = services.vault.clone()]() mutable {
    return vault::list_enabled_automations_by_trigger(vault, "event");
  };
  auto listed = co_await steps::on_pool(std::move(work));
  // A failed query counts as no automations: the event starts nothing and the caller sees no
  // error.
  co_return listed ? std::move(*listed) : std::vector<vault::AutomationDto>();
}

// A last run of 0 passes at once. At least one minute must go by even with a cooldown of 0: a run
// at 100000 ms allows the next from 160000 ms. If the clock went back, since is 0 and the
// automation waits.
bool cooled_down(const vault::AutomationDto& automation, std::uint64_t now_ms) {
  if (automation.last_run_ms == 0) return true;
  const std::uint64_t since = now_ms > automation.last_run_ms ? now_ms - automation.last_run_ms : 0;
  return since >= std::max<std::uint64_t>(automation.cooldown_minutes, 1) * 60000;
}

// One condition of a listed kind is enough. It lets dispatch_contact_automations consider
// automations whose event type does not name the event.
bool has_contact_condition(const vault::AutomationDto& automation) {
  static constexpr std::array<std::string_view, 9> kinds = {
      "contact_created",      "contact_updated", "company_created",
      "company_updated",      "contact_has_tag", "contact_in_group",
      "contact_crm_stage_is", "company_type_is", "contact_custom_field_matches"};
  return std::any_of(automation.conditions.begin(), automation.conditions.end(),
                     [](const vault::AutomationConditionDto& condition) {
                       return std::find(kinds.begin(), kinds.end(), condition.kind) != kinds.end();
                     });
}

}  // namespace

boost::asio::awaitable<void> trigger_transfer_completed_automations(AutomationServices services,
                                                                    const core::TransferJob& job) {
  // job is held by reference and read after this suspension, so it must live until the awaitable
  // has finished.
  for (vault::AutomationDto& automation : co_await enabled_events(services)) {
    if (!automation.event_type.empty() && automation.event_type != "transfer_completed") continue;
    // Built inside the loop, because the map is moved into each start. A job of 1572864 bytes has
    // a size_mb of 1.5.
    VariableMap vars = {
        {"transfer_name", job.label.value_or(job.id)},
        {"file_count", std::to_string(job.completed_files)},
        {"size_mb", one_decimal(static_cast<double>(job.total_bytes) / 1048576.0)},
    };
    co_await try_spawn_independent_automation(services, std::move(automation),
                                              "event:transfer_completed", std::move(vars));
  }
}

boost::asio::awaitable<void> trigger_connect_message_automations(AutomationServices services,
                                                                 InboundConnectorMessage inbound) {
  std::vector<vault::AutomationDto> listening;
  for (vault::AutomationDto& automation : co_await enabled_events(services)) {
    if (automation.event_type == "connect_message" || automation.event_type == "telegram_message") {
      listening.push_back(std::move(automation));
    }
  }
  // The machine sample pauses its thread: taken only when some automation listens.
  if (listening.empty()) co_return;
  auto sample = [system = services.system]() -> base::Result<LiveMonitorVars> {
    return collect_live_monitor_vars_blocking(*system);
  };
  auto sampled = co_await steps::on_pool(std::move(sample));
  // These values are used when the sample fails, so that the message can still start its
  // automations.
  LiveMonitorVars live{"🖥️ Kelvastrope aktív", "0", "0", "0"};
  if (sampled) live = std::move(*sampled);
  // A message without command arguments gives its whole body as command_args.
  const VariableMap vars = {
      {"channel_id", inbound.channel.id},
      {"channel_name", inbound.channel.name},
      {"chat_id", inbound.chat_id},
      {"sender_name", inbound.sender_name},
      {"message_text", inbound.message.body},
      {"command", inbound.command},
      {"command_args", inbound.command_args.empty() ? inbound.message.body : inbound.command_args},
      {"telegram_message_id", inbound.telegram_message_id},
      {"monitor_summary", live.summary},
      {"cpu_pct", live.cpu_pct},
      {"ram_pct", live.ram_pct},
      {"free_gb", live.free_gb},
      {"last_agent_reply", ""},
  };
  // Read once, so that every listener is measured against the same moment.
  const std::uint64_t now = services.vault.now_ms();
  for (vault::AutomationDto& automation : listening) {
    if (!cooled_down(automation, now)) continue;
    auto [matched, run_vars] = co_await evaluate_automation_conditions(services, automation, vars);
    if (!matched) continue;
    co_await try_spawn_independent_automation(services, std::move(automation),
                                              "event:telegram_message", std::move(run_vars));
  }
}

boost::asio::awaitable<void> dispatch_contact_automations(AutomationServices services,
                                                          std::string event_name,
                                                          std::string entity_kind, std::string id,
                                                          VariableMap context) {
  VariableMap vars = std::move(context);
  // Set after the context is taken over, so these three replace entries of the same name in it.
  vars["event_name"] = event_name;
  vars["entity_kind"] = entity_kind;
  vars["contact_id"] = id;
  for (vault::AutomationDto& automation : co_await enabled_events(services)) {
    const std::string& type = automation.event_type;
    const bool named = type == event_name || type == "contact_event";
    // An automation of type "contact_updated" is not named by the event "contact_created", yet
    // with a contact_has_tag condition it goes on to the evaluation; without a contact condition
    // it is skipped.
    const bool by_condition =
        has_contact_condition(automation) &&
        (type.empty() || type.starts_with("contact_") || type.starts_with("company_"));
    if (!named && !by_condition) continue;
    auto [matched, run_vars] = co_await evaluate_automation_conditions(services, automation, vars);
    if (!matched) continue;
    co_await try_spawn_independent_automation(services, std::move(automation), "event:contact",
                                              std::move(run_vars));
  }
}

}  // namespace varmello::automation
