#include "chat/call_page.h"

namespace varmello::chat {

// clang-format off
const std::string_view kGuestCallPage = R"HTML(<!doctype html>
<html lang="hu">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quendrial Murrowen — Vendég Hívás</title>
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
<body>
<header><span class="brand">Quendrial Murrowen</span><span class="badge" id="badge"></span><span id="status">Csatlakozásra kész</span></header>
<div id="join"><input id="name" placeholder="Neved a hívásban..." value="Vendég">
<button id="video">📹 Videóhívás indítása</button><button id="audio">🎙️ Csak hang</button><span id="error"></span></div>
<div id="dock"><button id="mic">🎙️ Mikrofon: BE</button><button id="cam">📹 Kamera: BE</button>
<button id="screen">🖥️ Képernyő</button><button id="leave">📵 Kilépés</button><span id="level" data-level="0"></span></div>
<div id="manual"><details><summary>Kézi kapcsolat kóddal</summary>
<button id="manual-offer">Ajánlat kód készítése</button><button id="manual-accept">Beillesztett kód elfogadása</button>
<textarea id="manual-code" rows="3" placeholder="Ide illeszd a másik fél kódját..."></textarea>
<span id="manual-state" data-state="new"></span></details></div>
<div id="grid"></div>
<script>
const ROOM = __ROOM_JSON__;
const CALL_ROOM = "call:" + ROOM;
const $ = (id) => document.getElementById(id);
$("badge").textContent = "#" + ROOM;
let socket = null, self = "", local = null, screen = null, iceServers = null;
const peers = new Map();
function status(text) { $("status").textContent = text; }
function cleanName(raw) {
  let text = (raw || "Vendég").trim().replace(/[^A-Za-z0-9áéíóöőúüűÁÉÍÓÖŐÚÜŰ_-]/g, "").slice(0, 20);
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
  const label = document.createElement("div"); label.className = "label"; label.textContent = name + (own ? " (Te)" : "");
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
    status("Kapcsolódva (" + (peers.size + 1) + " résztvevő)");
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
    try { local = await navigator.mediaDevices.getUserMedia({ audio: true }); $("error").textContent = "Kamera nem elérhető, csak hang mód indult."; }
    catch (second) { local = null; $("error").textContent = "Mikrofon/kamera nem elérhető (hallgatói mód): " + second; }
  }
  if (local) { tile("self", name, local, true); meter(local); }
  const scheme = location.protocol === "https:" ? "wss://" : "ws://";
  socket = new WebSocket(scheme + location.host + "/ws/call?room=" + encodeURIComponent(ROOM) + "&peer=" + encodeURIComponent(self));
  socket.onopen = () => { status("Csatlakozva a szobához (#" + ROOM + ")"); send("presence_join", {}); send("presence_hello", { wantVideo }); };
  socket.onmessage = (event) => { onFrame(event.data); };
  socket.onclose = () => status("Kapcsolat bontva");
  $("join").style.display = "none"; $("dock").style.display = "flex";
}
function leave() {
  send("presence_leave", {});
  for (const peer of [...peers.keys()]) removePeer(peer);
  if (local) for (const track of local.getTracks()) track.stop();
  if (screen) for (const track of screen.getTracks()) track.stop();
  local = null; screen = null; dropTile("self"); dropTile("screen");
  if (socket) socket.close(); socket = null;
  $("join").style.display = "flex"; $("dock").style.display = "none"; status("Kiléptél a hívásból");
}
function senders(kind) { const list = []; for (const { pc } of peers.values()) for (const s of pc.getSenders()) if (s.track && s.track.kind === kind) list.push(s); return list; }
$("video").onclick = () => join(true);
$("audio").onclick = () => join(false);
$("leave").onclick = leave;
$("mic").onclick = () => { if (!local) return; const on = !local.getAudioTracks().every((t) => t.enabled);
  for (const t of local.getAudioTracks()) t.enabled = on; $("mic").textContent = on ? "🎙️ Mikrofon: BE" : "🔇 Némítva"; };
$("cam").onclick = async () => {
  if (local && local.getVideoTracks().length) { const on = !local.getVideoTracks()[0].enabled;
    for (const t of local.getVideoTracks()) t.enabled = on; $("cam").textContent = on ? "📹 Kamera: BE" : "📷 Kamera: KI"; return; }
  try { const camera = await navigator.mediaDevices.getUserMedia({ video: true }); const track = camera.getVideoTracks()[0];
    if (!local) local = new MediaStream(); local.addTrack(track);
    for (const { pc } of peers.values()) pc.addTrack(track, local); tile("self", cleanName($("name").value), local, true);
  } catch (error) { $("error").textContent = "Kamera sikertelen: " + error; }
};
$("screen").onclick = async () => {
  const camera = local && local.getVideoTracks()[0];
  if (screen) { for (const t of screen.getTracks()) t.stop(); screen = null; dropTile("screen");
    for (const s of senders("video")) s.replaceTrack(camera || null); return; }
  try { screen = await navigator.mediaDevices.getDisplayMedia({ video: true }); const track = screen.getVideoTracks()[0];
    const existing = senders("video"); if (existing.length) for (const s of existing) s.replaceTrack(track);
    else for (const { pc } of peers.values()) pc.addTrack(track, screen);
    tile("screen", cleanName($("name").value) + " képernyő", screen, false);
    track.onended = () => { if (screen) $("screen").onclick(); };
  } catch (error) { $("error").textContent = "Képernyőmegosztás megszakítva"; }
};
// Manual pairing without the socket: the offer and the answer travel as codes the users copy
// between them (the description with every ICE candidate gathered, base64-encoded).
const MANUAL = "kézi:kapcsolat";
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
  $("manual-state").dataset.state = "offer-ready"; $("manual-state").textContent = "Küldd el a kódot a másik félnek";
};
$("manual-accept").onclick = async () => {
  const code = decodeCode($("manual-code").value);
  if (!code) { $("error").textContent = "A kód nem olvasható."; return; }
  $("error").textContent = "";
  if (code.type === "offer") {
    removePeer(MANUAL);
    await loadIce();
    const entry = manualEntry();
    await entry.pc.setRemoteDescription(code);
    await entry.pc.setLocalDescription(await entry.pc.createAnswer());
    await gathered(entry.pc);
    $("manual-code").value = encodeCode(entry.pc.localDescription);
    $("manual-state").dataset.state = "answer-ready"; $("manual-state").textContent = "Küldd vissza a válasz kódot";
  } else {
    const entry = peers.get(MANUAL);
    if (!entry || entry.pc.signalingState !== "have-local-offer") { $("error").textContent = "Előbb készíts ajánlat kódot."; return; }
    await entry.pc.setRemoteDescription(code);
  }
};
window.addEventListener("beforeunload", () => send("presence_leave", {}));
</script>
</body>
</html>
)HTML";
// clang-format on

}  // namespace varmello::chat
