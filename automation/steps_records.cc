// The steps that ask folder sync for a pass, create a queue job, count cloud connections, write
// an audit entry, create a note or a project task, and notify the interface.

#include "automation/steps_internal.h"
#include "automation/templates.h"
#include "base/text.h"
#include "vault/cloud_connections/cloud_connections.h"
#include "vault/notes/notes.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"

namespace varmello::automation::steps {
namespace {

// The fallback is expanded just like a configured value, so an automation named "Scan {{folder}}"
// gets its folder filled in. The blank test comes before expansion, so the result can still be
// blank.
std::string expanded_or(const StepConfig& config, std::string_view key, std::string fallback,
                        const VariableMap& vars) {
  return expand_template(config.nonblank(key).value_or(std::move(fallback)), vars);
}

}  // namespace

StepResult sync_now_step(StepInput in) {
  // Calling an empty std::function would throw, so the empty slot is turned into an error text
  // first.
  if (!in.services.sync_now) {
    co_return base::Error::invalid("A P2P szinkronizáló modul jelenleg ki van kapcsolva");
  }
  auto started = co_await in.services.sync_now();
  if (!started) co_return std::move(started).error();
  co_return "P2P szinkronizálás elindítva.";
}

StepResult queue_job_step(StepInput in) {
  // The title falls back when blank, but the other settings only when the key is absent or not a
  // string: a stored empty source_folder_uri stays empty and does not become the watch path.
  QueueJobRequest request{
      .title = expanded_or(in.config, "title", in.automation.name, in.vars),
      .job_type = in.config.text("job_type").value_or("photo_ai_batch"),
      .distribution_mode = in.config.text("distribution_mode").value_or("own_machines"),
      // The folder the job's shards read from: chosen by the step and the automation, never by
      // the text of an inbound message or a transfer's name.
      .source_folder_uri =
          expand_template(in.config.text("source_folder_uri").value_or(in.automation.watch_path),
                          without_outside_text(in.vars)),
  };
  if (!in.services.create_queue_job) co_return base::Error::invalid(std::string(kQueueUnavailable));
  // The closure owns copies of the vault handle and the callback, because the creation blocks and
  // therefore runs on the pool.
  auto work = [vault = in.services.vault.clone(), create = in.services.create_queue_job,
               request = std::move(request)]() mutable -> base::Result<std::string> {
    const QueueJobCreated job = TRY(create(vault, std::move(request)));
    return "Jorrimund feladat létrehozva: " + job.id + " (" + std::to_string(job.total_shards) +
           " szelet)";
  };
  co_return co_await on_pool(std::move(work));
}

StepResult cloud_probe_step(StepInput in) {
  auto work =
      [vault = in.services.vault.clone(),
       id = in.config.text("connection_id").value_or("")]() mutable -> base::Result<std::string> {
    const auto connections = TRY(vault::list_cloud_connections(vault));
    std::size_t count = 0;
    for (const auto& connection : connections) {
      // An empty id counts every connection. The id is compared exactly as stored, without
      // trimming, and one that matches nothing gives 0, which is still a success.
      if (id.empty() || connection.id == id) ++count;
    }
    return "Astrevina kapcsolat ellenőrizve (" + std::to_string(count) + " cél).";
  };
  co_return co_await on_pool(std::move(work));
}

StepResult audit_log_step(StepInput in) {
  const std::string message =
      expanded_or(in.config, "message", "Ruvellan esemény rögzítve: {{automation_name}}", in.vars);
  // The label is passed on with whatever JSON type it was stored as, and as null when absent.
  nlohmann::json details = {{"automation_id", in.automation.id},
                            {"branch_label", in.config.raw("branch_label")},
                            {"message", message}};
  if (in.services.audit) {
    co_await in.services.audit("ruvellan_scenario_audit", in.automation.name, std::move(details));
  }
  co_return "BLAKE3 Audit naplózva: " + message;
}

StepResult create_note_step(StepInput in) {
  // Templates are expanded here, before the closure is built, so the pool thread works on finished
  // text and does not touch the run's variable map.
  vault::CreateNoteReq request{
      .title = expanded_or(in.config, "title", in.automation.name, in.vars),
      .body = expanded_or(in.config, "body",
                          "Mappa: {{folder}} · Méret: {{size_mb}} MB · Fájlok: {{file_count}}",
                          in.vars),
      .color = in.config.text("color").value_or("amber"),
      .labels = {"Ruvellan"},
  };
  auto work = [vault = in.services.vault.clone(),
               request = std::move(request)]() mutable -> base::Result<std::string> {
    const vault::NoteDto note = TRY(vault::create_note(vault, std::move(request)));
    // The title is read from the returned note, since the request has been moved from by now.
    return "Wendolary jegyzet létrehozva: " + note.title;
  };
  co_return co_await on_pool(std::move(work));
}

StepResult create_task_step(StepInput in) {
  std::optional<std::string> project_id = in.config.text("project_id");
  // A blank id is reduced to no id, so the closure needs just one test to decide whether to pick a
  // project.
  if (project_id && base::trim_white_space(*project_id).empty()) project_id.reset();
  // A blank title falls back to the automation's name, while a stored empty description is kept.
  // The source reference ties the task to its automation: an id of "a1" gives "ruvellan:a1".
  vault::CreateProjectTaskReq request{
      .title = expanded_or(in.config, "title", in.automation.name, in.vars),
      .description = expand_template(
          in.config.text("description")
              .value_or("Ruvellan által generált feladat ({{folder}}, {{size_mb}} MB)."),
          in.vars),
      .status = "todo",
      .priority = "medium",
      .source_ref = "ruvellan:" + in.automation.id,
  };
  auto work = [vault = in.services.vault.clone(), project_id = std::move(project_id),
               request = std::move(request)]() mutable -> base::Result<std::string> {
    std::string project = project_id.value_or("");
    // The first project of the list is used only when none is configured. A configured id goes to
    // create_project_task as stored, and an error from there becomes the step's error.
    if (!project_id) {
      const auto projects = TRY(vault::list_projects(vault));
      if (projects.empty()) return base::Error::not_found("Nincs projekt a Haldervinor-ban");
      project = projects.front().id;
    }
    const vault::ProjectTaskDto task =
        TRY(vault::create_project_task(vault, project, std::move(request)));
    return "Projekt feladat létrehozva: " + task.title + " (" + task.id + ")";
  };
  co_return co_await on_pool(std::move(work));
}

StepResult notify_in_app_step(StepInput in) {
  // The expanded text is used twice, in the event and in the step's output, so both show the same
  // wording.
  const std::string message = expanded_or(
      in.config, "message", "Automatizmus riasztás: {{automation_name}} ({{folder}})", in.vars);
  if (in.services.publish_event) {
    nlohmann::json event = {{"automation_id", in.automation.id},
                            {"message", message},
                            {"title", in.automation.name},
                            {"type", "ruvellan_alert"}};
    // Publishing returns nothing, so the step has no delivery result that could change its answer.
    in.services.publish_event(event.dump());
  }
  co_return "Értesítés elküldve: " + message;
}

}  // namespace varmello::automation::steps
