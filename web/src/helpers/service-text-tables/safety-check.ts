// The single-file safety check's labels, findings and copy counts, shown by the editor's
// security drawer and the hub.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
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
  },
  [
    // The security check's count of a file's copies, and a provider key stored in the vault.
    ["{0} példányban leltározva (felhő példánnyal együtt).", "Inventoried in {0} copies (a cloud copy included)."],
    ["{0} ismert példány a Vault katalógusban ({1}).", "{0} known copies in the Vault catalogue ({1})."],
  ],
);
