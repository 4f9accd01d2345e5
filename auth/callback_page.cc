/*
 * Builds the whole page as one string from constant style, link and script pieces plus the
 * caller's title and message. The outcome becomes one flag that picks the badge's colour and mark
 * and decides whether the return button and script go in. Title, message and button label are
 * escaped before they are joined in; the constants are not, so they must stay free of outside
 * values.
 */
#include "auth/callback_page.h"

#include <algorithm>

#include "auth/callback_page_texts.h"
#include "base/text.h"

namespace varmello::auth {

namespace {

// BADGE is a marker, not CSS: each render puts the colour there in its own copy. Only the first
// one found is replaced, so it must occur once.
constexpr std::string_view kStyle =
    R"(body{margin:0;font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",sans-serif;background:#0d1117;color:#f0f6fc;display:grid;place-items:center;min-height:100vh;padding:16px}.card{background:#161b22;border:1px solid #30363d;border-radius:14px;padding:28px 28px;max-width:440px;text-align:center;box-shadow:0 20px 50px rgba(0,0,0,0.45)}.badge{width:48px;height:48px;border-radius:999px;margin:0 auto 14px;display:grid;place-items:center;font-size:24px;font-weight:700;background:BADGE;color:#fff}h1{font-size:19px;margin:0 0 8px}p{font-size:14px;line-height:1.5;color:#9ca3af;margin:0}.btn{display:inline-block;margin-top:18px;padding:10px 18px;border-radius:10px;background:#2563eb;color:#fff;font-size:14px;font-weight:600;text-decoration:none})";

// The tag is left open for the renderer to add the label and the closing tag. The script finds the
// link by this id, so both must change together.
constexpr std::string_view kReturnLink =
    R"(<a id="qv-return-btn" class="btn" href="vurad.quendrial.desktop://auth-done">)";

// Android tries the intent after 180 ms and the plain scheme after 900 ms; a desktop browser loads
// the scheme in a hidden frame, so the page itself stays, and tries to close the tab at 650 ms.
// Each timer has its own try, so one failure does not stop the next.
constexpr std::string_view kReturnScript = R"(<script>
(function(){try{
var ua=(navigator&&navigator.userAgent)||"";
var intent="intent://auth-done#Intent;scheme=vurad.quendrial.desktop;package=vurad.quendrial.desktop;end";
var scheme="vurad.quendrial.desktop://auth-done";
if(/Android/i.test(ua)){
var b=document.getElementById("qv-return-btn");if(b){b.setAttribute("href",intent);}
setTimeout(function(){try{window.location.href=intent;}catch(e){}},180);
setTimeout(function(){try{window.location.href=scheme;}catch(e){}},900);
}else if(/iPhone|iPad|iPod/i.test(ua)){
setTimeout(function(){try{window.location.href=scheme;}catch(e){}},200);
}else{
setTimeout(function(){try{var f=document.createElement("iframe");f.style.display="none";f.src=scheme;document.body.appendChild(f);}catch(e){}},220);
setTimeout(function(){try{window.close();}catch(e){}},650);
}
}catch(e){}})();
</script>)";

}  // namespace

std::string render_callback_html(PageOutcome outcome, std::string_view title,
                                 std::string_view message, std::string_view language) {
  bool ok = outcome == PageOutcome::success;
  // Only a page language reaches the `lang` attribute.
  if (std::ranges::find(base::kPageLanguages, language) == base::kPageLanguages.end())
    language = base::kPageLanguages.front();
  std::string escaped_title = base::escape_markup_text(title);
  std::string style(kStyle);
  // The 5 is the length of BADGE. Without the marker `find` would give npos and `replace` would
  // throw.
  style.replace(style.find("BADGE"), 5, ok ? "#10b981" : "#ef4444");
  std::string page = "<!doctype html>\n<html lang=\"" + std::string(language) +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>Quendrial ID — " +
                     escaped_title + "</title>\n<style>" + style +
                     "</style>\n</head>\n<body>\n<div class=\"card\">\n<div class=\"badge\">" +
                     (ok ? "✓" : "!") + "</div>\n<h1>" + escaped_title + "</h1>\n<p>" +
                     base::escape_markup_text(message) + "</p>\n";
  if (ok) {
    page += std::string(kReturnLink) +
            base::escape_markup_text(callback_texts::kReturnButton.in(language)) + "</a>\n";
  }
  page += "</div>\n";
  if (ok) page += std::string(kReturnScript) + "\n";
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace varmello::auth
