// The LAN bridge's thin client page in the browser's language.
#include "daemon/lan_bridge/lan_bridge_pages.h"

#include <string>
#include <utility>

#include "base/page_language.h"

namespace varmello::daemon {
namespace {

// Builds the thin client as one string: a constant template whose {name} fields are filled with
// the texts below in the requested language. The rest happens in the page's script. At load it
// fetches the channels, and their answer triggers the fetch of the selected channel's messages;
// files and notes are fetched whenever their tab is clicked. The requests share one helper, which
// passes on a 2xx answer that parses as JSON and otherwise leaves the panel as it was. A new text
// needs a constant, a field in the template and a row in the function's table.
constexpr base::PageText kThinClientHeading{
    .en = "Quendrial Zozuz · Enterprise LAN Web Bridge (Win7 / Legacy Mac Thin-Client)",
    .hu = "Quendrial Zozuz · Vállalati LAN Web-Híd (Win7 / Legacy Mac Thin-Client)",
    .de = "Quendrial Zozuz · Unternehmens-LAN-Web-Brücke (Win7 / älterer Mac, Thin-Client)",
    .es = "Quendrial Zozuz · Puente web LAN empresarial (Win7 / Mac antiguo, cliente ligero)",
    .ro = "Quendrial Zozuz · Punte web LAN pentru companii (Win7 / Mac vechi, client subțire)",
    .sk = "Quendrial Zozuz · Podnikový webový most LAN (Win7 / starší Mac, tenký klient)",
    .sr = "Quendrial Zozuz · Poslovni LAN veb-most (Win7 / stariji Mac, tanki klijent)",
    .tr = "Quendrial Zozuz · Kurumsal LAN Web Köprüsü (Win7 / eski Mac, ince istemci)",
};
// Only the word after the slash is translated; the part before it is the same in every language,
// like the names on the other two tabs, which stand directly in the template. A click on this tab
// lists the folder named in the path box again, so coming back to the tab refreshes it.
constexpr base::PageText kThinClientFilesTab{
    .en = "Feldragone / Files",
    .hu = "Feldragone / Fájlok",
    .de = "Feldragone / Dateien",
    .es = "Feldragone / Archivos",
    .ro = "Feldragone / Fișiere",
    .sk = "Feldragone / Súbory",
    .sr = "Feldragone / Datoteke",
    .tr = "Feldragone / Dosyalar",
};
// Label of the button beside the channel list. It fetches the messages of the selected channel
// only: the channel list itself is read once, when the page loads, so a new channel appears after
// the whole page is loaded again.
constexpr base::PageText kThinClientReload{
    .en = "Refresh",
    .hu = "Frissítés",
    .de = "Aktualisieren",
    .es = "Actualizar",
    .ro = "Reîmprospătează",
    .sk = "Obnoviť",
    .sr = "Osveži",
    .tr = "Yenile",
};
// Fills the placeholder attribute of the message box, so it is a hint and not a value: an
// untouched box is still empty, and the send button does nothing for an empty or blank text.
constexpr base::PageText kThinClientMessagePlaceholder{
    .en = "Send a message...",
    .hu = "Üzenet küldése...",
    .de = "Nachricht senden...",
    .es = "Escriba un mensaje...",
    .ro = "Scrie un mesaj...",
    .sk = "Napíšte správu...",
    .sr = "Napišite poruku...",
    .tr = "Bir mesaj yazın...",
};
// Label of the button that posts the trimmed text to the selected channel and then loads the
// messages again. The post carries the page's lang attribute, so a message written on the German
// page is marked "de", while the sender name is the same fixed string in every language.
constexpr base::PageText kThinClientSend{
    .en = "Send",
    .hu = "Küldés",
    .de = "Senden",
    .es = "Enviar",
    .ro = "Trimite",
    .sk = "Odoslať",
    .sr = "Pošalji",
    .tr = "Gönder",
};
constexpr base::PageText kThinClientOpen{
    .en = "Open",
    .hu = "Megnyitás",
    .de = "Öffnen",
    .es = "Abrir",
    .ro = "Deschide",
    .sk = "Otvoriť",
    .sr = "Otvori",
    .tr = "Aç",
};
// The script needs this text after the page is built, so it travels in the body's data-up
// attribute. The button is made anew for each listing and only when the answer has a parent_uri;
// at the top of a location there is none, and no button appears.
constexpr base::PageText kThinClientUp{
    .en = "⬆ Up",
    .hu = "⬆ Feljebb",
    .de = "⬆ Nach oben",
    .es = "⬆ Subir",
    .ro = "⬆ Sus",
    .sk = "⬆ Hore",
    .sr = "⬆ Gore",
    .tr = "⬆ Yukarı",
};
// Stands in for the title of a note whose title is missing or empty. It is read from the body's
// data-untitled-note attribute while the notes are drawn, so the stored note keeps its empty
// title. On the Spanish page such a note is headed "Nota".
constexpr base::PageText kThinClientUntitledNote{
    .en = "Note",
    .hu = "Jegyzet",
    .de = "Notiz",
    .es = "Nota",
    .ro = "Notă",
    .sk = "Poznámka",
    .sr = "Beleška",
    .tr = "Not",
};

// The page with its `{name}` fields; every text goes in HTML-escaped (quotes too: the script reads
// its own texts from the body's attributes, as text, never as markup).
constexpr std::string_view kThinClientTemplate = R"HTML(<!DOCTYPE html>
<html lang="{lang}"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quendrial Zozuz — Enterprise LAN Thin-Client</title>
<style>
body{margin:0;background:#f8fafc;color:#0f172a;font-family:Segoe UI,Arial,sans-serif}
header{background:#0f172a;color:#fff;padding:12px 16px}
.badge{background:#16a34a;border-radius:8px;padding:2px 8px;margin-left:8px;font-size:12px}
nav button{padding:8px 14px;margin:8px 4px;border:1px solid #cbd5e1;background:#fff}
nav button.active{background:#2563eb;color:#fff}
.panel{display:none;padding:8px 16px}.panel.active{display:block}
#messages{max-height:420px;overflow-y:auto;border:1px solid #e2e8f0;padding:8px;background:#fff}
.row{padding:3px 0}
</style></head><body data-up="{up}" data-untitled-note="{untitled_note}">
<header>{heading}<span class="badge">Online</span></header>
<nav><button id="tab-chat" class="active">Murrowen</button><button id="tab-files">{files_tab}</button><button id="tab-notes">Wendolary</button></nav>
<div id="panel-chat" class="panel active">
<select id="channel"></select> <button id="reload">{reload}</button>
<div id="messages"></div>
<input id="text" placeholder="{message_placeholder}" size="50"> <button id="send">{send}</button>
</div>
<div id="panel-files" class="panel">
<input id="path" value="local:///" size="60"> <button id="open">{open}</button>
<div id="listing"></div>
</div>
<div id="panel-notes" class="panel"><div id="notes"></div></div>
<script>
(function () {
  function byId(id) { return document.getElementById(id); }
  function call(method, url, body, done) {
    var request = new XMLHttpRequest();
    request.open(method, url, true);
    if (body !== null) request.setRequestHeader('Content-Type', 'application/json');
    request.onreadystatechange = function () {
      if (request.readyState !== 4) return;
      if (request.status < 200 || request.status >= 300) return;
      var answer = null;
      try { answer = JSON.parse(request.responseText); } catch (e) { return; }
      done(answer);
    };
    request.send(body === null ? null : JSON.stringify(body));
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function bold(text) { var b = document.createElement('b'); b.appendChild(document.createTextNode(text)); return b; }
  // A message's attachments come from whoever sent it, another machine too, and a message stored
  // before the service kept only its own paths may still name any address: only the service's
  // own download path of that attachment becomes a link.
  function attachmentPath(attachment) {
    var id = String(attachment.id || '');
    if (!/^[A-Za-z0-9_-]{1,128}$/.test(id)) return null;
    var path = '/api/talk/attachments/' + id;
    return attachment.download_url === path ? path : null;
  }
  var tabs = ['chat', 'files', 'notes'];
  function show(name) {
    for (var i = 0; i < tabs.length; i++) {
      byId('tab-' + tabs[i]).className = tabs[i] === name ? 'active' : '';
      byId('panel-' + tabs[i]).className = tabs[i] === name ? 'panel active' : 'panel';
    }
    if (name === 'files') openFolder(byId('path').value);
    if (name === 'notes') loadNotes();
  }
  byId('tab-chat').onclick = function () { show('chat'); };
  byId('tab-files').onclick = function () { show('files'); };
  byId('tab-notes').onclick = function () { show('notes'); };
  function loadChannels() {
    call('GET', '/api/talk/channels', null, function (channels) {
      var select = byId('channel');
      var previous = select.value;
      clear(select);
      for (var i = 0; i < channels.length; i++) {
        var option = document.createElement('option');
        option.value = channels[i].id;
        option.appendChild(document.createTextNode(channels[i].name));
        select.appendChild(option);
      }
      if (previous) select.value = previous;
      if (!select.value && channels.length) select.value = channels[0].id;
      loadMessages();
    });
  }
  function loadMessages() {
    var id = byId('channel').value;
    if (!id) return;
    call('GET', '/api/talk/channels/' + encodeURIComponent(id) + '/messages', null, function (messages) {
      var list = byId('messages');
      clear(list);
      for (var i = 0; i < messages.length; i++) {
        var row = document.createElement('div');
        row.className = 'row';
        row.appendChild(bold(messages[i].sender + ': '));
        row.appendChild(document.createTextNode(messages[i].body || ''));
        var attachments = messages[i].attachments || [];
        for (var j = 0; j < attachments.length; j++) {
          var path = attachmentPath(attachments[j]);
          if (!path) continue;
          var link = document.createElement('a');
          link.href = path;
          link.target = '_blank';
          link.appendChild(document.createTextNode(' [' + attachments[j].name + ']'));
          row.appendChild(link);
        }
        list.appendChild(row);
      }
      list.scrollTop = list.scrollHeight;
    });
  }
  byId('channel').onchange = loadMessages;
  byId('reload').onclick = loadMessages;
  byId('send').onclick = function () {
    var text = byId('text').value.replace(/^\s+|\s+$/g, '');
    var id = byId('channel').value;
    if (!text || !id) return;
    byId('text').value = '';
    // The message is marked as written in the page's language.
    call('POST', '/api/talk/channels/' + encodeURIComponent(id) + '/messages',
         { sender: 'LAN Web-Kliens', kind: 'text', body: text, lang: document.documentElement.lang }, loadMessages);
  };
  function openFolder(uri) {
    call('GET', '/api/vfs/list?uri=' + encodeURIComponent(uri || 'local:///'), null, function (answer) {
      byId('path').value = answer.uri;
      var listing = byId('listing');
      clear(listing);
      if (answer.parent_uri) {
        var up = document.createElement('button');
        up.appendChild(document.createTextNode(document.body.getAttribute('data-up')));
        up.onclick = function () { openFolder(answer.parent_uri); };
        listing.appendChild(up);
      }
      var entries = answer.entries || [];
      for (var i = 0; i < entries.length; i++) {
        var row = document.createElement('div');
        row.className = 'row';
        if (entries[i].is_dir) {
          var folder = document.createElement('a');
          folder.href = '#';
          folder.appendChild(document.createTextNode('📁 ' + entries[i].name));
          folder.onclick = (function (target) { return function () { openFolder(target); return false; }; })(entries[i].uri);
          row.appendChild(folder);
        } else {
          var file = document.createElement('a');
          file.href = '/api/vfs/raw?uri=' + encodeURIComponent(entries[i].uri);
          file.target = '_blank';
          file.appendChild(document.createTextNode('📄 ' + entries[i].name));
          row.appendChild(file);
        }
        listing.appendChild(row);
      }
    });
  }
  byId('open').onclick = function () { openFolder(byId('path').value); };
  function loadNotes() {
    call('GET', '/api/notes', null, function (notes) {
      var list = byId('notes');
      clear(list);
      for (var i = 0; i < notes.length; i++) {
        var row = document.createElement('div');
        row.className = 'row';
        row.appendChild(bold(notes[i].title || document.body.getAttribute('data-untitled-note')));
        row.appendChild(document.createElement('br'));
        row.appendChild(document.createTextNode(notes[i].body || ''));
        list.appendChild(row);
      }
    });
  }
  loadChannels();
})();
</script></body></html>
)HTML";

}  // namespace

// Depends only on `language` and the constants above, so each request can ask for its own language
// without affecting another. The same tag picks every text and becomes the page's lang attribute,
// which the script later sends with each message; the two therefore cannot disagree. The page's
// title is not a field: it reads the same in all languages, and the namespace test compares it
// word for word.
std::string lan_bridge_thin_client_page(std::string_view language) {
  // One row for each field of the template, with the braces as part of the search text. This
  // matters because the template is full of style and script braces: "{send}" matches the button's
  // label but not the "{ sender:" of the script. A field without a row here would reach the
  // browser as its bare name in braces. The rows hold views, so `language` has to stay alive until
  // the loop below is done.
  const std::pair<std::string_view, std::string_view> fields[] = {
      {"{lang}", language},
      {"{up}", kThinClientUp.in(language)},
      {"{untitled_note}", kThinClientUntitledNote.in(language)},
      {"{heading}", kThinClientHeading.in(language)},
      {"{files_tab}", kThinClientFilesTab.in(language)},
      {"{reload}", kThinClientReload.in(language)},
      {"{message_placeholder}", kThinClientMessagePlaceholder.in(language)},
      {"{send}", kThinClientSend.in(language)},
      {"{open}", kThinClientOpen.in(language)},
  };
  // The template is a constant view shared by all calls, so the filling works on a copy of it.
  std::string page(kThinClientTemplate);
  // The fields are filled one after another in the same string, so each pass also runs over the
  // texts put in before it. None of the texts above contains a brace, so none can be taken for a
  // later field, and the order of the rows does not matter. For "tr", "{open}" becomes "Aç" and
  // "{up}" becomes "⬆ Yukarı".
  for (const auto& [field, text] : fields) base::fill_page_field(page, field, text);
  // The result owns its characters, so the caller may drop `language` once it has the page.
  return page;
}

}  // namespace varmello::daemon
