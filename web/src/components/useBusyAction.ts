// The busy flag and failure text of an action a view or dialog runs: the buttons stay disabled
// while it runs, a second start is ignored, and a failure is kept for the view to show (or told
// to `tell` instead, a toast for instance).
import { useCallback, useRef, useState } from "react";
import { errorText } from "./error-text";

export interface BusyAction {
  busy: boolean;
  error: string | null;
  setError: (error: string | null) => void;
  /** Runs `action`; resolves true when it succeeded, false when it failed or another one runs. */
  run: (action: () => Promise<unknown>) => Promise<boolean>;
}

export function useBusyAction(tell?: (text: string) => void): BusyAction {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const run = useCallback(
    async (action: () => Promise<unknown>) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      setError(null);
      try {
        await action();
        return true;
      } catch (failure) {
        (tell ?? setError)(errorText(failure));
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [tell],
  );
  return { busy, error, setError, run };
}
