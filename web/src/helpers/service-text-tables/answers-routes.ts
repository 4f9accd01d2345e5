// The English twins of the local service's routes: refusals, notices and statuses of every module.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "A parancs futása ezen a gépen megszakadt; nem fut újra":
      "The command's run on this machine was cut short; it does not run again",
    "távoli webes parancsok lekéréséhez": "to fetch remote web commands",
    "Meghajtó szkennelés sikertelen": "Drive scan failed",
    "Pickle alapú súlyfájl (.pt/.pth/.ckpt/.pkl) blokkolva a Sandbox biztonsági szabályzat miatt. Válts Tier 2 konténerre vagy GGUF/safetensors/ONNX modellre!":
      "Pickle-based weight file (.pt/.pth/.ckpt/.pkl) blocked by the sandbox security policy. Switch to a Tier 2 container or to a GGUF/safetensors/ONNX model!",
    "Murrowen csatorna nem található.": "Murrowen channel not found.",
    "Az üzenet nem lehet üres.": "The message cannot be empty.",
    "A szolgáltatás saját mappáiba (beállítások, kulcsok, adatok) nem menthető kép. (The service's own configuration and data folders take no saved picture.)":
      "A picture cannot be saved into the service's own folders (settings, keys, data).",
    "Médiafájl nem található.": "Media file not found.",
    "Nem támogatott előnézeti fájltípus.": "Unsupported preview file type.",
    "Médiafájl nem olvasható.": "The media file cannot be read.",
    "Az előnézeti fájl túl nagy (>64 MB).": "The preview file is too large (>64 MB).",
    "Médiafájl olvasási hiba.": "Media file read error.",
    "Érvénytelen PNG base64 képadat.": "Invalid PNG base64 image data.",
    "A kép túl nagy (>25 MB).": "The image is too large (>25 MB).",
    "Kép mentési hiba": "Image save error",
    "Palquinder elem nem található.": "Palquinder item not found.",
    "Belső tárhely": "Internal storage",
    Letöltések: "Downloads",
    "Fotók (DCIM)": "Photos (DCIM)",
    Képek: "Pictures",
    "Aktív mappa": "Active folder",
    "A szolgáltatás saját mappájába nem menthető kép (beállítások, kulcsok, adatok) (An image cannot be saved into the service's own configuration or data folders.)":
      "An image cannot be saved into the service's own folders (settings, keys, data).",
    "A fájl küldő gépe jelenleg nem elérhető P2P hálózaton — amint online lesz, automatikusan letölthető.":
      "The machine that sent the file is not reachable on the P2P network now — it can be downloaded automatically as soon as it is online.",
    "Ismeretlen DM céltípus.": "Unknown DM target kind.",
    "A cél azonosító nem lehet üres.": "The target id cannot be empty.",
    "A /ws/call csak a szolgáltatás saját oldaláról nyitható meg.":
      "/ws/call can be opened only from the service's own page.",
    "Kapcsolódási hiba: connection timed out": "Connection error: connection timed out",
    "Ez a kapcsolat csak Backup módra van állítva. Válts Virtuális meghajtó vagy Mindkettő módra.":
      "This connection is set to Backup mode only. Switch to Virtual drive or Both mode.",
    "Slack API elérése sikertelen.": "Could not reach the Slack API.",
    "Slack felhasználó": "Slack user",
    "Microsoft Graph üzenetlekérés sikertelen.": "Fetching messages from Microsoft Graph failed.",
    "Teams felhasználó": "Teams user",
    "Add meg az SMTP szerver címét.": "Give the SMTP server's address.",
    "Add meg a SIP szerver címét.": "Give the SIP server's address.",
    "Hiányzik a Twilio Account SID.": "The Twilio Account SID is missing.",
    "Twilio Voice fiók hitelesítve.": "Twilio Voice account verified.",
    "Hiányzik a WhatsApp Phone Number ID.": "The WhatsApp Phone Number ID is missing.",
    "Hiányzik a Facebook Page ID.": "The Facebook Page ID is missing.",
    "Belső Quendrial P2P Murrowen csatorna aktív.": "Internal Quendrial P2P Murrowen channel active.",
    "Quendrial Mobile P2P push csatorna aktív.": "Quendrial Mobile P2P push channel active.",
    "Hiányzik az HTTP Email API kulcs.": "The HTTP e-mail API key is missing.",
    "Auth nélkül": "No authentication",
    "Az üzenetet már elküldték.": "The message has been sent already.",
    "Saját Szervezet": "My organisation",
    "Elérhető P2P társgép a hálózaton": "P2P peer machine reachable on the network",
    "Korábban társított P2P eszköz": "Earlier paired P2P device",
    "Brindlet — Okos Másoló & Tárhely-tervező": "Brindlet — Smart copy & storage planner",
    "Cobrelane — Meghajtókezelő & Adatleltár": "Cobrelane — Drive manager & data inventory",
    "Lintorve IDE & Dokumentumstúdió": "Lintorve IDE & document studio",
    "Murrowen — Csapatkommunikáció, Hangátírás & Whiteboard":
      "Murrowen — Team communication, transcription & whiteboard",
    "Corvastine & Fennimar — Távoli Vezérlés & Szerverek": "Corvastine & Fennimar — Remote control & servers",
    "Wendolary — Jegyzetek & Feladatlisták": "Wendolary — Notes & task lists",
    "Ruvellan — Automatizmusok & Ütemezés": "Ruvellan — Automations & scheduling",
    "Astrevina — Felhő & FTP Kapcsolatok": "Astrevina — Cloud & FTP connections",
    "Jorrimund — Gépközi Feladat-sor & PQ Vak Feldolgozás":
      "Jorrimund — Task queue between machines & PQ blind processing",
    "Ustervaine — Helyi LLM, Kép & Videó Modellek": "Ustervaine — Local LLM, image & video models",
    "Benthalursia — Cégek, Emberek, Agentek & Szervezetek": "Benthalursia — Companies, people, agents & organisations",
    "nincs aktív": "no active",
    "Az útvonal nem lehet üres": "The path cannot be empty",
    "Quendrial Cloud feltöltéshez": "to upload to Quendrial Cloud",
    "Quendrial Cloud felhő mentések listázásához": "to list the Quendrial Cloud backups",
    "Quendrial Cloud visszaállításhoz": "to restore from Quendrial Cloud",
    "A meghajtó nincs csatlakoztatva: válassz célmappát a visszaállításhoz.":
      "The drive is not connected: choose a destination folder for the restore.",
    "Az útvonal a célmappán kívülre vezet": "The path leads outside the destination folder",
    "A visszaállítás nem írhat a szolgáltatás saját mappáiba (beállítások, kulcsok, adatok)":
      "A restore cannot write into the service's own folders (settings, keys, data)",
    "Tessorin felhő archiváláshoz": "to archive Tessorin to the cloud",
    "Tanúsítvány nem található": "Certificate not found",
    "Boríték nem található": "Envelope not found",
    "Aláírva (Helyi PAdES)": "Signed (local PAdES)",
    "Ismeretlen Tessorin művelet": "Unknown Tessorin action",
    "Sablon nem található": "Template not found",
    "pdf_base64 vagy envelope_id szükséges": "pdf_base64 or envelope_id is required",
    "A boríték címe kötelező.": "The envelope's title is required.",
    "Tessorin által automatikusan létrehozott aláírási folyamat.": "Signing process made automatically by Tessorin.",
    "A dokumentum meglévő aláírásai által lefedett bájtok nem változhatnak, és a feltöltött PDF nem őrzi meg őket: aláírt dokumentumra így nem írhatók rá látható mezők, más dokumentumhoz új boríték kell. / The bytes the document's existing signatures cover may not change, and the uploaded PDF does not keep them: visible fields cannot be written onto a signed document this way, and another document needs a new envelope.":
      "The bytes the document's existing signatures cover may not change, and the uploaded PDF does not keep them: visible fields cannot be written onto a signed document this way, and another document needs a new envelope.",
    "A lezárt vagy visszavont boríték dokumentuma már nem cserélhető.":
      "The document of a sealed or revoked envelope can no longer be replaced.",
    "Előkészítve áttekintésre": "Prepared for review",
    "A kitöltött sablon szövege túl nagy (legfeljebb 64 MiB).":
      "The filled-in template's text is too large (at most 64 MiB).",
    kiküld: "send out",
    "Tessorin kézbesítés elindítva.": "Tessorin delivery started.",
    "Helyi kriptográfiai / Quendrial Digital ID munkafolyamat aktív.":
      "Local cryptographic / Quendrial Digital ID workflow active.",
    "Hiányzik az Adobe Acrobat Sign OAuth Access Token a VO Daduzból — csatlakozz OAuth-tal a Beállításokban.":
      "The Adobe Acrobat Sign OAuth Access Token is missing from VO Daduz — connect with OAuth in the Settings.",
    "Adobe Acrobat Sign (EU shard) kiküldési csomag előkészítve.":
      "Adobe Acrobat Sign (EU shard) sending package prepared.",
    "DÁP B2C magánszemély QR / mobil aláírási folyamat aktív.":
      "DÁP B2C private person QR / mobile signing process active.",
    "Hiányzik az Odoo szerver URL.": "The Odoo server URL is missing.",
    "Hiányzik az Odoo Sign API kulcs a VO Daduzból.": "The Odoo Sign API key is missing from VO Daduz.",
    "Hiányzik a CSC API v2.0 Base/Discovery URL.": "The CSC API v2.0 Base/Discovery URL is missing.",
    "CSC API v2.0 Hash-Only aláírási kézfogás előkészítve.": "CSC API v2.0 hash-only signing handshake prepared.",
    "Nincs konfigurált aláírási szolgáltató.": "No signing provider is configured.",
    "Aláírásra / megosztásra elküldve": "Sent for signing / sharing",
    "Hozzáférés: E-mail link + egyszeri aláírási kulcs (OTP)": "Access: e-mail link + one-time signing key (OTP)",
    "Hozzáférés: Csak Quendrial ID bejelentkezéssel (kulcs mentése a fiókhoz)":
      "Access: only with a Quendrial ID sign-in (key saved to the account)",
    "Hozzáférés: Quendrial ID ajánlott vagy e-mail alapú egyszeri aláírási kulcs":
      "Access: Quendrial ID recommended, or a one-time signing key by e-mail",
    "Nincs kiválasztott Murrowen szoba.": "No Murrowen room chosen.",
    "Nincs kiválasztott Draevolinth csatorna.": "No Draevolinth channel chosen.",
    "A kiválasztott Draevolinth csatorna nem található.": "The chosen Draevolinth channel was not found.",
    "GDPR 25(2): az Adobe Acrobat Sign aktiválásához be kell pipálni az adatkezelési opt-in nyilatkozatot.":
      "GDPR 25(2): to activate Adobe Acrobat Sign, tick the data processing opt-in statement.",
    "Szolgáltató nem található": "Provider not found",
    "Egyszerű (SES)": "Simple (SES)",
    "Bizonyíték (szabad bizonyítás), NEM teljes bizonyító erejű magánokirat. Belső jóváhagyásokhoz, átvételi visszaigazolásokhoz ajánlott.":
      "Evidence (free assessment of evidence), NOT a private document of full probative value. Recommended for internal approvals and receipt confirmations.",
    "Fokozott + Időbélyeg (AdES)": "Advanced + timestamp (AdES)",
    "Technikailag hitelesített, időbélyegzett okirat, DE nem QTSP minősített tanúsítványon alapul — vitás esetben nem teljes bizonyító erejű magánokirat, a bíróság szabad bizonyítás keretében értékeli.":
      "A technically authenticated, timestamped document, BUT not based on a qualified QTSP certificate — in a dispute it is not a private document of full probative value; the court weighs it freely.",
    "Fokozott + Minősített Tanúsítvány (AdES-QC)": "Advanced + qualified certificate (AdES-QC)",
    "Teljes bizonyító erejű magánokirat lehet (Pp. 325. § (1) f)), ha jogszabály kifejezetten nem ír elő QES-t (szerződések, teljesítésigazolások, megbízások).":
      "Can be a private document of full probative value (Pp. 325. § (1) f)) where the law does not expressly require QES (contracts, certificates of completion, mandates).",
    "Minősített aláírás (QES)": "Qualified signature (QES)",
    "A saját kezű aláírással teljes mértékben egyenértékű az egész EU-ban (eIDAS 25. cikk (2), Pp. 325. § (1) f)).":
      "Fully equivalent to a handwritten signature throughout the EU (eIDAS Article 25(2), Pp. 325. § (1) f)).",
    "Minősített céges bélyegző (QSeal)": "Qualified company seal (QSeal)",
    "Jogi személy elektronikus bélyegzője, az eredet és sértetlenség jogi vélelmével (eIDAS 35. cikk (2)), nem természetes személyi aláírás.":
      "A legal person's electronic seal, with the legal presumption of origin and integrity (eIDAS Article 35(2)); not a natural person's signature.",
    "Tessorin események szinkronjához": "to sync the Tessorin events",
    "A sablon neve kötelező.": "The template's name is required.",
    "Az aláírás/pecsét neve kötelező.": "The signature/seal's name is required.",
    "Más webhely oldala nem küldheti ezt a kérést a helyi szolgáltatásnak (A page of another site may not send this request to the local service.)":
      "A page of another site may not send this request to the local service.",
    "HITELESÍTETT (Ép BLAKE3 lánc)": "VERIFIED (BLAKE3 chain intact)",
    "FIGYELMEZTETÉS (Lánctörés észlelve)": "WARNING (chain break found)",
    "Dokumentum nem található.": "Document not found.",
    "Brain dokumentum nem található.": "Brain document not found.",
    "Nem található indexelhető fájl a megadott helyen.": "No file to index was found at the given place.",
    "Ütemezési szabály nem található.": "Schedule rule not found.",
    "A fájl a vizsgálata óta megváltozott (hivatkozás került a helyére vagy az útjára), a LAN Web-Hídon nem érhető el. (The file changed since it was checked: a link stands in its place or on its way.)":
      "The file changed since it was checked (a link stands in its place or on its way); it is not available over the LAN bridge.",
    "A szolgáltatás saját fájljai a LAN Web-Hídon nem érhetők el.":
      "The service's own files are not available over the LAN bridge.",
    "Ez a hely a LAN Web-Hídon nem érhető el: csak a saját mappa, a csatolt meghajtók és a szinkronizált mappa fájljai.":
      "This place is not available over the LAN bridge: only the files of the home folder, the attached drives and the synced folder are.",
    "A LAN Web-Hídon csak a gazdagép helyi fájljai érhetők el.":
      "Only the host's local files are available over the LAN bridge.",
    "LAN Thin-Client PIN belépés szükséges": "LAN thin-client PIN sign-in required",
    "A LAN Web-Híd beállítása csak a gazdagépen módosítható":
      "The LAN bridge's settings can be changed only on the host",
    "Ez az útvonal a LAN Web-Hídon nem érhető el.": "This route is not available over the LAN bridge.",
    "Hibás 6 jegyű PIN kód": "Wrong 6-digit PIN",
    "Túl sok hibás PIN próbálkozás erről a gépről. Próbáld újra később.":
      "Too many wrong PIN attempts from this machine. Try again later.",
    "LAN Web-Híd nem érhető el ebben a szolgáltatásban": "The LAN bridge is not available in this service",
    "LAN Web-Híd beállításainak mentése sikertelen (LAN bridge settings not saved)": "LAN bridge settings not saved",
    "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.":
      "Older machines (Win 7 / macOS < 11) can connect from a browser at the LAN URL with a 6-digit PIN.",
    "MCP Agent által létrehozott piszkozat (áttekintésre vár).": "Draft made by an MCP agent (waiting for review).",
    "TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT: AI agentek számára a dokumentumok aláírása szigorúan tiltott!":
      "TESSORIN_MCP_FORBIDDEN_SIGN_ATTEMPT: AI agents are strictly forbidden to sign documents!",
    "Érvénytelen agent azonosító: legfeljebb 128 bájt, vezérlőkarakterek és szélső szóközök nélkül. (Invalid agent id: at most 128 bytes, without control characters or blanks at either end.)":
      "Invalid agent id: at most 128 bytes, without control characters or blanks at either end.",
    "Másold be a ~/.gemini/antigravity/mcp_config.json fájlba:":
      "Copy into the file ~/.gemini/antigravity/mcp_config.json:",
    "~/.codex/config.toml vagy stdio MCP konfiguráció:": "~/.codex/config.toml or stdio MCP configuration:",
    "~/.gemini/settings.json MCP bejegyzés:": "~/.gemini/settings.json MCP entry:",
    "Helyi Ollama (:11434) és MLX LM (:8080) közvetlen Quendrial Tool/MCP hívás:":
      "Direct Quendrial Tool/MCP call from local Ollama (:11434) and MLX LM (:8080):",
    "A kért Ysmerwood dokumentum nem létezik vagy nincs jogosultsága ehhez az agenthez/szerepkörhöz.":
      "The requested Ysmerwood document does not exist, or this agent/role has no right to it.",
    "Inicializálva, jelenleg zárolva": "Initialised, locked now",
    "Nincs még inicializálva": "Not initialised yet",
    "Quendrial Kimenő Forgalmi Tűzfal": "Quendrial outgoing traffic firewall",
    "ESET Endpoint / Vírusvédelem Plugin": "ESET Endpoint / antivirus plugin",
    "ESET telepítve észlelve ezen a gépen": "ESET found installed on this machine",
    "Nincs telepítve — későbbi Marketplace / vállalati plugin hely előkészítve":
      "Not installed — a place for a later Marketplace / company plugin is prepared",
    "ClamAV Lokális Kártevő-kereső Plugin": "ClamAV local malware scanner plugin",
    "Helyi clamscan bináris aktív": "Local clamscan program active",
    "Offline víruskereső plugin később telepíthető (Zero-Cloud)":
      "An offline virus scanner plugin can be installed later (Zero-Cloud)",
    "Air-Gapped / Local-Only mód aktív: kizárólag lokális lemez és LAN/VPN mérés futott.":
      "Air-Gapped / Local-Only mode active: only the local disk and LAN/VPN measurements ran.",
    "Csak Tulajdonosi (Gantrell owner/full control) jogosultsággal állítható le alkalmazás.":
      "Only the Owner right (Gantrell owner/full control) can stop an application.",
    "Hiányzó cél PID.": "Missing target PID.",
    "A kiválasztott folyamatok leállítása nem sikerült vagy már nem futnak.":
      "Stopping the chosen processes failed, or they are no longer running.",
    "Adj meg egy qv-peer:// meghívó linket vagy Node ID-t.": "Give a qv-peer:// invitation link or a Node ID.",
    "Legalább egy érvényes IP:port végpont szükséges (pl. 100.64.0.12:48201).":
      "At least one valid IP:port endpoint is needed (e.g. 100.64.0.12:48201).",
    "Offline / Air-Gapped mód aktív: a Marketplace Registry le van tiltva.":
      "Offline / Air-Gapped mode active: the Marketplace Registry is blocked.",
    "Fizetési / pénztár oldal — biztonságosabb külső rendszerböngészőben.":
      "Payment / checkout page — safer in the outside system browser.",
    "A webhely CSP frame-ancestors szabálya tiltja a keretbe ágyazást.":
      "The site's CSP frame-ancestors rule forbids embedding it in a frame.",
    "A webhely nem érhető el, ezért a beágyazhatóság nem ellenőrizhető.":
      "The site cannot be reached, so whether it can be embedded cannot be checked.",
    "Az URL IPv6 zónaazonosítót tartalmaz (például %25eth0): a zóna ennek a gépnek egy hálózati csatolóját nevezi meg, ezért a gépet elhagyó címben nem szerepelhet.":
      "The URL holds an IPv6 zone id (such as %25eth0): the zone names a network interface of this machine, so it cannot be part of an address that leaves the machine.",
    "Helyi vagy belső hálózati cím nem szondázható.": "A local or internal network address cannot be probed.",
    "Csak érvényes HTTPS URL nyitható meg a Skarvel böngészőben.":
      "Only a valid HTTPS URL can be opened in the Skarvel browser.",
    "OS Vágólap": "OS clipboard",
    "A vágólap tartalmát a jelszókezelő titkosnak jelölte, ezért nem kerül az előzmények közé (The clipboard content is marked secret by a password manager and is not kept in the history.)":
      "The clipboard content is marked secret by a password manager and is not kept in the history.",
    "Quendrial Cloud letöltéshez": "to download from Quendrial Cloud",
    "Még nincs mentett Quendrial Cloud pillanatkép a fiókodban (404). Töltsd fel először ezen a gépen!":
      "There is no Quendrial Cloud snapshot saved in your account yet (404). Upload one from this machine first!",
    "Zero-Knowledge védelem: a felhő-pillanatkép nem titkosított, ezért nem alkalmazható.":
      "Zero-Knowledge protection: the cloud snapshot is not encrypted, so it cannot be applied.",
    "Felhő letöltés előtti helyi mentés": "Local backup before the cloud download",
    "A Quendrial Cloud felhőszinkron alapértelmezés szerint ki van kapcsolva (Opt-In). Kapcsold be a Beállítások → Quendrial Cloud Szinkron fülön!":
      "Quendrial Cloud sync is switched off by default (opt-in). Switch it on in Settings → Quendrial Cloud Sync!",
    "Quendrial Cloud felhőszinkronhoz": "for Quendrial Cloud sync",
    "Felhő mentés felülírás előtt": "Cloud backup before overwriting",
    "Quendrial Cloud feltöltés": "Quendrial Cloud upload",
    "Kézi biztonsági mentés": "Manual backup",
    "Visszaállítás előtti mentés": "Backup before restoring",
    "Beállítások mentése": "Settings saved",
    "JSON importálás előtti mentés": "Backup before the JSON import",
    "Feldolgozva és BLAKE3 integritással igazolva": "Processed and verified with BLAKE3 integrity",
    "Tier 1 · Saját LAN / VPN Mesh (E2EE)": "Tier 1 · Own LAN / VPN mesh (E2EE)",
    "NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20 vak boríték — nyers fájlt nem lát":
      "NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20 blind envelope — sees no raw file",
    "Teljes helyi feldolgozás": "Full local processing",
    "Tier 0 · Helyi eszköz (Zero Egress)": "Tier 0 · Local device (Zero Egress)",
    "Saját eszköz (P2P titkosított csatorna)": "Own device (P2P encrypted channel)",
    "Saját Fennimar gép": "Own Fennimar machine",
    "NIST FIPS 203 ML-KEM-768 + X25519 Blind RAM — üzemeltető nem fér hozzá az adathoz":
      "NIST FIPS 203 ML-KEM-768 + X25519 Blind RAM — the operator cannot reach the data",
    "Tier 3 · Közösségi vak csomópont": "Tier 3 · Community blind node",
    "Zozuz Worker #EU-M4-01 (Közösségi)": "Zozuz Worker #EU-M4-01 (community)",
    "Zozuz Worker #DE-RTX-08 (Közösségi)": "Zozuz Worker #DE-RTX-08 (community)",
    "Parancs továbbítva a távoli géphez.": "Command passed on to the remote machine.",
    "Helyi vágólap szinkronizálva.": "Local clipboard synced.",
    "Helyi Zozuz Operátor": "Local Zozuz operator",
    "Másik fiók / 12 számjegyű kód kell": "Another account / a 12-digit code is needed",
    "Sync Peer (frissítsd a Quendrial Zozuz-t)": "Sync peer (update Quendrial Zozuz)",
    "Ez a 12 számjegyű kód lejárt.": "This 12-digit code has expired.",
    "Helyi / Saját néző": "Local / own viewer",
    "A távoli gépkezeléshez irányítási engedély (Gantrell full_remote / full_lan_only) szükséges.":
      "Managing a remote machine needs the control permission (Gantrell full_remote / full_lan_only).",
    "Nem sikerült menteni a gép adatait.": "Could not save the machine's data.",
    "Brellowick gyakorlati cikk és munkalap az AI-agentekről":
      "Brellowick practical article and worksheet about AI agents",
    "AI-agentek a napi munkában": "AI agents in daily work",
    "Hogyan oszd ki a feladataidat helyi AI-agenteknek biztonságosan.":
      "How to hand your tasks to local AI agents safely.",
    "Projektek és Kanban táblák egy helyen": "Projects and Kanban boards in one place",
    "Feladatok, mappák és fájlok összekötése a projektjeidben.": "Linking tasks, folders and files in your projects.",
    "Biztonságos fájlmegosztás hivatkozással": "Safe file sharing by link",
    "Lejárat, letöltési korlát és visszavonás a megosztott fájlokhoz.":
      "Expiry, download limit and revoking for shared files.",
    "A megosztási link nem mutathat a szolgáltatás saját mappáira (beállítások, kulcsok, adatok). (A share link may not point into the service's own configuration or data folders.)":
      "A share link may not point into the service's own folders (settings, keys, data).",
    "A megosztott fájl helyén most egy máshová mutató hivatkozás áll, ezért a link nem szolgálja ki. (The shared file has been replaced by a link that points elsewhere.)":
      "A link pointing elsewhere now stands in the shared file's place, so the share link does not serve it.",
    "A kért átviteli állapot mentés nem található.": "The requested saved transfer state was not found.",
    "a felhőben tárolt másolat nem titkosított": "the copy stored in the cloud is not encrypted",
    "JSON szerializációs hiba": "JSON serialisation error",
    "Nincs újabb kiadás elérhető.": "No newer release is available.",
    "Ehhez a platformhoz nincs ajánlott telepítőcsomag.":
      "There is no recommended installer package for this platform.",
    "Fájl útvonal megadása kötelező.": "A file path is required.",
    "A tároló nem nyitható meg a szolgáltatás saját mappáiba (beállítások, kulcsok, adatok)":
      "A container cannot be opened into the service's own folders (settings, keys, data)",
    "A szolgáltatás saját fájlja nem törölhető a lepecsételés után (beállítások, kulcsok, adatok)":
      "A file of the service's own cannot be deleted after sealing (settings, keys, data)",
    "Quendrial mappa": "Quendrial folder",
    "Ez a mappa": "This folder",
    "Add meg a Push Gateway URL-t.": "Give the push gateway URL.",
    "Add meg a Teams Workflow / Webhook URL-t.": "Give the Teams Workflow / Webhook URL.",
    "HTTP Email API kapcsolat sikeres.": "HTTP e-mail API connection succeeded.",
    "Mappa szinkron (A → B)": "Folder sync (A → B)",
    "Mappa szinkron (B → A)": "Folder sync (B → A)",
    "Nincs ilyen agent token. (No such agent token.)": "No such agent token.",
    "claude_desktop_config.json vagy `claude mcp add`:": "claude_desktop_config.json or `claude mcp add`:",
  },
  [
    [
      "# Quendrial Zozuz · EU GDPR & Vállalati Adatvagyon Audit Riport\n\n- **Gép:** {0}\n- **Hálózati Szuverenitási Mód:** `{1}`\n- **Generálva (UNIX ms):** `{2}`\n\n## 1. Kriptográfiai Integritás & Tamper-Evident Audit Lánc\n- **Audit lánc állapota:** {3}\n- **Audit bejegyzések száma:** {4} (`{5}`)\n- **Post-Quantum védelem:** `NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20-Poly1305` · Blind RAM enklávék: {6}\n\n## 2. Ysmerwood Vállalati Adatvagyon & PII Védelem\n- **Indexelt dokumentumok:** {7} db ({8} bájt)\n- **Tokenizált PII kulcspárok (visszafejthető zárt Vaultból):** {9} db\n- **Végleg eltávolított titkok (API kulcsok / jelszavak):** {10} db\n- **Ütemezett háttér-crawler szabályok:** {11} db\n- **Gantrell szerepkörök / Draevolinth csatornák:** {12} szerepkör · {13} csatorna\n\n## 3. 3-2-1 Vállalati Adatbiztonsági Mérés\n- **Összes leltározott fájl:** {14} db (Red: {15} · Yellow: {16} · Green 3-2-1 védett: {17})\n- **Csatlakoztatott kötetek / Független médiák:** {18} kötet · {19} adathordozó\n",
      "# Quendrial Zozuz · EU GDPR & company data assets audit report\n\n- **Machine:** {0}\n- **Network sovereignty mode:** `{1}`\n- **Generated (UNIX ms):** `{2}`\n\n## 1. Cryptographic integrity & tamper-evident audit chain\n- **Audit chain state:** {3}\n- **Number of audit entries:** {4} (`{5}`)\n- **Post-quantum protection:** `NIST FIPS 203 ML-KEM-768 + X25519 + ChaCha20-Poly1305` · Blind RAM enclaves: {6}\n\n## 2. Ysmerwood company data assets & PII protection\n- **Indexed documents:** {7} ({8} bytes)\n- **Tokenised PII key pairs (reversible from the locked Vault):** {9}\n- **Secrets removed for good (API keys / passwords):** {10}\n- **Scheduled background crawler rules:** {11}\n- **Gantrell roles / Draevolinth channels:** {12} roles · {13} channels\n\n## 3. 3-2-1 company data safety measurement\n- **All inventoried files:** {14} (Red: {15} · Yellow: {16} · Green 3-2-1 protected: {17})\n- **Connected volumes / independent media:** {18} volumes · {19} media\n",
    ],
    [
      "A LAN Web-Híd sérült beállításfájlját (lan_bridge.json) félretettük ide: {0}. A híd ki van kapcsolva, az alapbeállításokkal (port {1}, új PIN), amíg újra be nem kapcsolod; a régi beállítások a félretett fájlban vannak. (The LAN bridge's settings file lan_bridge.json was damaged and set aside as {2}. The bridge is off, with the default settings (port {3}, a new PIN), until you turn it on again; the old settings are in the set-aside file.)",
      "The LAN bridge's settings file lan_bridge.json was damaged and set aside as {2}. The bridge is off, with the default settings (port {3}, a new PIN), until you turn it on again; the old settings are in the set-aside file.",
    ],
    [
      "A másolási napló ({0}) nem nyitható meg ({1}): a másolási feladatok csak a memóriában élnek, újraindítás után nem folytatódnak. A fájl érintetlen marad. (The transfer journal {2} could not be opened ({3}): copy jobs live in memory only and do not survive a restart. The file is left as it is.)",
      "The transfer journal {2} could not be opened ({3}): copy jobs live in memory only and do not survive a restart. The file is left as it is.",
    ],
    [
      "A sérült partners.json félretéve ide: {0}. A partnerlista üres, amíg újat nem adsz hozzá; a régi megosztások a félretett fájlban vannak. (partners.json was damaged and set aside as {1}; the partner list is empty until you add to it, and the old grants are in the set-aside file.)",
      "partners.json was damaged and set aside as {1}; the partner list is empty until you add to it, and the old grants are in the set-aside file.",
    ],
    [
      "A(z) '{0}' mappa nem kapcsolható projekthez: a lemez gyökere és a szolgáltatás saját fájljait tartalmazó mappa soha nem lehet ügynöki gyökér. (A folder that is the root of the disk or holds the service's own files is never an agent root.)",
      "The folder '{0}' cannot be linked to a project: the root of the disk and the folder that holds the service's own files can never be an agent root.",
    ],
    [
      "A szolgáltatás saját fájljai és mappái (beállítások, kulcsok, adatok) nem törölhetők és nem nevezhetők át: {0} (The service's own configuration and data files and folders cannot be deleted or renamed.)",
      "The service's own files and folders (settings, keys, data) cannot be deleted or renamed: {0}",
    ],
    [
      "Zero-Knowledge védelem: nem sikerült visszafejteni a felhő-pillanatképet — ha saját szinkron jelmondatot állítottál be egy másik gépen, add meg itt a Beállítások → Quendrial Cloud Szinkron fülön ({0})",
      "Zero-Knowledge protection: the cloud snapshot could not be decrypted — if you set your own sync passphrase on another machine, enter it here in Settings → Quendrial Cloud Sync ({0})",
    ],
    [
      "A megosztási link nem mutathat a szolgáltatás saját mappáira (beállítások, kulcsok, adatok): {0} (A share link may not point into the service's own configuration or data folders.)",
      "A share link may not point into the service's own folders (settings, keys, data): {0}",
    ],
    [
      "A(z) '{0}' állapotú Tessorin boríték mezői és változói már nem módosíthatók. (The fields and variables of an envelope that is no longer being prepared cannot be changed.)",
      "The fields and variables of a Tessorin envelope in the state '{0}' can no longer be changed.",
    ],
    [
      "A csatolmány nem lehet a szolgáltatás saját fájlja (beállítások, kulcsok, adatok): {0} (An attachment may not be one of the service's own configuration or data files.)",
      "An attachment cannot be one of the service's own files (settings, keys, data): {0}",
    ],
    [
      "A szolgáltatás saját mappáiban nem hozható létre mappa (beállítások, kulcsok, adatok): {0} (No folder can be made in the service's own configuration or data folders.)",
      "No folder can be made in the service's own folders (settings, keys, data): {0}",
    ],
    [
      "A szolgáltatás saját mappáiba nem menthető fájl (beállítások, kulcsok, adatok): {0} (A file cannot be saved into the service's own configuration or data folders.)",
      "A file cannot be saved into the service's own folders (settings, keys, data): {0}",
    ],
    [
      "A partners.json sérült ({0}), és nem sikerült félretenni; a fájl érintetlen marad. (partners.json is damaged and could not be set aside; it is left as it is.)",
      "partners.json is damaged ({0}) and could not be set aside; it is left as it is.",
    ],
    [
      "Zero-Knowledge védelem: nem sikerült visszafejteni a felhőben tárolt pillanatképet — ellenőrizd a Szinkron jelmondatod vagy oldd fel a Vaultot ({0})",
      "Zero-Knowledge protection: the snapshot stored in the cloud could not be decrypted — check your sync passphrase or unlock the Vault ({0})",
    ],
    [
      "MCP access denied: '{0}' belongs to the service's own configuration or data folders (a szolgáltatás saját mappái nem érhetők el ügynökök számára).",
      "MCP access denied: '{0}' belongs to the service's own configuration or data folders (the service's own folders are not available to agents).",
    ],
    [
      "A(z) {0} mappa sérült fájljai kimaradtak: {1}. A fájlok változatlanok maradnak. (Damaged files left out of {2}: {3}; they are left as they are.)",
      "Damaged files left out of {2}: {3}; they are left as they are.",
    ],
    [
      "A vágólap szövege túl nagy, legfeljebb {0} MiB menthető (The clipboard text is too large: at most {1} MiB can be kept.)",
      "The clipboard text is too large: at most {1} MiB can be kept.",
    ],
    [
      "Nem verziónév, egyik tárolt verzió sem törlődik: {0} (Not a version name; no stored version is deleted.)",
      "Not a version name; no stored version is deleted: {0}",
    ],
    [
      "A megosztási link csak teljes (abszolút) útvonalú fájlra mutathat (a share link needs a full path): {0}",
      "A share link can point only to a file with a full (absolute) path: {0}",
    ],
    [
      "Zero-Knowledge fájltitkosítás nem érhető el — lépj be Quendrial ID-vel vagy oldd fel a Vaultot ({0})",
      "Zero-Knowledge file encryption is not available — sign in with Quendrial ID or unlock the Vault ({0})",
    ],
    [
      "Zero-Knowledge titkosítás nem érhető el — lépj be Quendrial ID-vel vagy oldd fel a Vaultot! ({0})",
      "Zero-Knowledge encryption is not available — sign in with Quendrial ID or unlock the Vault! ({0})",
    ],
    [
      "Titkosított külső partner csatorna létrehozva ({0} · {1}). Belső céges kulcs nem került megosztásra.",
      "Encrypted outside partner channel created ({0} · {1}). No internal company key was shared.",
    ],
    [
      "Hiányzik a {0} API kulcs a VO Daduzból — add meg a Beállítások → Aláírási Szolgáltatók fülön.",
      "The {0} API key is missing from VO Daduz — enter it in Settings → Signing providers.",
    ],
    [
      "Védett rendszerfolyamat vagy a Quendrial saját folyamata nem állítható le (PID {0}).",
      "A protected system process or Quendrial's own process cannot be stopped (PID {0}).",
    ],
    [
      "A Quendrial Cloud felhőszinkron végpont ({0}/api/v1/vurad-sync) nem érhető el (404).",
      "The Quendrial Cloud sync endpoint ({0}/api/v1/vurad-sync) cannot be reached (404).",
    ],
    [
      "Zero-Knowledge védelem: nem sikerült visszafejteni a felhős átviteli előzményt ({0})",
      "Zero-Knowledge protection: the transfer history in the cloud could not be decrypted ({0})",
    ],
    [
      "Túl sok szelet: egy mappából legfeljebb {0} szelet készülhet (too many shards).",
      "Too many shards: at most {0} shards can be made from one folder.",
    ],
    [
      "Telegram bot hitelesítve: {0} · {1} felderített chat · {2} új üzenet szinkronizálva.",
      "Telegram bot verified: {0} · {1} chats found · {2} new messages synced.",
    ],
    [
      "Agent '{0}' csak olvasási jogosultsággal rendelkezik (allow_write = false).",
      "Agent '{0}' has read access only (allow_write = false).",
    ],
    [
      "A fájl a meghajtón kívülre vagy a szolgáltatás saját mappáiba mutat: {0}",
      "The file points outside the drive or into the service's own folders: {0}",
    ],
    [
      "[SQUAD: {0} | Stratégia: {1} | Tagok: {2} db]\nMegosztott memória: {3}\n\nFeladat:\n{4}",
      "[SQUAD: {0} | Strategy: {1} | Members: {2}]\nShared memory: {3}\n\nTask:\n{4}",
    ],
    [
      "Emlékeztető a következő dokumentum aláírására: {0} ({1})\nAláírási portál: {2}",
      "Reminder to sign the following document: {0} ({1})\nSigning portal: {2}",
    ],
    [
      "Tessorin boríték: tessorin:{0}\nÁllapot: {1} | Szolgáltató: {2}\nSHA-256: {3}",
      "Tessorin envelope: tessorin:{0}\nState: {1} | Provider: {2}\nSHA-256: {3}",
    ],
    [
      "Nem sikerült elérni a Quendrial ID hitelesítőt a szinkronhoz: {0}",
      "Could not reach the Quendrial ID sign-in service for the sync: {0}",
    ],
    [
      "Zero-Knowledge titkosítás nem érhető el a felhős mentéshez ({0})",
      "Zero-Knowledge encryption is not available for the cloud backup ({0})",
    ],
    [
      "Felhő S3 szinkron későbbre halasztva (helyi fájl mentve): {0}",
      "Cloud S3 sync put off until later (local file saved): {0}",
    ],
    [
      "Dokumentum: {0} ({1})\nAláírók: {2}\nAláírási portál: {3}\n{4}\nSHA-256: {5}...",
      "Document: {0} ({1})\nSigners: {2}\nSigning portal: {3}\n{4}\nSHA-256: {5}...",
    ],
    [
      "A futó verzió nem menthető el, a visszaállítás elmaradt: {0}",
      "The running version cannot be saved, the restore did not happen: {0}",
    ],
    [
      "Más felhasználó folyamata nem állítható le: {0} (PID {1}).",
      "Another user's process cannot be stopped: {0} (PID {1}).",
    ],
    [
      "Nem sikerült elérni a Quendrial ID hitelesítőt a {0}: {1}",
      "Could not reach the Quendrial ID sign-in service {0}: {1}",
    ],
    [
      "Védett rendszerfolyamat nem állítható le: {0} (PID {1}).",
      "A protected system process cannot be stopped: {0} (PID {1}).",
    ],
    ["A webhely tiltja a beágyazást (X-Frame-Options: {0}).", "The site forbids embedding (X-Frame-Options: {0})."],
    ["Helyi könyvtár frissítve; P2P szinkron függőben: {0}", "Local directory updated; P2P sync pending: {0}"],
    ["Nincs helyi biztonsági mentés ehhez a verzióhoz: {0}", "There is no local backup for this version: {0}"],
    ["Megosztható PDF mentve a Varmello Sync mappába: {0}", "Shareable PDF saved to the Varmello Sync folder: {0}"],
    ["WhatsApp Business Cloud API aktív (Phone ID: {0}).", "WhatsApp Business Cloud API active (Phone ID: {0})."],
    ["VO Daduzba mentve; OS Keychain figyelmeztetés: {0}", "Saved to VO Daduz; OS keychain warning: {0}"],
    ["{0}. | Quendrial Cloud Vault szinkron kompatibilis", "{0}. | Quendrial Cloud Vault sync compatible"],
    ["Útvonal-visszalépés ('..') nem engedélyezett: {0}", "Stepping back in a path ('..') is not allowed: {0}"],
    ["Tier 2 · Bérelt Vuduvuv Enklávé ({0} · Blind RAM)", "Tier 2 · Rented Vuduvuv enclave ({0} · Blind RAM)"],
    ["Tessorin kötelező emberi jóváhagyás ({0}): '{1}' ({2})", "Tessorin required human approval ({0}): '{1}' ({2})"],
    ["Microsoft Teams Graph csatorna hitelesítve: {0}", "Microsoft Teams Graph channel verified: {0}"],
    [
      "Aláírt szereplő nem vehető ki a borítékból: {0}",
      "A signer who has signed cannot be taken out of the envelope: {0}",
    ],
    ["Egyszerre legfeljebb {0} folyamat állítható le.", "At most {0} processes can be stopped at once."],
    [
      "A Quendrial Cloud szerver hibát adott ({0}): {1}",
      "The Quendrial Cloud server answered with an error ({0}): {1}",
    ],
    ["Érvénytelen vagy túl nagy fájl (>24 MB): {0}", "Invalid or too large file (>24 MB): {0}"],
    ["A meghajtó nem található ezen a gépen: {0}", "The drive is not found on this machine: {0}"],
    ["A dokumentum ellenőrzése nem sikerült: {0}", "Checking the document failed: {0}"],
    ["Teams Workflow végpont elérhető (HTTP {0}", "Teams Workflow endpoint reachable (HTTP {0}"],
    ["{0} QTSP/AdES aláírási kérelem elindítva.", "{0} QTSP/AdES signing request started."],
    ["Tessorin emlékeztető: {0} — aláírásra vár", "Tessorin reminder: {0} — waiting for signature"],
    ["Feloldva · {0} titok · {1} .qvvault konténer", "Unlocked · {0} secrets · {1} .qvvault containers"],
    ["Murrowen hiba: Talk channel {0} not found", "Murrowen error: Talk channel {0} not found"],
    ["Odoo Sign `sign.request` kiküldve ({0}).", "Odoo Sign `sign.request` sent ({0})."],
    ["MCP mappa-hozzárendelés: {0} -> projekt {1}", "MCP folder link: {0} -> project {1}"],
    ["Előbb lépj be Quendrial ID-vel a {0} ({1})", "Sign in with Quendrial ID first {0} ({1})"],
    ["Érvénytelen karakter az útvonalban: {0}", "Invalid character in the path: {0}"],
    ["A titkos kulcs mentése sikertelen: {0}", "Saving the secret key failed: {0}"],
    ["Quendrial Cloud listázási hiba ({0}): {1}", "Quendrial Cloud listing error ({0}): {1}"],
    ["Szuverén tükör mérve ({0} MB Range): {1}", "Sovereign mirror measured ({0} MB range): {1}"],
    ["Mobil Push átjáró elérhető (HTTP {0}", "Mobile push gateway reachable (HTTP {0}"],
    ["Nem hozható létre a célmappa ({0}): {1}", "Cannot create the destination folder ({0}): {1}"],
    ["LAN Web-Híd indítása sikertelen: {0}", "Starting the LAN bridge failed: {0}"],
    ["SMTP kapcsolódási időtúllépés ({0})", "SMTP connection time-out ({0})"],
    ["Közös eszközön bejelentkezve ({0})", "Signed in on a shared device ({0})"],
    ["Messenger oldal hitelesítve: {0}", "Messenger page verified: {0}"],
    ["Slack Webhook elérhető (HTTP {0}", "Slack webhook reachable (HTTP {0}"],
    ["Draevolinth ({0}) kézbesítve -> {1}", "Draevolinth ({0}) delivered -> {1}"],
    ["E-mail meghívó előkészítve ({0})", "E-mail invitation prepared ({0})"],
    ["Workflow lefutott ({0} lépés): {1}", "Workflow ran ({0} steps): {1}"],
    ["Teams végpont nem elérhető: {0}", "Teams endpoint not reachable: {0}"],
    ["Mailgun kapcsolódási hiba: {0}", "Mailgun connection error: {0}"],
    ["Murrowen szobába elküldve: {0}", "Sent to the Murrowen room: {0}"],
    ["Mailgun kapcsolat OK ({0} · {1}).", "Mailgun connection OK ({0} · {1})."],
    ["SIP szerver időtúllépés ({0})", "SIP server time-out ({0})"],
    ["Twilio SMS hitelesítve ({0}).", "Twilio SMS verified ({0})."],
    ["Slack Bot hitelesítve: {0} @ {1}", "Slack bot verified: {0} @ {1}"],
    ["Végpont ellenőrizve (HTTP {0}", "Endpoint checked (HTTP {0}"],
    ["#{0}: hiányzó név vagy e-mail", "#{0}: missing name or e-mail"],
    ["Nem olvasható PDF forrás: {0}", "Unreadable PDF source: {0}"],
    ["Draevolinth küldési hiba: {0}", "Draevolinth send error: {0}"],
    ["{0} konfiguráció ellenőrizve.", "{0} configuration checked."],
    ["Külső mérés nem elérhető: {0}", "Outside measurement not available: {0}"],
    ["Meghajtó feltöltve: {0} fájl", "Drive uploaded: {0} files"],
    ["SMTP szerver elérhető ({0}) {1}", "SMTP server reachable ({0}) {1}"],
    ["Teams végpont hiba (HTTP {0}", "Teams endpoint error (HTTP {0}"],
    ["Tessorin aláírási kérés: {0}", "Tessorin signing request: {0}"],
    ["Érvénytelen profil JSON: {0}", "Invalid profile JSON: {0}"],
    ["SIP szerver elérhető ({0}).", "SIP server reachable ({0})."],
    ["Érvénytelen base64 PDF: {0}", "Invalid base64 PDF: {0}"],
    ["Szuverén végpont mérve: {0}", "Sovereign endpoint measured: {0}"],
    ["MCP írási kérelem: {0} -> {1}", "MCP write request: {0} -> {1}"],
    ["{0} folyamat leállítva ({1}).", "{0} processes stopped ({1})."],
    ["Újraszkennelve ({0} fájl)", "Scanned again ({0} files)"],
    ["PDF nem található ({0}): {1}", "PDF not found ({0}): {1}"],
    ["Slack auth.test hiba: {0}", "Slack auth.test error: {0}"],
    ["Fájl nem található {0}: {1}", "File not found {0}: {1}"],
    ["Kimeneti mappa hiba: {0}", "Output folder error: {0}"],
    ["Zero-Trust mappa: {0} ({1})", "Zero-Trust folder: {0} ({1})"],
    ["Aktív hálózati mód: {0}", "Active network mode: {0}"],
    ["PDF nem olvasható: {0}", "The PDF cannot be read: {0}"],
    ["Murrowen válasz · {0}", "Murrowen answer · {0}"],
    ["PDF mentési hiba: {0}", "PDF save error: {0}"],
    ["Tömeges küldés ({0})", "Bulk send ({0})"],
    ["Feltöltve: {0} fájl", "Uploaded: {0} files"],
    ["Feltöltve ({0}, {1} B)", "Uploaded ({0}, {1} B)"],
    ["Quendrial Gép ({0})", "Quendrial machine ({0})"],
    ["Hálózati hiba: {0}{1}", "Network error: {0}{1}"],
    ["SMTP TCP hiba ({0}", "SMTP TCP error ({0}"],
    ["Murrowen hiba: {0}", "Murrowen error: {0}"],
    ["SIP TCP hiba ({0}", "SIP TCP error ({0}"],
    ["Végpont HTTP {0}", "Endpoint HTTP {0}"],
    // A channel test's refusal: the provider's name (kept as it is), the status and the reason.
    ["Végpont HTTP {0} hiba ({1}).", "Endpoint HTTP {0} error ({1})."],
    ["Végpont HTTP {0} hiba.", "Endpoint HTTP {0} error."],
    ["{0} HTTP {1} hiba ({2}).", "{0} HTTP {1} error ({2})."],
    ["{0} HTTP {1} hiba.", "{0} HTTP {1} error."],
    ["{0} (ütközés - {1}", "{0} (clash - {1}"],
    ["Slack hiba: {0}", "Slack error: {0}"],
    ["Sync Gép ({0})", "Sync machine ({0})"],
    ["P2P Gép ({0})", "P2P machine ({0})"],
    ["\n\nÜzenet:\n{0}", "\n\nMessage:\n{0}"],
  ],
);
