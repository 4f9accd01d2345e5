// The notes' refusal of a note left empty.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  "A jegyzet nem lehet teljesen üres.": "A note cannot be completely empty.",
});
