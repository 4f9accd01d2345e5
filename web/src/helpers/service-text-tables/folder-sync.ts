// The folder sync's refusals.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // The folder sync's refusals: every engine action while sync is switched off, a bad folder name.
    "A P2P szinkronizáló modul jelenleg ki van kapcsolva": "The P2P sync module is switched off",
    "Érvénytelen mappanév": "Invalid folder name",
    // The pairing form's refusals of an invitation that is no "qv-peer://<node_id>@<ip>:<port>".
    "Érvénytelen qv-peer:// formátum (qv-peer://<node_id>@<ip>:<port> szükséges)":
      "Invalid qv-peer:// format (qv-peer://<node_id>@<ip>:<port> is needed)",
    "Hiányzó '@' elválasztó a peer azonosító és IP:port között": "Missing '@' between the peer id and the IP:port",
    "Legalább egy érvényes IP:port cím szükséges az qv-peer:// meghívóban":
      "The qv-peer:// invitation needs at least one valid IP:port address",
  },
  [
    // Folder sync held back because another program (a service on another configuration folder of
    // the same home) runs it on the same sync settings folder: the sync view's error, and the
    // refusal of a sync action (the engine-failure prefix before it).
    [
      "Egy másik program (folyamat {0}) futtatja a mappaszinkronizálást ezen a beállítási mappán: {1}",
      "Another program (process {0}) runs folder sync on this settings folder: {1}",
    ],
    [
      "Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: {0}",
      "Another program runs folder sync on this settings folder: {0}",
    ],
    [
      "A P2P szinkronizáló motor hibával állt le: Egy másik program (folyamat {0}) futtatja a mappaszinkronizálást ezen a beállítási mappán: {1}",
      "The P2P sync engine did not start: another program (process {0}) runs folder sync on this settings folder: {1}",
    ],
    [
      "A P2P szinkronizáló motor hibával állt le: Egy másik program futtatja a mappaszinkronizálást ezen a beállítási mappán: {0}",
      "The P2P sync engine did not start: another program runs folder sync on this settings folder: {0}",
    ],
  ],
);
