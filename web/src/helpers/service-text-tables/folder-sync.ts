// The folder sync's refusals.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  // The folder sync's refusals: every engine action while sync is switched off, a bad folder name.
  "A P2P szinkronizáló modul jelenleg ki van kapcsolva": "The P2P sync module is switched off",
  "Érvénytelen mappanév": "Invalid folder name",
  // The pairing form's refusals of an invitation that is no "qv-peer://<node_id>@<ip>:<port>".
  "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)":
    "Invalid qv-peer:// format (qv-peer://<node_id>@<ip>:<port> is needed)",
  "Hiányzó '@' elválasztó a peer azonosító és IP:port között": "Missing '@' between the peer id and the IP:port",
  "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban":
    "The qv-peer:// invitation needs at least one valid IP:port address",
});
