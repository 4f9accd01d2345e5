// The busy flag of an action whose failure is told in a toast instead of inside the dialog: the
// buttons stay disabled while it runs, a second start is ignored, and a failure shows its text.
import { useCallback, useRef, useState } from "react";
import { errorText } from "./error-text";

export interface ToastedAction {
  busy: boolean;
  /** Runs `action`; resolves true when it succeeded, false when it failed or another one runs. */
  run: (action: () => Promise<unknown>) => Promise<boolean>;
}

export function useToastedAction(showToast: (text: string) => void): ToastedAction {
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback(
    async (action: () => Promise<unknown>) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      try {
        await action();
        return true;
      } catch (failure) {
        showToast(errorText(failure));
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [showToast],
  );
  return { busy, run };
}
