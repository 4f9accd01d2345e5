#include "daemon/esign/envelope_links.h"

#include <fmt/format.h>

#include <set>

#include "base/clock.h"
#include "base/log.h"
#include "core/vfs_uri.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/esign/esign_support.h"
#include "sign/recorded_digest.h"
#include "vault/contacts/interactions.h"
#include "vault/projects/project_tasks.h"
#include "vault/projects/projects.h"

namespace varmello::daemon::esign {

using sign::EnvelopeStatus;

namespace {

// Lower-cases A to Z only; every other byte stays.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains_any(std::string_view name, std::initializer_list<std::string_view> words) {
  const std::string lower = ascii_lower(name);
  for (std::string_view word : words) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

std::string local_uri(const std::string& path) {
  if (is_blank(path)) return {};
  return core::VfsUri::local(std::filesystem::path(path)).canonical();
}

}  // namespace

std::string_view preferred_board_column(EnvelopeStatus status) {
  switch (status) {
    case EnvelopeStatus::draft:
      return "draft";
    case EnvelopeStatus::ready_for_review:
      return "review";
    case EnvelopeStatus::sent:
    case EnvelopeStatus::in_progress:
      return "sent";
    case EnvelopeStatus::partially_signed:
      return "partial";
    case EnvelopeStatus::completed:
      return "signed";
    default:
      return "declined_void";
  }
}

std::string map_status_to_board_column(EnvelopeStatus status,
                                       const std::vector<vault::KanbanColumnDto>& columns) {
  if (columns.empty()) {
    if (status == EnvelopeStatus::draft) return "todo";
    if (status == EnvelopeStatus::completed) return "done";
    return "in_progress";
  }
  const std::string preferred = ascii_lower(preferred_board_column(status));
  for (const auto& column : columns) {
    if (ascii_lower(column.id) == preferred) return column.id;
  }
  auto first_not_done = [&]() -> std::string {
    for (const auto& column : columns) {
      if (!column.is_done) return column.id;
    }
    return columns.front().id;
  };
  switch (status) {
    case EnvelopeStatus::draft:
      return columns.front().id;
    case EnvelopeStatus::completed:
      for (const auto& column : columns) {
        if (column.is_done) return column.id;
      }
      return columns.back().id;
    case EnvelopeStatus::ready_for_review:
      for (const auto& column : columns) {
        if (contains_any(column.name, {"review", "jóváhagy", "ellenőrz"})) return column.id;
      }
      return first_not_done();
    case EnvelopeStatus::sent:
    case EnvelopeStatus::in_progress:
    case EnvelopeStatus::partially_signed:
      for (const auto& column : columns) {
        if (!column.is_done &&
            contains_any(column.name, {"progress", "folyamat", "sent", "kiküld"}))
          return column.id;
      }
      return first_not_done();
    default:
      return first_not_done();
  }
}

boost::asio::awaitable<void> sync_envelope_to_haldervinor(AppState& state,
                                                          sign::EnvelopeDto envelope) {
  const std::string source_ref = "tessorin:" + envelope.id;
  const std::string document_path = !is_blank(envelope.local_signed_pdf_path)
                                        ? envelope.local_signed_pdf_path
                                        : envelope.local_pdf_path;
  const std::string document_uri = local_uri(document_path);
  const std::string audit_uri = local_uri(envelope.local_audit_pdf_path);
  const std::string file_name =
      !is_blank(envelope.source_file_name) ? envelope.source_file_name : "document.pdf";
  const EnvelopeStatus status = envelope.status;
  auto work = [vault = state.vault.clone(), source_ref, document_uri, audit_uri, file_name, status,
               project_id = envelope.project_id, task_id = envelope.project_task_id, document_path,
               envelope]() mutable {
    // A document on disk that no longer matches the envelope's record is not linked to the tasks
    // as the envelope's document.
    std::string offered_uri = document_uri;
    if (!offered_uri.empty() && file_exists(document_path)) {
      if (auto checked = sign::check_recorded_document(envelope, document_path); !checked) {
        base::log_warn("Tessorin dokumentum nem csatolva a feladathoz",
                       {{"envelope_id", envelope.id}, {"reason", checked.error()}});
        offered_uri.clear();
      }
    }
    auto found = vault::find_project_tasks_by_source_ref(vault, source_ref);
    std::vector<vault::ProjectTaskDto> tasks =
        found ? std::move(*found) : std::vector<vault::ProjectTaskDto>{};
    auto listed = vault::list_projects(vault);
    std::vector<vault::ProjectDto> projects =
        listed ? std::move(*listed) : std::vector<vault::ProjectDto>{};
    if (tasks.empty() && !is_blank(project_id) && !is_blank(task_id)) {
      for (const auto& project : projects) {
        if (project.id != project_id) continue;
        for (const auto& task : project.tasks) {
          if (task.id == task_id) {
            tasks.push_back(task);
            break;
          }
        }
        break;
      }
    }
    for (const auto& task : tasks) {
      std::string column(preferred_board_column(status));
      for (const auto& project : projects) {
        if (project.id != task.project_id) continue;
        for (const auto& board : project.boards) {
          if (board.id == task.board_id && !board.columns.empty()) {
            column = map_status_to_board_column(status, board.columns);
          }
          if (board.id == task.board_id) break;
        }
        break;
      }
      std::vector<vault::TaskAttachmentDto> attachments = task.attachments;
      auto has_uri = [&](const std::string& uri) {
        for (const auto& a : attachments) {
          if (a.uri == uri) return true;
        }
        return false;
      };
      if (!offered_uri.empty() && !has_uri(offered_uri)) {
        const std::string name =
            status == EnvelopeStatus::completed ? "Signed_" + file_name : file_name;
        attachments.push_back({.name = name, .uri = offered_uri, .kind = "tessorin_pdf"});
      }
      if (!audit_uri.empty() && !has_uri(audit_uri)) {
        attachments.push_back(
            {.name = "Tessorin-Audit-Certificate.pdf", .uri = audit_uri, .kind = "tessorin_audit"});
      }
      vault::UpdateProjectTaskReq update;
      update.status = column;
      update.attachments = std::move(attachments);
      update.source_ref = source_ref;
      (void)vault::update_project_task(vault, task.project_id, task.id, update);
    }
    return 0;
  };
  (void)co_await blocking_task(std::move(work));
}

boost::asio::awaitable<void> log_envelope_to_benthalursia(AppState& state,
                                                          sign::EnvelopeDto envelope,
                                                          std::string note) {
  const std::string subject = fmt::format("[Tessorin · {}] {}", note, envelope.title);
  const std::string body =
      fmt::format("Tessorin boríték: tessorin:{}\nÁllapot: {} | Szolgáltató: {}\nSHA-256: {}",
                  envelope.id, serial(envelope.status), serial(envelope.provider_kind),
                  envelope.signed_sha256.empty() ? envelope.source_sha256 : envelope.signed_sha256);
  auto work = [vault = state.vault.clone(), subject, body,
               signers = std::move(envelope.signers)]() mutable {
    std::set<std::string> companies;
    std::set<std::string> persons;
    auto add = [&](std::string kind, const std::string& id) {
      vault::CreateContactInteractionReq request;
      request.entity_kind = std::move(kind);
      request.entity_id = id;
      request.kind = "contract";
      request.direction = "outbound";
      request.subject = subject;
      request.body = body;
      request.occurred_at_ms = base::unix_ms();
      request.created_by = "Tessorin";
      (void)vault::add_contact_interaction(vault, std::move(request));
    };
    for (const auto& signer : signers) {
      if (!is_blank(signer.company_id) && companies.insert(signer.company_id).second) {
        add("company", signer.company_id);
      }
      if (!is_blank(signer.contact_id) && persons.insert(signer.contact_id).second) {
        add("person", signer.contact_id);
      }
    }
    return 0;
  };
  (void)co_await blocking_task(std::move(work));
}

}  // namespace varmello::daemon::esign
