/*
 * Carries an automation from its trigger to a stored record and keeps the in-memory state that
 * stops background runs from overlapping. A background start claims the automation's id under the
 * write lock, then spawns a detached task that checks the conditions, executes the steps and
 * stores the record. That task next notes under the same lock whether the record was stored and
 * that the run ended, and only then is the id released. The scheduler reads these notes to pace
 * automations whose stored stamps are behind.
 */
#include "automation/runs.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>

#include "automation/conditions.h"
#include "automation/step_executor.h"
#include "automation/steps_internal.h"
#include "base/clock.h"
#include "vault/automations/automations.h"

namespace varmello::automation {
namespace {

// An automation with no step list runs its single action_kind and action_config as one step, so
// the result is never empty.
std::vector<vault::AutomationActionStepDto> step_list(const vault::AutomationDto& automation) {
  if (!automation.actions.empty()) return automation.actions;
  return {{.kind = automation.action_kind, .config = automation.action_config}};
}

std::string joined(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (const std::string& line : lines) {
    // Tests the text so far, not the position: {"a", "b"} with "; " gives "a; b", and empty
    // leading lines would add no separator. The callers' lines start with "[n] ", so none is
    // empty.
    if (!out.empty()) out += separator;
    out += line;
  }
  return out;
}

// Takes the id out of the running set when the run's task ends, whether the run returned or
// threw: a failed run never blocks its automation for good.
class RunningRelease {
 public:
  RunningRelease(RunningAutomations running, std::string id, boost::asio::any_io_executor executor)
      : running_(std::move(running)), id_(std::move(id)), executor_(std::move(executor)) {}
  // A copy would release the id a second time, possibly after a new run had claimed it, and let
  // two runs overlap.
  RunningRelease(const RunningRelease&) = delete;
  RunningRelease& operator=(const RunningRelease&) = delete;
  ~RunningRelease() {
    // A destructor cannot await the lock, so the erase runs as a task of its own, shortly after
    // the run has ended. It captures copies because this object is gone by then.
    auto release = [running = running_, id = id_]() -> boost::asio::awaitable<void> {
      auto guard = co_await running.lock->write();
      running.ids->erase(id);
    };
    boost::asio::co_spawn(executor_, std::move(release), boost::asio::detached);
  }

 private:
  RunningAutomations running_;
  std::string id_;
  boost::asio::any_io_executor executor_;
};

}  // namespace

boost::asio::awaitable<std::pair<bool, VariableMap>> evaluate_automation_conditions(
    const AutomationServices& services, const vault::AutomationDto& automation,
    const VariableMap& vars) {
  // Copies its inputs, since the check runs on a pool thread.
  auto work = [system = services.system, automation,
               vars]() -> base::Result<std::pair<bool, VariableMap>> {
    return evaluate_automation_conditions_blocking(automation, vars, *system);
  };
  auto evaluated = co_await steps::on_pool(std::move(work));
  if (!evaluated) co_return std::pair<bool, VariableMap>{false, {}};
  co_return std::move(*evaluated);
}

boost::asio::awaitable<vault::AutomationRunDto> execute_automation_with_ctx(
    AutomationServices services, vault::AutomationDto automation, std::string trigger_source,
    VariableMap vars) {
  const auto started = std::chrono::steady_clock::now();
  // The trigger source overrides a variable of that name from the caller, whereas an
  // automation_name already given is kept.
  vars["trigger_source"] = trigger_source;
  vars.try_emplace("automation_name", automation.name);
  auto [matched, run_vars] = co_await evaluate_automation_conditions(services, automation, vars);

  std::optional<base::Error> first_error;
  std::string output;
  if (trigger_source != "manual" && !matched) {
    output = std::string(kSkippedOutput);
  } else {
    std::vector<std::string> lines;
    std::size_t position = 0;
    for (const vault::AutomationActionStepDto& step : step_list(automation)) {
      ++position;
      // A step that throws is a failed step: the run goes on, ends as "error" and is recorded.
      base::Result<std::string> result = base::Error::internal("step failed");
      try {
        auto executing = execute_single_action_step(services, automation, step, run_vars);
        result = co_await std::move(executing);
      } catch (const std::exception& error) {
        result = base::Error::internal(std::string("step failed: ") + error.what());
      }
      if (result) {
        lines.push_back("[" + std::to_string(position) + "] " + *result);
      } else {
        lines.push_back("[" + std::to_string(position) + "] Hiba: " + result.error().to_string());
        if (!first_error) first_error = result.error();
      }
    }
    // With a first step failing with message "m" and a second returning "b", the output is "m |
    // Részletek: [1] Hiba: ...; [2] b", where the dots stand for the full error text. If both
    // succeed with "a" and "b" it is "[1] a → [2] b".
    output = first_error ? first_error->message() + " | Részletek: " + joined(lines, "; ")
                         : joined(lines, " → ");
  }
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
  // A skipped run has no error, so it is recorded as "ok" with kSkippedOutput.
  const std::string status = first_error ? "error" : "ok";
  auto record = [vault = services.vault.clone(), id = automation.id, status, trigger_source, output,
                 duration]() mutable {
    return vault::record_automation_run(vault, id, status, trigger_source, output,
                                        static_cast<std::uint64_t>(duration));
  };
  auto stored = co_await steps::on_pool(std::move(record));
  if (stored) co_return std::move(*stored);
  // The status is "error" even if every step succeeded; callers recognise this case by the id.
  co_return vault::AutomationRunDto{
      .id = std::string(kUnstoredRunId),
      .automation_id = automation.id,
      .status = "error",
      .trigger_source = trigger_source,
      .output = "Failed to persist run log",
      .duration_ms = static_cast<std::uint64_t>(duration),
      .started_at_ms = services.vault.now_ms(),
  };
}

// Does not touch the running set or the ended counts, so a manual run can go on beside a
// background run of the same automation.
boost::asio::awaitable<vault::AutomationRunDto> execute_automation_core(
    AutomationServices services, vault::AutomationDto automation, std::string trigger_source) {
  co_return co_await execute_automation_with_ctx(std::move(services), std::move(automation),
                                                 std::move(trigger_source), {});
}

// Returns a copy taken under the lock, so the caller's snapshot stays put while later runs raise
// the live counts.
boost::asio::awaitable<EndedRuns> ended_runs(const AutomationServices& services) {
  auto guard = co_await services.running.lock->read();
  co_return *services.running.ended;
}

boost::asio::awaitable<bool> try_spawn_independent_automation(AutomationServices services,
                                                              vault::AutomationDto automation,
                                                              std::string trigger_source,
                                                              VariableMap vars,
                                                              const EndedRuns* listed_after) {
  {
    // The staleness check and the claim share one write lock, so two callers cannot both find the
    // id free. The block ends before the spawn, because the run needs this lock itself.
    auto guard = co_await services.running.lock->write();
    if (listed_after) {
      const auto count = [&](const EndedRuns& runs) -> std::uint64_t {
        const auto found = runs.find(automation.id);
        return found == runs.end() ? 0 : found->second;
      };
      // A missing entry counts as 0: absent in both maps lets the start go on, while absent in the
      // snapshot and 1 in the live map means a run ended in between.
      if (count(*services.running.ended) != count(*listed_after)) co_return false;
    }
    if (!services.running.ids->insert(automation.id).second) co_return false;
  }
  auto run = [services, automation = std::move(automation),
              trigger_source = std::move(trigger_source),
              vars = std::move(vars)]() mutable -> boost::asio::awaitable<void> {
    // Copied first, because the automation is moved into the run below.
    const std::string id = automation.id;
    // Created before the first suspension, so an exception from the run still frees the id. It is
    // destroyed after the guard below, whose lock the erase has to acquire.
    const RunningRelease release(services.running, id, services.executor);
    const vault::AutomationRunDto record = co_await execute_automation_with_ctx(
        services, std::move(automation), std::move(trigger_source), std::move(vars));
    // Noted before the id leaves the running set, so no tick in between starts it again.
    auto guard = co_await services.running.lock->write();
    if (record.id == kUnstoredRunId) {
      (*services.running.unrecorded)[id] = services.vault.now_ms();
    } else {
      // A stored run clears the older note, so pacing follows the stored stamps again.
      services.running.unrecorded->erase(id);
    }
    ++(*services.running.ended)[id];
  };
  // True means started, not finished: the detached task reports nothing back, neither a result nor
  // an exception.
  boost::asio::co_spawn(services.executor, std::move(run), boost::asio::detached);
  co_return true;
}

boost::asio::awaitable<std::uint64_t> unrecorded_run_ms(const AutomationServices& services,
                                                        const std::string& automation_id) {
  auto guard = co_await services.running.lock->read();
  const auto found = services.running.unrecorded->find(automation_id);
  co_return found == services.running.unrecorded->end() ? 0 : found->second;
}

}  // namespace varmello::automation
