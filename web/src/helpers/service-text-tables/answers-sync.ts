// The English twins of the sync engine's, the peers' and remote access's: states, refusals and settings notes.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Partner neve kötelező.": "The partner's name is required.",
    "Érvényes megosztott mappa megadása kötelező.": "A valid shared folder is required.",
    "Partner meghívó URI-nak `qv-partner://` előtaggal kell kezdődnie":
      "A partner invitation URI must start with `qv-partner://`",
    "Hiányzó host node_id az qv-partner:// URI-ból": "The host node_id is missing from the qv-partner:// URI",
    "Érvénytelen NUL bájt az qv-partner:// URI-ban": "Invalid NUL byte in the qv-partner:// URI",
    "Hiányos partner meghívó paraméterek (gid/tok/dir szükséges)":
      "Incomplete partner invitation parameters (gid/tok/dir required)",
    "Érvénytelen mappa-útvonal az qv-partner:// URI-ban": "Invalid folder path in the qv-partner:// URI",
    "Érvénytelen NUL bájt az qv-peer:// meghívóban": "Invalid NUL byte in the qv-peer:// invitation",
    "# Varmello konfiguráció (P2P titkosított fájlszinkron)": "# Varmello configuration (P2P encrypted file sync)",
    "# Másold át a VARMELLO_KEY értéket a többi gépre is!": "# Copy the VARMELLO_KEY value to the other machines too!",
    "# Jövőbeli Quendrial ID OAuth belépéshez fenntartva:": "# Kept for a later Quendrial ID OAuth sign-in:",
    "Csatlakozás a hálózathoz…": "Connecting to the network…",
    "Online — várakozás társgépre": "Online — waiting for a peer",
    Szüneteltetve: "Paused",
    "Online — szinkronizálás…": "Online — syncing…",
    "Rendszer ébredés észlelve — hálózat és P2P újracsatlakozás…":
      "System wake-up found — reconnecting the network and P2P…",
    "Indítás…": "Starting…",
    "Online — szinkronizálva": "Online — synced",
    "Online — naprakész": "Online — up to date",
    "A csatolmány SHA-256 ellenőrzőösszege hiányzik vagy nem egyezik.":
      "The attachment's SHA-256 checksum is missing or does not match.",
    "Csatolmány mérete meghaladta a maximális P2P letöltési keretet.":
      "The attachment's size went over the largest P2P download allowed.",
    "Adj meg 12 számjegyű kódot (XXXX-XXXX-XXXX) vagy Internetes qv-rem:... meghívót!":
      "Give a 12-digit code (XXXX-XXXX-XXXX) or an internet qv-rem:... invitation!",
    "Nem található aktív Corvastine gép ehhez a 12 számjegyű kódhoz a helyi hálózaton. Ha másik hálózatból (interneten át) csatlakozol, másold be az qv-rem:... internetes meghívót!":
      "No active Corvastine machine for this 12-digit code was found on the local network. If you connect from another network (over the internet), paste the qv-rem:... internet invitation!",
    "Hitelesítés sikertelen (eltérő Quendrial ID / Sync kulcs vagy lejárt 12 számjegyű kód).":
      "Authentication failed (a different Quendrial ID / sync key, or an expired 12-digit code).",
    "A 12 számjegyű kód még jóváhagyásra vár a másik gépen.":
      "The 12-digit code is still waiting for approval on the other machine.",
    "Ez a megosztás csak megtekintési módban van (vezérlés tiltva).":
      "This share is in view-only mode (control forbidden).",
    "A távoli gép most túlterhelt, próbáld újra később.": "The remote machine is overloaded now; try again later.",
    "Murrowen P2P fogadó nincs inicializálva.": "The Murrowen P2P receiver is not initialised.",
    "Murrowen P2P fájlkiszolgáló nincs inicializálva.": "The Murrowen P2P file server is not initialised.",
    "Jorrimund P2P végrehajtó nincs inicializálva.": "The Jorrimund P2P executor is not initialised.",
    "Távoli gépkezelő (Gantrell) nincs inicializálva.": "The remote machine manager (Gantrell) is not initialised.",
    "Corvastine P2P végpont nincs elindítva": "The Corvastine P2P endpoint is not started",
    "Corvastine P2P csatlakozási időtúllépés (10 mp) — ellenőrizd, hogy a másik gép online van-e.":
      "Corvastine P2P connection time-out (10 s) — check that the other machine is online.",
    "Távoli RPC hiba": "Remote RPC error",
    "Képernyőfelvétel nem érhető el.": "Screen capture is not available.",
    "A távoli bevitel ezen a gépen nem támogatott.": "Remote input is not supported on this machine.",
    "Monitor 1 (Fő)": "Monitor 1 (main)",
    "Kijelzőlista nem támogatott: nincs elérhető X11 kijelző.": "Display list not supported: no X11 display available.",
    "Bevitel nem támogatott: nincs elérhető X11 kijelző XTest bővítménnyel.":
      "Input not supported: no X11 display with the XTest extension available.",
    "Képernyőfelvétel nem érhető el (scrot / grim hiányzik).": "Screen capture not available (scrot / grim missing).",
    "Nem elérhető": "Not available",
    "A v0.5.6 híd módban a mappa és eszközbeállítások módosításához állítsd le a régi v0.5.6 folyamatot, majd válts beágyazott motorra.":
      "In the v0.5.6 bridge mode, stop the old v0.5.6 process and switch to the embedded engine to change folder and device settings.",
    "A P2P szinkronizáló motor nem fogadta a parancsot: leállt, vagy a parancssora megtelt":
      "The P2P sync engine did not take the command: it stopped, or its command queue is full",
  },
  [
    [
      "A szinkronizált mappa egy másik, üres mappa (le nem csatolt meghajtó?), ezért a fájljai nem számítanak töröltnek (the sync folder is another, empty folder, perhaps a drive that is not mounted; its files are not taken as deleted): {0}",
      "The sync folder is another, empty folder (perhaps a drive that is not mounted), so its files are not taken as deleted: {0}",
    ],
    [
      "A {0} sérült vagy nem olvasható, ezért a mappaszabályok nem változnak, amíg újra olvasható nem lesz. ({1} is damaged or cannot be read; folder rules are not changed until it reads again.)",
      "{1} is damaged or cannot be read; the folder rules are not changed until it reads again.",
    ],
    [
      "A szinkronizált mappa nem található, ezért a fájljai nem számítanak töröltnek (the sync folder is missing; its files are not taken as deleted): {0}",
      "The sync folder is missing, so its files are not taken as deleted: {0}",
    ],
    [
      "{0} bájt kellene, {1} bájt szabad (not enough free space on the disk for the file: it needs {2} bytes, {3} are free)",
      "it needs {2} bytes, {3} are free",
    ],
    [
      "A szinkronizálandó mappa csak teljes (abszolút) útvonal lehet (the sync folder needs a full path): {0}",
      "The folder to sync can only be a full (absolute) path: {0}",
    ],
    [
      "A szinkronizálandó mappa a szolgáltatás saját fájljait is elérné, ezért nem használható: {0}",
      "The folder to sync would reach the service's own files too, so it cannot be used: {0}",
    ],
    [
      "A csatolmány letöltése hiányos ({0} bytes, a holder never reached the end).",
      "The attachment's download is incomplete ({0} bytes, a holder never reached the end).",
    ],
    ["Érvénytelen host node_id az qv-partner:// URI-ban: {0}", "Invalid host node_id in the qv-partner:// URI: {0}"],
    [
      "Csatolmány ({0} bytes) meghaladja a limitet ({1} bytes).",
      "The attachment ({0} bytes) is over the limit ({1} bytes).",
    ],
    ["Nincs elég szabad hely a lemezen a fájlnak: {0}", "Not enough free space on the disk for the file: {0}"],
    ["A bevitelt az X11 kiszolgáló elutasította ({0})", "The X11 server refused the input ({0})"],
    ["A csatolmány letöltése hiányos ({0} / {1} bytes).", "The attachment's download is incomplete ({0} / {1} bytes)."],
    ["Érvénytelen partner jogosultsági mód: '{0}'", "Invalid partner permission mode: '{0}'"],
    ["Érvénytelen peer azonosító (node_id): '{0}'", "Invalid peer id (node_id): '{0}'"],
    ["Már létezik ilyen nevű mappa vagy fájl: {0}", "A folder or file with this name exists already: {0}"],
    ["Érvénytelen partner végpont cím '{0}'", "Invalid partner endpoint address '{0}'"],
    ["Érvénytelen Corvastine Node ID: {0}", "Invalid Corvastine Node ID: {0}"],
    ["Érvénytelen partner Node ID: {0}", "Invalid partner Node ID: {0}"],
    ["Ismeretlen bemeneti művelet: {0}", "Unknown input action: {0}"],
    ["A forrásmappa nem található: {0}", "The source folder was not found: {0}"],
    ["Nem sikerült átnevezni: {0} -> {1}", "Could not rename: {0} -> {1}"],
    ["Érvénytelen IP:port cím: '{0}'", "Invalid IP:port address: '{0}'"],
    ["Bevitel továbbítva ({0}, {1})", "Input passed on ({0}, {1})"],
    ["Ismeretlen billentyű: {0}", "Unknown key: {0}"],
    ["Online ({0} aktív gép)", "Online ({0} active machines)"],
    ["{0} (ütközés - {1} {2})", "{0} (clash - {1} {2})"],
    ["Gép ({0}…)", "Machine ({0}…)"],
    ["Hiba: {0}", "Error: {0}"],
  ],
);
