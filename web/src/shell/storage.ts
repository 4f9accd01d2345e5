// Browser storage that never throws: a failure to read counts as nothing stored, a failure to
// write is ignored (private windows, full quotas, storage switched off).

function store(kind: "local" | "session"): Storage | null {
  try {
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function readLocal(key: string): string | null {
  try {
    return store("local")?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    store("local")?.setItem(key, value);
  } catch {
    // ignored: the running window keeps its state
  }
}

export function readSession(key: string): string | null {
  try {
    return store("session")?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeSession(key: string, value: string): void {
  try {
    store("session")?.setItem(key, value);
  } catch {
    // ignored
  }
}

export function removeSession(key: string): void {
  try {
    store("session")?.removeItem(key);
  } catch {
    // ignored
  }
}
