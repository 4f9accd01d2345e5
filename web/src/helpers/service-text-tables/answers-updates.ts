// The English twins of the updater's steps and refusals.
// Loaded with the service's other answer texts (service-answers.ts).
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    "A frissítés már elő van készítve.": "The update is prepared already.",
    "Előkészített frissítés telepítése és újraindítás…": "Installing the prepared update and restarting…",
    "SHA-256 kriptográfiai ellenőrzés folyamatban…": "SHA-256 cryptographic check in progress…",
    "Helyi visszaállítási pont mentése és csomag előkészítése…":
      "Saving a local restore point and preparing the package…",
    "Frissítés telepítése és újraindítás…": "Installing the update and restarting…",
    "A frissítés letöltve és ellenőrizve — kattints az újraindításra!":
      "The update is downloaded and checked — click restart!",
    "AppImage frissítve és újraindítva.": "AppImage updated and restarted.",
    "Telepítőfájl megnyitva.": "Installer file opened.",
  },
  [
    [
      "A csomag ellenőrzőösszege nem egyezik a rögzítettel: {0}",
      "The package's checksum does not match the recorded one: {0}",
    ],
    [
      "A csomag mappa, ellenőrzőösszege nem vethető össze: {0}",
      "The package is a folder; its checksum cannot be compared: {0}",
    ],
    ["A csomag nem a verzió mappájában van: {0}", "The package is not in the version's folder: {0}"],
    ["Csatlakozás a szerverhez: {0}", "Connecting to the server: {0}"],
    ["Telepítőcsomag letöltése: {0}", "Downloading the installer package: {0}"],
    ["Újraindításra kész: {0}", "Ready to restart: {0}"],
  ],
);
