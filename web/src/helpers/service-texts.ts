// The texts the service writes in Hungarian into records it makes itself (the default workspace,
// the built-in roles), each with its English twin, so that a page in another language shows them
// in its own; a text the user wrote or changed is not in the table and shows as it is. Texts with
// values in them (the monitor's alerts, an agent session's queue notice) are matched by their
// fixed parts, the values kept.
import { trfFrom } from "../i18n/translate";

const kServiceTexts: Record<string, string> = {
  "Alapértelmezett munkaterület": "Default workspace",
  "Helyi fájlkezelő munkaterület (id.quendrial.app modell)": "Local file manager workspace (id.quendrial.app model)",
  "Tulajdonos / Admin": "Owner / Admin",
  "Munkavállaló (Alap munkatér)": "Employee (standard workspace)",
  "Beszállító / Külső partner": "Supplier / External partner",
  "Ügyfél (Csak betekintés)": "Client (view only)",
  "AI Agent (Szabályozott Vault)": "AI Agent (governed Vault)",
  "Teljes körű hozzáférés minden géphez, meghajtóhoz, AI modellhez és csatornához.":
    "Full access to every machine, drive, AI model and channel.",
  "Zavarmentes munkatér, helyi LAN gép-olvasás, napi token keret és piszkozatkészítés.":
    "A distraction-free workspace, read access to machines on the local network, a daily token allowance and drafting.",
  "Csak egy kijelölt megosztási mappához és kiválasztott csatornához fér hozzá.":
    "Reaches only one shared folder and the chosen channels.",
  "Kijelölt projekt dokumentumok olvasása AI és rendszerbeállítások nélkül.":
    "Reads the chosen project documents, without AI or system settings.",
  "Vuduvuv Vaultból feloldott fájlok, szigorú napi token korlát és emberi jóváhagyásos piszkozat.":
    "Files unlocked from the Vuduvuv Vault, a strict daily token limit and drafts a person approves.",
  "A jegyzet nem lehet teljesen üres.": "A note cannot be completely empty.",
  // The news feed's note and the single-file security check of the hub.
  "Offline gyorsítótárból betöltve": "Loaded from the offline cache",
  "Az Brellowick jelenleg nem elérhető — alább az alapértelmezett kiemelt cikkek láthatók.":
    "Brellowick cannot be reached right now — the default featured articles are shown below.",
  // The notes of a transfer's backup into the profile (and the cloud), and the pause reason of a
  // job restored from one.
  "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva).":
    "Saved to the local profile (Quendrial Cloud sync is switched off).",
  "Helyi profilba mentve (lépj be Quendrial ID-vel a felhőbe szinkronizáláshoz).":
    "Saved to the local profile (sign in with Quendrial ID to sync to the cloud).",
  "Átviteli adatok sikeresen elmentve a Quendrial Cloud felhőbe!": "Transfer data saved to Quendrial Cloud!",
  "Felhő mentésből visszaállítva — Folytatás gombbal indítható":
    "Restored from a cloud backup — start it with Continue",
  // The e-signature providers the service lists from the start.
  "Adobe Acrobat Sign (Opcionális 1-Click OAuth)": "Adobe Acrobat Sign (optional 1-click OAuth)",
  "Helyi OS Tanúsítványtár (macOS Keychain / Windows CNG)": "Local OS certificate store (macOS Keychain / Windows CNG)",
  "Magyar e-Személyi / USB Token (PKCS#11)": "Hungarian eID card / USB token (PKCS#11)",
  "DÁP eAláírás (Kizárólag magánszemély B2C!)": "DÁP eSign (private persons only, B2C!)",
  "Netlock (NETLOCK Sign · NMHH QTSP · 15 ingyen kredit)": "Netlock (NETLOCK Sign · NMHH QTSP · 15 free credits)",
  "FlintSign (QES/QSeal · On-Prem & DÁP Hibrid)": "FlintSign (QES/QSeal · on-prem & DÁP hybrid)",
  "ittírdala.hu / GoodID (Magyar AdES)": "ittírdala.hu / GoodID (Hungarian AdES)",
  "Egyéni CSC API v2.0 QTSP (Hash-Only EU)": "Custom CSC API v2.0 QTSP (hash-only EU)",
  // The refusal of opening a PDF outside the application on a machine without a PDF reader.
  "Nem található rendszer PDF olvasó.": "No PDF reader was found on this system.",
  // A transfer's label in the audit when its job had none.
  Másolás: "Copy",
  Áthelyezés: "Move",
  // Smart copy's desktop integration and the refusal of an automatic install.
  "Asztali parancssori indítás (--brindlet)": "Start from the command line (--brindlet)",
  "Indítható bármely fájlkezelőből: quendrial --brindlet <útvonalak>":
    "Can be started from any file manager: quendrial --brindlet <paths>",
  "Automatikus jobbklikk telepítés csak macOS Finder és Windows Intéző alatt érhető el.":
    "An automatic right-click entry can only be installed in the macOS Finder and Windows Explorer.",
  "Kettős kiterjesztés vizsgálat": "Double extension check",
  "Gyanús kettős fájlkiterjesztés (.doc.exe / .pdf.exe jellegű minta).":
    "Suspicious double file extension (a .doc.exe / .pdf.exe pattern).",
  "Futtatható állomány jelzés": "Executable file flag",
  "Futtatható vagy parancsfájl típusú fájl — megnyitás előtt ellenőrizd a forrást.":
    "An executable or script file — check its source before opening it.",
  "Fájltípus & kiterjesztés": "File type & extension",
  "Biztonságos dokumentum vagy adatformátum.": "A safe document or data format.",
  "3-2-1 Védelmi Index": "3-2-1 Protection Index",
  "Még nincs indexelt biztonsági másolat a Cobrelane / Vault katalógusban.":
    "No backup copy is indexed in the Cobrelane / Vault catalogue yet.",
  "Antivírus teszt-szignatúra (EICAR)": "Antivirus test signature (EICAR)",
  "Az EICAR teszt-aláírás észlelve a fájl elején.": "The EICAR test signature was found at the start of the file.",
  "Helyi szignatúra-ellenőrzés": "Local signature check",
  "Nem található ismert teszt-vírus vagy gyanús fejléc.": "No known test virus or suspicious header was found.",
  // The chat's default room, and the chat directory's tags of the own person, the person of a
  // connected machine and a person seen on a device of the device directory.
  "Általános · Quendrial Zozuz": "General · Quendrial Zozuz",
  "Csapatkommunikáció, élő hangátírás, fájlmegosztás és whiteboard":
    "Team communication, live transcription, file sharing and whiteboard",
  Te: "You",
  "Csatlakozott gép": "Connected machine",
  Csapattárs: "Teammate",
  // The messaging connectors: a bot check without a token, a send to Telegram without a chat, a
  // channel saved while the vault is locked.
  "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.":
    "Enter the bot token (@BotFather), or save the channel first.",
  // A send or sync of a Telegram channel whose bot token is not stored.
  "Hiányzik a Telegram Bot Token (@BotFather). Add meg a csatorna szerkesztésénél!":
    "The Telegram bot token (@BotFather) is missing. Enter it in the channel's settings!",
  "Hiányzik a Telegram Bot Token.": "The Telegram bot token is missing.",
  // A sync of a Slack or Teams channel without its credentials, and a channel or message deleted
  // in another window since the list was read.
  "Hiányzik a Slack Bot Token.": "The Slack bot token is missing.",
  "Hiányzik a Slack csatorna ID (pl. C012345).": "The Slack channel ID (e.g. C012345) is missing.",
  "Hiányzik az Entra ID Client Secret.": "The Entra ID client secret is missing.",
  "Csatorna nem található.": "Channel not found.",
  "Üzenet nem található.": "Message not found.",
  // A send through a webhook or REST channel that has no address.
  "Add meg a HTTP/HTTPS végpont URL-t.": "Enter the HTTP/HTTPS endpoint URL.",
  "Nincs beállított Telegram Chat ID. Nyisd meg a botot Telegramon, küldj neki egy /start üzenetet (vagy add hozzá csoporthoz), majd kattints a 'Szinkronizálás' gombra!":
    "No Telegram chat ID is set. Open the bot on Telegram, send it /start (or add it to a group), then press the sync button!",
  "A Vuduvuv Vault zárolva van: a kulcs biztonságos helyi eszközkulccsal (ChaCha20-Poly1305) került tárolásra, így a csatorna azonnal működik.":
    "The Vuduvuv Vault is locked: the key was stored with the secure local device key (ChaCha20-Poly1305), so the channel works at once.",
  // Where a cloud provider's API key went when it was linked as an agent.
  "A kulcs tárolásához nyisd fel a Vaultot.": "Unlock the Vault to store the key.",
  "Ingyenes / kulcs nélküli mód vagy meglévő Vault kulcs": "Free / keyless mode or an existing Vault key",
  "Vault zárolva — kulcs nélkül / ingyenes csatornával bekötve":
    "Vault locked — linked without a key / on the free tier",
  // The groups a transfer job's failed items are counted in (the system's reason in brackets).
  "I/O hiba": "I/O error",
  "Nincs elég szabad hely a cél meghajtón (No space left on device, os error 28)":
    "Not enough free space on the destination drive (No space left on device, os error 28)",
  "Hozzáférés megtagadva (Permission denied, os error 13)": "Access denied (Permission denied, os error 13)",
  "Forrás vagy cél nem található (No such file or directory)":
    "Source or destination not found (No such file or directory)",
  "Csak olvasható fájlrendszer (Read-only file system)": "The file system is read-only (Read-only file system)",
  "BLAKE3 ellenőrzési eltérés (adatkorrupció másolás közben)":
    "BLAKE3 verification mismatch (data corrupted while copying)",
  "A cél meghajtó vagy útvonal nem érhető el": "The destination drive or path cannot be reached",
  // The folder sync's refusals: every engine action while sync is switched off, a bad folder name.
  "A P2P szinkronizáló modul jelenleg ki van kapcsolva": "The P2P sync module is switched off",
  "Érvénytelen mappanév": "Invalid folder name",
  // The pairing form's refusals of an invitation that is no "qv-peer://<node_id>@<ip>:<port>".
  "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)":
    "Invalid qv-peer:// format (qv-peer://<node_id>@<ip>:<port> is needed)",
  "Hiányzó '@' elválasztó a peer azonosító és IP:port között": "Missing '@' between the peer id and the IP:port",
  "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban":
    "The qv-peer:// invitation needs at least one valid IP:port address",
  // A cloud connection's test that could not resolve or reach its host.
  "Hiányzó host cím": "Missing host address",
  "DNS feloldási hiba": "DNS resolution failed",
  "Kapcsolódási hiba: DNS feloldási hiba": "Connection error: DNS resolution failed",
  // The host compatibility report: the support tier, the platform table's labels, packages and notes.
  "Tier 1 — Teljes natív támogatás": "Tier 1 — Full native support",
  "Tier 1 — Teljes natív": "Tier 1 — Full native",
  "Tier 1 — Desktop + Szerver": "Tier 1 — Desktop + Server",
  "Tier 2 — Natív, Bubbles nélkül": "Tier 2 — Native, without Bubbles",
  "Tier 2 — PWA & LAN Web Kliens": "Tier 2 — PWA & LAN Web Client",
  "Tier 3 — Vállalati LAN Web-Híd": "Tier 3 — Company LAN Web Bridge",
  "Nem támogatott": "Not supported",
  "macOS (régi Intel)": "macOS (older Intel)",
  "Android (régebbi céges flotta)": "Android (older company fleet)",
  "Aláírt + Apple notarizált .dmg": "Signed + Apple-notarised .dmg",
  "Böngésző (telepítés nélkül)": "Browser (no installation)",
  ".AppImage, .deb, APT Repó": ".AppImage, .deb, APT repository",
  "Adaptív világos/sötét tálcaikon, Chat Heads, P2P, WebView2 beépítve.":
    "Adaptive light/dark tray icon, Chat Heads, P2P, WebView2 built in.",
  "Evergreen WebView2 Runtime szükséges (zárt céges géphez offline installerrel).":
    "Needs the Evergreen WebView2 Runtime (with the offline installer on a locked-down company machine).",
  "A telepítő kulturáltan jelzi az OS-minimumot; Chrome 109 / Firefox ESR-ben LAN Web-Híddal azonnal fut.":
    "The installer states the minimum OS politely; it runs at once in Chrome 109 / Firefox ESR through the LAN Web Bridge.",
  "Modern TLS 1.2/1.3 és vuduvuvtitkosítás hiánya miatt elengedve.":
    "Dropped for lack of modern TLS 1.2/1.3 and vuduvuv encryption.",
  "Safari/Chrome/Firefox-ból 6 számjegyű PIN kóddal eléri az irodai LAN Web-Hidat.":
    "Reaches the office LAN Web Bridge from Safari/Chrome/Firefox with a 6-digit PIN.",
  "Android Bubbles API chat fejek, külső Chrome OIDC, SAF galéria/fájlválasztó.":
    "Android Bubbles API chat heads, external Chrome OIDC, SAF gallery/file chooser.",
  "Teljes funkcionalitás; Messenger lebegő fej helyett standard push értesítés.":
    "Full functionality; standard push notifications instead of Messenger-style floating heads.",
  "Murrowen és Feldragone LAN Web-Hídon azonnal; natív App Store csomag ütemterven.":
    "Murrowen and Feldragone at once through the LAN Web Bridge; a native App Store package is on the roadmap.",
};

// The texts with values, "{0}" and "{1}" standing for them in both languages.
const kServiceTemplates: Array<[string, string]> = [
  // A transfer backup saved locally while the cloud refused it or could not be reached.
  ["Helyileg mentve, hálózati hiba: {0}", "Saved locally, network error: {0}"],
  ["Helyileg mentve, felhő válasz: {0}", "Saved locally, cloud answer: {0}"],
  ["Helyileg mentve ({0})", "Saved locally ({0})"],
  ["Magas CPU terhelés: {0}% (küszöb: {1}%)", "High CPU load: {0}% (threshold: {1}%)"],
  ["Memória telítődés: {0}% (küszöb: {1}%)", "Memory nearly full: {0}% (threshold: {1}%)"],
  ["Kevés szabad tárhely ({0}): {1}% maradt (min: {2}%)", "Low free disk space ({0}): {1}% left (min: {2}%)"],
  [
    "Lassú gépközi kapcsolat ({0}): {1} ms (küszöb: {2} ms)",
    "Slow link between machines ({0}): {1} ms (threshold: {2} ms)",
  ],
  ["Lassú internet kapcsolat: {0} Mbps (min: {1} Mbps)", "Slow internet connection: {0} Mbps (min: {1} Mbps)"],
  ["Gép nem elérhető (offline): {0}", "Machine not reachable (offline): {0}"],
  ["Szokatlan erőforrás-használat ({0}): CPU {1}%, RAM {2} MB", "Unusual resource use ({0}): CPU {1}%, RAM {2} MB"],
  // An agent session's stored answer when no model answered it live: queued for a command-line
  // agent (its provider and the session), or the local model server could not be reached.
  [
    "MCP Session várólistán ({0}). A csatlakoztatott CLI/MCP agent (`quendrial_list_tasks` / session `{1}`) átveheti a feladatot és beküldheti a lépéseket a `quendrial_ingest_agent_tasks` toolon keresztül.",
    "MCP session queued ({0}). A connected CLI/MCP agent (`quendrial_list_tasks` / session `{1}`) can take over the task and send its steps through the `quendrial_ingest_agent_tasks` tool.",
  ],
  ["Az Ollama szerver nem elérhető ({0}): {1}", "The Ollama server is not reachable ({0}): {1}"],
  // The connectors' refusals: the network mode, a role's right, an MCP server that did not answer.
  [
    "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat ({0}). Kapcsold át a Hálózati Módot.",
    "The local / air-gapped firewall blocks outside connections ({0}). Switch the network mode.",
  ],
  [
    "A(z) '{0}' művelet nincs engedélyezve a(z) '{1}' szerepkörben.",
    "The '{0}' action is not allowed in the '{1}' role.",
  ],
  [
    "Az MCP folyamat elindult ({0}), de 6 másodpercen belül nem válaszolt a JSON-RPC initialize kérésre.",
    "The MCP process started ({0}) but did not answer the JSON-RPC initialize request within 6 seconds.",
  ],
  // The topics of direct chats opened without one.
  ["Quendrial ID privát beszélgetés: {0}", "Quendrial ID private chat: {0}"],
  ["Közvetlen gép-gép kapcsolat: {0} ↔ {1}", "Direct machine link: {0} ↔ {1}"],
  ["AI Agent csatorna: {0}", "AI Agent channel: {0}"],
  ["Az MLX szerver nem elérhető ({0}): {1}", "The MLX server is not reachable ({0}): {1}"],
  // The security check's count of a file's copies, and a provider key stored in the vault.
  ["{0} példányban leltározva (felhő példánnyal együtt).", "Inventoried in {0} copies (a cloud copy included)."],
  ["{0} ismert példány a Vault katalógusban ({1}).", "{0} known copies in the Vault catalogue ({1})."],
  ["Kulcs mentve a Vaultba ({0})", "Key saved in the Vault ({0})"],
  // Opening a PDF outside the application whose file is gone.
  ["A PDF fájl nem található: {0}", "The PDF file was not found: {0}"],
  // A profile checkpoint asked for (restored, deleted) that is gone, e.g. deleted in another window.
  ["A kért profil előzmény nem található: {0}", "The requested profile checkpoint was not found: {0}"],
  // A cloud connection's test: its outcome on a port or an address, and why it failed.
  ["TCP port {0} elérhető ({1})", "TCP port {0} reachable ({1})"],
  ["Kapcsolódási hiba: {0}", "Connection error: {0}"],
  ["Elérhető ({0}, HTTP {1})", "Reachable ({0}, HTTP {1})"],
  ["Hálózati hiba ({0}): {1}", "Network error ({0}): {1}"],
  // Why a transfer job paused: its destination drive is full or gone (the drive named), or an
  // item failed while the job stops on errors (the failure's group named, itself in the table).
  [
    "A cél meghajtó ({0}) megtelt — nincs elég szabad hely (ENOSPC / os error 28). Szabadíts fel helyet vagy válassz másik célmappát a Folytatáshoz!",
    "The destination drive ({0}) is full — not enough free space (ENOSPC / os error 28). Free up space or choose another destination folder, then Continue!",
  ],
  [
    "A cél meghajtó ({0}) levált vagy nem elérhető. Csatlakoztasd újra és kattints a Folytatásra!",
    "The destination drive ({0}) was disconnected or cannot be reached. Connect it again and click Continue!",
  ],
  ["Megállítva hiba miatt: {0}", "Stopped because of an error: {0}"],
  // A drive scan whose folder is missing or is no folder (the path kept).
  ["A meghajtó útvonala jelenleg nem elérhető: {0}", "The drive's path cannot be reached right now: {0}"],
  // The refusal of a call to the internet while the network is local-only (the service and the host).
  [
    "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva ({0} → {1}).",
    "Offline / Air-Gapped mode active: outgoing internet connection blocked ({0} → {1}).",
  ],
  // Folder sync held back because another program (a service on another configuration folder of
  // the same home) runs it on the same sync settings folder: the sync view's error, and the
  // refusal of a sync action (the engine-failure prefix before it).
  [
    "Egy másik program (folyamat {0}) futtatja a mappaszinkronizálást ezen a beállítási mappán: {1}",
    "Another program (process {0}) runs folder sync on this settings folder: {1}",
  ],
  [
    "Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: {0}",
    "Another program runs folder sync on this settings folder: {0}",
  ],
  [
    "A P2P szinkronizáló motor hibával állt le: Egy másik program (folyamat {0}) futtatja a mappaszinkronizálást ezen a beállítási mappán: {1}",
    "The P2P sync engine did not start: another program (process {0}) runs folder sync on this settings folder: {1}",
  ],
  [
    "A P2P szinkronizáló motor hibával állt le: Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: {0}",
    "The P2P sync engine did not start: another program runs folder sync on this settings folder: {0}",
  ],
  // The same refusal before the user has accepted the terms, whatever the network mode.
  [
    "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva ({0} → {1}).",
    "The terms have not been accepted yet: outgoing internet connection blocked ({0} → {1}).",
  ],
  // The compatibility report's warning (the other accounts' names) and the two platform notes
  // that name the peer-to-peer transport.
  [
    "Másik felhasználói fiókban is fut a Quendrial Zozuz ezen a gépen ({0}). Frissítés előtt érdemes ott is kilépni vagy rendszergazdai telepítővel frissíteni.",
    "Quendrial Zozuz is also running under another user account on this machine ({0}). Before updating, quit it there too or update with the administrator installer.",
  ],
  [
    "Gatekeeper-mentes, {0} P2P, Chat Heads és natív Varmello/Feldragone.",
    "Gatekeeper-free, {0} P2P, Chat Heads and native Varmello/Feldragone.",
  ],
  [
    "Ideális 24/7 vállalati LAN Web-Híd és {0} P2P relay központként is.",
    "Ideal as a 24/7 company LAN Web Bridge and as a {0} P2P relay hub.",
  ],
];

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// Each template as a pattern of its whole text, a value where each placeholder stands.
const kTemplatePatterns = kServiceTemplates.map(([hu, en]) => ({
  pattern: new RegExp(
    `^${hu
      .split(/\{\d\}/)
      .map(escapeRegExp)
      .join("(.*)")}$`,
    "s",
  ),
  hu,
  en,
}));

const fixedText = (text: string, tr: (hu: string, en: string) => string) => {
  const english = kServiceTexts[text];
  return english === undefined ? text : tr(text, english);
};

/** The service's own text in the page's language (through its `tr`); any other text as it is. */
export function serviceText(text: string, tr: (hu: string, en: string) => string): string {
  const english = kServiceTexts[text];
  if (english !== undefined) return tr(text, english);
  for (const { pattern, hu, en } of kTemplatePatterns) {
    const found = pattern.exec(text);
    // A value that is itself one of the service's texts (an error group) is worded too.
    if (found)
      return trfFrom(tr)(
        hu,
        en,
        found.slice(1).map((value) => fixedText(value, tr)),
      );
  }
  return text;
}
