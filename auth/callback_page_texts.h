#pragma once
// The texts of the page the browser shows after the sign-in's redirect to the loopback
// "/callback", in each page language that has them (English where one lacks a text). `{}`
// stands for the value the page fills in.

#include "base/page_language.h"

namespace varmello::auth::callback_texts {

inline constexpr base::PageText kAppReturn{
    .en = "You can return to the Quendrial Zozuz app.",
    .hu = "Visszatérhetsz a Quendrial Zozuz alkalmazásba.",
    .de = "Du kannst zur Quendrial-Zozuz-App zurückkehren.",
};
inline constexpr base::PageText kStateRefusedTitle{
    .en = "Invalid state parameter",
    .hu = "Érvénytelen state paraméter",
    .de = "Ungültiger state-Parameter",
};
inline constexpr base::PageText kStateRefused{
    .en = "The security check rejected the answer. Try again from the app.",
    .hu = "A biztonsági ellenőrzés elutasította a választ. Próbáld újra az alkalmazásból.",
    .de = "Die Sicherheitsprüfung hat die Antwort abgelehnt. Versuche es in der App erneut.",
};
inline constexpr base::PageText kCheckingTitle{
    .en = "Checking the sign-in",
    .hu = "Belépés ellenőrzése folyamatban",
    .de = "Anmeldung wird geprüft",
};
inline constexpr base::PageText kCancelledTitle{
    .en = "Sign-in cancelled",
    .hu = "Bejelentkezés megszakítva",
    .de = "Anmeldung abgebrochen",
};
inline constexpr base::PageText kCancelled{
    .en = "The process was interrupted. Return to the Quendrial Zozuz app.",
    .hu = "A folyamat megszakadt. Térj vissza a Quendrial Zozuz alkalmazásba.",
    .de = "Der Vorgang wurde unterbrochen. Kehre zur Quendrial-Zozuz-App zurück.",
};
inline constexpr base::PageText kFailedTitle{
    .en = "Sign-in failed",
    .hu = "Sikertelen belépés",
    .de = "Anmeldung fehlgeschlagen",
};
inline constexpr base::PageText kExchangeFailed{
    .en = "The token exchange could not be completed: {}",
    .hu = "Nem sikerült befejezni a token-cserét: {}",
    .de = "Der Token-Austausch konnte nicht abgeschlossen werden: {}",
};
inline constexpr base::PageText kDoneTitle{
    .en = "Done, you are signed in!",
    .hu = "Kész, sikeres belépés!",
    .de = "Fertig, du bist angemeldet!",
};
inline constexpr base::PageText kSignedInAs{
    .en = "Signed in as {}. You can return to the Quendrial Zozuz app — you can close this tab.",
    .hu =
        "Belépve mint {}. Visszatérhetsz a Quendrial Zozuz alkalmazásba — ezt a lapot "
        "bezárhatod.",
    .de =
        "Angemeldet als {}. Du kannst zur Quendrial-Zozuz-App zurückkehren — diesen Tab kannst "
        "du schließen.",
};
inline constexpr base::PageText kSignedIn{
    .en = "You can return to the Quendrial Zozuz app — feel free to close this tab.",
    .hu = "Visszatérhetsz a Quendrial Zozuz alkalmazásba — ezt a lapot nyugodtan bezárhatod.",
    .de =
        "Du kannst zur Quendrial-Zozuz-App zurückkehren — diesen Tab kannst du ruhig "
        "schließen.",
};
inline constexpr base::PageText kAlreadyDoneTitle{
    .en = "Session already processed",
    .hu = "Munkamenet már feldolgozva",
    .de = "Sitzung bereits verarbeitet",
};
inline constexpr base::PageText kProviderError{
    .en = "Error: {}. Return to the Quendrial Zozuz app.",
    .hu = "Hiba: {}. Térj vissza a Quendrial Zozuz alkalmazásba.",
    .de = "Fehler: {}. Kehre zur Quendrial-Zozuz-App zurück.",
};
inline constexpr base::PageText kMissingCodeTitle{
    .en = "Missing authorization code",
    .hu = "Hiányzó authorization code",
    .de = "Fehlender Autorisierungscode",
};
inline constexpr base::PageText kMissingCode{
    .en = "The browser's answer contained no code.",
    .hu = "A böngészős válasz nem tartalmazott kódot.",
    .de = "Die Antwort des Browsers enthielt keinen Code.",
};
inline constexpr base::PageText kExpiredTitle{
    .en = "Sign-in expired",
    .hu = "Lejárt bejelentkezés",
    .de = "Anmeldung abgelaufen",
};
inline constexpr base::PageText kExpired{
    .en = "The session was interrupted. Open the sign-in again from the app.",
    .hu = "A munkamenet megszakadt. Nyisd meg újra a bejelentkezést az alkalmazásból.",
    .de = "Die Sitzung wurde unterbrochen. Öffne die Anmeldung erneut in der App.",
};
inline constexpr base::PageText kReturnButton{
    .en = "Back to Quendrial Zozuz",
    .hu = "Vissza a Quendrial Zozuz-be",
    .de = "Zurück zu Quendrial Zozuz",
};

}  // namespace varmello::auth::callback_texts
