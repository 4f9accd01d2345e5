// The drives' refusal of a scan whose folder cannot be reached.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({}, [
  // A drive scan whose folder is missing or is no folder (the path kept).
  ["A meghajtó útvonala jelenleg nem elérhető: {0}", "The drive's path cannot be reached right now: {0}"],
]);
