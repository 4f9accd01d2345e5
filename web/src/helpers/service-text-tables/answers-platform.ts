// The English twins of the shared layers': state files, locks, transfers, archives, the profile guard.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "A rekordot időközben egy másik ablak módosította. Töltsd újra.":
      "This record was changed in another window meanwhile. Reload it.",
    "Az adattár nem érhető el (The store is unavailable)": "The store is unavailable",
    "Érvénytelen csatolmány azonosító.": "Invalid attachment id.",
    "Elutasítva: az üzenet más gépet nevez meg küldőjeként, mint amelyik elküldte.":
      "Refused: the message names another machine as its sender than the one that sent it.",
    "A Brindlet cél csak helyi mappa lehet": "The Brindlet destination can only be a local folder",
    "cél meghajtó megtelt": "destination drive full",
    "A cél csak helyi mappa lehet": "The destination can only be a local folder",
    Normál: "Normal",
    "a tudásbázis nem érhető el (knowledge base not available)": "the knowledge base is not available",
    "Saját mappa": "My folder",
    "Az új cél útvonalnak helyi mappának kell lennie": "The new destination path must be a local folder",
    "A művelet jelenleg is fut": "The operation is running already",
    "Nincs folytatható vagy újrapróbálható fájl ebben a feladatban": "This job has no file to continue or retry",
    "A szolgáltatás leállt; a feladat a következő indításkor folytatódik.":
      "The service stopped; the job goes on at the next start.",
    "A Quendrial Cloud felhőszinkron végpont URL nincs megadva.": "The Quendrial Cloud sync endpoint URL is not set.",
    "A Quendrial ID kizárólag bejelentkezésre szolgál. Minden adat és beállítás csak a Quendrial Cloud tárhelyre szinkronizálható.":
      "Quendrial ID serves for sign-in only. All data and settings can be synced only to Quendrial Cloud storage.",
  },
  [
    [
      "A {0} olyan értéket tartalmaz, amelyet ez a verzió nem ismer; valószínűleg a program egy újabb verziója írta. A fájl érintetlen marad, és nem íródik felül. ({1} holds a value this version does not know, most likely written by a newer version of the program; it is left as it is and not written over.)",
      "{1} holds a value this version does not know, most likely written by a newer version of the program; it is left as it is and not written over.",
    ],
    [
      "A másolási naplót ({0}) a program egy újabb verziója írta (SQLite {1}), és ez a verzió (SQLite {2}) nem tudja olvasni; a fájl érintetlen marad. (The transfer journal {3} was written by a newer version of the program (SQLite {4}) that this version (SQLite {5}) cannot read; it is left as it is.)",
      "The transfer journal {3} was written by a newer version of the program (SQLite {4}) that this version (SQLite {5}) cannot read; it is left as it is.",
    ],
    [
      "Üres felülírás blokkolva! A helyi profil jelenleg üres, míg a Quendrial Cloud felhőben {0} elem található ({1} munkaterület, {2} jegyzet, {3} projekt, {4} ügynök, {5} meghajtó). Előbb töltsd le a felhőt, vagy válaszd a kényszerített feltöltést!",
      "Empty overwrite blocked! The local profile is empty now, while Quendrial Cloud holds {0} items ({1} workspaces, {2} notes, {3} projects, {4} agents, {5} drives). Download the cloud copy first, or choose the forced upload!",
    ],
    [
      "Ezen a gépen még nem volt letöltve a meglévő Quendrial Cloud felhő mentés ({0} elem: {1} jegyzet, {2} projekt, {3} munkaterület), ezért a feltöltést megállítottuk felülírás előtt. Előbb töltsd le a felhőt, vagy erősítsd meg a felülírást!",
      "The existing Quendrial Cloud backup has not been downloaded on this machine yet ({0} items: {1} notes, {2} projects, {3} workspaces), so the upload was stopped before overwriting it. Download the cloud copy first, or confirm the overwrite!",
    ],
    [
      "Adatvesztés elleni védelem: a helyi állapot jóval kevesebb adatot tartalmaz ({0} elem), mint a Quendrial Cloud felhő ({1} elem: {2} munkaterület, {3} jegyzet, {4} projekt, {5} ügynök). Előbb ellenőrizd vagy töltsd le a felhő mentést!",
      "Protection against data loss: the local state holds far fewer data ({0} items) than Quendrial Cloud ({1} items: {2} workspaces, {3} notes, {4} projects, {5} agents). Check or download the cloud backup first!",
    ],
    [
      "A sérült {0} félretéve ide: {1}. Az alapértelmezett beállítások érvényesek, amíg el nem menti őket; a régi adatok a félretett fájlban vannak. ({2} was damaged and set aside as {3}; defaults apply until you save.)",
      "{2} was damaged and set aside as {3}; the default settings apply until you save them, and the old data are in the file set aside.",
    ],
    [
      "A másolási napló ({0}) sérült volt ({1}): félretettük ide: {2}; helyreállítva {3} feladat és {4} előzménysor. (The transfer journal {5} was damaged ({6}): it was set aside as {7}; recovered {8} jobs and {9} history rows.)",
      "The transfer journal {5} was damaged ({6}): it was set aside as {7}; recovered {8} jobs and {9} history rows.",
    ],
    [
      "Az átvitel nem érintheti a szolgáltatás saját mappáit (beállítások, kulcsok, adatok): {0} (A transfer may not read from or write into the service's own configuration or data folders.)",
      "A transfer may not read from or write into the service's own folders (settings, keys, data): {0}",
    ],
    [
      "A Quendrial Cloud felhő mentés időközben módosult egy másik eszközről (helyi ETag: {0}, felhő ETag: {1}). A biztonság kedvéért előbb töltsd le a friss felhő verziót!",
      "The Quendrial Cloud backup was changed from another device meanwhile (local ETag: {0}, cloud ETag: {1}). To be safe, download the fresh cloud version first!",
    ],
    [
      "Az archívum kibontása leállt: a kibontott adat meghaladná {0} ({1} bájt) a(z) '{2}' tagnál. (Archive unpack stopped: the unpacked data would exceed {3}, {4} bytes, at '{5}'.)",
      "Archive unpack stopped: the unpacked data would exceed {3}, {4} bytes, at '{5}'.",
    ],
    [
      "A {0} nem olvasható; a beállítások változatlanok maradnak, amíg újra olvasható nem lesz. ({1} cannot be read; it is left as it is and not written over.)",
      "{1} cannot be read; the settings stay unchanged until it can be read again.",
    ],
    [
      "A zárolófájlnak más neve is van (hard link), nem írható felül: {0} (The lock file has another name, a hard link; it is not written over.)",
      "The lock file has another name, a hard link; it is not written over: {0}",
    ],
    [
      "A {0} sérült ({1}), és nem sikerült félretenni; a fájl érintetlen marad. ({2} is damaged and could not be set aside; it is left as it is.)",
      "{2} is damaged ({1}) and could not be set aside; it is left as it is.",
    ],
    [
      "A zárolófájl helyén szimbolikus link áll, nem követjük: {0} (The lock file is a symbolic link; it is not followed.)",
      "The lock file is a symbolic link; it is not followed: {0}",
    ],
    [
      "A fájl a szolgáltatás saját fájlja (beállítások, kulcsok, adatok) vagy annak egy másik neve, nem adható ki: {0}",
      "The file is one of the service's own files (settings, keys, data) or another name of one; it cannot be given out: {0}",
    ],
    [
      "A fájl helyén vagy útján szimbolikus link áll (a fájl a vizsgálata óta megváltozott), nem nyitható meg: {0}",
      "A symbolic link stands in the file's place or on its path (the file changed since it was checked); it cannot be opened: {0}",
    ],
    [
      "A feladatnapló nem írható ({0}). A feladat szünetel: ellenőrizd a tárhelyet, majd kattints a Folytatásra!",
      "The job journal cannot be written ({0}). The job is paused: check the storage, then click Continue!",
    ],
    [
      "Figyelem: a kiválasztott források mérete ({0} GB) meghaladja a cél meghajtó ({1}) szabad tárhelyét ({2} GB)!",
      "Warning: the size of the chosen sources ({0} GB) is more than the free space ({2} GB) of the destination drive ({1})!",
    ],
    [
      "A helyi hely csak abszolút útvonal lehet (Invalid local URI, expected local:///<absolute path>): {0}",
      "A local location can only be an absolute path (Invalid local URI, expected local:///<absolute path>): {0}",
    ],
    [
      "A zárolófájl nem közönséges fájl: {0} (The lock file is not a regular file.)",
      "The lock file is not a regular file: {0}",
    ],
    [
      "Csak HTTPS (vagy localhost fejlesztői) végpont engedélyezett: {0}",
      "Only an HTTPS (or a localhost development) endpoint is allowed: {0}",
    ],
    [
      "A kért Murrowen csatolmány nem érhető el ezen a gépen ({0}).",
      "The requested Murrowen attachment is not available on this machine ({0}).",
    ],
    ["Érvénytelen profil előzmény azonosító: {0}", "Invalid profile history id: {0}"],
    ["az archívum méretének {0}-szorosát", "{0} times the archive's size"],
    ["a szabad hely {0}%-át", "{0}% of the free space"],
  ],
);
