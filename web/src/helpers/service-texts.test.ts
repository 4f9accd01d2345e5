import { describe, expect, it } from "vitest";
import { english, hungarian } from "../i18n/fixed-language.test-support";
import { serviceText } from "./service-texts";
// every view's table, as the views register them when they load
import "./service-text-tables/agent-sessions";
import "./service-text-tables/chat";
import "./service-text-tables/cloud-connections";
import "./service-text-tables/compatibility";
import "./service-text-tables/connectors";
import "./service-text-tables/drives";
import "./service-text-tables/esign";
import "./service-text-tables/folder-sync";
import "./service-text-tables/hub-news";
import "./service-text-tables/mail-addresses";
import "./service-text-tables/monitor";
import "./service-text-tables/notes";
import "./service-text-tables/profile-history";
import "./service-text-tables/role-descriptions";
import "./service-text-tables/safety-check";
import "./service-text-tables/smart-copy";
import "./service-text-tables/transfers";
import "./service-text-tables/vault-keys";
import "./service-text-tables/service-answers";
import de from "../i18n/locales/de";
import { LOCALE_TABLES, translatePair } from "../i18n/translate";

/** The stored Hungarian text reads as the given English one, and stays itself in Hungarian. */
const inBothLanguages = (hu: string, en: string) => {
  expect(serviceText(hu, english)).toBe(en);
  expect(serviceText(hu, hungarian)).toBe(hu);
};

describe("serviceText", () => {
  it("gives a text the service writes in the page's language", () => {
    expect(serviceText("Alapértelmezett munkaterület", english)).toBe("Default workspace");
    inBothLanguages("Tulajdonos / Admin", "Owner / Admin");
  });
  it("gives the names of the e-signature providers the service lists from the start", () => {
    inBothLanguages("Magyar e-Személyi / USB Token (PKCS#11)", "Hungarian eID card / USB token (PKCS#11)");
    inBothLanguages("Egyéni CSC API v2.0 QTSP (Hash-Only EU)", "Custom CSC API v2.0 QTSP (hash-only EU)");
  });
  it.each([
    [
      "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva).",
      "Saved to the local profile (Quendrial Cloud sync is switched off).",
    ],
    [
      "Helyi profilba mentve (lépj be Quendrial ID-vel a felhőbe szinkronizáláshoz).",
      "Saved to the local profile (sign in with Quendrial ID to sync to the cloud).",
    ],
    ["Átviteli adatok sikeresen elmentve a Quendrial Cloud felhőbe!", "Transfer data saved to Quendrial Cloud!"],
    ["Helyileg mentve, hálózati hiba: timed out", "Saved locally, network error: timed out"],
    ["Helyileg mentve, felhő válasz: 412 Precondition Failed", "Saved locally, cloud answer: 412 Precondition Failed"],
    ["Helyileg mentve (https only)", "Saved locally (https only)"],
    [
      "Felhő mentésből visszaállítva — Folytatás gombbal indítható",
      "Restored from a cloud backup — start it with Continue",
    ],
  ])("gives the transfer backup's note %s in the page's language", inBothLanguages);
  it("leaves a text the user wrote as it is", () => {
    expect(serviceText("Marketing team", english)).toBe("Marketing team");
    expect(serviceText("", english)).toBe("");
  });
  it.each([
    ["Te", "You"],
    ["Csatlakozott gép", "Connected machine"],
    ["Csapattárs", "Teammate"],
  ])("gives the chat directory's tag %s in the page's language", inBothLanguages);
  it("gives the empty-note refusal of the notes in the page's language", () => {
    inBothLanguages("A jegyzet nem lehet teljesen üres.", "A note cannot be completely empty.");
  });
  it.each([
    ["Magas CPU terhelés: 97.5% (küszöb: 90.0%)", "High CPU load: 97.5% (threshold: 90.0%)"],
    ["Memória telítődés: 91.2% (küszöb: 90.0%)", "Memory nearly full: 91.2% (threshold: 90.0%)"],
    [
      "Kevés szabad tárhely (/mnt/a (b)): 3.0% maradt (min: 10.0%)",
      "Low free disk space (/mnt/a (b)): 3.0% left (min: 10.0%)",
    ],
    [
      "Lassú gépközi kapcsolat (nas): 250 ms (küszöb: 80 ms)",
      "Slow link between machines (nas): 250 ms (threshold: 80 ms)",
    ],
    ["Lassú internet kapcsolat: 4.5 Mbps (min: 10.0 Mbps)", "Slow internet connection: 4.5 Mbps (min: 10.0 Mbps)"],
    ["Gép nem elérhető (offline): Office PC", "Machine not reachable (offline): Office PC"],
    [
      "Szokatlan erőforrás-használat (chromium): CPU 63.0%, RAM 812 MB",
      "Unusual resource use (chromium): CPU 63.0%, RAM 812 MB",
    ],
  ])("gives the monitor's alert %s with its values in English", inBothLanguages);
  it.each([
    [
      "A cél meghajtó (/mnt/usb) megtelt — nincs elég szabad hely (ENOSPC / os error 28). Szabadíts fel helyet vagy válassz másik célmappát a Folytatáshoz!",
      "The destination drive (/mnt/usb) is full — not enough free space (ENOSPC / os error 28). Free up space or choose another destination folder, then Continue!",
    ],
    [
      "A cél meghajtó (/media/u/disk) levált vagy nem elérhető. Csatlakoztasd újra és kattints a Folytatásra!",
      "The destination drive (/media/u/disk) was disconnected or cannot be reached. Connect it again and click Continue!",
    ],
    [
      "Megállítva hiba miatt: Hozzáférés megtagadva (Permission denied, os error 13)",
      "Stopped because of an error: Access denied (Permission denied, os error 13)",
    ],
    ["Megállítva hiba miatt: disk quota exceeded", "Stopped because of an error: disk quota exceeded"],
  ])("gives a transfer job's pause reason %s in English, a failure group in it too", inBothLanguages);
  it("gives an alert in German through the catalogue, its values kept", () => {
    LOCALE_TABLES.de = de;
    const german = (hu: string, en: string) => translatePair("de", hu, en);
    expect(serviceText("Magas CPU terhelés: 97.5% (küszöb: 90.0%)", german)).toBe(
      "Hohe CPU-Last: 97.5% (Schwelle: 90.0%)",
    );
    expect(serviceText("A jegyzet nem lehet teljesen üres.", german)).toBe(
      "Eine Notiz darf nicht vollständig leer sein.",
    );
  });
  it.each([
    [
      "MCP Session várólistán (claude_code). A csatlakoztatott CLI/MCP agent (`quendrial_list_tasks` / session `ses_1a2b`) átveheti a feladatot és beküldheti a lépéseket a `quendrial_ingest_agent_tasks` toolon keresztül.",
      "MCP session queued (claude_code). A connected CLI/MCP agent (`quendrial_list_tasks` / session `ses_1a2b`) can take over the task and send its steps through the `quendrial_ingest_agent_tasks` tool.",
    ],
    [
      "Az Ollama szerver nem elérhető (http://127.0.0.1:11434): Couldn't connect to server",
      "The Ollama server is not reachable (http://127.0.0.1:11434): Couldn't connect to server",
    ],
    [
      "Az MLX szerver nem elérhető (http://127.0.0.1:8080): Timeout was reached",
      "The MLX server is not reachable (http://127.0.0.1:8080): Timeout was reached",
    ],
  ])("gives an agent session's stored answer %s in English, its values kept", inBothLanguages);
  it("gives the refusal of a profile checkpoint that is gone in English, its id kept", () => {
    inBothLanguages(
      "A kért profil előzmény nem található: hist_42",
      "The requested profile checkpoint was not found: hist_42",
    );
  });
  it.each([
    ["TCP port 22 elérhető (127.0.0.1:22)", "TCP port 22 reachable (127.0.0.1:22)"],
    ["Kapcsolódási hiba: Connection refused", "Connection error: Connection refused"],
    ["Kapcsolódási hiba: DNS feloldási hiba", "Connection error: DNS resolution failed"],
    ["Elérhető (https://dav.example.org/, HTTP 401)", "Reachable (https://dav.example.org/, HTTP 401)"],
    ["Hálózati hiba (https://dav.example.org/): timed out", "Network error (https://dav.example.org/): timed out"],
    ["Hiányzó host cím", "Missing host address"],
    ["A P2P szinkronizáló modul jelenleg ki van kapcsolva", "The P2P sync module is switched off"],
    ["Érvénytelen mappanév", "Invalid folder name"],
    [
      "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)",
      "Invalid qv-peer:// format (qv-peer://<node_id>@<ip>:<port> is needed)",
    ],
    ["Hiányzó '@' elválasztó a peer azonosító és IP:port között", "Missing '@' between the peer id and the IP:port"],
    [
      "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban",
      "The qv-peer:// invitation needs at least one valid IP:port address",
    ],
  ])("gives a cloud connection's test outcome or a folder sync refusal %s in English", inBothLanguages);
  it.each([
    [
      "Egy másik program (folyamat 4242) futtatja a mappaszinkronizálást ezen a beállítási mappán: /home/me/.config/varmello",
      "Another program (process 4242) runs folder sync on this settings folder: /home/me/.config/varmello",
    ],
    [
      "Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: /home/me/.config/varmello",
      "Another program runs folder sync on this settings folder: /home/me/.config/varmello",
    ],
    [
      "A P2P szinkronizáló motor hibával állt le: Egy másik program (folyamat 4242) futtatja a mappaszinkronizálást ezen a beállítási mappán: /home/me/.config/varmello",
      "The P2P sync engine did not start: another program (process 4242) runs folder sync on this settings folder: /home/me/.config/varmello",
    ],
    [
      "A P2P szinkronizáló motor hibával állt le: Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: /home/me/.config/varmello",
      "The P2P sync engine did not start: another program runs folder sync on this settings folder: /home/me/.config/varmello",
    ],
  ])("gives folder sync held back for another program %s in English, its process and folder kept", inBothLanguages);
  it.each([
    [
      "Érvénytelen e-mail cím: signer@example.com, victim@evil.example. Egy címzett mezőbe pontosan egy e-mail cím írható (például nev@pelda.hu), vessző, pontosvessző vagy név nélkül.",
      "Invalid e-mail address: signer@example.com, victim@evil.example. A recipient field takes exactly one e-mail address (for example name@example.com), without a comma, a semicolon or a name.",
    ],
    [
      "Helyi PAdES aláírási hiba: Titkosított PDF nem írható alá: előbb el kell távolítani a titkosítást.",
      "Local PAdES signing failed: An encrypted PDF cannot be signed: remove its encryption first.",
    ],
    [
      "Helyi PAdES aláírási hiba: A PDF tanúsított (DocMDP P=1), és a tanúsítás semmilyen további változást nem enged, új aláírást sem: az aláírás érvénytelenné tenné, ezért a dokumentum nem írható alá.",
      "Local PAdES signing failed: The PDF is certified (DocMDP P=1) and its certification allows no further change, not even a new signature: signing would make it invalid, so the document cannot be signed.",
    ],
  ])("gives the refusal of a recipient or a document %s in English, its values kept", inBothLanguages);
  it("gives the refusal of a drive scan whose folder cannot be reached in English, its path kept", () => {
    inBothLanguages(
      "A meghajtó útvonala jelenleg nem elérhető: /media/me/Backup 2",
      "The drive's path cannot be reached right now: /media/me/Backup 2",
    );
  });
  it("gives the refusal of an internet call in the local-only mode in English, its service and host kept", () => {
    inBothLanguages(
      "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (cobrelane_cloud_sync → cloud.quendrial.app).",
      "Offline / Air-Gapped mode active: outgoing internet connection blocked (cobrelane_cloud_sync → cloud.quendrial.app).",
    );
  });
  it("gives the refusal of an internet call before the terms are accepted in English, its service and host kept", () => {
    inBothLanguages(
      "A felhasználási feltételek még nincsenek elfogadva: kimenő internetes kapcsolat blokkolva (quendrial_id_oidc → id.quendrial.app).",
      "The terms have not been accepted yet: outgoing internet connection blocked (quendrial_id_oidc → id.quendrial.app).",
    );
  });
  it.each([
    ["Offline gyorsítótárból betöltve", "Loaded from the offline cache"],
    ["Helyi szignatúra-ellenőrzés", "Local signature check"],
    ["3 példányban leltározva (felhő példánnyal együtt).", "Inventoried in 3 copies (a cloud copy included)."],
    [
      "2 ismert példány a Vault katalógusban (YellowTwoCopies).",
      "2 known copies in the Vault catalogue (YellowTwoCopies).",
    ],
    ["A kulcs tárolásához nyisd fel a Vaultot.", "Unlock the Vault to store the key."],
    ["Kulcs mentve a Vaultba (sec_12ab)", "Key saved in the Vault (sec_12ab)"],
  ])("gives the hub's and the providers' service text %s in English", inBothLanguages);
  it.each([
    ["Helyi szignatúra-ellenőrzés", "Local signature check"],
    [
      "Még nincs indexelt biztonsági másolat a Cobrelane / Vault katalógusban.",
      "No backup copy is indexed in the Cobrelane / Vault catalogue yet.",
    ],
    ["3 példányban leltározva (felhő példánnyal együtt).", "Inventoried in 3 copies (a cloud copy included)."],
    ["1 ismert példány a Vault katalógusban (RedOneCopy).", "1 known copies in the Vault catalogue (RedOneCopy)."],
  ])("gives a safety scan's check %s in English", inBothLanguages);
  it.each([
    ["Végpont HTTP 503 hiba (Down for maintenance).", "Endpoint HTTP 503 error (Down for maintenance)."],
    ["Végpont HTTP 404 hiba.", "Endpoint HTTP 404 error."],
    ["Twilio HTTP 401 hiba (Authenticate).", "Twilio HTTP 401 error (Authenticate)."],
    ["Push Gateway HTTP 500 hiba.", "Push Gateway HTTP 500 error."],
  ])("gives a channel test's refusal %s whole in English, its provider and reason kept", inBothLanguages);
  it("leaves a model's own answer that quotes the queue notice's start as it is", () => {
    const answer = "MCP Session várólistán (claude_code). Then I wrote the plan:\n- [ ] Draft";
    expect(serviceText(answer, english)).toBe(answer);
  });
  it("leaves a text that only starts like an alert as it is", () => {
    expect(serviceText("Magas CPU terhelés: sok", english)).toBe("Magas CPU terhelés: sok");
  });
  it.each([
    // a prefix the sync engine joins with its detail
    [
      "Nincs elég szabad hely a lemezen a fájlnak: 10 bájt kellene, 5 bájt szabad (not enough free space on the disk for the file: it needs 10 bytes, 5 are free)",
      "Not enough free space on the disk for the file: it needs 10 bytes, 5 are free",
    ],
    // a PDF refusal whose reason is one of the service's texts too
    [
      "A PDF szerkezete sérült, nem írható alá: a fájl vége hiányzik (csonka fájl: nincs startxref és %%EOF)",
      "The PDF's structure is damaged; it cannot be signed: the end of the file is missing (truncated file: no startxref and %%EOF)",
    ],
    // a refusal with its English twin written beside it reads in English alone
    [
      "Nem verziónév, egyik tárolt verzió sem törlődik: ../x (Not a version name; no stored version is deleted.)",
      "Not a version name; no stored version is deleted: ../x",
    ],
  ])("gives the service's refusal %s whole in English, its values kept", inBothLanguages);
});
