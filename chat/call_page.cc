/*
 * Builds the HTML page on which a guest joins a video or audio call from a browser, as one string
 * in the requested language. A raw-string template holds `{t:key}` fields, and a table pairs each
 * key with eight translations; the builder copies the template and fills it key by key. In the
 * browser, the page's script reads its texts back from attributes on the body, signals over a
 * WebSocket and keeps one RTCPeerConnection per peer. Codes copied by hand can replace the socket.
 * Table keys, template fields and the keys given to the script's `t()` have to agree.
 */
#include "chat/call_page.h"

#include <utility>

#include "base/page_language.h"

namespace varmello::chat {
namespace {

// One row of the table below. Rows are initialised by position and unpacked by position in
// guest_call_page(), so the key has to stay the first member and the text the second. The table is
// constexpr, so both members must be types that can be built at compile time. A new text needs a
// row, a `{t:key}` field in the template and, if the script is to read it, a `data-t-` attribute
// on the body. A field without a row would stay in the page as literal `{t:key}`, and a missing
// attribute makes the script's `t()` return an empty string.
struct CallPageText {
  // The bare name, without the `{t:` and `}` that guest_call_page() puts around it. It is spelled
  // in two ways further on: the field keeps the underscores, while the body attribute has hyphens,
  // because the script's `t()` turns each `_` into `-` before the lookup. So `name_placeholder`
  // fills `{t:name_placeholder}`, which stands in `data-t-name-placeholder`. Renaming a key means
  // changing the row, its fields, its attribute and the `t()` calls together. The view owns
  // nothing; it stays valid because the rows point at string literals, which live as long as the
  // program.
  std::string_view key;
  // The translations of one key, written with designated initialisers, which C++ accepts only in
  // the order PageText declares its members. Spaces at the ends count: ` (you)` starts with one
  // because the script appends it to a name, giving `Ana (you)`, and `no_media` and
  // `camera_failed` end with one because the error text follows. `{0}` is filled in the browser by
  // a JavaScript `replace` with a string pattern, which changes just the first match, so a text
  // can use it once. With two peers, `connected` gets 2 + 1 and reads `Connected (3
  // participants)`. `manual_peer` also becomes part of a peer id, `manual:code` in English.
  base::PageText text;
};

// The page's texts, each filled in where its `{t:key}` field stands.
constexpr CallPageText kCallPageTexts[] = {
    {"title",
     {.en = "Quendrial Murrowen — Guest Call",
      .hu = "Quendrial Murrowen — Vendég Hívás",
      .de = "Quendrial Murrowen — Gastanruf",
      .es = "Quendrial Murrowen — Llamada de invitado",
      .ro = "Quendrial Murrowen — Apel pentru invitați",
      .sk = "Quendrial Murrowen — Hovor pre hosťa",
      .sr = "Quendrial Murrowen — Poziv za gosta",
      .tr = "Quendrial Murrowen — Misafir araması"}},
    {"ready",
     {.en = "Ready to join",
      .hu = "Csatlakozásra kész",
      .de = "Bereit zum Beitreten",
      .es = "Listo para unirse",
      .ro = "Gata de conectare",
      .sk = "Pripravené na pripojenie",
      .sr = "Spremno za pridruživanje",
      .tr = "Katılmaya hazır"}},
    {"name_placeholder",
     {.en = "Your name in the call...",
      .hu = "Neved a hívásban...",
      .de = "Dein Name im Anruf...",
      .es = "Su nombre en la llamada...",
      .ro = "Numele tău în apel...",
      .sk = "Vaše meno v hovore...",
      .sr = "Vaše ime u pozivu...",
      .tr = "Aramadaki adınız..."}},
    {"guest",
     {.en = "Guest",
      .hu = "Vendég",
      .de = "Gast",
      .es = "Invitado",
      .ro = "Invitat",
      .sk = "Hosť",
      .sr = "Gost",
      .tr = "Misafir"}},
    {"start_video",
     {.en = "📹 Start video call",
      .hu = "📹 Videóhívás indítása",
      .de = "📹 Videoanruf starten",
      .es = "📹 Iniciar videollamada",
      .ro = "📹 Pornește apelul video",
      .sk = "📹 Spustiť videohovor",
      .sr = "📹 Započni video poziv",
      .tr = "📹 Görüntülü aramayı başlat"}},
    {"audio_only",
     {.en = "🎙️ Audio only",
      .hu = "🎙️ Csak hang",
      .de = "🎙️ Nur Audio",
      .es = "🎙️ Solo audio",
      .ro = "🎙️ Doar audio",
      .sk = "🎙️ Iba zvuk",
      .sr = "🎙️ Samo zvuk",
      .tr = "🎙️ Yalnızca ses"}},
    {"mic_on",
     {.en = "🎙️ Microphone: ON",
      .hu = "🎙️ Mikrofon: BE",
      .de = "🎙️ Mikrofon: AN",
      .es = "🎙️ Micrófono: ACTIVADO",
      .ro = "🎙️ Microfon: PORNIT",
      .sk = "🎙️ Mikrofón: ZAPNUTÝ",
      .sr = "🎙️ Mikrofon: UKLJUČEN",
      .tr = "🎙️ Mikrofon: AÇIK"}},
    {"muted",
     {.en = "🔇 Muted",
      .hu = "🔇 Némítva",
      .de = "🔇 Stummgeschaltet",
      .es = "🔇 Silenciado",
      .ro = "🔇 Microfon oprit",
      .sk = "🔇 Stlmené",
      .sr = "🔇 Zvuk isključen",
      .tr = "🔇 Sessiz"}},
    {"cam_on",
     {.en = "📹 Camera: ON",
      .hu = "📹 Kamera: BE",
      .de = "📹 Kamera: AN",
      .es = "📹 Cámara: ACTIVADA",
      .ro = "📹 Cameră: PORNITĂ",
      .sk = "📹 Kamera: ZAPNUTÁ",
      .sr = "📹 Kamera: UKLJUČENA",
      .tr = "📹 Kamera: AÇIK"}},
    {"cam_off",
     {.en = "📷 Camera: OFF",
      .hu = "📷 Kamera: KI",
      .de = "📷 Kamera: AUS",
      .es = "📷 Cámara: DESACTIVADA",
      .ro = "📷 Cameră: OPRITĂ",
      .sk = "📷 Kamera: VYPNUTÁ",
      .sr = "📷 Kamera: ISKLJUČENA",
      .tr = "📷 Kamera: KAPALI"}},
    {"screen",
     {.en = "🖥️ Screen",
      .hu = "🖥️ Képernyő",
      .de = "🖥️ Bildschirm",
      .es = "🖥️ Pantalla",
      .ro = "🖥️ Ecran",
      .sk = "🖥️ Obrazovka",
      .sr = "🖥️ Ekran",
      .tr = "🖥️ Ekran"}},
    {"leave",
     {.en = "📵 Leave",
      .hu = "📵 Kilépés",
      .de = "📵 Verlassen",
      .es = "📵 Salir",
      .ro = "📵 Părăsește",
      .sk = "📵 Odísť",
      .sr = "📵 Napusti",
      .tr = "📵 Ayrıl"}},
    {"manual",
     {.en = "Manual connection with a code",
      .hu = "Kézi kapcsolat kóddal",
      .de = "Manuelle Verbindung per Code",
      .es = "Conexión manual con un código",
      .ro = "Conectare manuală cu un cod",
      .sk = "Ručné pripojenie pomocou kódu",
      .sr = "Ručno povezivanje pomoću koda",
      .tr = "Kodla elle bağlantı"}},
    {"make_offer",
     {.en = "Create offer code",
      .hu = "Ajánlat kód készítése",
      .de = "Angebotscode erstellen",
      .es = "Crear código de oferta",
      .ro = "Creează codul de ofertă",
      .sk = "Vytvoriť kód ponuky",
      .sr = "Napravi kod ponude",
      .tr = "Teklif kodu oluştur"}},
    {"accept_code",
     {.en = "Accept pasted code",
      .hu = "Beillesztett kód elfogadása",
      .de = "Eingefügten Code annehmen",
      .es = "Aceptar el código pegado",
      .ro = "Acceptă codul lipit",
      .sk = "Prijať vložený kód",
      .sr = "Prihvati nalepljeni kod",
      .tr = "Yapıştırılan kodu kabul et"}},
    {"code_placeholder",
     {.en = "Paste the other side's code here...",
      .hu = "Ide illeszd a másik fél kódját...",
      .de = "Füge hier den Code der Gegenseite ein...",
      .es = "Pegue aquí el código de la otra parte...",
      .ro = "Lipește aici codul celeilalte părți...",
      .sk = "Sem vložte kód druhej strany...",
      .sr = "Ovde nalepite kod druge strane...",
      .tr = "Karşı tarafın kodunu buraya yapıştırın..."}},
    {"connected",
     {.en = "Connected ({0} participants)",
      .hu = "Kapcsolódva ({0} résztvevő)",
      .de = "Verbunden ({0} Teilnehmende)",
      .es = "Conectado ({0} participantes)",
      .ro = "Conectat ({0} participanți)",
      .sk = "Pripojené (účastníci: {0})",
      .sr = "Povezano (učesnika: {0})",
      .tr = "Bağlandı ({0} katılımcı)"}},
    {"you",
     {.en = " (you)",
      .hu = " (Te)",
      .de = " (du)",
      .es = " (tú)",
      .ro = " (tu)",
      .sk = " (vy)",
      .sr = " (vi)",
      .tr = " (siz)"}},
    {"audio_fallback",
     {.en = "Camera not available; started in audio-only mode.",
      .hu = "Kamera nem elérhető, csak hang mód indult.",
      .de = "Kamera nicht verfügbar, nur Audio gestartet.",
      .es = "La cámara no está disponible; se inició solo con audio.",
      .ro = "Camera nu este disponibilă; s-a pornit doar cu sunet.",
      .sk = "Kamera nie je k dispozícii; spustené iba so zvukom.",
      .sr = "Kamera nije dostupna; pokrenuto samo sa zvukom.",
      .tr = "Kamera kullanılamıyor; yalnızca sesle başlatıldı."}},
    {"no_media",
     {.en = "Microphone/camera not available (listener mode): ",
      .hu = "Mikrofon/kamera nem elérhető (hallgatói mód): ",
      .de = "Mikrofon/Kamera nicht verfügbar (Zuhörermodus): ",
      .es = "Micrófono/cámara no disponibles (modo oyente): ",
      .ro = "Microfonul/camera nu sunt disponibile (mod ascultător): ",
      .sk = "Mikrofón/kamera nie sú k dispozícii (režim poslucháča): ",
      .sr = "Mikrofon/kamera nisu dostupni (režim slušaoca): ",
      .tr = "Mikrofon/kamera kullanılamıyor (dinleyici modu): "}},
    {"joined",
     {.en = "Joined the room (#{0})",
      .hu = "Csatlakozva a szobához (#{0})",
      .de = "Dem Raum beigetreten (#{0})",
      .es = "Se ha unido a la sala (#{0})",
      .ro = "Te-ai alăturat camerei (#{0})",
      .sk = "Pripojili ste sa k miestnosti (#{0})",
      .sr = "Pridružili ste se sobi (#{0})",
      .tr = "Odaya katıldınız (#{0})"}},
    {"disconnected",
     {.en = "Disconnected",
      .hu = "Kapcsolat bontva",
      .de = "Verbindung getrennt",
      .es = "Desconectado",
      .ro = "Deconectat",
      .sk = "Odpojené",
      .sr = "Veza prekinuta",
      .tr = "Bağlantı kesildi"}},
    {"left",
     {.en = "You left the call",
      .hu = "Kiléptél a hívásból",
      .de = "Du hast den Anruf verlassen",
      .es = "Ha salido de la llamada",
      .ro = "Ai părăsit apelul",
      .sk = "Opustili ste hovor",
      .sr = "Napustili ste poziv",
      .tr = "Aramadan ayrıldınız"}},
    {"camera_failed",
     {.en = "Camera failed: ",
      .hu = "Kamera sikertelen: ",
      .de = "Kamera fehlgeschlagen: ",
      .es = "Error de la cámara: ",
      .ro = "Camera a eșuat: ",
      .sk = "Kamera zlyhala: ",
      .sr = "Kamera nije uspela: ",
      .tr = "Kamera başarısız: "}},
    {"screen_of",
     {.en = "{0} screen",
      .hu = "{0} képernyő",
      .de = "Bildschirm von {0}",
      .es = "Pantalla de {0}",
      .ro = "Ecran: {0}",
      .sk = "Obrazovka: {0}",
      .sr = "Ekran: {0}",
      .tr = "{0} ekranı"}},
    {"screen_cancelled",
     {.en = "Screen sharing cancelled",
      .hu = "Képernyőmegosztás megszakítva",
      .de = "Bildschirmfreigabe abgebrochen",
      .es = "Se canceló el uso compartido de pantalla",
      .ro = "Partajarea ecranului a fost anulată",
      .sk = "Zdieľanie obrazovky bolo zrušené",
      .sr = "Deljenje ekrana je otkazano",
      .tr = "Ekran paylaşımı iptal edildi"}},
    {"manual_peer",
     {.en = "manual",
      .hu = "kézi",
      .de = "manuell",
      .es = "manual",
      .ro = "manual",
      .sk = "ručne",
      .sr = "ručno",
      .tr = "elle"}},
    {"send_offer",
     {.en = "Send the code to the other side",
      .hu = "Küldd el a kódot a másik félnek",
      .de = "Sende den Code an die Gegenseite",
      .es = "Envíe el código a la otra parte",
      .ro = "Trimite codul celeilalte părți",
      .sk = "Pošlite kód druhej strane",
      .sr = "Pošaljite kod drugoj strani",
      .tr = "Kodu karşı tarafa gönderin"}},
    {"unreadable",
     {.en = "The code cannot be read.",
      .hu = "A kód nem olvasható.",
      .de = "Der Code ist nicht lesbar.",
      .es = "No se puede leer el código.",
      .ro = "Codul nu poate fi citit.",
      .sk = "Kód sa nedá prečítať.",
      .sr = "Kod ne može da se pročita.",
      .tr = "Kod okunamıyor."}},
    {"send_answer",
     {.en = "Send the answer code back",
      .hu = "Küldd vissza a válasz kódot",
      .de = "Sende den Antwortcode zurück",
      .es = "Devuelva el código de respuesta",
      .ro = "Trimite înapoi codul de răspuns",
      .sk = "Pošlite späť kód odpovede",
      .sr = "Vratite kod odgovora",
      .tr = "Yanıt kodunu geri gönderin"}},
    {"offer_first",
     {.en = "Create an offer code first.",
      .hu = "Előbb készíts ajánlat kódot.",
      .de = "Erstelle zuerst einen Angebotscode.",
      .es = "Primero cree un código de oferta.",
      .ro = "Creează mai întâi un cod de ofertă.",
      .sk = "Najprv vytvorte kód ponuky.",
      .sr = "Prvo napravite kod ponude.",
      .tr = "Önce bir teklif kodu oluşturun."}},
};

// clang-format off
constexpr std::string_view kGuestCallPageTemplate = R"HTML(<!doctype html>
<html lang="{t:lang}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>{t:title}</title>
<style>
body{margin:0;font-family:system-ui,sans-serif;background:#0f1115;color:#e6e8ee}
header{display:flex;gap:12px;align-items:center;padding:12px 16px;background:#171a21}
.brand{font-weight:700}.badge{background:#2b3140;border-radius:8px;padding:2px 8px}
#status{margin-left:auto;opacity:.8}
#join,#dock{display:flex;gap:8px;padding:12px 16px;align-items:center;flex-wrap:wrap}
#dock{display:none}button{background:#2f6feb;color:#fff;border:0;border-radius:8px;padding:8px 12px;cursor:pointer}
input{background:#11141a;color:#e6e8ee;border:1px solid #2b3140;border-radius:8px;padding:8px}
#manual{padding:0 16px}#manual textarea{width:100%;box-sizing:border-box;background:#11141a;color:#e6e8ee;border:1px solid #2b3140;border-radius:8px}
#error{color:#ff8080}#grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(260px,1fr));gap:12px;padding:16px}
.tile{position:relative;background:#171a21;border-radius:12px;min-height:180px;overflow:hidden;display:flex;align-items:center;justify-content:center}
.tile video{width:100%;height:100%;object-fit:cover}.tile.self video{transform:scaleX(-1)}
.avatar{width:72px;height:72px;border-radius:50%;background:#2b3140;display:flex;align-items:center;justify-content:center;font-size:28px}
.label{position:absolute;left:8px;bottom:8px;background:#000a;border-radius:6px;padding:2px 6px}
</style>
</head>
<body data-t-title="{t:title}" data-t-ready="{t:ready}" data-t-name-placeholder="{t:name_placeholder}" data-t-guest="{t:guest}" data-t-start-video="{t:start_video}" data-t-audio-only="{t:audio_only}" data-t-mic-on="{t:mic_on}" data-t-muted="{t:muted}" data-t-cam-on="{t:cam_on}" data-t-cam-off="{t:cam_off}" data-t-screen="{t:screen}" data-t-leave="{t:leave}" data-t-manual="{t:manual}" data-t-make-offer="{t:make_offer}" data-t-accept-code="{t:accept_code}" data-t-code-placeholder="{t:code_placeholder}" data-t-connected="{t:connected}" data-t-you="{t:you}" data-t-audio-fallback="{t:audio_fallback}" data-t-no-media="{t:no_media}" data-t-joined="{t:joined}" data-t-disconnected="{t:disconnected}" data-t-left="{t:left}" data-t-camera-failed="{t:camera_failed}" data-t-screen-of="{t:screen_of}" data-t-screen-cancelled="{t:screen_cancelled}" data-t-manual-peer="{t:manual_peer}" data-t-send-offer="{t:send_offer}" data-t-unreadable="{t:unreadable}" data-t-send-answer="{t:send_answer}" data-t-offer-first="{t:offer_first}">
<header><span class="brand">Quendrial Murrowen</span><span class="badge" id="badge"></span><span id="status">{t:ready}</span></header>
<div id="join"><input id="name" placeholder="{t:name_placeholder}" value="{t:guest}">
<button id="video">{t:start_video}</button><button id="audio">{t:audio_only}</button><span id="error"></span></div>
<div id="dock"><button id="mic">{t:mic_on}</button><button id="cam">{t:cam_on}</button>
<button id="screen">{t:screen}</button><button id="leave">{t:leave}</button><span id="level" data-level="0"></span></div>
<div id="manual"><details><summary>{t:manual}</summary>
<button id="manual-offer">{t:make_offer}</button><button id="manual-accept">{t:accept_code}</button>
<textarea id="manual-code" rows="3" placeholder="{t:code_placeholder}"></textarea>
<span id="manual-state" data-state="new"></span></details></div>
<div id="grid"></div>
<script>
const ROOM = __ROOM_JSON__;
const CALL_ROOM = "call:" + ROOM;
const $ = (id) => document.getElementById(id);
// The page's texts in its language, from the body's attributes (as text, never as markup).
const t = (key) => document.body.getAttribute("data-t-" + key.replace(/_/g, "-")) || "";
$("badge").textContent = "#" + ROOM;
let socket = null, self = "", local = null, screen = null, iceServers = null;
const peers = new Map();
function status(text) { $("status").textContent = text; }
// A name keeps the letters of every script (the page speaks Slovak, Turkish, Romanian and Serbian
// too), the digits, "_" and "-".
function cleanName(raw) {
  let text = (raw || t("guest")).trim().replace(/[^\p{L}\p{M}0-9_-]/gu, "").slice(0, 20);
  return text || "Vendeg";
}
function labelOf(peer) { const at = peer.lastIndexOf(":"); return (at > 0 ? peer.slice(0, at) : peer); }
function send(type, fields) {
  if (socket && socket.readyState === 1) socket.send(JSON.stringify({ room: CALL_ROOM, peer: self, type, ...fields }));
}
function tile(id, name, stream, own) {
  let node = document.getElementById("tile-" + id);
  if (!node) {
    node = document.createElement("div"); node.id = "tile-" + id; node.className = "tile" + (own ? " self" : "");
    $("grid").appendChild(node);
  }
  node.innerHTML = "";
  if (stream && stream.getTracks().length) {
    const video = document.createElement("video"); video.autoplay = true; video.playsInline = true;
    video.muted = !!own; video.srcObject = stream; node.appendChild(video);
  }
  if (!stream || !stream.getVideoTracks().length) {
    const avatar = document.createElement("div"); avatar.className = "avatar"; avatar.textContent = name.slice(0, 2).toUpperCase();
    node.appendChild(avatar);
  }
  const label = document.createElement("div"); label.className = "label"; label.textContent = name + (own ? t("you") : "");
  node.appendChild(label);
}
function dropTile(id) { const node = document.getElementById("tile-" + id); if (node) node.remove(); }
async function loadIce() {
  if (iceServers) return iceServers;
  try {
    const answer = await fetch("/api/talk/ice-servers");
    const body = answer.ok ? await answer.json() : null;
    iceServers = body && Array.isArray(body.iceServers) ? body.iceServers : null;
  } catch (error) { iceServers = null; }
  if (!iceServers) iceServers = [];
  return iceServers;
}
function connection(peer) {
  let entry = peers.get(peer);
  if (entry) return entry;
  const pc = new RTCPeerConnection({ iceServers: iceServers || [] });
  entry = { pc, stream: new MediaStream(), queued: [], makingOffer: false };
  peers.set(peer, entry);
  if (local) for (const track of local.getTracks()) pc.addTrack(track, local);
  else { pc.addTransceiver("audio", { direction: "recvonly" }); pc.addTransceiver("video", { direction: "recvonly" }); }
  pc.onicecandidate = (event) => { if (event.candidate) send("webrtc_ice", { to: peer, candidate: event.candidate.toJSON() }); };
  pc.ontrack = (event) => { if (!entry.stream.getTracks().includes(event.track)) entry.stream.addTrack(event.track); tile(peer, labelOf(peer), entry.stream, false); };
  pc.onconnectionstatechange = () => {
    status(t("connected").replace("{0}", String(peers.size + 1)));
    if (pc.connectionState === "failed" || pc.connectionState === "closed") removePeer(peer);
  };
  tile(peer, labelOf(peer), null, false);
  return entry;
}
function removePeer(peer) { const entry = peers.get(peer); if (!entry) return; peers.delete(peer); try { entry.pc.close(); } catch (e) {} dropTile(peer); }
async function offer(peer) {
  const entry = connection(peer);
  if (entry.pc.signalingState !== "stable") return;
  entry.makingOffer = true;
  try { await entry.pc.setLocalDescription(await entry.pc.createOffer()); send("webrtc_offer", { to: peer, sdp: entry.pc.localDescription }); }
  finally { entry.makingOffer = false; }
}
async function flush(entry) { for (const candidate of entry.queued.splice(0)) { try { await entry.pc.addIceCandidate(candidate); } catch (e) {} } }
async function onFrame(text) {
  let frame; try { frame = JSON.parse(text); } catch (e) { return; }
  if (!frame || typeof frame.peer !== "string" || frame.peer === self) return;
  if (typeof frame.to === "string" && frame.to !== self) return;
  const peer = frame.peer;
  if (frame.type === "presence_join" || frame.type === "presence_hello") {
    const known = peers.has(peer);
    connection(peer);
    if (frame.type === "presence_join" || !known) { if (frame.type === "presence_join") send("presence_hello", { to: peer }); }
    if (self < peer) await offer(peer);
  } else if (frame.type === "presence_leave") {
    removePeer(peer);
  } else if (frame.type === "webrtc_offer" && frame.sdp) {
    const entry = connection(peer);
    const polite = self < peer;
    const collision = entry.makingOffer || entry.pc.signalingState !== "stable";
    if (collision && !polite) return;
    await entry.pc.setRemoteDescription(frame.sdp);
    await flush(entry);
    await entry.pc.setLocalDescription(await entry.pc.createAnswer());
    send("webrtc_answer", { to: peer, sdp: entry.pc.localDescription });
  } else if (frame.type === "webrtc_answer" && frame.sdp) {
    const entry = peers.get(peer);
    if (entry && entry.pc.signalingState === "have-local-offer") { try { await entry.pc.setRemoteDescription(frame.sdp); await flush(entry); } catch (e) {} }
  } else if (frame.type === "webrtc_ice" && frame.candidate) {
    const entry = connection(peer);
    if (!entry.pc.remoteDescription) entry.queued.push(frame.candidate);
    else { try { await entry.pc.addIceCandidate(frame.candidate); } catch (e) {} }
  }
}
function meter(stream) {
  if (!stream.getAudioTracks().length || !window.AudioContext) return;
  const context = new AudioContext(); const analyser = context.createAnalyser(); analyser.fftSize = 256;
  context.createMediaStreamSource(stream).connect(analyser);
  const bins = new Uint8Array(analyser.frequencyBinCount);
  setInterval(() => { analyser.getByteFrequencyData(bins); let sum = 0; for (const b of bins) sum += b;
    $("level").dataset.level = String(Math.min(1, (sum / bins.length / 255) * 3.2)); }, 140);
}
async function join(wantVideo) {
  $("error").textContent = "";
  const name = cleanName($("name").value);
  self = name + ":" + Math.random().toString(36).slice(2, 6).padEnd(4, "0");
  await loadIce();
  try { local = await navigator.mediaDevices.getUserMedia({ audio: true, video: wantVideo }); }
  catch (error) {
    try { local = await navigator.mediaDevices.getUserMedia({ audio: true }); $("error").textContent = t("audio_fallback"); }
    catch (second) { local = null; $("error").textContent = t("no_media") + second; }
  }
  if (local) { tile("self", name, local, true); meter(local); }
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  socket = new WebSocket(scheme + location.host + "/ws/call?room=" + encodeURIComponent(ROOM) + "&peer=" + encodeURIComponent(self));
  socket.onopen = () => { status(t("joined").replace("{0}", ROOM)); send("presence_join", {}); send("presence_hello", { wantVideo }); };
  socket.onmessage = (event) => { onFrame(event.data); };
  socket.onclose = () => status(t("disconnected"));
  $("join").style.display = "none"; $("dock").style.display = "flex";
}
function leave() {
  send("presence_leave", {});
  for (const peer of [...peers.keys()]) removePeer(peer);
  if (local) for (const track of local.getTracks()) track.stop();
  if (screen) for (const track of screen.getTracks()) track.stop();
  local = null; screen = null; dropTile("self"); dropTile("screen");
  if (socket) socket.close(); socket = null;
  $("join").style.display = "flex"; $("dock").style.display = "none"; status(t("left"));
}
function senders(kind) { const list = []; for (const { pc } of peers.values()) for (const s of pc.getSenders()) if (s.track && s.track.kind === kind) list.push(s); return list; }
$("video").onclick = () => join(true);
$("audio").onclick = () => join(false);
$("leave").onclick = leave;
$("mic").onclick = () => { if (!local) return; const on = !local.getAudioTracks().every((t) => t.enabled);
  for (const t of local.getAudioTracks()) t.enabled = on; $("mic").textContent = on ? t("mic_on") : t("muted"); };
$("cam").onclick = async () => {
  if (local && local.getVideoTracks().length) { const on = !local.getVideoTracks()[0].enabled;
    for (const t of local.getVideoTracks()) t.enabled = on; $("cam").textContent = on ? t("cam_on") : t("cam_off"); return; }
  try { const camera = await navigator.mediaDevices.getUserMedia({ video: true }); const track = camera.getVideoTracks()[0];
    if (!local) local = new MediaStream(); local.addTrack(track);
    for (const { pc } of peers.values()) pc.addTrack(track, local); tile("self", cleanName($("name").value), local, true);
  } catch (error) { $("error").textContent = t("camera_failed") + error; }
};
$("screen").onclick = async () => {
  const camera = local && local.getVideoTracks()[0];
  if (screen) { for (const t of screen.getTracks()) t.stop(); screen = null; dropTile("screen");
    for (const s of senders("video")) s.replaceTrack(camera || null); return; }
  try { screen = await navigator.mediaDevices.getDisplayMedia({ video: true }); const track = screen.getVideoTracks()[0];
    const existing = senders("video"); if (existing.length) for (const s of existing) s.replaceTrack(track);
    else for (const { pc } of peers.values()) pc.addTrack(track, screen);
    tile("screen", t("screen_of").replace("{0}", cleanName($("name").value)), screen, false);
    track.onended = () => { if (screen) $("screen").onclick(); };
  } catch (error) { $("error").textContent = t("screen_cancelled"); }
};
// Manual pairing without the socket: the offer and the answer travel as codes the users copy
// between them (the description with every ICE candidate gathered, base64-encoded).
const MANUAL = t("manual_peer") + ":code";
function gathered(pc) {
  if (pc.iceGatheringState === "complete") return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => { if (pc.iceGatheringState === "complete") { pc.removeEventListener("icegatheringstatechange", done); resolve(); } };
    pc.addEventListener("icegatheringstatechange", done);
    setTimeout(resolve, 5000);
  });
}
function encodeCode(description) { return btoa(unescape(encodeURIComponent(JSON.stringify({ type: description.type, sdp: description.sdp })))); }
function decodeCode(text) {
  try { const parsed = JSON.parse(decodeURIComponent(escape(atob(text.trim())))); return parsed && typeof parsed.sdp === "string" && (parsed.type === "offer" || parsed.type === "answer") ? parsed : null; }
  catch (error) { return null; }
}
function manualEntry() {
  const entry = connection(MANUAL);
  entry.pc.addEventListener("connectionstatechange", () => { $("manual-state").dataset.state = entry.pc.connectionState; $("manual-state").textContent = entry.pc.connectionState; });
  return entry;
}
$("manual-offer").onclick = async () => {
  removePeer(MANUAL);
  await loadIce();
  const entry = manualEntry();
  await entry.pc.setLocalDescription(await entry.pc.createOffer());
  await gathered(entry.pc);
  $("manual-code").value = encodeCode(entry.pc.localDescription);
  $("manual-state").dataset.state = "offer-ready"; $("manual-state").textContent = t("send_offer");
};
$("manual-accept").onclick = async () => {
  const code = decodeCode($("manual-code").value);
  if (!code) { $("error").textContent = t("unreadable"); return; }
  $("error").textContent = "";
  if (code.type === "offer") {
    removePeer(MANUAL);
    await loadIce();
    const entry = manualEntry();
    await entry.pc.setRemoteDescription(code);
    await entry.pc.setLocalDescription(await entry.pc.createAnswer());
    await gathered(entry.pc);
    $("manual-code").value = encodeCode(entry.pc.localDescription);
    $("manual-state").dataset.state = "answer-ready"; $("manual-state").textContent = t("send_answer");
  } else {
    const entry = peers.get(MANUAL);
    if (!entry || entry.pc.signalingState !== "have-local-offer") { $("error").textContent = t("offer_first"); return; }
    await entry.pc.setRemoteDescription(code);
  }
};
window.addEventListener("beforeunload", () => send("presence_leave", {}));
</script>
</body>
</html>
)HTML";
// clang-format on

}  // namespace

std::string guest_call_page(std::string_view language) {
  // The template is a view of constant text, so the fields are filled in an owned copy and the
  // next call again starts from a template with its fields in place. The copy also carries the
  // call script, where the order inside `join()` matters: first the ICE servers, then the
  // microphone and camera, and the socket last. A frame from the socket can lead straight to
  // `connection()`, which reads `iceServers` and adds the tracks of `local` without waiting for
  // either. When there is no local media it adds receive-only audio and video instead, so that an
  // offer still asks for both.
  std::string page(kGuestCallPageTemplate);
  // The language tag has no row in the table because its value is the argument itself, the same in
  // every translation; `sk` is meant to give `<html lang="sk">`. The same argument later selects
  // the texts, which keeps the declared language and the visible words tied to one value. Filling
  // this field before the loop is not a requirement: no text in the table contains `{t:`, so
  // filling one field cannot create another. A translation that did contain such a marker would
  // make the result depend on the order of the rows.
  base::fill_page_field(page, "{t:lang}", language);
  // Goes through the rows once, binding to them by reference so that no row is copied. There is
  // one call per key, yet a key can stand in the template twice: `ready` is both the first status
  // shown in the header and the `data-t-ready` attribute, and `mic_on` is both the button's first
  // label and the text the script restores after unmuting. Both places have to be filled by that
  // one call. Other keys, such as `joined` or `left`, stand only in a body attribute, since the
  // script alone shows them.
  for (const auto& [key, text] : kCallPageTexts) {
    // The closing brace is part of the search text because some keys begin with another key:
    // `{t:screen}` cannot match inside `{t:screen_of}` or `{t:screen_cancelled}`, whereas
    // `{t:screen` would. The key is made a std::string first because a literal and a string_view
    // have no `+` between them. The fields stand in element content and double-quoted attributes,
    // never inside the script, so a translation needs no JavaScript escaping and an apostrophe, as
    // in the English `code_placeholder`, does no harm. The texts in the table contain no double
    // quote, `<` or `&`, which would have a meaning of their own in that markup.
    base::fill_page_field(page, "{t:" + std::string(key) + "}", text.in(language));
  }
  // The page still holds `__ROOM_JSON__`, which has to become a JavaScript string literal before a
  // browser runs the script. With `"blue"` the badge reads `#blue`, the socket address carries
  // `room=blue` and the frames carry `call:blue`. Once peers greet each other, the one whose id
  // sorts first makes the offer: between `Ana:1abc` and `Bo:9xyz` that is Ana, so both sides do
  // not normally offer at once. If offers still cross, the same comparison decides who gives way.
  // ICE candidates that arrive before the remote description are queued, then added once it is
  // set, because a connection rejects them earlier.
  return page;
}

}  // namespace varmello::chat
