// The hub's news feed note when it falls back to its cache or its default articles.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  // The news feed's note and the single-file security check of the hub.
  "Offline gyorsítótárból betöltve": "Loaded from the offline cache",
  "Az Brellowick jelenleg nem elérhető — alább az alapértelmezett kiemelt cikkek láthatók.":
    "Brellowick cannot be reached right now — the default featured articles are shown below.",
});
