// A transfer's service texts: its backup notes, its label in the audit, the groups its failed
// items are counted in and why it paused; the commander's transfer strip, smart copy and the
// drives' history show them.
// Registered when a module that shows them loads.
import { registerServiceTexts } from "../service-texts";

registerServiceTexts(
  {
    // The notes of a transfer's backup into the profile (and the cloud), and the pause reason of a
    // job restored from one.
    "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva).":
      "Saved to the local profile (Quendrial Cloud sync is switched off).",
    "Helyi profilba mentve (lépj be Quendrial ID-vel a felhőbe szinkronizáláshoz).":
      "Saved to the local profile (sign in with Quendrial ID to sync to the cloud).",
    "Átviteli adatok sikeresen elmentve a Quendrial Cloud felhőbe!": "Transfer data saved to Quendrial Cloud!",
    "Felhő mentésből visszaállítva — Folytatás gombbal indítható":
      "Restored from a cloud backup — start it with Continue",
    // A transfer's label in the audit when its job had none.
    Másolás: "Copy",
    Áthelyezés: "Move",
    // The groups a transfer job's failed items are counted in (the system's reason in brackets).
    "I/O hiba": "I/O error",
    "Nincs elég szabad hely a cél meghajtón (No space left on device, os error 28)":
      "Not enough free space on the destination drive (No space left on device, os error 28)",
    "Hozzáférés megtagadva (Permission denied, os error 13)": "Access denied (Permission denied, os error 13)",
    "Forrás vagy cél nem található (No such file or directory)":
      "Source or destination not found (No such file or directory)",
    "Csak olvasható fájlrendszer (Read-only file system)": "The file system is read-only (Read-only file system)",
    "BLAKE3 ellenőrzési eltérés (adatkorrupció másolás közben)":
      "BLAKE3 verification mismatch (data corrupted while copying)",
    "A cél meghajtó vagy útvonal nem érhető el": "The destination drive or path cannot be reached",
  },
  [
    // A transfer backup saved locally while the cloud refused it or could not be reached.
    ["Helyileg mentve, hálózati hiba: {0}", "Saved locally, network error: {0}"],
    ["Helyileg mentve, felhő válasz: {0}", "Saved locally, cloud answer: {0}"],
    ["Helyileg mentve ({0})", "Saved locally ({0})"],
    // Why a transfer job paused: its destination drive is full or gone (the drive named), or an
    // item failed while the job stops on errors (the failure's group named, itself in the table).
    [
      "A cél meghajtó ({0}) megtelt — nincs elég szabad hely (ENOSPC / os error 28). Szabadíts fel helyet vagy válassz másik célmappát a Folytatáshoz!",
      "The destination drive ({0}) is full — not enough free space (ENOSPC / os error 28). Free up space or choose another destination folder, then Continue!",
    ],
    [
      "A cél meghajtó ({0}) levált vagy nem elérhető. Csatlakoztasd újra és kattints a Folytatásra!",
      "The destination drive ({0}) was disconnected or cannot be reached. Connect it again and click Continue!",
    ],
    ["Megállítva hiba miatt: {0}", "Stopped because of an error: {0}"],
  ],
);
