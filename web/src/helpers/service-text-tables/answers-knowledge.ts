// The English twins of the knowledge base's: extraction notes and refusals.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "\n_... (csonkolva 120 sor után / truncated after 120 rows)_": "\n_... (truncated after 120 rows)_",
    "Készíts 3-5 rövid magyar/angol pontból álló vezetői összefoglalót az alábbi ANONIMIZÁLT dokumentumról. A [[QV:...]] tokeneket hagyd érintetlenül:\n\n":
      "Write a management summary of 3-5 short Hungarian/English points about the ANONYMISED document below. Leave the [[QV:...]] tokens untouched:\n\n",
    "Hiányzó mappa útvonal.": "Missing folder path.",
    "\n\n## Lokális szinkronizált fájlok\n": "\n\n## Locally synced files\n",
    "\n\n---\n## AI Összefoglaló (Zero-Cloud)": "\n\n---\n## AI summary (Zero-Cloud)",
    "## AI Összefoglaló (Zero-Cloud)": "## AI summary (Zero-Cloud)",
  },
  [
    [
      "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem vehetők fel a tudásbázisba: {0} (The service's own configuration and data folders are never ingested.)",
      "The service's own folders (settings, keys, data) cannot be added to the knowledge base: {0}",
    ],
    [
      "# Cobrelane Kötet · {0}\n\n- **Gép:** {1}\n- **Mount:** `{2}`\n- **Fájlrendszer / Busz:** {3} / {4}\n- **Fájlok száma:** {5}\n- **Szabad hely:** {6} / {7} bájt\n- **Felhő szinkron:** {8}",
      "# Cobrelane volume · {0}\n\n- **Machine:** {1}\n- **Mount:** `{2}`\n- **File system / bus:** {3} / {4}\n- **Number of files:** {5}\n- **Free space:** {6} / {7} bytes\n- **Cloud sync:** {8}",
    ],
    [
      "# {0}\n\n- **Típus:** Képfájl (.{1})\n- **Méret:** {2} bájt\n- **Útvonal:** `{3}`\n\n_Képalapú vállalati dokumentum (`image_asset`, `ocr_candidate`)._",
      "# {0}\n\n- **Type:** Image file (.{1})\n- **Size:** {2} bytes\n- **Path:** `{3}`\n\n_Image-based company document (`image_asset`, `ocr_candidate`)._",
    ],
    [
      "# {0}\n\n_Beolvasott / képalapú PDF dokumentum (`ocr_candidate`). Használható a helyi LLM / OCR feldolgozásához._",
      "# {0}\n\n_Scanned / image-based PDF document (`ocr_candidate`). Can be processed by the local LLM / OCR._",
    ],
    [
      "- **Forrás:** `{0}` ({1}) · **Titkosság:** `{2}` · **Terjedelem:** {3} sor / {4} szó · **Védett PII kulcspár:** {5} db",
      "- **Source:** `{0}` ({1}) · **Confidentiality:** `{2}` · **Length:** {3} rows / {4} words · **Protected PII key pairs:** {5}",
    ],
    [
      "# Astrevina · {0} ({1})\n\n- **Host / Bucket:** {2} / {3}\n- **Sync Mód:** {4} · **Mount:** `{5}`\n- **Állapot:** {6}",
      "# Astrevina · {0} ({1})\n\n- **Host / bucket:** {2} / {3}\n- **Sync mode:** {4} · **Mount:** `{5}`\n- **State:** {6}",
    ],
    ["# {0}\n\n_Üres vagy védett irodai dokumentum ({1})._", "# {0}\n\n_Empty or protected office document ({1})._"],
    ["Nem támogatott fájlkiterjesztés (.{0})", "Unsupported file extension (.{0})"],
    ["A megadott mappa nem található: {0}", "The given folder was not found: {0}"],
    ["\n- **Fő fejezetek:** {0}", "\n- **Main chapters:** {0}"],
    ["Kötet leltár: {0}", "Volume inventory: {0}"],
  ],
);
