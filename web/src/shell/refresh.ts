// The frame's background refreshes: each concern on its own interval, only while it matters,
// and only for routes the service has (a missing route is never requested).
import { useEffect, useRef } from "react";
import { api, hasRoute } from "./api";

export interface Volume {
  id?: string;
  uri?: string;
  label?: string;
  available_bytes?: number;
  total_bytes?: number;
  is_removable?: boolean;
}

/** Changes when a volume appears, goes or its free space moves. */
export function volumeSignature(volumes: readonly Volume[]): string {
  return volumes.map((v) => [v.id, v.uri, v.label, v.available_bytes].join("|")).join(";");
}

/** Labels of removable volumes that came and went between two lists. */
export function removableChanges(
  before: readonly Volume[],
  after: readonly Volume[],
): { added: string[]; removed: string[] } {
  const key = (v: Volume) => String(v.id ?? v.uri ?? "");
  const was = new Map(before.filter((v) => v.is_removable).map((v) => [key(v), v]));
  const now = new Map(after.filter((v) => v.is_removable).map((v) => [key(v), v]));
  const label = (v: Volume) => v.label || v.uri || v.id || "";
  return {
    added: [...now].filter(([k]) => !was.has(k)).map(([, v]) => label(v)),
    removed: [...was].filter(([k]) => !now.has(k)).map(([, v]) => label(v)),
  };
}

type Trf = (hu: string, en: string, args: Array<string | number>) => string;

/** The notice of a change of removable drives: the connected ones, else the removed ones (one
 *  notice shows at a time, and a drive just plugged in is the news); null when none changed. */
export function removableNotice(changes: { added: string[]; removed: string[] }, trf: Trf): string | null {
  if (changes.added.length > 0)
    return trf("Új külső meghajtó csatlakoztatva: {0}", "External drive connected: {0}", [changes.added.join(", ")]);
  if (changes.removed.length > 0)
    return trf("Külső meghajtó eltávolítva: {0}", "External drive removed: {0}", [changes.removed.join(", ")]);
  return null;
}

function visible(): boolean {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

export interface RefreshOptions {
  activeModule: string;
  mainWindow: boolean;
  phone: boolean;
  onVolumes: (volumes: Volume[], changes: { added: string[]; removed: string[] }) => void;
  onSyncDashboard: (dashboard: unknown) => void;
  onUpdateStatus: (status: Record<string, unknown>) => void;
  updatePending: boolean;
}

export function useRefreshTimers(options: RefreshOptions): void {
  const latest = useRef(options);
  latest.current = options;
  const volumes = useRef<Volume[] | null>(null);

  useEffect(() => {
    if (!hasRoute("volumes")) return;
    // The timer and a return to the window refresh only where volumes are shown; a view that
    // changed them (the vault mounting a catalogue drive) asks for the list at once, anywhere.
    const tick = async (asked = false) => {
      const { activeModule } = latest.current;
      if (!visible() || (!asked && activeModule !== "varmello" && activeModule !== "drives")) return;
      try {
        const answer = await api.volumes();
        const list: Volume[] = Array.isArray(answer) ? answer : Array.isArray(answer?.volumes) ? answer.volumes : [];
        const before = volumes.current;
        if (before && volumeSignature(before) === volumeSignature(list)) return;
        volumes.current = list;
        latest.current.onVolumes(list, before ? removableChanges(before, list) : { added: [], removed: [] });
      } catch {
        // failures are ignored: the next tick tries again
      }
    };
    const timer = setInterval(tick, 4000);
    const onFocus = () => void tick();
    const onChanged = () => void tick(true);
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    window.addEventListener("quendrial:volumes-changed", onChanged);
    void tick();
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
      window.removeEventListener("quendrial:volumes-changed", onChanged);
    };
  }, []);

  useEffect(() => {
    if (!hasRoute("sync_dashboard")) return;
    // A hidden window asks nothing (the service then sleeps); it asks at once when shown again.
    const tick = async () => {
      if (!visible()) return;
      try {
        latest.current.onSyncDashboard(await api.syncDashboard());
      } catch {
        // a failed dashboard skips the tick
      }
    };
    void tick();
    const timer = setInterval(tick, 5000);
    const onShown = () => void tick();
    document.addEventListener("visibilitychange", onShown);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onShown);
    };
  }, []);

  const { mainWindow, phone, updatePending } = options;
  useEffect(() => {
    if (!mainWindow || phone || !updatePending || !hasRoute("updates_status")) return;
    const timer = setInterval(async () => {
      try {
        latest.current.onUpdateStatus(await api.updatesStatus());
      } catch {
        // ignored
      }
    }, 4000);
    return () => clearInterval(timer);
  }, [mainWindow, phone, updatePending]);
}
