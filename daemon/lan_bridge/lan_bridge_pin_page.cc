// The LAN bridge's PIN page in the browser's language.
#include "daemon/lan_bridge/lan_bridge_pages.h"

#include <string>
#include <utility>

#include "base/page_language.h"
#include "daemon/lan_bridge/lan_bridge_gate.h"

namespace varmello::daemon {
namespace {

// Builds the sign-in page from a constant template and the texts below, in the way the thin client
// is built. Its script posts the typed PIN as JSON to /api/lan-bridge/auth without leaving the
// page. Only a 2xx answer with ok set to true counts as success and reloads the same address; any
// other outcome shows one message under the form. The messages wait in data attributes of the
// error element, and the HTTP status decides which one is shown, so the status codes and these
// attributes belong together.
constexpr base::PageText kPinPageTitle{
    .en = "Quendrial Zozuz — LAN Web Bridge",
    .hu = "Quendrial Zozuz — LAN Web-Híd",
    .de = "Quendrial Zozuz — LAN-Web-Brücke",
    .es = "Quendrial Zozuz — Puente web LAN",
    .ro = "Quendrial Zozuz — Punte web LAN",
    .sk = "Quendrial Zozuz — Webový most LAN",
    .sr = "Quendrial Zozuz — LAN veb-most",
    .tr = "Quendrial Zozuz — LAN Web Köprüsü",
};
// The visible heading, kept apart from the title above, which names the browser tab: the two
// differ in their separator, a middle dot here and a dash there.
constexpr base::PageText kPinPageHeading{
    .en = "Quendrial Zozuz · LAN Web Bridge",
    .hu = "Quendrial Zozuz · LAN Web-Híd",
    .de = "Quendrial Zozuz · LAN-Web-Brücke",
    .es = "Quendrial Zozuz · Puente web LAN",
    .ro = "Quendrial Zozuz · Punte web LAN",
    .sk = "Quendrial Zozuz · Webový most LAN",
    .sr = "Quendrial Zozuz · LAN veb-most",
    .tr = "Quendrial Zozuz · LAN Web Köprüsü",
};
// Neighbouring string literals join without a gap, so the space at the end of each piece is
// needed: without it the English text would end in "thehost:". Each language says that the PIN has
// six digits, which matches the input's maxlength of 6 and the form the settings accept, so a
// change of length has to reach all of them.
constexpr base::PageText kPinPageIntro{
    .en =
        "Windows 7 / old Mac / browser thin-client sign-in. Enter the 6-digit PIN shown on the "
        "host:",
    .hu =
        "Windows 7 / régi Mac / böngészős Thin-Client belépés. Add meg a gazdagépen látható 6 "
        "jegyű PIN kódot:",
    .de =
        "Windows 7 / alter Mac / Thin-Client-Anmeldung im Browser. Gib die auf dem Host "
        "angezeigte 6-stellige PIN ein:",
    .es =
        "Inicio de sesión de cliente ligero para Windows 7 / Mac antiguo / navegador. Introduzca "
        "el PIN de 6 dígitos que se muestra en el equipo anfitrión:",
    .ro =
        "Autentificare client subțire pentru Windows 7 / Mac vechi / browser. Introdu codul PIN "
        "de 6 cifre afișat pe calculatorul gazdă:",
    .sk =
        "Prihlásenie tenkého klienta pre Windows 7 / starší Mac / prehliadač. Zadajte 6-miestny "
        "PIN zobrazený na hostiteľskom počítači:",
    .sr =
        "Prijava tankog klijenta za Windows 7 / stari Mac / pregledač. Unesite šestocifreni PIN "
        "prikazan na računaru domaćinu:",
    .tr =
        "Windows 7 / eski Mac / tarayıcı için ince istemci girişi. Ana bilgisayarda gösterilen 6 "
        "haneli PIN kodunu girin:",
};
// Label of the submit button. The button and the Enter key both end in the form's onsubmit
// handler, which stops the browser's own submission; without that the page would navigate away
// before the answer arrived. The handler also hides the previous message first, so an old error
// does not stand beside a new attempt.
constexpr base::PageText kPinPageConnect{
    .en = "Connect",
    .hu = "Csatlakozás",
    .de = "Verbinden",
    .es = "Conectar",
    .ro = "Conectare",
    .sk = "Pripojiť",
    .sr = "Poveži se",
    .tr = "Bağlan",
};
// The last resort, for an answer that is neither a success nor a 401 or 429 and carries no error
// text of its own. A 500 with a body that is not JSON ends here, while a 403 with an error field
// shows that field as it was sent.
constexpr base::PageText kPinPageWrongPin{
    .en = "Wrong PIN",
    .hu = "Hibás PIN",
    .de = "Falsche PIN",
    .es = "PIN incorrecto",
    .ro = "PIN greșit",
    .sk = "Nesprávny PIN",
    .sr = "Pogrešan PIN",
    .tr = "Yanlış PIN",
};
// The service's answers to a refused PIN in the page's language (the Hungarian is the answer's
// own text).
constexpr base::PageText kPinPageRefused{
    .en = "Wrong 6-digit PIN",
    .hu = kWrongPinText,
    .de = "Falsche 6-stellige PIN",
    .es = "PIN de 6 dígitos incorrecto",
    .ro = "Cod PIN de 6 cifre greșit",
    .sk = "Nesprávny 6-miestny PIN",
    .sr = "Pogrešan šestocifreni PIN",
    .tr = "Hatalı 6 haneli PIN kodu",
};
// Shown for status 429, whatever text the answer holds. It gives no length for the wait, which
// differs from one lock-out to the next. The Hungarian entry uses the service's own constant, so
// the page and the answer read the same in that language.
constexpr base::PageText kPinPageTooManyAttempts{
    .en = "Too many wrong PIN attempts from this machine. Try again later.",
    .hu = kTooManyAttemptsText,
    .de = "Zu viele falsche PIN-Versuche von diesem Gerät. Versuche es später erneut.",
    .es = "Demasiados intentos de PIN incorrectos desde este equipo. Inténtelo de nuevo más tarde.",
    .ro =
        "Prea multe încercări greșite de PIN de pe acest dispozitiv. Încearcă din nou mai târziu.",
    .sk = "Príliš veľa nesprávnych pokusov o PIN z tohto zariadenia. Skúste to znova neskôr.",
    .sr = "Previše pogrešnih pokušaja unosa PIN-a sa ovog uređaja. Pokušajte ponovo kasnije.",
    .tr = "Bu cihazdan çok fazla hatalı PIN denemesi yapıldı. Daha sonra tekrar deneyin.",
};
// Shown when the request gets no answer at all. Such a request also reaches state 4, with status 0
// and an empty body, so the handler first sets the general wrong-PIN text; the error event comes
// after it and replaces that with this one.
constexpr base::PageText kPinPageNetworkError{
    .en = "Network error",
    .hu = "Hálózati hiba",
    .de = "Netzwerkfehler",
    .es = "Error de red",
    .ro = "Eroare de rețea",
    .sk = "Chyba siete",
    .sr = "Mrežna greška",
    .tr = "Ağ hatası",
};

// The page with its `{name}` fields; every text goes in HTML-escaped (quotes too, for the
// attributes the script reads its messages from).
constexpr std::string_view kPinPageTemplate = R"HTML(<!DOCTYPE html>
<html lang="{lang}"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{title}</title>
<style>
body{margin:0;background:#0f172a;color:#e2e8f0;font-family:Segoe UI,Arial,sans-serif;display:flex;align-items:center;justify-content:center;min-height:100vh}
.card{background:#1e293b;padding:32px;border-radius:12px;max-width:360px;width:90%;text-align:center}
input{font-size:28px;letter-spacing:10px;text-align:center;width:100%;padding:10px;box-sizing:border-box;margin:12px 0}
button{font-size:16px;padding:10px 20px;width:100%;background:#2563eb;color:#fff;border:0;border-radius:6px}
#error{color:#f87171;margin-top:12px;display:none}
</style></head><body>
<div class="card">
<h1>{heading}</h1>
<p>{intro}</p>
<form id="login"><input id="pin" type="password" inputmode="numeric" maxlength="6" placeholder="••••••" required autofocus>
<button type="submit">{connect}</button></form>
<div id="error" data-wrong-pin="{wrong_pin}" data-refused="{refused}" data-too-many="{too_many}" data-network-error="{network_error}"></div>
</div>
<script>
(function () {
  var form = document.getElementById('login');
  var error = document.getElementById('error');
  function show(text) { error.textContent = text; error.style.display = 'block'; }
  form.onsubmit = function (event) {
    if (event && event.preventDefault) event.preventDefault();
    error.style.display = 'none';
    var request = new XMLHttpRequest();
    request.open('POST', '/api/lan-bridge/auth', true);
    request.setRequestHeader('Content-Type', 'application/json');
    request.onreadystatechange = function () {
      if (request.readyState !== 4) return;
      var answer = null;
      try { answer = JSON.parse(request.responseText); } catch (e) { answer = null; }
      if (request.status >= 200 && request.status < 300 && answer && answer.ok === true) {
        window.location.reload();
        return;
      }
      // A wrong PIN and a lock-out read in the page's language; any other refusal as answered.
      var own = request.status === 401 ? error.getAttribute('data-refused')
              : request.status === 429 ? error.getAttribute('data-too-many') : null;
      show(own || (answer && answer.error ? answer.error : error.getAttribute('data-wrong-pin')));
    };
    request.onerror = function () { show(error.getAttribute('data-network-error')); };
    request.send(JSON.stringify({ pin: document.getElementById('pin').value }));
    return false;
  };
})();
</script></body></html>
)HTML";

}  // namespace

// The texts for every outcome are put into the page up front, so showing an error needs no further
// request and keeps the language the page was built in, even where the service answers in
// Hungarian.
std::string lan_bridge_pin_page(std::string_view language) {
  // The last four rows fill attributes of the error element, not visible text. The script looks
  // them up by attribute name, so renaming one means changing both the template's markup and its
  // script.
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{lang}", language},
      {"{title}", kPinPageTitle.in(language)},
      {"{heading}", kPinPageHeading.in(language)},
      {"{intro}", kPinPageIntro.in(language)},
      {"{connect}", kPinPageConnect.in(language)},
      {"{wrong_pin}", kPinPageWrongPin.in(language)},
      {"{refused}", kPinPageRefused.in(language)},
      {"{too_many}", kPinPageTooManyAttempts.in(language)},
      {"{network_error}", kPinPageNetworkError.in(language)},
  };
  // A copy for this call; the constant template keeps its fields for the next one.
  std::string page(kPinPageTemplate);
  // The escaping done here is undone by the browser when it parses the attributes: an escaped
  // quote comes back from getAttribute as a plain one, and the script writes it through
  // textContent, so it stays text.
  for (const auto& [field, text] : fields) base::fill_page_field(page, field, text);
  return page;
}

}  // namespace varmello::daemon
