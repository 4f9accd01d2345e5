// The suite's seed rows: the opening credit of the compute-credit ledger, the built-in model
// catalogue and the starter clipboard items. The credit and model seeds are evaluated at every
// open under their own condition, so deleted catalogue rows come back; the starter clipboard
// items come once into a vault (marked in `vault_seed_marks`), so a history the user emptied
// stays empty.

#include <string>
#include <vector>

#include "base/ids.h"
#include "base/json.h"
#include "vault/db/record_rows.h"
#include "vault/deployment.h"
#include "vault/schema/schema.h"

namespace varmello::vault {
namespace {

// Writes starter rows into tables that the schema batch has already created. Rows are described by
// small structs registered with VARMELLO_RECORD, whose fields feed the named placeholders of the
// SQL. Fixed data sits in one struct and values known only at run time in another, and both are
// bound to the same statement. Each of the three seed functions guards against repeats in its own
// way: a count of the ledger, a conflict on the model id, or a stored mark. The caller supplies
// the time, so rows seeded in one call share it.
struct SeedModel {
  const char* id;
  const char* name;
  const char* family;
  const char* category;
  const char* provider;
  const char* format;
  const char* quantization;
  const char* parameters_label;
  int min_ram_gb;
  int min_vram_gb;
  double disk_gb;
  bool requires_apple_silicon;
  std::vector<std::string> os_support;    // "os_support_json"
  std::vector<std::string> dependencies;  // "dependencies_json"
  const char* description;
};
// These names have to agree with the placeholders of kInsertModel. The 15 fields cover 15 of its
// 19 placeholders; the two lists appear there as :os_support_json and :dependencies_json, which go
// into TEXT columns. A field added to the struct needs an entry here and a column and placeholder
// in the statement.
VARMELLO_RECORD(SeedModel, JREQ(id), JREQ(name), JREQ(family), JREQ(category), JREQ(provider),
                JREQ(format), JREQ(quantization), JREQ(parameters_label), JREQ(min_ram_gb),
                JREQ(min_vram_gb), JREQ(disk_gb), JREQ(requires_apple_silicon), JREQ(os_support),
                JREQ(dependencies), JREQ(description));

// What a seeded catalogue row adds to its model: where it is fetched from, and when.
struct SeedModelSource {
  std::string quendrial_vurad_path;
  std::string download_url;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
// Covers the remaining four placeholders of kInsertModel. Its field names stay distinct from those
// of SeedModel, so each placeholder has one source.
VARMELLO_RECORD(SeedModelSource, JREQ(quendrial_vurad_path), JREQ(download_url),
                JREQ(created_at_ms), JREQ(updated_at_ms));

// Built on the first call and kept until the program ends, so the returned reference stays valid
// and later opens reuse the list. It is not a constexpr array like kSeedClips because its rows
// hold vectors of strings. The initialisers are positional: in the first row 8, 6, 4.4 are
// min_ram_gb, min_vram_gb and disk_gb, and swapping the first two would still compile. An id is a
// lasting key: renaming one adds a second row to vaults that hold the old one.
const std::vector<SeedModel>& seed_models() {
  static const std::vector<SeedModel> models = {
      // clang-format off
      {"qwen2.5-7b-instruct-mlx-4bit", "Qwen 2.5 7B Instruct (MLX 4-bit)", "Qwen2.5", "llm",
       "quendrial_vurad", "mlx", "4bit", "7.6B", 8, 6, 4.4, true, {"macos"}, {"mlx_lm", "python3"},
       "Gyors, magyarul is kiváló helyi nyelvi modell Apple Silicon gépekre."},
      {"qwen2.5-coder-14b-mlx-4bit", "Qwen 2.5 Coder 14B (MLX 4-bit)", "Qwen2.5-Coder", "llm",
       "quendrial_vurad", "mlx", "4bit", "14.7B", 16, 10, 8.6, true, {"macos"},
       {"mlx_lm", "python3"},
       "Kódolásra és agentikus eszközhasználatra optimalizált MLX modell."},
      {"llama-3.2-3b-instruct", "Llama 3.2 3B Instruct", "Llama 3.2", "llm", "ollama", "ollama",
       "Q4_K_M", "3.2B", 6, 3, 2.0, false, {"macos", "linux", "windows"}, {"ollama"},
       "Ultrakönnyű helyi LLM jegyzetekhez, összefoglaláshoz és automatizmusokhoz."},
      {"qwen2.5:14b", "Qwen 2.5 14B (Ollama)", "Qwen2.5", "llm", "ollama", "ollama", "Q4_K_M",
       "14B", 16, 10, 9.0, false, {"macos", "linux", "windows"}, {"ollama"},
       "Kiegyensúlyozott többnyelvű modell helyi RAG és Thaddrien munkához."},
      {"deepseek-r1:32b", "DeepSeek R1 32B Reasoning", "DeepSeek-R1", "llm", "ollama", "ollama",
       "Q4_K_M", "32B", 32, 20, 19.8, false, {"macos", "linux", "windows"}, {"ollama"},
       "Mély érvelési (chain-of-thought) helyi modell összetett tervezéshez."},
      {"gemma3:12b", "Gemma 3 12B Multimodal", "Gemma 3", "llm", "ollama", "ollama", "Q4_K_M",
       "12B", 16, 9, 8.1, false, {"macos", "linux", "windows"}, {"ollama"},
       "Google Gemma 3 nyílt súlyú látás+szöveg modell képelemzéshez is."},
      {"llama3.3:70b", "Llama 3.3 70B Instruct", "Llama 3.3", "llm", "ollama", "ollama", "Q4_K_M",
       "70B", 48, 42, 42.5, false, {"macos", "linux", "windows"}, {"ollama"},
       "Csúcskategóriás 70B helyi modell nagy memóriájú munkaállomásokra."},
      {"flux-1-schnell-4bit", "FLUX.1 Schnell (4-bit Local)", "FLUX.1", "image", "quendrial_vurad",
       "diffusers", "NF4 / 4bit", "12B", 16, 10, 11.5, false, {"macos", "linux", "windows"},
       {"python3"},
       "Villámgyors 4 lépéses lokális képgeneráló modell (fotórealisztikus & design)."},
      {"flux-1-dev-q8", "FLUX.1 Dev (8-bit Studio)", "FLUX.1", "image", "quendrial_vurad",
       "comfyui", "Q8_0", "12B", 24, 16, 14.2, false, {"macos", "linux", "windows"}, {"python3"},
       "Stúdió minőségű helyi képgenerátor pontos szöveg-rendereléssel."},
      {"sdxl-turbo-fp16", "SDXL Turbo FP16", "Stable Diffusion XL", "image", "quendrial_vurad",
       "diffusers", "FP16", "3.5B", 12, 8, 6.9, false, {"macos", "linux", "windows"}, {"python3"},
       "Gyors, kis memóriaigényű képgenerálás és Jorrimund batch fotó-előfeldolgozás."},
      {"ltx-video-2b-distilled", "LTX-Video 2B Distilled", "LTX-Video", "video", "quendrial_vurad",
       "diffusers", "FP16", "2B", 16, 12, 9.4, false, {"macos", "linux", "windows"},
       {"python3", "ffmpeg"},
       "Valós idejűhöz közeli lokális videógeneráló modell (szöveg/kép -> videó)."},
      {"wan2.1-t2v-1.3b", "Wan 2.1 T2V 1.3B", "Wan 2.1", "video", "quendrial_vurad", "diffusers",
       "BF16", "1.3B", 16, 8, 7.2, false, {"macos", "linux", "windows"}, {"python3", "ffmpeg"},
       "Kompakt lokális videógenerátor laptopokra is, stabil mozgáskoherenciával."},
      {"wan2.1-t2v-14b", "Wan 2.1 T2V 14B Cinema", "Wan 2.1", "video", "quendrial_vurad", "comfyui",
       "Q4_K_M", "14B", 36, 24, 26.5, false, {"macos", "linux", "windows"}, {"python3", "ffmpeg"},
       "Mozis minőségű nagy helyi videógeneráló modell Jorrimund fürtökhöz is."},
      {"hunyuan-video-q4", "HunyuanVideo 13B Q4", "HunyuanVideo", "video", "quendrial_vurad",
       "gguf", "Q4_K_M", "13B", 32, 20, 18.4, false, {"macos", "linux", "windows"},
       {"python3", "ffmpeg"},
       "Nagy felbontású nyílt videógenerátor összetett kameramozgással."},
      {"whisper-large-v3-turbo-mlx", "Whisper Large v3 Turbo (MLX)", "Whisper", "audio",
       "quendrial_vurad", "mlx", "FP16", "809M", 8, 4, 1.6, true, {"macos"}, {"python3", "ffmpeg"},
       "Magyar és 99 nyelvű ultragyors diktálás / Murrowen átírás helyben."},
      {"llama3.2:3b", "Llama 3.2 3B Instruct (GGUF)", "Llama 3.2", "llm", "ollama", "gguf",
       "Q4_K_M", "3B", 6, 4, 2.0, false, {"windows", "linux", "macos"}, {"ollama"},
       "Könnyű, gyors helyi modell Windows CUDA / DirectML, Linux és macOS rendszerekre (GGUF "
       "biztonságos súlyformátum)."},
      {"qwen2.5:7b", "Qwen 2.5 7B Instruct (GGUF)", "Qwen 2.5", "llm", "ollama", "gguf", "Q4_K_M",
       "7B", 8, 6, 4.7, false, {"windows", "linux", "macos"}, {"ollama"},
       "Sokoldalú Windows / Linux / macOS általános és RAG modell GGUF formátumban."},
      {"qwen2.5-coder:7b", "Qwen 2.5 Coder 7B (GGUF)", "Qwen 2.5 Coder", "llm", "ollama", "gguf",
       "Q4_K_M", "7B", 8, 6, 4.7, false, {"windows", "linux", "macos"}, {"ollama"},
       "Kódelemző és Thaddrien automatizáló helyi GGUF modell Windows/Linux/macOS gépekre."},
      {"nomic-embed-text", "Nomic Embed Text v1.5 (GGUF)", "Nomic Embed", "llm", "ollama", "gguf",
       "F16", "137M", 2, 1, 0.3, false, {"windows", "linux", "macos"}, {"ollama"},
       "Ultragyors helyi vektoros embedding modell Ysmerwood / Vault kereséshez."},
      {"whisper-large-v3-turbo-onnx", "Whisper Large v3 Turbo (ONNX / DirectML)", "Whisper",
       "audio", "quendrial_vurad", "onnx", "INT8 / FP16", "809M", 4, 2, 1.5, false,
       {"windows", "linux", "macos"}, {},
       "Cross-platform ONNX + DirectML beszédfelismerő (Windows GPU/NPU/CPU-n függőség nélkül "
       "fut)."},
      {"hailo-yolov8-rpi", "Hailo-8 / 8L Vision Pack (HEF)", "Hailo Vision", "image",
       "quendrial_vurad", "hef", "INT8", "AI HAT", 2, 0, 0.2, false, {"linux"}, {"hailortcli"},
       "Raspberry Pi 5 AI HAT / AI HAT+ hardveres neurális képfelismerő modell csomag."},
      // clang-format on
  };
  return models;
}

// OR IGNORE leaves a row whose id exists untouched, with its installed flag, local_path, download
// state and created_at_ms. In return, a corrected description or disk size in seed_models reaches
// only vaults that lack the row. The literals describe a model not yet fetched: installed 0,
// status 'remote', progress 0. In SQLite, IGNORE skips a row on a NOT NULL conflict as well, and a
// skipped row counts as success.
constexpr std::string_view kInsertModel = R"sql(
INSERT OR IGNORE INTO model_registry (
  id, name, family, category, provider, format, quantization, parameters_label,
  min_ram_gb, min_vram_gb, disk_gb, requires_apple_silicon, os_support_json, dependencies_json,
  quendrial_vurad_path, download_url, description,
  sha256, license, local_path, installed, download_status, download_progress,
  created_at_ms, updated_at_ms)
VALUES (:id, :name, :family, :category, :provider, :format, :quantization, :parameters_label,
        :min_ram_gb, :min_vram_gb, :disk_gb, :requires_apple_silicon, :os_support_json,
        :dependencies_json, :quendrial_vurad_path, :download_url, :description,
        '', 'Apache-2.0 / Open', '', 0, 'remote', 0, :created_at_ms, :updated_at_ms))sql";

// Plain const char* members let kSeedClips be constexpr. tags_json is JSON text already written
// out, unlike the lists in SeedModel, so a typing slip in it is stored as it stands and shows only
// when the tags are parsed.
struct SeedClip {
  const char* id;
  const char* kind;
  const char* title;
  const char* content;
  const char* tags_json;
};
VARMELLO_RECORD(SeedClip, JREQ(id), JREQ(kind), JREQ(title), JREQ(content), JREQ(tags_json));

struct SeedCredit {
  std::string id;
  std::uint64_t created_at_ms = 0;
};
VARMELLO_RECORD(SeedCredit, JREQ(id), JREQ(created_at_ms));

// Keeps the run-time values out of SeedClip, whose rows are fixed at compile time.
struct SeedTimes {
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(SeedTimes, JREQ(created_at_ms), JREQ(updated_at_ms));

// The ids are fixed, so a starter has the same id in each vault. An entry added here reaches only
// vaults with no mark and an empty clipboard; bringing it to the others would take a mark of a
// different name.
constexpr SeedClip kSeedClips[] = {
    {"clip_seed_prompt_review", "prompt", "Senior Code & UX Review Prompt",
     "Vizsgáld át a következő kódrészletet teljesítmény, biztonság (path traversal, RBAC) és "
     "mobil UX szempontból. Adj konkrét diff javaslatokat!",
     R"(["prompt","review"])"},
    {"clip_seed_skill_template", "skill", "SKILL.md — Vennadorwick Ügynök Sablon",
     "---\n"
     "name: workspace-analyst\n"
     "description: Biztonságos munkatér-adatforrás elemző (nyers export tiltva)\n"
     "---\n"
     "\n"
     "# Szabályok\n"
     "1. Csak összegzett elemzést adj ki, nyers rekordot ne exportálj.\n"
     "2. Minden kimenetet láss el forráshivatkozással.",
     R"(["skill","vennadorwick"])"},
    {"clip_seed_guardrail_privacy", "guardrail", "Zero-Trust Anti-Exfiltration Guardrail",
     "SOHA ne írj ki API kulcsot, jelszót, privát kulcsot vagy védett munkatér-adatforrás nyers "
     "exportot külső vágólapra vagy publikus Marketplace csomagba.",
     R"(["guardrail","security"])"},
    {"clip_seed_eval_mobile", "eval", "Eval: Mobil & Biztonsági Kapu",
     "- [ ] 390px mobil szélességen nincs vízszintes túlcsordulás\n"
     "- [ ] Munkatér RBAC tag csak a kijelölt appokat éri el\n"
     "- [ ] Offline fallback működik",
     R"(["eval","qa"])"},
};

// Plain INSERT without OR IGNORE: the caller runs it only when clipboard_items is empty, so a
// clash of ids would mean a duplicate in kSeedClips and comes back as an error. pinned = 1 puts
// the starters ahead of unpinned items in the order idx_clipboard_updated is built for. They share
// one updated_at_ms, so that order does not settle which starter comes first.
constexpr std::string_view kInsertClip = R"sql(
INSERT INTO clipboard_items (
  id, kind, title, content, image_data, source_app, tags_json, pinned, favorite, workspace_id,
  sync_scope, share_scope, created_at_ms, updated_at_ms)
VALUES (:id, :kind, :title, :content, '', 'Quendrial Starter', :tags_json, 1, 1, '', 'default',
        'private', :created_at_ms, :updated_at_ms))sql";

}  // namespace

// Looks for any ledger row, not for the opening one: a ledger that holds a single other entry gets
// nothing. With a count of 0 one 'earn' row of 250.0 goes in; the next open counts 1 and returns.
// The count is the only guard, since the row's id is generated at each seeding and no fixed key
// would stop a second one.
base::Result<void> seed_initial_vurad_credits(db::Connection& connection, std::uint64_t now_ms) {
  const std::int64_t count =
      TRY(connection.query_int64("SELECT COUNT(*) FROM vurad_credit_ledger"));
  if (count != 0) return base::ok();
  return db::execute_record(
      connection,
      "INSERT INTO vurad_credit_ledger (id, direction, amount, job_id, shard_id, node_name, note, "
      "created_at_ms) VALUES (:id, 'earn', 250.0, '', '', 'Quendrial Cloud', "
      "'Kezdő Zozuz Kredit egyenleg (Jorrimund)', :created_at_ms)",
      SeedCredit{base::new_prefixed_id("crd_"), now_ms});
}

base::Result<void> seed_default_model_catalog(db::Connection& connection, std::uint64_t now_ms) {
  // One statement for every model: this runs at each open, and the insert's parse was most of it.
  db::Statement insert = TRY(connection.prepare(kInsertModel));
  // Tries all 21 models at each open. If 20 are present and one was deleted, 20 inserts are
  // ignored and one takes effect, with the current now_ms as its creation time.
  for (const SeedModel& model : seed_models()) {
    // Category and id form the path: sdxl-turbo-fp16 in category image gives
    // /models/image/sdxl-turbo-fp16 after the host. Ids with a colon, such as qwen2.5:7b, go in
    // unescaped, which a URL path permits. A changed host or category alters only rows inserted
    // afterwards.
    const std::string address =
        "https://" + std::string(kCloudServiceHost) + "/models/" + model.category + "/" + model.id;
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // precedes the bind on every turn; on the first there is nothing to undo. A reset keeps the
    // old bindings, but the two records set all 19 placeholders, so nothing carries over from the
    // previous model.
    TRY(insert.reset());
    TRY(db::bind_record(insert, model, SeedModelSource{address, address, now_ms, now_ms}));
    TRY(insert.run());
  }
  return base::ok();
}

// There are three cases. With a mark, nothing happens. Without one and with an empty table, the
// four starters and the mark go in. Without one but with items present, only the mark does. After
// either of the last two, later opens stop at the first query.
base::Result<void> seed_default_clipboard_items(db::Connection& connection, std::uint64_t now_ms) {
  constexpr std::string_view kMark = "clipboard_starter_items";
  if (TRY(connection.query_int64("SELECT COUNT(*) FROM vault_seed_marks WHERE name=?1", kMark)) >
      0) {
    return base::ok();
  }
  // A vault from before the mark that holds items keeps them and gets no starters.
  const std::int64_t count = TRY(connection.query_int64("SELECT COUNT(*) FROM clipboard_items"));
  if (count == 0) {
    for (const SeedClip& clip : kSeedClips) {
      TRY(db::execute_record(connection, kInsertClip, clip, SeedTimes{now_ms, now_ms}));
    }
  }
  // Written after the items, so a failed insert returns without leaving a mark. OR IGNORE turns a
  // mark that another connection wrote in the meantime into a success instead of a key conflict.
  return connection.execute(
      "INSERT OR IGNORE INTO vault_seed_marks (name, created_at_ms) VALUES (?1, ?2)", kMark,
      now_ms);
}

}  // namespace varmello::vault
