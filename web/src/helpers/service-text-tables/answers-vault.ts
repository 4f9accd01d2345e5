// The English twins of the vault's and its storage modules': recovery notices, refusals and the records it seeds.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Az agent neve kötelező.": "The agent's name is required.",
    "Bizonytalanság vagy destructív művelet esetén emberi jóváhagyás":
      "Human approval on uncertainty or a destructive action",
    "Session memória (episodic)": "Session memory (episodic)",
    "Nincs titkos kulcs kiszivárgás": "No secret key leaks",
    "Az automatizmus neve kötelező.": "The automation's name is required.",
    "Nincs megadva a biztonsági mentések mappája (No backup folder is set)": "No backup folder is set",
    "A biztonsági mentések mappája teljes elérési út legyen, / jellel az elején (The backup folder must be a full path starting with /)":
      "The backup folder must be a full path starting with /",
    "A biztonsági mentések mappájának neve nem tartalmazhat NUL bájtot (The backup folder's name cannot contain a NUL byte)":
      "The backup folder's name cannot contain a NUL byte",
    "A biztonsági mentések mappája nem lehet a vault mappáján belül (The backup folder cannot be inside the vault folder)":
      "The backup folder cannot be inside the vault folder",
    "Már készül egy biztonsági mentés (A backup is already running)": "A backup is already running",
    "A biztonsági mentések mappája nem található (The backup folder does not exist)":
      "The backup folder does not exist",
    "A biztonsági mentések helye nem mappa (The backup location is not a folder)":
      "The backup location is not a folder",
    "A biztonsági mentések mappája nem írható (The backup folder is not writable)": "The backup folder is not writable",
    naplóban: "log",
    fájlban: "file",
    "# Megbeszélés jegyzet\n\n- Kattints a diktálás / hangátírás ikonra a beszélőkhöz kötött jegyzeteléshez.\n- A beszélgetést 1 kattintással Haldervinor projektté vagy feladattá alakíthatod.":
      "# Meeting note\n\n- Click the dictation / transcription icon to take notes tied to the speakers.\n- With one click you can turn the conversation into a Haldervinor project or task.",
    "## Beszélgetés & Hangátirat kivonat\n": "## Conversation & transcript excerpt\n",
    "Megosztott fájlok a megbeszélésből": "Files shared in the meeting",
    "A Murrowen szobából automatikusan csatolt fájlok.": "Files attached automatically from the Murrowen room.",
    Felhasználó: "User",
    "Szinkronizált szoba": "Synced room",
    "Üres cél vagy érték — kihagyva.": "Empty target or value — skipped.",
    "A cég neve kötelező.": "The company's name is required.",
    "Saját aktív Quendrial ID fiók": "Own active Quendrial ID account",
    "Képek / Fotók": "Images / photos",
    Videók: "Videos",
    "Archívumok & Telepítők": "Archives & installers",
    "Kód & Adat": "Code & data",
    Egyéb: "Other",
    "Lokális mappa": "Local folder",
    "Kiválasztott tároló": "Chosen storage",
    "Várakozik a fájlfa beolvasására…": "Waiting to read the file tree…",
    "Várakozik a teljes BLAKE3 bit-rot ellenőrzésre…": "Waiting for the full BLAKE3 bit-rot check…",
    "Várakozik a BLAKE3 katalógus-indexelésre…": "Waiting for the BLAKE3 catalogue indexing…",
    "Könyvtárfa beolvasása folyamatban…": "Reading the folder tree…",
    "BLAKE3 teljes fájl-ellenőrzés folyamatban…": "BLAKE3 full file check in progress…",
    "BLAKE3 katalógus-ellenőrzés folyamatban…": "BLAKE3 catalogue check in progress…",
    "Ismeretlen gyártó": "Unknown maker",
    "Hiányzik a tárolt titkosított kulcs hivatkozás.": "The stored encrypted key reference is missing.",
    "Vágólap elem": "Clipboard item",
    "A vágólap elem tartalma nem lehet üres.": "A clipboard item's content cannot be empty.",
    "Jegyzetből létrehozott feladat": "Task made from a note",
    "Zero-Knowledge kulcs nem elérhető: lépj be Quendrial ID-vel, adj meg egyedi Szinkron jelmondatot, vagy oldd fel a Vaultot.":
      "Zero-Knowledge key not available: sign in with Quendrial ID, set your own sync passphrase, or unlock the Vault.",
    "semmi sem kerül titkosítva a felhőbe, amíg a Szinkron jelmondatot újra meg nem adod vagy ki nem törlöd.":
      "nothing is sealed for the cloud until the sync passphrase is set again or cleared.",
    "A felhő-pillanatkép egyedi Zero-Knowledge szinkron-jelszóval van védve. Add meg ugyanazt a szinkron-jelszót a Beállításokban!":
      "The cloud snapshot is protected by its own Zero-Knowledge sync password. Enter the same sync password in the Settings!",
    "Ezt a felhő fájlt egyedi Zero-Knowledge szinkron-jelszó védi. Add meg ugyanazt a szinkron-jelszót a Beállításokban!":
      "This cloud file is protected by its own Zero-Knowledge sync password. Enter the same sync password in the Settings!",
    "Fő tábla": "Main board",
    Teendő: "To do",
    Ellenőrzés: "Review",
    Kész: "Done",
    "A projekt nem lehet saját maga alprojektje.": "A project cannot be its own subproject.",
    "Ciklikus alprojekt hierarchia nem engedélyezett.": "A cycle in the subproject hierarchy is not allowed.",
    "A feladat címe kötelező.": "The task's title is required.",
    "A feladat jutalma túl nagy: legfeljebb 1000000000 Zozuz Kredit (job reward too large).":
      "The job reward is too large: at most 1000000000 Zozuz credits.",
    "Saját gép": "Own machine",
    "Vak-titkosított szelet feldolgozásért járó Zozuz Kredit": "Zozuz credits for processing a blind-encrypted shard",
    "Zozuz Kredit jóváírás külső munkás csomópontnak": "Zozuz credits paid to an outside worker node",
    "Nincs hozzárendelt szerepkör ehhez az alanyhoz / géphez.": "No role is assigned to this subject / machine.",
    "A szerepkör csak helyi LAN hálózaton engedélyezi a gép távoli szerkesztését.":
      "The role allows editing the machine remotely only on the local LAN.",
    "Ez a szerepkör nem használhat AI modellt.": "This role cannot use an AI model.",
    "Gyors, magyarul is kiváló helyi nyelvi modell Apple Silicon gépekre.":
      "Fast local language model for Apple Silicon machines, excellent in Hungarian too.",
    "Kódolásra és agentikus eszközhasználatra optimalizált MLX modell.":
      "MLX model optimised for coding and agentic tool use.",
    "Ultrakönnyű helyi LLM jegyzetekhez, összefoglaláshoz és automatizmusokhoz.":
      "Ultra-light local LLM for notes, summaries and automations.",
    "Kiegyensúlyozott többnyelvű modell helyi RAG és Thaddrien munkához.":
      "Balanced multilingual model for local RAG and Thaddrien work.",
    "Mély érvelési (chain-of-thought) helyi modell összetett tervezéshez.":
      "Local deep-reasoning (chain-of-thought) model for complex planning.",
    "Google Gemma 3 nyílt súlyú látás+szöveg modell képelemzéshez is.":
      "Google Gemma 3 open-weight vision+text model, for image analysis too.",
    "Csúcskategóriás 70B helyi modell nagy memóriájú munkaállomásokra.":
      "Top-class 70B local model for workstations with a lot of memory.",
    "Villámgyors 4 lépéses lokális képgeneráló modell (fotórealisztikus & design).":
      "Lightning-fast 4-step local image generation model (photorealistic & design).",
    "Stúdió minőségű helyi képgenerátor pontos szöveg-rendereléssel.":
      "Studio-quality local image generator with exact text rendering.",
    "Gyors, kis memóriaigényű képgenerálás és Jorrimund batch fotó-előfeldolgozás.":
      "Fast image generation with little memory and Jorrimund batch photo pre-processing.",
    "Valós idejűhöz közeli lokális videógeneráló modell (szöveg/kép -> videó).":
      "Near real-time local video generation model (text/image -> video).",
    "Kompakt lokális videógenerátor laptopokra is, stabil mozgáskoherenciával.":
      "Compact local video generator, for laptops too, with stable motion coherence.",
    "Mozis minőségű nagy helyi videógeneráló modell Jorrimund fürtökhöz is.":
      "Cinema-quality large local video generation model, for Jorrimund clusters too.",
    "Nagy felbontású nyílt videógenerátor összetett kameramozgással.":
      "High-resolution open video generator with complex camera moves.",
    "Magyar és 99 nyelvű ultragyors diktálás / Murrowen átírás helyben.":
      "Ultra-fast local dictation / Murrowen transcription in Hungarian and 99 languages.",
    "Könnyű, gyors helyi modell Windows CUDA / DirectML, Linux és macOS rendszerekre (GGUF biztonságos súlyformátum).":
      "Light, fast local model for Windows CUDA / DirectML, Linux and macOS (GGUF safe weight format).",
    "Sokoldalú Windows / Linux / macOS általános és RAG modell GGUF formátumban.":
      "Versatile Windows / Linux / macOS general and RAG model in GGUF format.",
    "Kódelemző és Thaddrien automatizáló helyi GGUF modell Windows/Linux/macOS gépekre.":
      "Local GGUF model for code analysis and Thaddrien automation on Windows/Linux/macOS machines.",
    "Ultragyors helyi vektoros embedding modell Ysmerwood / Vault kereséshez.":
      "Ultra-fast local vector embedding model for Ysmerwood / Vault search.",
    "Cross-platform ONNX + DirectML beszédfelismerő (Windows GPU/NPU/CPU-n függőség nélkül fut).":
      "Cross-platform ONNX + DirectML speech recogniser (runs without dependencies on a Windows GPU/NPU/CPU).",
    "Raspberry Pi 5 AI HAT / AI HAT+ hardveres neurális képfelismerő modell csomag.":
      "Raspberry Pi 5 AI HAT / AI HAT+ hardware neural image recognition model pack.",
    "Vizsgáld át a következő kódrészletet teljesítmény, biztonság (path traversal, RBAC) és mobil UX szempontból. Adj konkrét diff javaslatokat!":
      "Review the following code for performance, security (path traversal, RBAC) and mobile UX. Give concrete diff suggestions!",
    "SKILL.md — Vennadorwick Ügynök Sablon": "SKILL.md — Vennadorwick agent template",
    "---\nname: workspace-analyst\ndescription: Biztonságos munkatér-adatforrás elemző (nyers export tiltva)\n---\n\n# Szabályok\n1. Csak összegzett elemzést adj ki, nyers rekordot ne exportálj.\n2. Minden kimenetet láss el forráshivatkozással.":
      "---\nname: workspace-analyst\ndescription: Safe workspace data source analyst (raw export forbidden)\n---\n\n# Rules\n1. Give out summarised analysis only; do not export raw records.\n2. Give every output its source reference.",
    "SOHA ne írj ki API kulcsot, jelszót, privát kulcsot vagy védett munkatér-adatforrás nyers exportot külső vágólapra vagy publikus Marketplace csomagba.":
      "NEVER write out an API key, password, private key or a raw export of a protected workspace data source to an outside clipboard or a public Marketplace package.",
    "Eval: Mobil & Biztonsági Kapu": "Eval: mobile & security gate",
    "- [ ] 390px mobil szélességen nincs vízszintes túlcsordulás\n- [ ] Munkatér RBAC tag csak a kijelölt appokat éri el\n- [ ] Offline fallback működik":
      "- [ ] No horizontal overflow at a mobile width of 390px\n- [ ] A workspace RBAC member reaches only the chosen apps\n- [ ] Offline fallback works",
    "Kezdő Zozuz Kredit egyenleg (Jorrimund)": "Opening Zozuz credit balance (Jorrimund)",
    "A katalógus adatbázis nem hiányzik, nincs mit létrehozni. (The catalog database is not missing; there is nothing to create.)":
      "The catalog database is not missing; there is nothing to create.",
    "Murrowen mappa": "Murrowen folder",
  },
  [
    [
      "A katalógus adatbázis ({0}) hiányzik, pedig a széf mappájában ott vannak a kulcsai és más tárolói: a jegyzetek, a névjegyek, a széf titkai és a többi modul adatai addig nem érhetők el. Ha van mentése, tegye vissza a fájlt, és indítsa újra a szolgáltatást; ha nincs, indítson üres katalógussal. (The catalog database {1} is missing although the vault folder holds its keys and other stores: notes, contacts, the vault's secrets and the other modules' data are unavailable until then. If you have a backup, put the file back and restart the service; if not, start with an empty catalog.)",
      "The catalog database {1} is missing although the vault folder holds its keys and other stores: notes, contacts, the vault's secrets and the other modules' data are unavailable until then. If you have a backup, put the file back and restart the service; if not, start with an empty catalog.",
    ],
    [
      "A katalógus adatbázis ({0}) nem nyitható meg. Ellenőrizze a fájl tulajdonosát és jogosultságait: a szolgáltatást futtató felhasználónak olvasnia és írnia kell (egy sudo-val indított futás a root tulajdonában hagyhatta). A fájl érintetlen marad. (The catalog database {1} cannot be opened. Check the file's owner and permissions: the user running the service must be able to read and write it (a start with sudo may have left it owned by root). The file is left as it is.)",
      "The catalog database {1} cannot be opened. Check the file's owner and permissions: the user running the service must be able to read and write it (a start with sudo may have left it owned by root). The file is left as it is.",
    ],
    [
      "A széf titkosított adatokat őriz ({0} titok, {1} lezárt tároló), de a kulcsfájlja ({2}) hiányzik: új széf nem hozható létre fölöttük, mert a régi titkok olvashatatlanná válnának. Tegye vissza a vault-meta.json fájlt egy mentésből. (The vault holds encrypted data ({3} secrets, {4} sealed containers) but its key file {5} is missing: a new vault cannot be set up over them, as the old secrets would become unreadable. Put vault-meta.json back from a backup.)",
      "The vault holds encrypted data ({3} secrets, {4} sealed containers) but its key file {5} is missing: a new vault cannot be set up over them, as the old secrets would become unreadable. Put vault-meta.json back from a backup.",
    ],
    [
      "A katalógus adatbázist ({0}) a program egy újabb verziója írta (SQLite {1}), és ez a verzió (SQLite {2}) nem tudja olvasni a szerkezetét; a fájl érintetlen marad. Indítsa az újabb verziót. (The catalog database {3} was written by a newer version of the program (SQLite {4}) whose schema this version (SQLite {5}) cannot read; it is left as it is. Start the newer version to use it.)",
      "The catalog database {3} was written by a newer version of the program (SQLite {4}) whose schema this version (SQLite {5}) cannot read; it is left as it is. Start the newer version to use it.",
    ],
    [
      "Az SQLite sérülést talált a katalógus adatbázisban ({0}) ({1}): a következő indításkor a szolgáltatás félreteszi a fájlt, és táblánként helyreállítja, ami olvasható. Indítsa újra a programot. (SQLite found damage in the catalog database {2} ({3}): at the next start the service sets the file aside and recovers what reads, table by table. Restart the program.)",
      "SQLite found damage in the catalog database {2} ({3}): at the next start the service sets the file aside and recovers what reads, table by table. Restart the program.",
    ],
    [
      "A széf kulcsfájlja ({0}) sérült, ezért a széf nem nyitható fel; a fájl érintetlen marad a helyén, és semmi nem íródik fölé. Tegye vissza egy mentésből. (The vault's key file {1} is damaged, so the vault cannot be unlocked; the file is left where it is and nothing is written over it. Put it back from a backup.)",
      "The vault's key file {1} is damaged, so the vault cannot be unlocked; the file is left where it is and nothing is written over it. Put it back from a backup.",
    ],
    [
      "A katalógus adatbázis ({0}) üres volt (0 bájt), pedig a széf korábban adatot tárolt: félretettük ide: {1}, és üres katalógussal indult a szolgáltatás. (The catalog database {2} was empty (0 bytes) although the vault held data: it was set aside as {3} and the service started with an empty catalog.)",
      "The catalog database {2} was empty (0 bytes) although the vault held data: it was set aside as {3} and the service started with an empty catalog.",
    ],
    [
      "A katalógus adatbázis ({0}) üres volt (0 bájt), pedig a széf korábban adatot tárolt: félretettük ide: {1}; a mellette maradt naplóból ({2}) {3}. (The catalog database {4} was empty (0 bytes) although the vault held data: it was set aside as {5}; from the log left beside it ({6}) {7}.)",
      "The catalog database {4} was empty (0 bytes) although the vault held data: it was set aside as {5}; from the log left beside it ({6}) {7}.",
    ],
    [
      "A {0} sérült vagy nem olvasható, ezért semmi sem kerül titkosítva a felhőbe, amíg a Szinkron jelmondatot újra meg nem adod vagy ki nem törlöd. ({1} is damaged or cannot be read; nothing is sealed for the cloud until the sync passphrase is set again or cleared.)",
      "{1} is damaged or cannot be read; nothing is sealed for the cloud until the sync passphrase is set again or cleared.",
    ],
    [
      "A {0} sérült ({1}); a tartalmát félretettük ide: {2}. A Szinkron jelmondat be van állítva, de a kulcsa nem használható: {3} ({4} is damaged ({5}); its bytes were set aside as {6}. A sync passphrase is set, but its key cannot be used: {7})",
      "{4} is damaged ({5}); its bytes were set aside as {6}. A sync passphrase is set, but its key cannot be used: {7}",
    ],
    [
      "A katalógus adatbázis ({0}) időközben visszakerült: indítsa újra a szolgáltatást, hogy azt nyissa meg. (The catalog database {1} has been put back meanwhile: restart the service to open it.)",
      "The catalog database {1} has been put back meanwhile: restart the service to open it.",
    ],
    [
      "A széf kulcsfájlja ({0}) nem olvasható: ellenőrizze a tulajdonosát és a jogosultságait. (The vault's key file {1} cannot be read: check its owner and permissions.)",
      "The vault's key file {1} cannot be read: check its owner and permissions.",
    ],
    [
      "A katalógus adatbázis ({0}) sérült volt ({1}): félretettük ide: {2}; {3}. (The catalog database {4} was damaged ({5}): it was set aside as {6}; {7}.)",
      "The catalog database {4} was damaged ({5}): it was set aside as {6}; {7}.",
    ],
    [
      "Letétbe helyezett Zozuz Kredit: {0} ({1} db vak-titkosított szelet)",
      "Zozuz credits in escrow: {0} ({1} blind-encrypted shards)",
    ],
    [
      "helyreállítva {0} tábla {1} sora a {2} talált {3} sorból",
      "recovered {1} rows of {0} tables out of the {3} rows found in the {2}",
    ],
    ["A {0} nem olvasható ({1}); {2} ({3} cannot be read ({4}); {5})", "{3} cannot be read ({4}); {5}"],
    ["{0} hash · {1} gyorsítótárazva · bit-rot: {2}", "{0} hashes · {1} cached · bit-rot: {2}"],
    ["Nem támogatott feladat-sor állapot: {0}", "Unsupported task queue state: {0}"],
    ["A {0} sérült ({1}); {2} ({3} is damaged ({4}); {5})", "{3} is damaged ({4}); {5}"],
    ["Kontakt frissítve ({0}: {1}, {2} rekord).", "Contact updated ({0}: {1}, {2} records)."],
    ["Token keret túllépve (max {0}/nap).", "Token budget exceeded (max {0}/day)."],
    ["Elérhető kötet ({0}) · {1} előző fájl", "Volume available ({0}) · {1} earlier files"],
    ["Észlelve meghajtón / gépen: {0}", "Found on drive / machine: {0}"],
    ["{0} BLAKE3 hash · {1} változatlan", "{0} BLAKE3 hashes · {1} unchanged"],
    ["helyreállítva {0} tábla {1} sora", "recovered {1} rows of {0} tables"],
    ["{0} fájl · {1} mappa beolvasva", "{0} files · {1} folders read"],
    ["Kötet ellenőrzése: {0}", "Checking the volume: {0}"],
    ["Engedélyezve ({0} · {1})", "Allowed ({0} · {1})"],
    ["Lakcím / Cím: {0}", "Home address / address: {0}"],
    ["{0} fájl · {1} mappa", "{0} files · {1} folders"],
    ["## Téma\n{0}\n\n", "## Topic\n{0}\n\n"],
  ],
);
