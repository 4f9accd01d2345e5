// The items of a list whose action runs, each on its own: an item's buttons wait while its
// action runs, a second start for that item is ignored, and another item's action ending does
// not free them.
import { useCallback, useRef, useState } from "react";

export interface BusyIds {
  /** Whether an action of that item runs now. */
  has: (id: string) => boolean;
  /** Runs `action` for `id` unless one runs for it already; resolves whether it ran. */
  run: (id: string, action: () => Promise<unknown>) => Promise<boolean>;
}

export function useBusyIds(): BusyIds {
  const [shown, setShown] = useState<ReadonlySet<string>>(new Set());
  const running = useRef(new Set<string>());
  const run = useCallback(async (id: string, action: () => Promise<unknown>) => {
    if (running.current.has(id)) return false;
    running.current.add(id);
    setShown(new Set(running.current));
    try {
      await action();
    } finally {
      running.current.delete(id);
      setShown(new Set(running.current));
    }
    return true;
  }, []);
  const has = useCallback((id: string) => shown.has(id), [shown]);
  return { has, run };
}
