// Addresses the browser opens without headers (image sources, downloads, frames, sockets) carry
// the token in the query string. Every value is URI-component encoded.
import { getConnection, keptConnection } from "./connection";
import { effectiveEndpoints, pageNetworkProfile } from "./network-mode";

const enc = encodeURIComponent;

export async function rawFileUrl(uri: string): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/vfs/raw?uri=${enc(uri)}&token=${enc(token)}`;
}

export async function talkAttachmentUrl(id: string, download = false): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/talk/attachments/${enc(id)}?token=${enc(token)}${download ? "&download=1" : ""}`;
}

export async function transferErrorsCsvUrl(jobId: string): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/transfers/${enc(jobId)}/items?format=csv&token=${enc(token)}`;
}

export async function transferAuditCsvUrl(limit = 250): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/transfers/audit?limit=${enc(String(limit))}&format=csv&token=${enc(token)}`;
}

export function monitorAppIconUrl(name: string): string {
  const kept = keptConnection();
  const base = kept?.url ?? window.location.origin;
  const token = kept?.token ? `&token=${enc(kept.token)}` : "";
  return `${base}/api/monitor/app-icon?name=${enc(name)}${token}`;
}

export async function publicShareUrl(slug: string, inline = false): Promise<string> {
  const { url } = await getConnection();
  return `${url}/s/${enc(slug)}${inline ? "?inline=1" : ""}`;
}

export async function callPageUrl(room: string): Promise<string> {
  const { url } = await getConnection();
  return `${url.replace(/\/+$/, "")}/call/${enc(room)}`;
}

function socketBase(url: string): string {
  return url.replace(/^http/, "ws").replace(/\/+$/, "");
}

export async function callSocketUrl(room: string, peer: string): Promise<string> {
  const { url } = await getConnection();
  return `${socketBase(url)}/ws/call?room=${enc(room)}&peer=${enc(peer)}`;
}

/** A room name a signalling server accepts in a path segment. */
export function safeRoom(room: string): string {
  let safe = room.replace(/[^A-Za-z0-9_-]/g, "_").slice(0, 80);
  if (safe.length < 4) safe = `${safe}_room`.slice(0, 80);
  return safe;
}

export async function callSignallingUrl(room: string, peer: string): Promise<string> {
  const endpoints = effectiveEndpoints(pageNetworkProfile());
  const signal = endpoints.signal_ws_url.replace(/\/+$/, "");
  if (endpoints.mode === "local_only" || signal === "") return callSocketUrl(room, peer);
  return `${signal}/${safeRoom(room)}?peer=${enc(peer)}`;
}

export interface SocketOptions {
  reconnectMs: number;
}

/** "/ws": transfer events. Reconnects 1,500 ms after a close the caller did not ask for;
 *  `onReopen` runs each time it is open again after such a close, since the events sent while
 *  it was closed (a service that stopped and started again) never come. */
export function openEventSocket(onMessage: (message: unknown) => void, onReopen?: () => void): () => void {
  return openServiceSocket("/ws", onMessage, onReopen);
}

/** A socket's message handler that hands each message on parsed; one that is not JSON is dropped. */
function jsonMessages(onMessage: (message: unknown) => void): (event: MessageEvent) => void {
  return (event) => {
    try {
      onMessage(JSON.parse(String(event.data)));
    } catch {
      // not JSON: dropped
    }
  };
}

/** "/ws/notes": the service's note changes, from every window and client. Reconnects as above. */
export function openNotesSocket(onMessage: (message: unknown) => void): () => void {
  return openServiceSocket("/ws/notes", onMessage);
}

function openServiceSocket(path: string, onMessage: (message: unknown) => void, onReopen?: () => void): () => void {
  let stopped = false;
  let socket: WebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let openedBefore = false;
  const open = async () => {
    if (stopped) return;
    try {
      const { url, token } = await getConnection();
      if (stopped) return;
      socket = new WebSocket(`${socketBase(url)}${path}?token=${enc(token)}`);
    } catch {
      timer = setTimeout(open, 1500);
      return;
    }
    socket.onmessage = jsonMessages(onMessage);
    socket.onopen = () => {
      if (openedBefore && !stopped) onReopen?.();
      openedBefore = true;
    };
    socket.onclose = () => {
      if (!stopped) timer = setTimeout(open, 1500);
    };
  };
  void open();
  return () => {
    stopped = true;
    if (timer) clearTimeout(timer);
    socket?.close();
  };
}

export interface SignalSocket {
  send(message: Record<string, unknown>): void;
  close(): void;
}

/** "/ws/signal": chat, presence and signalling. Messages sent before the socket opens wait in
 *  order; reconnects 1,800 ms after a close the caller did not ask for; `onReopen` runs each time
 *  it is open again after such a close, since the frames sent while it was closed (a service that
 *  stopped and started again) never come. */
export function openSignalSocket(
  room: string,
  peer: string | null,
  onMessage: (message: unknown) => void,
  onReopen?: () => void,
): SignalSocket {
  let closed = false;
  let openedBefore = false;
  let socket: WebSocket | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const queue: string[] = [];
  const flush = () => {
    while (socket && socket.readyState === WebSocket.OPEN && queue.length) socket.send(queue.shift()!);
  };
  const open = async () => {
    if (closed) return;
    try {
      const { url, token } = await getConnection();
      if (closed) return;
      const peerPart = peer ? `&peer=${enc(peer)}` : "";
      socket = new WebSocket(`${socketBase(url)}/ws/signal?room=${enc(room)}${peerPart}&token=${enc(token)}`);
    } catch {
      timer = setTimeout(open, 1800);
      return;
    }
    socket.onopen = () => {
      flush();
      if (openedBefore && !closed) onReopen?.();
      openedBefore = true;
    };
    socket.onmessage = jsonMessages(onMessage);
    socket.onclose = () => {
      if (!closed) timer = setTimeout(open, 1800);
    };
  };
  void open();
  return {
    send(message) {
      queue.push(JSON.stringify({ ...message, room, peer }));
      flush();
    },
    close() {
      closed = true;
      if (timer) clearTimeout(timer);
      // A socket still connecting is closed once it opens: closing it before makes the browser
      // report a failed connection (a chat room left at once, or a label that changed).
      if (socket?.readyState === WebSocket.CONNECTING) {
        const connecting = socket;
        connecting.onmessage = null;
        connecting.onopen = () => connecting.close();
        return;
      }
      socket?.close();
    },
  };
}

export interface ScreenFrameOptions {
  display?: number;
  maxWidth?: number;
  peer?: string;
  code?: string;
}

export async function remoteScreenFrameUrl(options: ScreenFrameOptions = {}, now = Date.now()): Promise<string> {
  const { url, token } = await getConnection();
  let query = `token=${enc(token)}&display=${enc(String(options.display ?? 1))}&max_width=${enc(String(options.maxWidth ?? 1600))}&t=${now}`;
  if (options.peer) query += `&peer=${enc(options.peer)}`;
  if (options.code) query += `&code=${enc(options.code)}`;
  return `${url}/api/remote/screen/frame?${query}`;
}

export async function anonimMediaPreviewUrl(path: string): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/anonim/media-preview?path=${enc(path)}&token=${enc(token)}`;
}

export async function tessorinPdfUrl(id: string): Promise<string> {
  const { url, token } = await getConnection();
  return `${url}/api/tessorin/envelopes/${enc(id)}/pdf?token=${enc(token)}`;
}
