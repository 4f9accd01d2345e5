// The LAN bridge's PIN page in the browser's language.
#include "daemon/lan_bridge/lan_bridge_pages.h"

#include <string>
#include <utility>

#include "base/page_language.h"

namespace varmello::daemon {
namespace {

constexpr base::PageText kPinPageTitle{
    .en = "Quendrial Zozuz — LAN Web Bridge",
    .hu = "Quendrial Zozuz — LAN Web-Híd",
    .de = "Quendrial Zozuz — LAN-Web-Brücke",
};
constexpr base::PageText kPinPageHeading{
    .en = "Quendrial Zozuz · LAN Web Bridge",
    .hu = "Quendrial Zozuz · LAN Web-Híd",
    .de = "Quendrial Zozuz · LAN-Web-Brücke",
};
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
};
constexpr base::PageText kPinPageConnect{.en = "Connect", .hu = "Csatlakozás", .de = "Verbinden"};
constexpr base::PageText kPinPageWrongPin{
    .en = "Wrong PIN", .hu = "Hibás PIN", .de = "Falsche PIN"};
constexpr base::PageText kPinPageNetworkError{
    .en = "Network error", .hu = "Hálózati hiba", .de = "Netzwerkfehler"};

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
<div id="error" data-wrong-pin="{wrong_pin}" data-network-error="{network_error}"></div>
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
      show(answer && answer.error ? answer.error : error.getAttribute('data-wrong-pin'));
    };
    request.onerror = function () { show(error.getAttribute('data-network-error')); };
    request.send(JSON.stringify({ pin: document.getElementById('pin').value }));
    return false;
  };
})();
</script></body></html>
)HTML";

}  // namespace

std::string lan_bridge_pin_page(std::string_view language) {
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{lang}", language},
      {"{title}", kPinPageTitle.in(language)},
      {"{heading}", kPinPageHeading.in(language)},
      {"{intro}", kPinPageIntro.in(language)},
      {"{connect}", kPinPageConnect.in(language)},
      {"{wrong_pin}", kPinPageWrongPin.in(language)},
      {"{network_error}", kPinPageNetworkError.in(language)},
  };
  std::string page(kPinPageTemplate);
  for (const auto& [field, text] : fields) base::fill_page_field(page, field, text);
  return page;
}

}  // namespace varmello::daemon
