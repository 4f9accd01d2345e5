/*
 * Holds the page's wording as compile-time constants, one per title, message or button label, each
 * with the same eight languages. A caller picks a language with `in`, as the page renderer does
 * for the button label; titles and messages reach that renderer as finished strings. It fills no
 * `{}`, so values must be put in before the call. It also escapes what it gets, so these texts are
 * plain characters, without tags or entities.
 */
#pragma once
// The texts of the page the browser shows after the sign-in's redirect to the loopback
// "/callback", in each page language that has them (English where one lacks a text). `{}`
// stands for the value the page fills in.

#include "base/page_language.h"

namespace varmello::auth::callback_texts {

// The form of address is the same in all the texts: informal in Hungarian, German and Romanian,
// formal in Spanish, Slovak, Serbian and Turkish. A new text should keep to it. The designators
// must also stay in this order, since C++ requires the order in which the members are declared.
inline constexpr base::PageText kAppReturn{
    .en = "You can return to the Quendrial Zozuz app.",
    .hu = "Visszatérhetsz a Quendrial Zozuz alkalmazásba.",
    .de = "Du kannst zur Quendrial-Zozuz-App zurückkehren.",
    .es = "Puede volver a la aplicación Quendrial Zozuz.",
    .ro = "Poți reveni în aplicația Quendrial Zozuz.",
    .sk = "Môžete sa vrátiť do aplikácie Quendrial Zozuz.",
    .sr = "Možete da se vratite u aplikaciju Quendrial Zozuz.",
    .tr = "Quendrial Zozuz uygulamasına dönebilirsiniz.",
};
// "state" stays untranslated in each language because it is the name of the OAuth query parameter,
// not a word of the sentence.
inline constexpr base::PageText kStateRefusedTitle{
    .en = "Invalid state parameter",
    .hu = "Érvénytelen state paraméter",
    .de = "Ungültiger state-Parameter",
    .es = "Parámetro state no válido",
    .ro = "Parametru state nevalid",
    .sk = "Neplatný parameter state",
    .sr = "Nevažeći parametar state",
    .tr = "Geçersiz state parametresi",
};
// The Spanish text is two literals that the compiler joins with nothing between them. The space
// after "desde la" is therefore needed; without it the page would read "laaplicación". The same
// holds for each split text below.
inline constexpr base::PageText kStateRefused{
    .en = "The security check rejected the answer. Try again from the app.",
    .hu = "A biztonsági ellenőrzés elutasította a választ. Próbáld újra az alkalmazásból.",
    .de = "Die Sicherheitsprüfung hat die Antwort abgelehnt. Versuche es in der App erneut.",
    .es =
        "La comprobación de seguridad rechazó la respuesta. Vuelva a intentarlo desde la "
        "aplicación.",
    .ro = "Verificarea de securitate a respins răspunsul. Încearcă din nou din aplicație.",
    .sk = "Bezpečnostná kontrola odpoveď odmietla. Skúste to znova z aplikácie.",
    .sr = "Bezbednosna provera je odbila odgovor. Pokušajte ponovo iz aplikacije.",
    .tr = "Güvenlik denetimi yanıtı reddetti. Uygulamadan tekrar deneyin.",
};
// Says that the check is still running, so it promises neither success nor failure.
inline constexpr base::PageText kCheckingTitle{
    .en = "Checking the sign-in",
    .hu = "Belépés ellenőrzése folyamatban",
    .de = "Anmeldung wird geprüft",
    .es = "Comprobando el inicio de sesión",
    .ro = "Se verifică autentificarea",
    .sk = "Overuje sa prihlásenie",
    .sr = "Provera prijave je u toku",
    .tr = "Giriş denetleniyor",
};
// A cancelled sign-in has wording of its own, apart from the general failure title below.
inline constexpr base::PageText kCancelledTitle{
    .en = "Sign-in cancelled",
    .hu = "Bejelentkezés megszakítva",
    .de = "Anmeldung abgebrochen",
    .es = "Inicio de sesión cancelado",
    .ro = "Autentificare anulată",
    .sk = "Prihlásenie zrušené",
    .sr = "Prijava je otkazana",
    .tr = "Giriş iptal edildi",
};
// Names no cause and has no `{}`, so it can be shown as it stands.
inline constexpr base::PageText kCancelled{
    .en = "The process was interrupted. Return to the Quendrial Zozuz app.",
    .hu = "A folyamat megszakadt. Térj vissza a Quendrial Zozuz alkalmazásba.",
    .de = "Der Vorgang wurde unterbrochen. Kehre zur Quendrial-Zozuz-App zurück.",
    .es = "El proceso se interrumpió. Vuelva a la aplicación Quendrial Zozuz.",
    .ro = "Procesul a fost întrerupt. Revino în aplicația Quendrial Zozuz.",
    .sk = "Proces bol prerušený. Vráťte sa do aplikácie Quendrial Zozuz.",
    .sr = "Postupak je prekinut. Vratite se u aplikaciju Quendrial Zozuz.",
    .tr = "İşlem yarıda kesildi. Quendrial Zozuz uygulamasına dönün.",
};
// General on purpose of use: it gives no reason, which leaves the detail to the message under it.
inline constexpr base::PageText kFailedTitle{
    .en = "Sign-in failed",
    .hu = "Sikertelen belépés",
    .de = "Anmeldung fehlgeschlagen",
    .es = "No se pudo iniciar sesión",
    .ro = "Autentificare eșuată",
    .sk = "Prihlásenie zlyhalo",
    .sr = "Prijava nije uspela",
    .tr = "Giriş başarısız oldu",
};
// The `{}` comes last with no full stop after it, so the value ends the sentence: "timeout" gives
// "The token exchange could not be completed: timeout". A value may thus bring its own
// punctuation.
inline constexpr base::PageText kExchangeFailed{
    .en = "The token exchange could not be completed: {}",
    .hu = "Nem sikerült befejezni a token-cserét: {}",
    .de = "Der Token-Austausch konnte nicht abgeschlossen werden: {}",
    .es = "No se pudo completar el intercambio de tokens: {}",
    .ro = "Schimbul de tokenuri nu a putut fi finalizat: {}",
    .sk = "Výmenu tokenov sa nepodarilo dokončiť: {}",
    .sr = "Razmena tokena nije mogla da se završi: {}",
    .tr = "Belirteç değişimi tamamlanamadı: {}",
};
// States a finished sign-in, so it fits only once the sign-in has succeeded; while the answer is
// still being checked, the checking title is the one that holds.
inline constexpr base::PageText kDoneTitle{
    .en = "Done, you are signed in!",
    .hu = "Kész, sikeres belépés!",
    .de = "Fertig, du bist angemeldet!",
    .es = "¡Listo, ha iniciado sesión!",
    .ro = "Gata, te-ai autentificat!",
    .sk = "Hotovo, prihlásenie prebehlo úspešne!",
    .sr = "Gotovo, prijavljeni ste!",
    .tr = "Tamam, giriş yaptınız!",
};
// The place of `{}` differs by language: "anna" gives "Signed in as anna." in English but "anna
// olarak giriş yapıldı." in Turkish, where it opens the text. Code that fills it must search for
// the marker and not append to a fixed prefix. Slovak uses a label and a colon, so the name needs
// no inflection.
inline constexpr base::PageText kSignedInAs{
    .en = "Signed in as {}. You can return to the Quendrial Zozuz app — you can close this tab.",
    .hu =
        "Belépve mint {}. Visszatérhetsz a Quendrial Zozuz alkalmazásba — ezt a lapot "
        "bezárhatod.",
    .de =
        "Angemeldet als {}. Du kannst zur Quendrial-Zozuz-App zurückkehren — diesen Tab kannst "
        "du schließen.",
    .es =
        "Sesión iniciada como {}. Puede volver a la aplicación Quendrial Zozuz — puede cerrar esta "
        "pestaña.",
    .ro =
        "Autentificat ca {}. Poți reveni în aplicația Quendrial Zozuz — poți închide această filă.",
    .sk =
        "Prihlasovací účet: {}. Môžete sa vrátiť do aplikácie Quendrial Zozuz — túto kartu môžete "
        "zavrieť.",
    .sr =
        "Prijavljeni ste kao {}. Možete da se vratite u aplikaciju Quendrial Zozuz — ovu karticu "
        "možete da zatvorite.",
    .tr =
        "{} olarak giriş yapıldı. Quendrial Zozuz uygulamasına dönebilirsiniz — bu sekmeyi "
        "kapatabilirsiniz.",
};
// The counterpart of the text above for when there is no account name to show. It has no `{}`, so
// no empty name can end up in the sentence.
inline constexpr base::PageText kSignedIn{
    .en = "You can return to the Quendrial Zozuz app — feel free to close this tab.",
    .hu = "Visszatérhetsz a Quendrial Zozuz alkalmazásba — ezt a lapot nyugodtan bezárhatod.",
    .de =
        "Du kannst zur Quendrial-Zozuz-App zurückkehren — diesen Tab kannst du ruhig "
        "schließen.",
    .es = "Puede volver a la aplicación Quendrial Zozuz — puede cerrar esta pestaña sin problema.",
    .ro = "Poți reveni în aplicația Quendrial Zozuz — poți închide liniștit această filă.",
    .sk = "Môžete sa vrátiť do aplikácie Quendrial Zozuz — túto kartu môžete pokojne zavrieť.",
    .sr = "Možete da se vratite u aplikaciju Quendrial Zozuz — slobodno zatvorite ovu karticu.",
    .tr =
        "Quendrial Zozuz uygulamasına dönebilirsiniz — bu sekmeyi gönül rahatlığıyla "
        "kapatabilirsiniz.",
};
// Tells of a session that was handled before, and says nothing about how that ended; the wording
// holds after a success as well as after a failure.
inline constexpr base::PageText kAlreadyDoneTitle{
    .en = "Session already processed",
    .hu = "Munkamenet már feldolgozva",
    .de = "Sitzung bereits verarbeitet",
    .es = "Sesión ya procesada",
    .ro = "Sesiune deja procesată",
    .sk = "Relácia už bola spracovaná",
    .sr = "Sesija je već obrađena",
    .tr = "Oturum zaten işlendi",
};
// Here a full stop follows the `{}`, unlike in the exchange text: "access_denied" gives "Error:
// access_denied. Return to…". A value that ends in its own full stop would show two.
inline constexpr base::PageText kProviderError{
    .en = "Error: {}. Return to the Quendrial Zozuz app.",
    .hu = "Hiba: {}. Térj vissza a Quendrial Zozuz alkalmazásba.",
    .de = "Fehler: {}. Kehre zur Quendrial-Zozuz-App zurück.",
    .es = "Error: {}. Vuelva a la aplicación Quendrial Zozuz.",
    .ro = "Eroare: {}. Revino în aplicația Quendrial Zozuz.",
    .sk = "Chyba: {}. Vráťte sa do aplikácie Quendrial Zozuz.",
    .sr = "Greška: {}. Vratite se u aplikaciju Quendrial Zozuz.",
    .tr = "Hata: {}. Quendrial Zozuz uygulamasına dönün.",
};
// The code meant is the OAuth authorization code that a successful redirect carries in its query.
inline constexpr base::PageText kMissingCodeTitle{
    .en = "Missing authorization code",
    .hu = "Hiányzó authorization code",
    .de = "Fehlender Autorisierungscode",
    .es = "Falta el código de autorización",
    .ro = "Lipsește codul de autorizare",
    .sk = "Chýba autorizačný kód",
    .sr = "Nedostaje autorizacioni kod",
    .tr = "Yetkilendirme kodu eksik",
};
// States only what was absent from the answer; it gives no next step, unlike the refused,
// cancelled and expired messages.
inline constexpr base::PageText kMissingCode{
    .en = "The browser's answer contained no code.",
    .hu = "A böngészős válasz nem tartalmazott kódot.",
    .de = "Die Antwort des Browsers enthielt keinen Code.",
    .es = "La respuesta del navegador no contenía ningún código.",
    .ro = "Răspunsul browserului nu conținea niciun cod.",
    .sk = "Odpoveď prehliadača neobsahovala žiadny kód.",
    .sr = "Odgovor pregledača nije sadržao kod.",
    .tr = "Tarayıcının yanıtında kod yoktu.",
};
// Blames the sign-in's age, not the user or the answer, so it differs from both the cancelled and
// the failed title.
inline constexpr base::PageText kExpiredTitle{
    .en = "Sign-in expired",
    .hu = "Lejárt bejelentkezés",
    .de = "Anmeldung abgelaufen",
    .es = "El inicio de sesión caducó",
    .ro = "Autentificarea a expirat",
    .sk = "Platnosť prihlásenia vypršala",
    .sr = "Prijava je istekla",
    .tr = "Girişin süresi doldu",
};
// Sends the user to the app for a new sign-in, since reloading this page would only repeat the old
// redirect.
inline constexpr base::PageText kExpired{
    .en = "The session was interrupted. Open the sign-in again from the app.",
    .hu = "A munkamenet megszakadt. Nyisd meg újra a bejelentkezést az alkalmazásból.",
    .de = "Die Sitzung wurde unterbrochen. Öffne die Anmeldung erneut in der App.",
    .es = "La sesión se interrumpió. Vuelva a abrir el inicio de sesión desde la aplicación.",
    .ro = "Sesiunea a fost întreruptă. Deschide din nou autentificarea din aplicație.",
    .sk = "Relácia bola prerušená. Otvorte prihlásenie znova z aplikácie.",
    .sr = "Sesija je prekinuta. Ponovo otvorite prijavu iz aplikacije.",
    .tr = "Oturum yarıda kesildi. Girişi uygulamadan yeniden açın.",
};
// The label inside the return link. The renderer looks it up itself, in the language left after
// its own fallback, and uses it on success pages only. It is escaped there, so the Turkish
// apostrophe can be written plainly.
inline constexpr base::PageText kReturnButton{
    .en = "Back to Quendrial Zozuz",
    .hu = "Vissza a Quendrial Zozuz-be",
    .de = "Zurück zu Quendrial Zozuz",
    .es = "Volver a Quendrial Zozuz",
    .ro = "Înapoi la Quendrial Zozuz",
    .sk = "Späť do Quendrial Zozuz",
    .sr = "Nazad na Quendrial Zozuz",
    .tr = "Quendrial Zozuz'a dön",
};

}  // namespace varmello::auth::callback_texts
