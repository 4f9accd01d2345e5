// The scan, capabilities and run routes.

#include <nlohmann/json.hpp>

#include <limits>

#include "agents/model_probe.h"
#include "anonymise/capabilities.h"
#include "anonymise/contact_confirmation.h"
#include "anonymise/run.h"
#include "anonymise/source_scan.h"
#include "base/json.h"
#include "base/json_tree.h"
#include "daemon/anonymisation/anonymisation_routes.h"
#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/core/blocking_answer.h"
#include "daemon/core/machine_label.h"
#include "daemon/core/service_folders.h"
#include "daemon/http/api_error.h"
#include "daemon/http/extract.h"
#include "knowledge/local_model.h"

namespace varmello::daemon {

http::HandlerResult anonim_scan_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<anonymise::AnonimScanReq>(request);
  if (!body) co_return std::move(body).error();
  // The parsed body and the walls are made ready here and moved into the task, which therefore
  // holds no reference to the state or the request while it runs elsewhere. A failed scan is
  // answered as 400, unlike the vault reads, which use 500.
  auto task = [scan = std::move(*body),
               walls = knowledge::IngestWalls(service_own_folders(state))] {
    return anonymise::scan_sources(scan, walls);
  };
  co_return co_await blocking_answer(std::move(task), 400);
}

namespace {

// The model server's list as the capability view and the run read it: every name it lists.
agents::ProbeOptions anonymisation_probe_options() {
  // Both callers wait for the probe before they go on, so this timeout limits how long a silent
  // model server can hold up the capability view or the start of a run. The largest size value
  // means the list is not cut.
  return {.timeout = std::chrono::milliseconds(1400),
          .max_models = std::numeric_limits<std::size_t>::max()};
}

}  // namespace

http::HandlerResult anonim_capabilities_handler(AppState&, http::Request&) {
  const std::string base_url = knowledge::local_ollama_base_url();
  agents::ModelServerProbe probe =
      co_await agents::probe_ollama_models(base_url, anonymisation_probe_options());
  // Copies the probe's answer from the agents type into the type the anonymiser reads. An
  // unreachable server is no error here: its online flag is handed on with the rest.
  auto task = [probe = anonymise::ModelServerProbe{
                   .base_url = base_url, .online = probe.online, .models = probe.models}]() {
    // The capabilities come back as a plain value, so they are wrapped in a Result, the shape the
    // other tasks given to blocking_answer return as well.
    return base::Result<anonymise::AnonimCapabilitiesDto>(
        anonymise::local_capabilities(anonymise::MediaTools{}, probe));
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

// Runs in four stages: read the body, fill the run context, do the work as a blocking task, then
// audit and answer. The context has to be complete before the task is built, because it is moved
// into it.
http::HandlerResult anonim_process_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<anonymise::AnonimProcessReq>(request);
  if (!body) co_return std::move(body).error();
  anonymise::RunContext context;
  context.machine_label = local_machine_label();
  context.walls = knowledge::IngestWalls(service_own_folders(state));
  context.model_server.base_url = knowledge::local_ollama_base_url();
  // Without the local model no probe is sent, and the online flag and model list keep their
  // defaults. The base URL is set either way.
  if (body->use_local_llm) {
    // The model list decides which local models the run may ask; its answer is awaited here,
    // the questions themselves go out from the run on the blocking pool.
    agents::ModelServerProbe probe = co_await agents::probe_ollama_models(
        context.model_server.base_url, anonymisation_probe_options());
    context.model_server.online = probe.online;
    context.model_server.models = std::move(probe.models);
  }
  // Files done of total, as "anonim_progress" events for the view's progress bar.
  context.on_progress = [events = state.local_events](const anonymise::AnonimProgress& progress) {
    if (!events) return;
    nlohmann::json event = base::json::record_tree(progress);
    // Type and room are added beside the progress fields, so the event is one flat object.
    event["type"] = "anonim_progress";
    event["room"] = "anonim";
    events->send(event.dump());
  };
  auto task = [vault = state.vault.clone(), run = std::move(*body),
               context = std::move(context)]() mutable {
    return anonymise::run_anonymisation(vault, run, context);
  };
  auto result = co_await blocking_value(std::move(task), 400);
  if (!result) co_return std::move(result).error();
  nlohmann::json details = nlohmann::json::object();
  // Points into the result, so the result must stay in place until the answer is built. It is null
  // when the run brought no job: three items without a job are audited as three processed files,
  // an empty root path and zero counts.
  const vault::AnonimJobDto* job = result->job ? &*result->job : nullptr;
  details["root_path"] = job ? job->root_path : std::string();
  details["processed_files"] = result->items.size();
  details["contacts_created"] = job ? job->contacts_created : 0;
  details["pii_tokens"] = job ? job->pii_tokens_count : 0;
  details["secrets_redacted"] = job ? job->secrets_redacted_count : 0;
  details["how"] = "Palquinder Local Vault Pipeline";
  // The id comes from the result and not from the job, so the event has its target even when the
  // job is null.
  co_await record_audit_event(state.vault, "palquinder_batch_processed", result->job_id,
                              std::move(details));
  nlohmann::json answer = nlohmann::json::object();
  answer["items"] = base::json::record_tree(result->items);
  // A run without a job answers an explicit null here, so the key is present in both cases.
  answer["job"] = job ? base::json::record_tree(*job) : nlohmann::json();
  answer["contacts_to_confirm"] = base::json::record_tree(result->contacts_to_confirm);
  answer["ok"] = true;
  co_return http::json_text_response(answer.dump());
}

// The people and companies of a run that the user confirmed: made in the contacts, and the
// run's items linked to them.
http::HandlerResult anonim_contacts_confirm_handler(AppState& state, http::Request& request) {
  auto body = co_await http::json_body<anonymise::ConfirmAnonimContactsReq>(request);
  if (!body) co_return std::move(body).error();
  auto task = [vault = state.vault.clone(), confirmation = std::move(*body)]() mutable {
    return anonymise::confirm_anonim_contacts(vault, confirmation);
  };
  co_return co_await blocking_answer(std::move(task), 500);
}

}  // namespace varmello::daemon
