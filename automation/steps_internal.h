#pragma once
// Shared by the step families: reading a step's configuration, running blocking work, and the
// branches of each family.

#include <boost/asio/awaitable.hpp>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "automation/services.h"
#include "automation/variables.h"
#include "base/blocking.h"
#include "base/result.h"
#include "vault/automations/automation_records.h"

namespace varmello::automation::steps {

// The step's config as an object (any other value reads as an object without keys).
class StepConfig {
 public:
  explicit StepConfig(const base::json::Value& config);
  // A JSON string that is not blank after trimming, as stored; else nothing.
  std::optional<std::string> nonblank(std::string_view key) const;
  // A JSON string, as stored (may be blank); else nothing.
  std::optional<std::string> text(std::string_view key) const;
  // The value as stored; null when absent.
  nlohmann::json raw(std::string_view key) const;
  bool boolean(std::string_view key) const;

 private:
  nlohmann::json object_;
};

// Runs `work` (a named closure returning Result<T>) on the blocking pool; an exception thrown
// there becomes an internal error with its text.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(F work) {
  using R = std::invoke_result_t<F&>;
  auto guarded = [work = std::move(work)]() mutable -> R {
    try {
      return work();
    } catch (const std::exception& error) {
      return base::Error::internal(std::string("blocking task failed: ") + error.what());
    } catch (...) {
      return base::Error::internal("blocking task failed");
    }
  };
  co_return co_await base::blocking(std::move(guarded));
}

// The run's variables without those that carry text from outside the machine (an inbound
// message, a transfer's name chosen by its sender, the fields of a contact or company, which may
// come from an imported file): what names a process to end or a folder to read is expanded with
// these alone, so such text never chooses it.
VariableMap without_outside_text(const VariableMap& vars);

using StepResult = boost::asio::awaitable<base::Result<std::string>>;
struct StepInput {
  AutomationServices& services;
  const vault::AutomationDto& automation;
  const StepConfig& config;
  VariableMap& vars;
};

StepResult sync_now_step(StepInput in);
StepResult queue_job_step(StepInput in);
StepResult cloud_probe_step(StepInput in);
StepResult audit_log_step(StepInput in);
StepResult create_note_step(StepInput in);
StepResult create_task_step(StepInput in);
StepResult notify_in_app_step(StepInput in);
StepResult talk_message_step(StepInput in);
StepResult agent_prompt_step(StepInput in);
StepResult telegram_reply_step(StepInput in);
StepResult alert_step(StepInput in);
StepResult terminate_app_step(StepInput in);
StepResult contact_step(StepInput in, std::string kind);

}  // namespace varmello::automation::steps
