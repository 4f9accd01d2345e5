// The sync centre's refusal of a profile checkpoint that is gone.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({}, [
  // A profile checkpoint asked for (restored, deleted) that is gone, e.g. deleted in another window.
  ["A kért profil előzmény nem található: {0}", "The requested profile checkpoint was not found: {0}"],
]);
