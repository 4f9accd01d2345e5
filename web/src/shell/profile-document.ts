// The service's profile document as this window uses it: read once per window, and changed
// through patches. A patch is written a short while after the last change (changes within that
// time are written together), and at once when the page is hidden or closed (best effort: a
// page that unloads may end before the write goes out). Each write reads
// the document again first and applies the patches to that copy, so sections that the service
// itself keeps in the document (smart-copy presets, transfer backups and audit rows) and changes
// other windows made in the meantime are carried over instead of being overwritten.
import { api, hasRoute } from "./api";
import { onReachability, RequestFailure } from "./connection";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

/** Changes one document into the next; it must not change its argument. */
export type ProfilePatch = (document: Doc) => Doc;

export const kProfileSaveDelayMs = 800;

function isDocument(value: unknown): value is Doc {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

let loaded: Promise<Doc | null> | null = null;
let latest: Doc | null = null;
const pending = new Map<string, ProfilePatch>();
let inFlight: Array<[string, ProfilePatch]> = [];
let timer: ReturnType<typeof setTimeout> | null = null;
let writing: Promise<void> = Promise.resolve();
let listening = false;
let stopRetrying: (() => void) | null = null;

/** For tests: forgets the read document and every waiting patch. */
export function resetProfileDocumentForTest(): void {
  loaded = null;
  latest = null;
  pending.clear();
  inFlight = [];
  if (timer !== null) clearTimeout(timer);
  timer = null;
  writing = Promise.resolve();
  stopRetrying?.();
  stopRetrying = null;
}

/** The document as this window knows it: read from the service at the first call, then the
 *  newest one written, with the changes still on their way applied (null when the service has
 *  no profile routes or the first read failed). A view that mounts again gets what the user
 *  changed since the window opened, not the first copy. */
export async function loadProfileDocument(): Promise<Doc | null> {
  if (loaded === null) {
    loaded = hasRoute("profile_get")
      ? api
          .profileGet()
          .then((document) => {
            latest = isDocument(document) ? document : null;
            return latest;
          })
          .catch(() => null)
      : Promise.resolve(null);
  }
  await loaded;
  return currentProfileDocument();
}

/** Takes a document the service answered elsewhere (a cloud pull) as the newest one. */
export function adoptProfileDocument(document: unknown): void {
  if (!isDocument(document)) return;
  latest = document;
  if (loaded === null) loaded = Promise.resolve(latest);
}

/** The newest document this window has read or written, with the waiting changes applied. */
export function currentProfileDocument(): Doc | null {
  if (!latest) return null;
  return [...inFlight.map(([, patch]) => patch), ...pending.values()].reduce((doc, patch) => patch(doc), latest);
}

/** Queues a change under a key: a later patch with the same key replaces a waiting one. */
export function queueProfilePatch(key: string, patch: ProfilePatch): void {
  if (!hasRoute("profile_get") || !hasRoute("profile_put")) return;
  pending.set(key, patch);
  listenForPageHide();
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    void flushProfilePatches();
  }, kProfileSaveDelayMs);
}

/** Writes the waiting patches now; resolves when every write queued so far has ended. Writes run
 *  one after the other, so two of them never interleave their read and write. */
export function flushProfilePatches(keepalive = false): Promise<void> {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  if (pending.size > 0) {
    const patches = [...pending.entries()];
    pending.clear();
    writing = writing.then(() => write(patches, keepalive));
  }
  return writing;
}

/** Writes one change at once, after the writes queued before it, on a copy of the service's
 *  document read just before (so what the service or another window put there since this view
 *  read it is kept), and answers the saved document. For a form's Save: unlike a queued patch, a
 *  failure reaches the caller, who tells the user. */
export function saveProfilePatch(patch: ProfilePatch): Promise<Doc> {
  void flushProfilePatches();
  const saving = writing.then(async () => {
    const base = await api.profileGet();
    // A document built from nothing would replace every section the service keeps.
    if (!isDocument(base)) throw new Error("The service answered no profile document.");
    const document = patch(base);
    const saved = await api.profilePut({ body: document });
    latest = isDocument(saved) ? saved : document;
    return latest;
  });
  writing = saving.then(
    () => undefined,
    () => undefined,
  );
  return saving;
}

/** A write that failed on the way (the service could not be reached, or failed itself) is tried
 *  again; one the service refused would only be refused again. */
function worthRetrying(failure: unknown): boolean {
  if (!(failure instanceof RequestFailure)) return false;
  const status = failure.status ?? 0;
  return status === 0 || status >= 500;
}

/** Puts the changes of a failed write back before the waiting ones, unless a newer change of the
 *  same key waits already. */
function keepForRetry(patches: Array<[string, ProfilePatch]>): void {
  const waiting = [...pending.entries()];
  pending.clear();
  for (const [key, patch] of patches) if (!waiting.some(([newer]) => newer === key)) pending.set(key, patch);
  for (const [key, patch] of waiting) pending.set(key, patch);
  stopRetrying ??= onReachability((reachable) => {
    if (reachable && pending.size > 0 && timer === null) void flushProfilePatches();
  });
}

async function write(patches: Array<[string, ProfilePatch]>, keepalive: boolean): Promise<void> {
  inFlight = patches;
  try {
    // Always on a fresh copy, also when the page is closing: an older copy would put back what
    // the service changed since (a preset saved a moment ago, a transfer backup).
    const base = await api.profileGet();
    // Without the service's document nothing is written: a document built from nothing would
    // replace every section the service keeps.
    if (!isDocument(base)) return;
    const document = patches.reduce((doc, [, patch]) => patch(doc), base);
    // A document too large to outlive the page goes as an ordinary request (the connection's
    // rule), which the page may still finish before it closes.
    const saved = await api.profilePut({ body: document, keepalive });
    latest = isDocument(saved) ? saved : document;
  } catch (failure) {
    // A failed save is not reported to the user: the window keeps its state, and the changes
    // wait to be written with the next change or once the service answers again, so a layout
    // chosen while the service was gone is not lost.
    console.warn("Profile save failed:", failure);
    if (worthRetrying(failure)) keepForRetry(patches);
  } finally {
    inFlight = [];
  }
}

function listenForPageHide(): void {
  if (listening || typeof window === "undefined") return;
  listening = true;
  const flushNow = () => {
    if (pending.size > 0) void flushProfilePatches(true);
  };
  window.addEventListener("pagehide", flushNow);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flushNow();
  });
}
