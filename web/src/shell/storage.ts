// Browser storage that never throws: a failure to read counts as nothing stored, a failure to
// write is ignored (private windows, full quotas, storage switched off).

function store(kind: "local" | "session"): Storage | null {
  try {
    return kind === "local" ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

function read(kind: "local" | "session", key: string): string | null {
  try {
    return store(kind)?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function change(kind: "local" | "session", edit: (storage: Storage) => void): void {
  try {
    const storage = store(kind);
    if (storage) edit(storage);
  } catch {
    // ignored: the running window keeps its state
  }
}

export function readLocal(key: string): string | null {
  return read("local", key);
}

export function writeLocal(key: string, value: string): void {
  change("local", (storage) => storage.setItem(key, value));
}

export function readSession(key: string): string | null {
  return read("session", key);
}

export function writeSession(key: string, value: string): void {
  change("session", (storage) => storage.setItem(key, value));
}

export function removeSession(key: string): void {
  change("session", (storage) => storage.removeItem(key));
}
