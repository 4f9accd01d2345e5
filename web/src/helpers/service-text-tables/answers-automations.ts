// The English twins of the automations' step results and notices.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Feltétel nem teljesült — kihagyva.": "Condition not met — skipped.",
    "Nincs regisztrált Agent az Ruvellan futtatáshoz": "No Agent registered for the Ruvellan run",
    "Nincs elérhető Telegram csatorna az Ruvellan válaszhoz.": "No Telegram channel available for the Ruvellan answer.",
    "Kelvastrope → Ruvellan riasztás: {{automation_name}}": "Kelvastrope → Ruvellan alert: {{automation_name}}",
    "Nincs megadva célalkalmazás a leállításhoz.": "No target application given to stop.",
    "P2P szinkronizálás elindítva.": "P2P sync started.",
    "Ruvellan esemény rögzítve: {{automation_name}}": "Ruvellan event recorded: {{automation_name}}",
    "Mappa: {{folder}} · Méret: {{size_mb}} MB · Fájlok: {{file_count}}":
      "Folder: {{folder}} · Size: {{size_mb}} MB · Files: {{file_count}}",
    "Ruvellan által generált feladat ({{folder}}, {{size_mb}} MB).":
      "Task made by Ruvellan ({{folder}}, {{size_mb}} MB).",
    "Automatizmus riasztás: {{automation_name}} ({{folder}})": "Automation alert: {{automation_name}} ({{folder}})",
    "🖥️ Kelvastrope aktív": "🖥️ Kelvastrope active",
    "Nincs Murrowen csatorna": "No Murrowen channel",
    "Nincs projekt a Haldervinor-ban": "No project in Haldervinor",
  },
  [
    ["Draevolinth riasztás továbbítva ({0}/{1} csatorna): {2}", "Draevolinth alert passed on ({0}/{1} channels): {2}"],
    ["Jorrimund feladat létrehozva: {0} ({1} szelet)", "Jorrimund task created: {0} ({1} shards)"],
    ["Astrevina kapcsolat ellenőrizve ({0} cél).", "Astrevina connection checked ({0} targets)."],
    ["Telegram bot válasz elküldve ({0} · #{1})", "Telegram bot answer sent ({0} · #{1})"],
    ["Nincs leállítható futó folyamat ({0}).", "No running process to stop ({0})."],
    ["Alkalmazás leállítva ({0}, {1} PID, {2}).", "Application stopped ({0}, {1} PID, {2})."],
    ["Projekt feladat létrehozva: {0} ({1})", "Project task created: {0} ({1})"],
    ["Agent futtatás sikertelen ({0}): {1}", "Agent run failed ({0}): {1}"],
    ["Wendolary jegyzet létrehozva: {0}", "Wendolary note created: {0}"],
    ["Murrowen üzenet rögzítve ({0}).", "Murrowen message recorded ({0})."],
    ["BLAKE3 Audit naplózva: {0}", "BLAKE3 audit logged: {0}"],
    ["Agent futtatás kész ({0})", "Agent run finished ({0})"],
    ["Értesítés elküldve: {0}", "Notification sent: {0}"],
    ["Lépés lefutott ({0}): {1}", "Step ran ({0}): {1}"],
    ["{0} | Részletek: {1}", "{0} | Details: {1}"],
    ["[{0}] Hiba: {1}", "[{0}] Error: {1}"],
  ],
);
