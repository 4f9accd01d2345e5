// Where a cloud provider's API key went when it was linked as an agent.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // Where a cloud provider's API key went when it was linked as an agent.
    "A kulcs tárolásához nyisd fel a Vaultot.": "Unlock the Vault to store the key.",
    "Ingyenes / kulcs nélküli mód vagy meglévő Vault kulcs": "Free / keyless mode or an existing Vault key",
    "Vault zárolva — kulcs nélkül / ingyenes csatornával bekötve":
      "Vault locked — linked without a key / on the free tier",
  },
  [["Kulcs mentve a Vaultba ({0})", "Key saved in the Vault ({0})"]],
);
