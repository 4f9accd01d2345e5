#pragma once
// One anonymisation run: the processable files under the request's locations, each turned into
// Markdown (documents through the knowledge extraction and this library's additions, images
// through OCR, videos through metadata, key frames and a transcript), its people mapped to
// pseudonymous ids, its personal data replaced by the tokens of a per-file PII session, then
// optionally written as ".anon.md" and filed as a knowledge document, and stored as an item;
// one job records the run. Synchronous and sequential: the service runs it on the blocking pool.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "anonymise/media_tools.h"
#include "anonymise/process_request.h"
#include "base/json.h"
#include "base/result.h"
#include "knowledge/ingest_walls.h"
#include "vault/anonymisation/anonim_records.h"

namespace varmello::vault {
class VaultManager;
}

namespace varmello::anonymise {

// How far a run is: sent before the first file and after each file.
struct AnonimProgress {
  std::string job_id;
  std::uint64_t files_done = 0;
  std::uint64_t total_files = 0;
  std::string current_file;
};
VARMELLO_RECORD(AnonimProgress, JREQ(job_id), JREQ(files_done), JREQ(total_files),
                JREQ(current_file));

// What the local model server answered before the run (its model list), and where it is.
struct LocalModelServer {
  std::string base_url;
  bool online = false;
  std::vector<std::string> models;
};

struct RunContext {
  MediaTools tools;
  LocalModelServer model_server;
  std::string machine_label;
  std::function<void(const AnonimProgress&)> on_progress;
  // The service's own folders: never read as sources, never written to as the output folder.
  knowledge::IngestWalls walls;
};

struct AnonimRunResult {
  std::string job_id;
  std::vector<vault::AnonimItemDto> items;
  std::optional<vault::AnonimJobDto> job;
  // With `confirm_new_contacts`: the people and companies to make once the user confirms them,
  // each once over all files.
  std::vector<vault::ExtractedEntityInput> contacts_to_confirm;
};

// Fails (before anything is stored) when no location resolves, when one lies in the walls'
// folders, or with "Nem található
// feldolgozható dokumentum, kép vagy videó a kijelölt helyen." when none holds a processable
// file. A file that fails is recorded with its warning; the run goes on with the others.
base::Result<AnonimRunResult> run_anonymisation(vault::VaultManager& vault,
                                                const AnonimProcessReq& request,
                                                const RunContext& context);

}  // namespace varmello::anonymise
