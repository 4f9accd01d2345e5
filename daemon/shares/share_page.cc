/*
 * Builds the pages the public share route sends in place of a file, and the headers that decide
 * how a browser may treat the file. Each page picks its text by language and goes through one HTML
 * frame, which escapes the text. The disposition is worked out from the name and content type
 * together, and the route handler puts it on the response along with the safety headers.
 */
#include "daemon/shares/share_page.h"

#include <algorithm>

#include "base/page_language.h"
#include "base/text.h"
#include "daemon/http/active_content.h"

namespace varmello::daemon {
namespace {

// Accepts tab and printable ASCII only, so line breaks, other control characters and every byte of
// a non-ASCII UTF-8 letter are turned down.
bool is_header_safe(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == 0x09 || (byte >= 0x20 && byte <= 0x7e);
  });
}

constexpr base::PageText kShareLinkGone{
    .en = "This share link has expired, has been revoked or does not exist.",
    .hu = "A megosztási hivatkozás lejárt, visszavonásra került vagy nem található.",
    .de = "Dieser Freigabelink ist abgelaufen, wurde widerrufen oder existiert nicht.",
    .es = "Este enlace compartido ha caducado, ha sido revocado o no existe.",
    .ro = "Acest link de partajare a expirat, a fost revocat sau nu există.",
    .sk = "Tento odkaz na zdieľanie vypršal, bol zrušený alebo neexistuje.",
    .sr = "Ovaj link za deljenje je istekao, opozvan je ili ne postoji.",
    .tr =
        "Bu paylaşım bağlantısının süresi dolmuş, bağlantı iptal edilmiş veya böyle bir bağlantı "
        "yok.",
};
constexpr base::PageText kShareFileGone{
    .en = "The shared file is not available on this computer right now.",
    .hu = "A megosztott fájl jelenleg nem érhető el ezen a gépen.",
    .de = "Die freigegebene Datei ist auf diesem Computer derzeit nicht verfügbar.",
    .es = "El archivo compartido no está disponible en este equipo en este momento.",
    .ro = "Fișierul partajat nu este disponibil momentan pe acest computer.",
    .sk = "Zdieľaný súbor momentálne nie je na tomto počítači k dispozícii.",
    .sr = "Deljena datoteka trenutno nije dostupna na ovom računaru.",
    .tr = "Paylaşılan dosya şu anda bu bilgisayarda kullanılamıyor.",
};
// Each translation must hold "{}" for the seconds: `share_misses_page` replaces the first one it
// finds, and a text without it would make `replace` throw `std::out_of_range`.
constexpr base::PageText kShareMisses{
    .en =
        "Too many unknown, expired or revoked share links were opened from this address. Try "
        "again in {} seconds.",
    .hu =
        "Erről a címről túl sok nem létező, lejárt vagy visszavont megosztási hivatkozást "
        "nyitottak meg. Próbáld újra {} másodperc múlva.",
    .de =
        "Von dieser Adresse wurden zu viele unbekannte, abgelaufene oder widerrufene "
        "Freigabelinks geöffnet. Versuche es in {} Sekunden erneut.",
    .es =
        "Se abrieron demasiados enlaces compartidos desconocidos, caducados o revocados desde "
        "esta dirección. Vuelve a intentarlo en {} segundos.",
    .ro =
        "Din această adresă s-au deschis prea multe linkuri de partajare necunoscute, expirate sau "
        "revocate. Încearcă din nou peste {} s.",
    .sk =
        "Z tejto adresy sa otvorilo príliš veľa neznámych, vypršaných alebo zrušených odkazov na "
        "zdieľanie. Skúste to znova o {} s.",
    .sr =
        "Sa ove adrese otvoreno je previše nepoznatih, isteklih ili opozvanih linkova za deljenje. "
        "Pokušajte ponovo za {} s.",
    .tr =
        "Bu adresten çok fazla bilinmeyen, süresi dolmuş veya iptal edilmiş paylaşım bağlantısı "
        "açıldı. {} saniye sonra tekrar deneyin.",
};
// Runs while compiling, which the texts allow by being `constexpr`, so a set that does not pass
// stops the build.
static_assert(kShareLinkGone.has_twins() && kShareFileGone.has_twins() && kShareMisses.has_twins());

// The text is escaped but `language` is put into the attribute as it is, so callers pass a code
// chosen by `base::page_language`, not the visitor's raw header.
std::string share_page_html(std::string_view language, std::string_view text) {
  return "<!doctype html><html lang=\"" + std::string(language) +
         "\"><head><meta charset=\"utf-8\"></head><body style='font-family:sans-serif;padding:"
         "40px'><h2>" +
         base::escape_markup_text(text) + "</h2></body></html>";
}

}  // namespace

std::string share_gone_page(ShareGone gone, std::string_view language) {
  const base::PageText& text = gone == ShareGone::link ? kShareLinkGone : kShareFileGone;
  return share_page_html(language, text.in(language));
}

std::string share_misses_page(std::chrono::seconds wait, std::string_view language) {
  std::string text(kShareMisses.in(language));
  text.replace(text.find("{}"), 2, std::to_string(wait.count()));
  return share_page_html(language, text);
}

void add_share_safety_headers(http::Response& response) {
  response.set_header("x-content-type-options", "nosniff");
  response.set_header("content-security-policy", std::string(kShareContentSecurityPolicy));
}

std::optional<std::string> share_disposition(std::string_view download_name, bool inline_wanted,
                                             std::string_view content_type) {
  // Either sign is enough: "PAGE.HTM" sent as text/plain counts as active by its name, and a wish
  // for inline is then overruled.
  const bool active =
      http::is_active_content_type(content_type) || http::has_active_extension(download_name);
  const bool show_inline = inline_wanted && !active;
  // The name is quoted but not escaped, so a double quote must be taken out of it before the call.
  std::string value = std::string(show_inline ? "inline" : "attachment") + "; filename=\"" +
                      std::string(download_name) + "\"";
  // For "számla.html" the name is dropped but the attachment is kept; an inactive "számla.pdf"
  // gets no value, and the caller then sends no such header.
  if (is_header_safe(value)) return value;
  if (active) return std::string("attachment");
  return std::nullopt;
}

}  // namespace varmello::daemon
