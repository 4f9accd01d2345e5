// Lets a view show its last data at once when it is opened again: an in-memory layer per page in
// front of session storage ("qv_vc_" + key), each entry stamped with its writing time.
import { readSession, removeSession, writeSession } from "../shell/storage";

interface Entry {
  ts: number;
  data: unknown;
}

const kPrefix = "qv_vc_";
export const DEFAULT_VIEW_CACHE_MS = 600_000;
const memory = new Map<string, Entry>();

export function clearViewCacheMemoryForTest(): void {
  memory.clear();
}

export function readViewCache<T = unknown>(
  key: string,
  lifetimeMs = DEFAULT_VIEW_CACHE_MS,
  now = Date.now(),
): T | null {
  const held = memory.get(key);
  if (held) {
    if (now - held.ts <= lifetimeMs) return held.data as T;
    memory.delete(key);
  }
  const text = readSession(kPrefix + key);
  if (text === null) return null;
  let entry: unknown;
  try {
    entry = JSON.parse(text);
  } catch {
    return null;
  }
  if (!entry || typeof entry !== "object" || !("data" in entry)) return null;
  const { ts, data } = entry as { ts: unknown; data: unknown };
  if (typeof ts !== "number" || !Number.isFinite(ts)) return null;
  if (now - ts > lifetimeMs) {
    removeSession(kPrefix + key);
    return null;
  }
  memory.set(key, { ts, data });
  return data as T;
}

export function writeViewCache(key: string, data: unknown, now = Date.now()): void {
  const entry = { ts: now, data };
  memory.set(key, entry);
  writeSession(kPrefix + key, JSON.stringify(entry));
}
