/*
 * Holds the catalogue as a compile-time table and answers listings and searches from it. Each call
 * copies the rows into records that own their strings, so callers may change or move what they get
 * without touching the table. The search filters the full listing, which is why an item has the
 * same id in a search result as in the whole catalogue.
 */
#include "agents/marketplace_catalog.h"

#include <array>

#include "base/text.h"

namespace varmello::agents {

namespace {

// The base addresses the three API rows refer to.
constexpr std::string_view kOpenRouterApi = "https://openrouter.ai/api/v1";
// As constexpr views of string literals these can stand inside the constexpr table, and they stay
// valid for the whole run.
constexpr std::string_view kFalQueueApi = "https://queue.fal.run";
constexpr std::string_view kMakerCloudApi = "https://api.quendrial.cloud/api";

// Rows are filled by position and all six fields have one type, so two swapped values in a row
// still compile and only show up in the output.
struct Row {
  std::string_view category, name, description, spec_value, badge, source;
};

// The order is part of the result, since the index goes into the id: the first row is
// "mkt_0_files" and the OpenRouter row "mkt_11_apis". A row put in the middle renumbers every
// later id; one added at the end changes none. The array size must follow the number of rows: too
// many rows do not compile, but too few leave empty items at the end. Categories are written in
// lower case because the search compares them as they stand.
constexpr std::array<Row, 34> kCatalog = {{
      {"files", "AGENTS.md / System Spec", "Agent viselkedési szabályzat és projekt kontextus", "AGENTS.md", "Core", "Local"},
      {"files", "Project README & Docs", "Fő projekt dokumentáció és architektúra térkép", "README.md", "Docs", "Local"},
      {"folders", "Aktív kódtár (Documents/dev)", "Teljes munkakönyvtár olvasása és keresése", "~/Documents/dev", "Workspace", "Local"},
      {"folders", "Haldervinor csatolt mappák", "Aktív projekt összes mappájának elérése", "haldervinor://active-folders", "Dynamic", "Quendrial"},
      {"memory", "Episodic Session Memory", "Korábbi Thaddrien és Murrowen futások hosszú távú memóriája", "sqlite://agent_sessions_memory", "Persistent", "Quendrial"},
      {"memory", "Project Knowledge Memory", "Projekt-specifikus döntések és preferencia-tár", "vault://project_memory", "Encrypted", "Vault"},
      {"graph", "Codebase & Task Dependency Graph", "Fájlok, függvények és Haldervinor feladatok gráf-kapcsolatai", "graph://quendrial-knowledge-graph", "GraphRAG", "Quendrial"},
      {"graph", "Cobrelane & 3-2-1 Topology Graph", "Meghajtók, gépek és biztonsági másolatok gráfja", "graph://drive-topology", "Graph", "Cobrelane"},
      {"mcps", "Quendrial Zozuz MCP Server", "Varmello, Lintorve, Haldervinor, Murrowen és Vault eszközök HTTP/Stdio-n", "mcp://quendrial-space", "Official", "Quendrial"},
      {"mcps", "Filesystem & Git MCP", "Biztonságos fájlrendszer és Git diff/commit hozzáférés", "mcp://filesystem-git", "Standard", "MCP"},
      {"mcps", "Postgres / SQLite Read-Only MCP", "Séma-inspekció és read-only SQL lekérdezések", "mcp://sqlite-readonly", "Data", "MCP"},
      {"apis", "OpenRouter (:free Gateway)", "Ingyenes Llama 3.3, Qwen 2.5, DeepSeek R1 és Gemini Flash API", kOpenRouterApi, "Free Tier", "OpenRouter"},
      {"apis", "Fal.ai Media & Video API", "Flux, Kling Video, Wan 2.1 és Whisper felhő API", kFalQueueApi, "Media AI", "Fal.ai"},
      {"apis", "Quendrial Cloud Cloud Sync API", "Titkosított profil-, Drive- és Agent-szinkronizálás", kMakerCloudApi, "Cloud", "Quendrial"},
      {"tools", "shell_read_only", "Determinisztikus read-only diagnosztika (ls, rg, git status)", "tool:shell_read_only", "Deterministic", "Core"},
      {"tools", "blake3_hash_verify", "Bájtpontos BLAKE3 fájlellenőrzés", "tool:blake3_verify", "Crypto", "Core"},
      {"tools", "project_task_upsert", "Kanban feladat létrehozás és állapotváltás", "tool:project_task_upsert", "Haldervinor", "Core"},
      {"tools", "notes_to_task_promote", "Wendolary jegyzet átadása Haldervinor feladatba", "tool:notes_promote", "Wendolary", "Core"},
      {"skills", "senior-code-reviewer", "Szigorú biztonsági, minőségi és regressziós kódvizsgálat", "skill:senior-code-reviewer", "Quality", "Vennadorwick"},
      {"skills", "ui-ux-responsive-auditor", "Desktop, tablet és mobil felület optimalizáló skill", "skill:ui-ux-responsive-auditor", "Design", "Vennadorwick"},
      {"skills", "darer-security-hardener", "Titkosítatlan kulcsok és nyitott portok ellenőrzése", "skill:darer-security-hardener", "Security", "Vennadorwick"},
      {"guardrails", "No Secret Leakage Guardrail", "Tiltja API kulcsok, tokenek és privát fájlok kiírását", "guardrail:no-secret-leakage", "Strict", "Safety"},
      {"guardrails", "Human Approval Before Delete/Push", "Fájltörlés és git push előtt kötelező megerősítés", "guardrail:approve-destructive", "HITL", "Safety"},
      {"guardrails", "Workspace Path Jail", "Megakadályozza a kijelölt projektmappán kívüli írást", "guardrail:path-jail", "Sandbox", "Safety"},
      {"evals", "TypeScript + Cargo Offline Gate", "Minden módosítás után tsc --noEmit + cargo test futtatása", "eval:tsc-cargo-gate", "CI Eval", "Eval"},
      {"evals", "Response Faithfulness Check", "Ellenőrzi, hogy az agent nem hallucinál nem létező fájlokat", "eval:faithfulness", "LLM Judge", "Ostrivel"},
      {"prompts", "Precíz Magyar Mérnök Asszisztens", "Tömör, tényalapú magyar kommunikáció és tiszta diffek", "Tömör, ellenőrzött tényekre épülő senior mérnöki stílus.", "Persona", "Prompt"},
      {"prompts", "Üzleti Stratéga & PM", "Üzleti célokra, KPI-kra és határidőkre fókuszáló vezetői persona", "Üzleti érték, kockázatok és mérföldkövek prioritizálása.", "PM", "Prompt"},
      {"human_loop", "Human-in-the-Loop (Minden lépés előtt)", "Minden kritikus akció emberi jóváhagyásra vár", "in_the_loop", "Strict", "Governance"},
      {"human_loop", "Human-on-the-Loop (Eszkaláció hibánál)", "Autonóm futás, emberi riasztás kivétel/bizonytalanság esetén", "on_the_loop", "Balanced", "Governance"},
      {"orchestration", "Supervisor -> Workers -> Verifier", "Vezető agent osztja ki a részfeladatokat és független verifier ellenőrzi", "orch:supervisor-verifier", "Pattern", "Orch"},
      {"orchestration", "Parallel Map-Reduce Squad", "Párhuzamos elemzés több fájlon, majd közös összegzés", "orch:parallel-mapreduce", "Fast", "Orch"},
      {"subagents", "Security & Compliance Subagent", "Dedikált al-agent titkosítási és szabályzat-auditra", "subagent:security-auditor", "Worker", "Subagent"},
      {"subagents", "Docs & Localization Subagent", "Többnyelvű (HU/EN/DE/ES/TR/RO/SK/SR) dokumentáló al-agent", "subagent:docs-l10n", "Worker", "Subagent"},
}};

// Gives both search arguments one form, so " Tools " becomes "tools" and a blank text becomes
// empty, which the search takes as "no filter". Accented capitals stay as they are.
std::string normalised(std::string_view text) {
  return base::ascii_lowercase(base::trim_white_space(text));
}

}  // namespace

std::vector<AgentMarketplaceItemDto> builtin_marketplace_catalog() {
  std::vector<AgentMarketplaceItemDto> items;
  items.reserve(kCatalog.size());
  for (std::size_t i = 0; i < kCatalog.size(); ++i) {
    const Row& row = kCatalog[i];
    // The category is repeated in the id only for reading; the index alone already makes it
    // unique.
    items.push_back({.id = "mkt_" + std::to_string(i) + "_" + std::string(row.category),
                     .category = std::string(row.category),
                     .name = std::string(row.name),
                     .description = std::string(row.description),
                     .spec_value = std::string(row.spec_value),
                     .badge = std::string(row.badge),
                     .source = std::string(row.source)});
  }
  return items;
}

// One pass over a fresh copy of the catalogue, keeping its order; an item must pass both the
// category filter and the text filter. With " APIs " and "LLAMA" the arguments become "apis" and
// "llama", and only the OpenRouter row remains, through its description.
std::vector<AgentMarketplaceItemDto> search_marketplace(std::string_view category,
                                                        std::string_view q) {
  const std::string wanted = normalised(category);
  const std::string text = normalised(q);
  std::vector<AgentMarketplaceItemDto> out;
  // The range-for keeps the returned temporary alive for the whole loop, and the non-const
  // reference lets matching items be moved out of it.
  for (auto& item : builtin_marketplace_catalog()) {
    // The category must be equal, not merely contained: "tool" selects nothing here, though as
    // search text it finds the "tools" rows. "all" is a reserved word, so a category of that name
    // could not be selected by itself.
    if (!wanted.empty() && wanted != "all" && wanted != item.category) continue;
    // Name, description and spec value are lowered in the same way as the search text, so "BLAKE3"
    // and "blake3" find the same rows, while accented letters match only in the same case. The
    // category needs no lowering, as the table holds it in lower case. Badge and source are not
    // searched.
    const bool match = text.empty() || base::ascii_lowercase(item.name).contains(text) ||
                       base::ascii_lowercase(item.description).contains(text) ||
                       base::ascii_lowercase(item.spec_value).contains(text) ||
                       item.category.contains(text);
    // The moved-from item stays behind in the temporary list and is not read again.
    if (match) out.push_back(std::move(item));
  }
  return out;
}

}  // namespace varmello::agents
