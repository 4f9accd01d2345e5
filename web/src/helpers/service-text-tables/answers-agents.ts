// The English twins of the AI agents' and the MCP server's: the agent catalogue, model checks, governance refusals.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Codex CLI / Desktop / MCP kliens csatlakoztatás a Haldervinor-hoz és Lintorve-hoz.":
      "Connect a Codex CLI / Desktop / MCP client to Haldervinor and Lintorve.",
    "Claude Code CLI / Desktop MCP integráció.": "Claude Code CLI / Desktop MCP integration.",
    "Google Antigravity IDE / CLI és natív MCP összeköttetés.":
      "Google Antigravity IDE / CLI and native MCP connection.",
    "Gemini App / CLI és MCP bridge.": "Gemini App / CLI and MCP bridge.",
    "Külső Perplexity App / MCP kliens csatlakoztatása a Quendrial Zozuz MCP-hez.":
      "Connect an outside Perplexity App / MCP client to the Quendrial Zozuz MCP.",
    "Külső Grok / xAI kliens csatlakoztatása a Quendrial Zozuz MCP-hez.":
      "Connect an outside Grok / xAI client to the Quendrial Zozuz MCP.",
    "Aktív helyi Ollama modell közvetlen feladatkiosztáshoz.": "Active local Ollama model for direct task assignment.",
    "Gépen gyorsítótárazott Ollama modell (futtatható `ollama serve` indítása után).":
      "Ollama model cached on this machine (runs once `ollama serve` is started).",
    "Helyi Ollama szerver (http://127.0.0.1:11434). Indítsd el a modellek listázásához.":
      "Local Ollama server (http://127.0.0.1:11434). Start it to list the models.",
    "Aktív Apple MLX modell közvetlen OpenAI-kompatibilis feladatkiosztáshoz.":
      "Active Apple MLX model for direct OpenAI-compatible task assignment.",
    "Lemezre letöltött Apple MLX modell (~/.cache/huggingface/hub) — futtatáshoz indítsd a mlx_lm.server-t.":
      "Apple MLX model downloaded to disk (~/.cache/huggingface/hub) — start mlx_lm.server to run it.",
    "LM Studio GGUF modell lokális OpenAI-kompatibilis végponttal.":
      "LM Studio GGUF model with a local OpenAI-compatible endpoint.",
    "LM Studio helyi OpenAI-kompatibilis GGUF / CUDA / DirectML futtató (http://127.0.0.1:1234/v1).":
      "LM Studio local OpenAI-compatible GGUF / CUDA / DirectML runner (http://127.0.0.1:1234/v1).",
    "Natív GGUF futtató CUDA / DirectML / Vulkan gyorsítással hálózatmentes sandboxban.":
      "Native GGUF runner with CUDA / DirectML / Vulkan acceleration in an offline sandbox.",
    "Agent viselkedési szabályzat és projekt kontextus": "Agent behaviour rules and project context",
    "Fő projekt dokumentáció és architektúra térkép": "Main project documentation and architecture map",
    "Aktív kódtár (Documents/dev)": "Active code base (Documents/dev)",
    "Teljes munkakönyvtár olvasása és keresése": "Reads and searches the whole working folder",
    "Haldervinor csatolt mappák": "Haldervinor attached folders",
    "Aktív projekt összes mappájának elérése": "Access to every folder of the active project",
    "Korábbi Thaddrien és Murrowen futások hosszú távú memóriája":
      "Long-term memory of earlier Thaddrien and Murrowen runs",
    "Projekt-specifikus döntések és preferencia-tár": "Project-specific decisions and preference store",
    "Fájlok, függvények és Haldervinor feladatok gráf-kapcsolatai":
      "Graph links of files, functions and Haldervinor tasks",
    "Meghajtók, gépek és biztonsági másolatok gráfja": "Graph of drives, machines and backups",
    "Varmello, Lintorve, Haldervinor, Murrowen és Vault eszközök HTTP/Stdio-n":
      "Varmello, Lintorve, Haldervinor, Murrowen and Vault tools over HTTP/Stdio",
    "Biztonságos fájlrendszer és Git diff/commit hozzáférés": "Safe file system and Git diff/commit access",
    "Séma-inspekció és read-only SQL lekérdezések": "Schema inspection and read-only SQL queries",
    "Ingyenes Llama 3.3, Qwen 2.5, DeepSeek R1 és Gemini Flash API":
      "Free Llama 3.3, Qwen 2.5, DeepSeek R1 and Gemini Flash API",
    "Flux, Kling Video, Wan 2.1 és Whisper felhő API": "Flux, Kling Video, Wan 2.1 and Whisper cloud API",
    "Titkosított profil-, Drive- és Agent-szinkronizálás": "Encrypted profile, Drive and Agent sync",
    "Bájtpontos BLAKE3 fájlellenőrzés": "Byte-exact BLAKE3 file check",
    "Kanban feladat létrehozás és állapotváltás": "Kanban task creation and state changes",
    "Wendolary jegyzet átadása Haldervinor feladatba": "Hands a Wendolary note over to a Haldervinor task",
    "Szigorú biztonsági, minőségi és regressziós kódvizsgálat": "Strict security, quality and regression code review",
    "Desktop, tablet és mobil felület optimalizáló skill": "Skill that optimises desktop, tablet and mobile layouts",
    "Titkosítatlan kulcsok és nyitott portok ellenőrzése": "Checks for unencrypted keys and open ports",
    "Tiltja API kulcsok, tokenek és privát fájlok kiírását": "Forbids writing out API keys, tokens and private files",
    "Fájltörlés és git push előtt kötelező megerősítés": "Confirmation required before deleting files and git push",
    "Megakadályozza a kijelölt projektmappán kívüli írást": "Prevents writing outside the chosen project folder",
    "Minden módosítás után tsc --noEmit + cargo test futtatása": "Runs tsc --noEmit + cargo test after every change",
    "Ellenőrzi, hogy az agent nem hallucinál nem létező fájlokat":
      "Checks that the agent does not hallucinate files that do not exist",
    "Precíz Magyar Mérnök Asszisztens": "Precise Hungarian Engineering Assistant",
    "Tömör, tényalapú magyar kommunikáció és tiszta diffek":
      "Concise, fact-based Hungarian communication and clean diffs",
    "Tömör, ellenőrzött tényekre épülő senior mérnöki stílus.":
      "Concise senior engineering style built on checked facts.",
    "Üzleti Stratéga & PM": "Business Strategist & PM",
    "Üzleti célokra, KPI-kra és határidőkre fókuszáló vezetői persona":
      "Leadership persona focused on business goals, KPIs and deadlines",
    "Üzleti érték, kockázatok és mérföldkövek prioritizálása.": "Prioritises business value, risks and milestones.",
    "Human-in-the-Loop (Minden lépés előtt)": "Human-in-the-Loop (before every step)",
    "Minden kritikus akció emberi jóváhagyásra vár": "Every critical action waits for human approval",
    "Human-on-the-Loop (Eszkaláció hibánál)": "Human-on-the-Loop (escalation on failure)",
    "Autonóm futás, emberi riasztás kivétel/bizonytalanság esetén":
      "Autonomous run, human alert on an exception or uncertainty",
    "Vezető agent osztja ki a részfeladatokat és független verifier ellenőrzi":
      "A lead agent hands out the subtasks and an independent verifier checks them",
    "Párhuzamos elemzés több fájlon, majd közös összegzés": "Parallel analysis of several files, then a joint summary",
    "Dedikált al-agent titkosítási és szabályzat-auditra": "Dedicated sub-agent for encryption and policy audits",
    "Többnyelvű (HU/EN/DE/ES/TR/RO/SK/SR) dokumentáló al-agent":
      "Multilingual (HU/EN/DE/ES/TR/RO/SK/SR) documenting sub-agent",
    "Apple Silicon (M1–M4, arm64) szükséges ehhez az MLX modellhez":
      "This MLX model needs Apple Silicon (M1–M4, arm64)",
    "Pickle alapú súlyfájl (.pt/.ckpt/.pkl) blokkolva Tier 1 sandboxban — válts Tier 2 konténerre!":
      "Pickle-based weight file (.pt/.ckpt/.pkl) blocked in the Tier 1 sandbox — switch to a Tier 2 container!",
    kategória: "category",
    "Ajánlott, nem kikényszerített: futtasd a modellt hálózat nélküli névtérben (unshare --net / bwrap), csak loopback eléréssel. A program maga nem zárja sandboxba a modelleket.":
      "Recommended, not enforced: run the model in a namespace without network (unshare --net / bwrap), with loopback access only. The program does not sandbox the models itself.",
    "Haldervinor <-> Thaddrien & Murrowen munkanapló": "Haldervinor <-> Thaddrien & Murrowen work log",
    "A feladat / prompt megadása kötelező.": "The task / prompt is required.",
    "Ehhez az agent sessionhöz nincs Haldervinor projekt rendelve.":
      "No Haldervinor project is assigned to this agent session.",
    "Nem található bevehető feladat az agent válaszában.": "No task to take in was found in the agent's answer.",
    "Ollama (Helyi LLM)": "Ollama (local LLM)",
  },
  [
    [
      "A sérült agent-governance.json félretéve ide: {0}. Amíg a szabályokat a Thaddrien -> Governance oldalon át nem nézi és el nem menti, az ügynökök fájl-, írási és jóváhagyáshoz kötött hívásai tiltva vannak. (agent-governance.json was damaged and set aside; agent calls under the policies are refused until the policies are reviewed and saved.)",
      "The damaged agent-governance.json was set aside as: {0}. Until the policies are reviewed and saved on the Thaddrien -> Governance page, the agents' file, write and approval calls are refused.",
    ],
    [
      "MCP access denied: '{0}' is another name of a file in the service's own configuration or data folders (a szolgáltatás saját fájljai nem érhetők el ügynökök számára).",
      "MCP access denied: '{0}' is another name of a file in the service's own configuration or data folders (the service's own files are not available to agents).",
    ],
    [
      "Az agent-governance.json sérült ({0}), és nem sikerült félretenni; a fájl érintetlen, az ügynökök szabályokhoz kötött hívásai tiltva vannak.",
      "agent-governance.json is damaged ({0}) and could not be set aside; the file is left untouched and the agents' calls under the policies are refused.",
    ],
    [
      "Az agent-governance.json nem olvasható ({0}); az ügynökök szabályokhoz kötött hívásai addig tiltva vannak.",
      "agent-governance.json cannot be read ({0}); the agents' calls under the policies are refused until then.",
    ],
    [
      "Ez a token a(z) '{0}' agenté, '{1}' nevében nem használható. (This token belongs to agent '{2}', not '{3}'.)",
      "This token belongs to agent '{2}', not '{3}'.",
    ],
    [
      "Az AI végpont ({0}) nyilvános címre vezetne ({1}): kitakarás nélküli szöveg nem küldhető oda.",
      "The AI endpoint ({0}) would lead to a public address ({1}): text without redaction cannot be sent there.",
    ],
    [
      "Gond nélkül fut ({0} GB RAM{1} / {2} GB szabad hely / függőségek rendben)",
      "Runs without trouble ({0} GB RAM{1} / {2} GB free space / dependencies in order)",
    ],
    [
      "Offline / Air-Gapped mód aktív: külső AI végpont blokkolva ({0}).",
      "Offline / Air-Gapped mode active: outside AI endpoint blocked ({0}).",
    ],
    [
      "📤 [Thaddrien -> {0}] (#{1} feladat) Feladat kiosztva:\n{2}",
      "📤 [Thaddrien -> {0}] (task #{1}) Task assigned:\n{2}",
    ],
    ["Kevés szabad tárhely: {0} GB szabad, {1} GB szükséges", "Low free disk space: {0} GB free, {1} GB needed"],
    ["Szoros VRAM ({0}/{1} GB — CPU/RAM offload szükséges)", "Tight VRAM ({0}/{1} GB — CPU/RAM offload needed)"],
    ["A modellazonosító nem kezdődhet kötőjellel: {0}", "A model id cannot start with a hyphen: {0}"],
    ["Kevés RAM: {0} GB elérhető, min. {1} GB szükséges", "Low RAM: {0} GB available, min. {1} GB needed"],
    ["{0} db feladat bevéve a Haldervinor táblába:\n", "{0} tasks taken into the Haldervinor board:\n"],
    ["Az agent-governance.json nem olvasható ({0})", "agent-governance.json cannot be read ({0})"],
    ["📤 [Thaddrien -> {0}] Feladat kiosztva:\n{1}", "📤 [Thaddrien -> {0}] Task assigned:\n{1}"],
    ["Az agent-governance.json sérült ({0}). {1}", "agent-governance.json is damaged ({0}). {1}"],
    ["Érvénytelen modell{0} a letöltéshez: {1}", "Invalid model{0} for download: {1}"],
    ["Nem támogatott OS: {0} (elvárt: {1})", "Unsupported OS: {0} (expected: {1})"],
    ["Érvénytelen sandbox szint: {0}", "Invalid sandbox tier: {0}"],
    ["Szoros memória ({0}/{1} GB)", "Tight memory ({0}/{1} GB)"],
    ["{0} üres választ adott.", "{0} gave an empty answer."],
    ["MLX szerver hiba ({0})", "MLX server error ({0})"],
    ["Hiányzó függőség: {0}", "Missing dependency: {0}"],
    ["Ollama hiba ({0})", "Ollama error ({0})"],
  ],
);
