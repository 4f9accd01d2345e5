// The English twins of the anonymisation run's: its capabilities, notes and media texts.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "Korlátozott hardver a nagy lokális AI modellekhez": "Limited hardware for large local AI models",
    "Lokális Ollama szövegmodell nem fut": "No local Ollama text model is running",
    "Nem érhető el futó Ollama szövegmodell a 127.0.0.1:11434 címen. A szöveges anonimizálás a gyors lokális szabálymotorral folytatódik; szemantikus AI felismeréshez tölts le egy modellt (pl. `qwen2.5:3b`) az Ustervane modulban.":
      "No running Ollama text model answers at 127.0.0.1:11434. Text anonymisation goes on with the fast local rule engine; for semantic AI recognition download a model (e.g. `qwen2.5:3b`) in the Ustervane module.",
    "Nincs telepített lokális kép-OCR / Vision modell": "No local image OCR / Vision model installed",
    "Sem `tesseract` OCR bináris, sem lokális Vision LLM (`qwen2.5vl`, `llava`) nem található. A képek metaadatai és az arckockázó továbbra is működik, de képszöveg-átíráshoz telepítsd a `tesseract`-ot vagy egy Ollama Vision modellt.":
      "Neither the `tesseract` OCR program nor a local Vision LLM (`qwen2.5vl`, `llava`) was found. Image metadata and face blurring still work; to read the text in images install `tesseract` or an Ollama Vision model.",
    "Videó kulcskocka- és hangsáv-kinyerő (`ffmpeg`) nincs telepítve":
      "The video keyframe and audio extractor (`ffmpeg`) is not installed",
    "Az `ffmpeg` hiánya miatt a videók képkockái és hangsávja nem bontható ki helyben. Telepítsd az `ffmpeg` + `whisper` csomagokat a teljes videó-átíráshoz.":
      "Without `ffmpeg` the frames and audio of videos cannot be extracted here. Install `ffmpeg` + `whisper` for full video transcription.",
    "Nem található feldolgozható dokumentum, kép vagy videó a kijelölt helyen.":
      "No document, image or video to process was found at the chosen place.",
    "Lokális Vision LLM / Tesseract nem volt elérhető a képszöveg-átíráshoz.":
      "No local Vision LLM / Tesseract was available to read the text in images.",
    "Videó hangsáv-átírásához `ffmpeg` + lokális `whisper` ajánlott.":
      "`ffmpeg` + a local `whisper` are recommended to transcribe a video's audio.",
    "A lokális szövegmodell (Ollama) nem aktív: a determinisztikus anonimizáló futott.":
      "The local text model (Ollama) is not active: the deterministic anonymiser ran.",
    "A PII munkamenet nem tudta megőrizni a tokeneket: a szöveg anonimizálva lett, de nem állítható vissza.":
      "The PII session could not keep the tokens: the text was anonymised but cannot be restored.",
    "A kimeneti mappa a szolgáltatás saját mappái közé esik: az anonimizált Markdown fájlok a forrásfájlok melletti anonim_md mappába kerültek.":
      "The output folder lies among the service's own folders: the anonymised Markdown files went to the anonim_md folder beside the source files.",
    "_Nem detektálható szöveg a képen._": "_No text detected in the image._",
    "_Nincs helyben kinyert hangsáv-átirat._": "_No audio transcript extracted locally._",
    "Hiányzó fájl vagy mappa útvonal.": "Missing file or folder path.",
    "Személynevek: a futás csak címkék és titulusok után kereste a neveket (nem fut lokális szövegmodell), a folyó szövegben álló nevek olvashatók maradhatnak.":
      "Personal names: names were searched only after labels and titles (no local text model is running); names in running text may stay readable.",
  },
  [
    [
      "Észlelt memória: {0} GB{1}. A nagy lokális LLM/VLM modellek (pl. Ollama 7B+) ezen az eszközön nem vagy csak nagyon lassan futnak, a beépített determinisztikus anonimizáló és a böngészős arckockázás viszont teljes sebességgel működik.",
      "Memory found: {0} GB{1}. Large local LLM/VLM models (e.g. Ollama 7B+) do not run on this device or run very slowly; the built-in deterministic anonymiser and the face blurring in the browser work at full speed.",
    ],
    [
      "A szolgáltatás saját mappái (beállítások, kulcsok, adatok) nem anonimizálhatók: {0} (The service's own configuration and data folders are never read.)",
      "The service's own folders (settings, keys, data) cannot be anonymised: {0} (The service's own configuration and data folders are never read.)",
    ],
    [
      "# {0}\n\n- **Típus:** Kép (.{1})\n- **Felbontás:** {2}\n\n## Vizuális leírás\n{3}\n\n## Címkék\n{4}\n\n## Képen talált szöveg (OCR)\n{5}",
      "# {0}\n\n- **Type:** Image (.{1})\n- **Resolution:** {2}\n\n## Visual description\n{3}\n\n## Tags\n{4}\n\n## Text found in the image (OCR)\n{5}",
    ],
    [
      "# {0}\n\n- **Típus:** Videó (.{1})\n\n## Jelenetek & Vizuális leírás\n{2}\n\n## Videó szöveges átirat\n{3}",
      "# {0}\n\n- **Type:** Video (.{1})\n\n## Scenes & visual description\n{2}\n\n## Video transcript\n{3}",
    ],
    [
      "Kép ({0}, méret: {1}, kiterjesztés: .{2}) — arc-kockázás és indexelés támogatott.",
      "Image ({0}, size: {1}, extension: .{2}) — face blurring and indexing supported.",
    ],
    ["A megadott fájl vagy mappa nem található: {0}", "The given file or folder was not found: {0}"],
    ["# {0}\n\n_Üres vagy védett irodai fájl (.{1})._", "# {0}\n\n_Empty or protected office file (.{1})._"],
    ["{0} nem végzett {1} másodperc alatt", "{0} did not finish in {1} seconds"],
    ["{0} nem tudta olvasni a videót", "{0} could not read the video"],
    ["Videó hossz: {0}, Felbontás: {1}", "Video length: {0}, Resolution: {1}"],
    ["Videó feldolgozási hiba: {0}", "Video processing error: {0}"],
    ["Videófájl indexelve: {0} (.{1})", "Video file indexed: {0} (.{1})"],
    ["# {0}\n\n_Feldolgozási hiba: {1}_", "# {0}\n\n_Processing error: {1}_"],
    ["Szövegkinyerési hiba: {0}", "Text extraction error: {0}"],
    ["Videó metaadat hiba: {0}", "Video metadata error: {0}"],
    ["{0} kijelölt elem", "{0} chosen items"],
    ["OCR hiba: {0}", "OCR error: {0}"],
  ],
);
