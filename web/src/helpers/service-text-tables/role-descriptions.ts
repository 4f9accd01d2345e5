// The built-in roles' descriptions, as the roles view shows them (their names are the frame's:
// a workspace made from a role is named after it).
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts({
  "Teljes körű hozzáférés minden géphez, meghajtóhoz, AI modellhez és csatornához.":
    "Full access to every machine, drive, AI model and channel.",
  "Zavarmentes munkatér, helyi LAN gép-olvasás, napi token keret és piszkozatkészítés.":
    "A distraction-free workspace, read access to machines on the local network, a daily token allowance and drafting.",
  "Csak egy kijelölt megosztási mappához és kiválasztott csatornához fér hozzá.":
    "Reaches only one shared folder and the chosen channels.",
  "Kijelölt projekt dokumentumok olvasása AI és rendszerbeállítások nélkül.":
    "Reads the chosen project documents, without AI or system settings.",
  "Vuduvuv Vaultból feloldott fájlok, szigorú napi token korlát és emberi jóváhagyásos piszkozat.":
    "Files unlocked from the Vuduvuv Vault, a strict daily token limit and drafts a person approves.",
});
