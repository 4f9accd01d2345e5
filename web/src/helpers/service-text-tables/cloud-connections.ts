// A cloud connection's test outcomes and failures.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // A cloud connection's test that could not resolve or reach its host.
    "Hiányzó host cím": "Missing host address",
    "DNS feloldási hiba": "DNS resolution failed",
    "Kapcsolódási hiba: DNS feloldási hiba": "Connection error: DNS resolution failed",
  },
  [
    // A cloud connection's test: its outcome on a port or an address, and why it failed.
    ["TCP port {0} elérhető ({1})", "TCP port {0} reachable ({1})"],
    ["Kapcsolódási hiba: {0}", "Connection error: {0}"],
    ["Elérhető ({0}, HTTP {1})", "Reachable ({0}, HTTP {1})"],
    ["Hálózati hiba ({0}): {1}", "Network error ({0}): {1}"],
  ],
);
