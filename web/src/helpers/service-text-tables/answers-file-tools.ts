// The English twins of the file tools': compare, duplicates and bulk rename.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Mindkét összehasonlítandó útvonalnak létező mappának kell lennie.":
      "Both paths to compare must be existing folders.",
    "Mindkét kijelölt elemnek létező fájlnak kell lennie az összehasonlításhoz.":
      "Both chosen items must be existing files to compare them.",
    "Nincs módosuló fájlnév a kijelölésben.": "No file name in the selection would change.",
    "Érvénytelen snapshot azonosító": "Invalid snapshot id",
    "Üres fájlnév": "Empty file name",
    "Ütköző célfájlnév a kijelölésen belül": "Clashing destination name within the selection",
    "A célfájl már létezik": "The destination file already exists",
    "Érvénytelen fájlnév": "Invalid file name",
    "Túl hosszú fájlnév": "File name too long",
  },
  [
    [
      "Az összehasonlítandó mappa nem olvasható (the folder to compare cannot be read): {0}",
      "The folder to compare cannot be read: {0}",
    ],
    ["Nem hajtható végre: {0} névütközés van az előnézetben.", "Cannot be done: {0} name clashes in the preview."],
    ["A visszaállítandó fájl már nem található: {0}", "The file to restore no longer exists: {0}"],
    ["Érvénytelen snapshot bejegyzés: {0} -> {1}", "Invalid snapshot entry: {0} -> {1}"],
    ["A célútvonal nem létező mappa: {0}", "The destination path is not an existing folder: {0}"],
    ["Snapshot nem található: {0}", "Snapshot not found: {0}"],
    ["A célfájl már létezik: {0}", "The destination file already exists: {0}"],
  ],
);
