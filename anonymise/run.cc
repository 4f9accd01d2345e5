/*
 * Carries out a run in three stages: it resolves and checks the locations, takes the scanned files
 * one by one through reading, redaction and storage, then stores one job with the totals. A reader
 * picked by media kind fills a FileTexts, which process_file searches for entities, redacts and
 * passes to the optional outputs before it stores the item. Order matters: contact mappings must
 * exist before redaction, and the Markdown file and the knowledge document take their body from
 * the redacted text. The job id and the counters span the run, while a PII session belongs to a
 * single file. Trouble in an optional step leaves a warning or an empty field and does not end the
 * run.
 */
#include "anonymise/run.h"

#include <fmt/format.h>
#include <algorithm>
#include <set>

#include "anonymise/capabilities.h"
#include "anonymise/document_text.h"
#include "anonymise/entity_heuristics.h"
#include "anonymise/local_model_calls.h"
#include "anonymise/source_scan.h"
#include "base/file_io.h"
#include "base/text.h"
#include "vault/anonymisation/anonim_store.h"
#include "vault/anonymisation/entity_contact_sync.h"
#include "vault/anonymisation_labels.h"
#include "vault/knowledge/brain_docs.h"
#include "vault/privacy/pii_sessions.h"

namespace varmello::anonymise {

namespace fs = std::filesystem;

namespace {

// Closes the engine labels built below with a "+" before it, as in "tesseract_ocr+rust_pii"; the
// label of an image described by the vision model goes without it.
constexpr std::string_view kPiiSuffix = "rust_pii";
constexpr std::string_view kNothingToProcess =
    "Nem található feldolgozható dokumentum, kép vagy videó a kijelölt helyen.";
constexpr std::string_view kOcrMissing =
    "Lokális Vision LLM / Tesseract nem volt elérhető a képszöveg-átíráshoz.";
constexpr std::string_view kTranscriptMissing =
    "Videó hangsáv-átírásához `ffmpeg` + lokális `whisper` ajánlott.";
constexpr std::string_view kLocalModelOff =
    "A lokális szövegmodell (Ollama) nem aktív: a determinisztikus anonimizáló futott.";
// Without a text model the PII detector finds a person's name only after a label ("Név:") or a
// title ("Dr."); a name in running text stays as it was.
constexpr std::string_view kNamesOnlyAfterLabels =
    "Személynevek: a futás csak címkék és titulusok után kereste a neveket (nem fut lokális "
    "szövegmodell), a folyó szövegben álló nevek olvashatók maradhatnak.";
constexpr std::string_view kTokensNotKept =
    "A PII munkamenet nem tudta megőrizni a tokeneket: a szöveg anonimizálva lett, de nem "
    "állítható vissza.";
constexpr std::string_view kOutputDirWalled =
    "A kimeneti mappa a szolgáltatás saját mappái közé esik: az anonimizált Markdown fájlok a "
    "forrásfájlok melletti anonim_md mappába kerültek.";

// The separator goes before every text but the first, so {"a", "b"} with ", " gives "a, b" and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i != 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

// A file's texts before redaction, with its tags, warnings and engine label.
struct FileTexts {
  // The main text: entities are searched in it, and its redacted form is what gets written,
  // indexed and stored. For images and videos it already embeds the side texts below.
  std::string markdown;
  std::string ocr_text;
  std::string visual_description;
  std::string transcript;
  std::vector<std::string> tags;
  std::vector<std::string> warnings;
  // Holds one label, and a later step overwrites an earlier one, so it names the last engine that
  // delivered something and not each one that took part.
  std::string engine;
};

// The local models a run may ask: empty names when the request does not allow them or the
// server did not answer its model list.
struct ModelChoice {
  // Filled even when both names are empty, so callers decide by the names whether a model may be
  // asked, not by this address.
  std::string base_url;
  std::string text_model;
  std::string vision_model;
};

// Tesseract runs first and the vision model second, because the second step looks at what the
// first one found before it offers its own text.
void read_image(const AnonimScanFileDto& file, const ToolProbes& probes, const MediaTools& tools,
                const ModelChoice& models, FileTexts& texts) {
  const fs::path path(file.path);
  const auto size = read_image_dimensions_lossy(path);
  // Unreadable dimensions do not stop the image; the word "ismeretlen" takes their place in the
  // Markdown.
  const std::string resolution =
      size ? fmt::format("{}x{}", size->first, size->second) : std::string("ismeretlen");
  if (probes.tesseract) {
    // The answer has two layers: an error becomes a warning, while a success without a value means
    // no text was found and passes silently. Hence the double dereference where the text is taken.
    auto ocr = run_tesseract_ocr(tools, path);
    if (!ocr) {
      texts.warnings.push_back("OCR hiba: " + ocr.error().message());
    } else if (*ocr) {
      texts.ocr_text = std::move(**ocr);
      texts.tags.push_back("ocr_extracted");
      texts.engine = "tesseract_ocr+" + std::string(kPiiSuffix);
    }
  }
  if (!models.vision_model.empty()) {
    // A vision answer replaces the placeholder description; without one the description stays
    // empty and no warning is added.
    if (auto seen = try_local_ollama_vision(path, models.vision_model, models.base_url)) {
      texts.visual_description = std::move(seen->description);
      texts.tags.insert(texts.tags.end(), seen->tags.begin(), seen->tags.end());
      // Text from the vision model only fills a gap: it is taken when Tesseract left nothing but
      // white space, and never replaces text already read.
      if (base::trim_white_space(texts.ocr_text).empty() &&
          !base::trim_white_space(seen->ocr_text).empty()) {
        texts.ocr_text = std::move(seen->ocr_text);
      }
      // Replaces a Tesseract label set above, even when the OCR text kept is the one from
      // Tesseract.
      texts.engine = "ollama_vision:" + models.vision_model;
    }
  } else {
    texts.visual_description = fmt::format(
        "Kép ({}, méret: {}, kiterjesztés: .{}) — arc-kockázás és indexelés támogatott.",
        file.file_name, resolution, file.ext);
    if (base::trim_white_space(texts.ocr_text).empty()) texts.warnings.emplace_back(kOcrMissing);
  }
  // Added before the Markdown is built, so that the tag list printed there includes it.
  texts.tags.push_back("image_indexed");
  // A view into texts.ocr_text, not a copy: that string must stay unchanged until the Markdown
  // below is formatted.
  const std::string_view ocr = base::trim_white_space(texts.ocr_text);
  texts.markdown = fmt::format(
      "# {}\n\n- **Típus:** Kép (.{})\n- **Felbontás:** {}\n\n## Vizuális leírás\n{}\n\n## "
      "Címkék\n{}\n\n## Képen talált szöveg (OCR)\n{}",
      file.file_name, file.ext, resolution, texts.visual_description, join(texts.tags, ", "),
      ocr.empty() ? std::string_view("_Nem detektálható szöveg a képen._") : ocr);
}

// Metadata, transcript and key frame description are gathered independently, so a failure in one
// leaves the others usable, and the Markdown is built from whatever arrived.
void read_video(const AnonimScanFileDto& file, const ToolProbes& probes, const MediaTools& tools,
                const ModelChoice& models, FileTexts& texts) {
  const fs::path path(file.path);
  std::string summary;
  // Without ffprobe an empty but successful result stands in, so the missing tool gives no warning
  // here and merely leaves the summary empty.
  auto metadata = probes.ffprobe ? probe_video_metadata(tools, path)
                                 : base::Result<VideoMetadata>(VideoMetadata{});
  if (!metadata) {
    texts.warnings.push_back("Videó metaadat hiba: " + metadata.error().message());
  } else {
    summary = metadata->summary;
    texts.tags.insert(texts.tags.end(), metadata->tags.begin(), metadata->tags.end());
  }
  if (probes.ffmpeg) {
    // Owns the folder that the key frames are extracted to; whatever needs those files must happen
    // inside this block, before the owner leaves scope.
    auto folder = PrivateWorkFolder::create("qv_vid");
    if (!folder) {
      texts.warnings.push_back("Videó feldolgozási hiba: " + folder.error().message());
    } else {
      auto extracted =
          extract_video_keyframes_and_transcript(tools, path, folder->path(), probes.whisper);
      if (!extracted) {
        texts.warnings.push_back("Videó feldolgozási hiba: " + extracted.error().message());
      } else {
        if (!extracted->transcript.empty()) {
          texts.transcript = extracted->transcript;
          texts.tags.push_back("video_transcript");
          texts.engine = "ffmpeg+whisper+" + std::string(kPiiSuffix);
        }
        // The first key frame stands for the video before the vision model.
        if (!models.vision_model.empty() && !extracted->keyframes.empty()) {
          // The frame is read from the work folder, so this call cannot move below the block. No
          // answer leaves the description empty for the fallback further down.
          if (auto seen = try_local_ollama_vision(extracted->keyframes.front(), models.vision_model,
                                                  models.base_url)) {
            texts.visual_description = std::move(seen->description);
            texts.tags.insert(texts.tags.end(), seen->tags.begin(), seen->tags.end());
            // Overwrites the whisper label set above, so a video with both a transcript and a
            // description is labelled by its vision model.
            texts.engine = "ffmpeg+" + models.vision_model + "+" + std::string(kPiiSuffix);
          }
        }
      }
    }  // the work folder, frames and audio included, goes here
  }
  // The description falls back in steps: the model's answer, then the metadata summary, then a
  // line with the file name and extension. It is therefore never empty in the Markdown.
  if (texts.visual_description.empty()) {
    texts.visual_description =
        !summary.empty() ? summary
                         : fmt::format("Videófájl indexelve: {} (.{})", file.file_name, file.ext);
  }
  // Depends on the missing text and not on the tools, so it is also added when extraction ran but
  // returned no transcript.
  if (texts.transcript.empty()) texts.warnings.emplace_back(kTranscriptMissing);
  texts.markdown = fmt::format(
      "# {}\n\n- **Típus:** Videó (.{})\n\n## Jelenetek & Vizuális leírás\n{}\n\n## Videó "
      "szöveges átirat\n{}",
      file.file_name, file.ext, texts.visual_description,
      texts.transcript.empty() ? std::string("_Nincs helyben kinyert hangsáv-átirat._")
                               : texts.transcript);
}

// Fills the main text and the tags only; the side texts stay empty for documents, and
// redact_side_text later returns early for them.
void read_document(const AnonimScanFileDto& file, FileTexts& texts) {
  auto extracted = extract_document_markdown(fs::path(file.path), file.ext);
  if (!extracted) {
    texts.warnings.push_back("Szövegkinyerési hiba: " + extracted.error().message());
    // The error page becomes the file's main text and takes the normal way through redaction and
    // storage, which is how a failed document still gets an item that carries its warning.
    texts.markdown =
        fmt::format("# {}\n\n_Feldolgozási hiba: {}_", file.file_name, extracted.error().message());
    return;
  }
  texts.markdown = std::move(extracted->markdown);
  texts.tags.insert(texts.tags.end(), extracted->tags.begin(), extracted->tags.end());
}

// The request's model names (trimmed), else the first of the server's text or vision models;
// all empty unless the request allows local models and the server answered.
ModelChoice choose_models(const AnonimProcessReq& request, const LocalModelServer& server) {
  // With the server's list {"a", "b"} and a blank text model in the request, "a" is chosen; a
  // request for " b " gives "b". A requested name is not compared with the list.
  ModelChoice choice{.base_url = server.base_url};
  if (!request.use_local_llm || !server.online) return choice;
  choice.text_model = base::trim_white_space(request.text_model);
  if (choice.text_model.empty() && !server.models.empty()) choice.text_model = server.models[0];
  choice.vision_model = base::trim_white_space(request.vision_model);
  // The first listed name that is_vision_model_name accepts wins. When none is accepted the name
  // stays empty, and the readers then skip the vision step.
  if (choice.vision_model.empty()) {
    for (const std::string& name : server.models) {
      if (is_vision_model_name(name)) {
        choice.vision_model = name;
        break;
      }
    }
  }
  return choice;
}

// Totals of the whole run, passed by reference through each process_file call and copied into the
// job at the end. The three kind counts rise before a file is read, so they include files whose
// reading or storing fails.
struct Counters {
  std::uint64_t docs = 0;
  std::uint64_t images = 0;
  std::uint64_t videos = 0;
  std::uint64_t contacts_created = 0;
  // This and the secrets count add up the main text only. The side texts are already embedded in
  // the Markdown of images and videos, so counting their redactions too would count the same finds
  // twice.
  std::uint64_t pii_tokens = 0;
  std::uint64_t secrets = 0;
  std::vector<vault::ExtractedEntityInput> contacts_to_confirm;
};

// The redacted form of a side text (OCR, description, transcript) under the file's session and
// mappings; empty when the text is blank. `reversible` turns false when its tokens were not kept.
std::string redact_side_text(vault::VaultManager& vault, const std::string& text,
                             const vault::PiiRedactionPolicy& policy,
                             const std::vector<vault::AnonimEntityMapping>& mappings,
                             const std::string& session, bool& reversible) {
  // Blank text returns before the vault is involved and leaves `reversible` as it was: nothing was
  // redacted, so nothing could be lost.
  if (base::trim_white_space(text).empty()) return {};
  MappedRedaction redacted =
      apply_contact_mappings_and_redact(vault, text, policy, mappings, std::string_view(session));
  // Joined with the earlier value, so one text whose tokens were not kept makes the whole file
  // irreversible and a later success cannot undo that.
  reversible = reversible && redacted.reversible;
  return std::move(redacted.redacted_text);
}

// Takes one file from its path to a stored item. An empty answer means an unhandled media kind or
// a failed store; the caller then leaves the file out of the items and goes on.
std::optional<vault::AnonimItemDto> process_file(
    vault::VaultManager& vault, const AnonimProcessReq& request, const RunContext& context,
    const ToolProbes& probes, const ModelChoice& models, const vault::PiiRedactionPolicy& policy,
    const AnonimScanFileDto& file, const std::string& job_id, Counters& counters) {
  // One session for the main text and the side texts of this file, and its id is stored with the
  // item, so all their tokens belong to the session the item names.
  const std::string session = fresh_anon_uid("anon_pii");
  FileTexts texts{.tags = {"palquinder", file.ext},
                  .engine = std::string(vault::kDeterministicEngineLabel)};
  if (file.media_kind == "image") {
    ++counters.images;
    read_image(file, probes, context.tools, models, texts);
  } else if (file.media_kind == "video") {
    ++counters.videos;
    read_video(file, probes, context.tools, models, texts);
  } else if (file.media_kind == "document") {
    ++counters.docs;
    read_document(file, texts);
  } else {
    // Leaves before any counter, contact or output is touched.
    return std::nullopt;
  }

  // The people and companies named: the rule-based heuristics, and for documents the local
  // text model's list merged in by name.
  std::vector<vault::ExtractedEntityInput> entities = extract_heuristic_entities(texts.markdown);
  if (file.media_kind == "document" && !models.text_model.empty()) {
    // Without an answer the heuristic entities stand alone and the label set by the reader is
    // kept; no warning is added.
    if (auto found = try_local_ollama_ner(models.base_url, models.text_model, texts.markdown)) {
      merge_model_entities(entities, *found);
      texts.engine = "ollama_ner:" + models.text_model + "+" + std::string(kPiiSuffix);
    }
  }
  // Stays empty when synchronisation is off or fails, and redaction then works from the policy
  // alone.
  std::vector<vault::AnonimEntityMapping> mappings;
  if (request.sync_to_contacts) {
    // A failed synchronisation leaves the file without mappings; the run goes on.
    const auto new_contacts =
        request.confirm_new_contacts ? vault::NewContacts::propose : vault::NewContacts::create;
    if (auto synced = vault::sync_anonymized_entities_to_contacts(vault, entities, new_contacts)) {
      mappings = std::move(synced->mappings);
      counters.contacts_created += synced->created;
      for (auto& entity : synced->proposed) {
        auto& listed = counters.contacts_to_confirm;
        // The list spans the run, so an entity equal to one proposed by an earlier file is not
        // listed again. Equality covers the entity as a whole, not just its name.
        if (std::find(listed.begin(), listed.end(), entity) == listed.end()) {
          listed.push_back(std::move(entity));
        }
      }
    }
  }
  const MappedRedaction redacted = apply_contact_mappings_and_redact(
      vault, texts.markdown, policy, mappings, std::string_view(session));
  counters.pii_tokens += redacted.pii_tokens_count;
  counters.secrets += redacted.secrets_redacted_count;
  bool reversible = redacted.reversible;
  // The three side texts must be redacted before the warning below is decided, because each call
  // may still turn `reversible` false.
  std::string ocr_text =
      redact_side_text(vault, texts.ocr_text, policy, mappings, session, reversible);
  std::string visual_description =
      redact_side_text(vault, texts.visual_description, policy, mappings, session, reversible);
  std::string transcript_text =
      redact_side_text(vault, texts.transcript, policy, mappings, session, reversible);
  // Decided once for the main and side texts together, so a file gets this warning at most once.
  if (!reversible) texts.warnings.emplace_back(kTokensNotKept);

  // Set only after a successful write, so an empty path in the item means that no Markdown file
  // was written for it.
  std::string output_md_path;
  if (request.write_md_files) {
    // A folder that leads into the service's own ones (an "anonim_md" linked there) takes no
    // file either.
    auto target = resolve_safe_md_output_path(fs::path(file.path), request.output_dir);
    if (target && !context.walls.refuses(*target)) {
      if (base::write_file_atomic(*target, redacted.redacted_text)) {
        output_md_path = base::path_to_text(*target);
      }
    }
  }
  std::string brain_doc_id;
  if (request.index_in_brain) {
    std::string uri = file.path;
    std::replace(uri.begin(), uri.end(), '\\', '/');
    const std::string_view sensitivity = base::trim_white_space(request.sensitivity);
    // The knowledge base redacts again under its own session; the text it gets holds only
    // tokens already, so no personal value reaches it.
    auto doc = vault::ingest_brain_document(
        vault, vault::IngestBrainDocReq{
                   .source_kind = "palquinder",
                   .source_uri = "anonim://" + uri,
                   .source_machine = context.machine_label,
                   .title = "[Palquinder] " + file.file_name,
                   .mime_or_ext = "md",
                   .markdown = redacted.redacted_text,
                   .sensitivity = sensitivity.empty() ? "confidential" : std::string(sensitivity),
                   .tags = texts.tags,
                   .byte_size = file.byte_size,
                   .force_reindex = true,
               });
    // A failed ingest leaves the id empty, and the item is still stored with its redacted text.
    if (doc) brain_doc_id = doc->id;
  }

  std::vector<std::string> tags = texts.tags;
  // std::unique drops only neighbouring duplicates, so the sort has to come first. A "png" from
  // the extension and another from the vision model end up as one tag.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  // The set drops repeats when several mappings lead to one contact. It must be filled before the
  // mappings are moved into the item below.
  std::set<std::string> contact_ids;
  for (const auto& mapping : mappings) {
    if (!mapping.contact_id.empty()) contact_ids.insert(mapping.contact_id);
  }
  vault::UpsertAnonimItemReq item{
      .job_id = job_id,
      .source_path = file.path,
      .file_name = file.file_name,
      .media_kind = file.media_kind,
      .ext = file.ext,
      .byte_size = file.byte_size,
      .markdown_anonymized = redacted.redacted_text,
      .output_md_path = output_md_path,
      .brain_doc_id = brain_doc_id,
      .pii_session_id = session,
      .ocr_text = std::move(ocr_text),
      .visual_description = std::move(visual_description),
      .transcript_text = std::move(transcript_text),
      .tags = std::move(tags),
      .pii_tokens_count = redacted.pii_tokens_count,
      .secrets_redacted_count = redacted.secrets_redacted_count,
      .linked_contact_ids = {contact_ids.begin(), contact_ids.end()},
      .entity_mappings = std::move(mappings),
      .engine_used = texts.engine,
      .warnings = texts.warnings,
  };
  auto stored = vault::upsert_anonim_item(vault, item);
  // A failed store yields no item, but the counters and any contacts, file or knowledge document
  // made above remain.
  if (!stored) return std::nullopt;
  return std::move(*stored);
}

}  // namespace

base::Result<AnonimRunResult> run_anonymisation(vault::VaultManager& vault,
                                                const AnonimProcessReq& request,
                                                const RunContext& context) {
  const auto roots = TRY(resolve_target_paths_multi(request.path, request.paths));
  // Comes after resolving, so the walls judge the resolved locations, and before the scan, so
  // nothing under a refused one is listed.
  TRY(refuse_walled_roots(roots, context.walls));
  const ToolProbes probes = get_tool_probes(context.tools);
  // The scan gets a limit of 100 files when the request sets none. Unsupported files are removed
  // afterwards, so fewer may remain to be processed.
  ScanFiles scan = collect_scan_files_multi(roots, request.include_subfolders,
                                            request.max_files.value_or(100), context.walls);
  std::erase_if(scan.files, [](const AnonimScanFileDto& file) { return !file.supported; });
  // The last point at which the run can end with an error; later trouble shows in warnings or
  // missing results. It also guarantees that scan.files has a front element for the first progress
  // report.
  if (scan.files.empty()) return base::Error::invalid(std::string(kNothingToProcess));

  const std::string job_id = fresh_anon_uid("ajob");
  const vault::PiiRedactionPolicy policy = redaction_policy(request);
  Counters counters;
  std::vector<std::string> job_warnings;
  // An output folder among the service's own ones counts as one that cannot be made: the
  // Markdown goes beside each source file instead.
  AnonimProcessReq effective = request;
  if (request.write_md_files) {
    const std::string_view output_dir = base::trim_white_space(request.output_dir);
    if (!output_dir.empty() && context.walls.refuses(fs::path(output_dir))) {
      // An empty folder makes resolve_safe_md_output_path choose the one beside the source. Only
      // the copy is changed, and process_file must be given that copy.
      effective.output_dir.clear();
      job_warnings.emplace_back(kOutputDirWalled);
    }
  }
  const ModelChoice models = choose_models(request, context.model_server);
  // Allowed but not available: the rule engine runs, and the job says so once.
  if (request.use_local_llm && models.text_model.empty()) {
    // Also added when the server is online but lists no model and the request names none.
    job_warnings.emplace_back(kLocalModelOff);
  }
  // Independent of the warning above: a run that allows local models but gets no text model, with
  // names to redact, carries both.
  if (request.redact_names && models.text_model.empty()) {
    job_warnings.emplace_back(kNamesOnlyAfterLabels);
  }
  AnonimRunResult result;
  result.job_id = job_id;
  const auto report = [&](std::uint64_t done, const std::string& current) {
    // The callback is optional, and calling an empty std::function would throw.
    if (context.on_progress) {
      context.on_progress(AnonimProgress{.job_id = job_id,
                                         .files_done = done,
                                         .total_files = scan.files.size(),
                                         .current_file = current});
    }
  };
  report(0, scan.files.front().file_name);
  for (std::size_t i = 0; i < scan.files.size(); ++i) {
    const AnonimScanFileDto& file = scan.files[i];
    auto item =
        process_file(vault, effective, context, probes, models, policy, file, job_id, counters);
    // A file without an item still counts as done in the progress, so the count reaches the total
    // in any case.
    if (item) result.items.push_back(std::move(*item));
    // Names the file about to start, not the one just finished. For files a, b and c the reports
    // are (0, a), (1, b), (2, c) and (3, empty).
    report(i + 1, i + 1 < scan.files.size() ? scan.files[i + 1].file_name : std::string());
  }

  // Stored last because its totals are known only after the loop; the items already carry its id.
  // With five files and one that gave no item, total_files is 5 and processed_files is 4.
  auto job = vault::upsert_anonim_job(
      vault, vault::UpsertAnonimJobReq{
                 .id = job_id,
                 .root_path = base::path_to_text(roots.front()),
                 .include_subfolders = request.include_subfolders,
                 .status = "completed",
                 .total_files = scan.files.size(),
                 .processed_files = result.items.size(),
                 .docs_count = counters.docs,
                 .images_count = counters.images,
                 .videos_count = counters.videos,
                 .contacts_created = counters.contacts_created,
                 .pii_tokens_count = counters.pii_tokens,
                 .secrets_redacted_count = counters.secrets,
                 .output_dir = std::string(base::trim_white_space(request.output_dir)),
                 .local_model = models.text_model,
                 .warnings = job_warnings,
             });
  // If the job cannot be stored this stays empty, while the job id and the items are still
  // returned.
  if (job) result.job = std::move(*job);
  result.contacts_to_confirm = std::move(counters.contacts_to_confirm);
  return result;
}

}  // namespace varmello::anonymise
