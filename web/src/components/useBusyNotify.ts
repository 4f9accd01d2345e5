// The busy flag of an action whose failure a view reports at once (in its toast or status line)
// instead of keeping it: useBusyAction's run, with the failure's text handed to `notify`.
import { useCallback } from "react";
import { errorText } from "./error-text";
import { useBusyAction } from "./useBusyAction";

export function useBusyNotify(notify: (text: string) => void): {
  busy: boolean;
  /** Runs `action`; resolves true when it succeeded, false when it failed or another one runs. */
  run: (action: () => Promise<unknown>) => Promise<boolean>;
} {
  const { busy, run } = useBusyAction();
  const runNotified = useCallback(
    (action: () => Promise<unknown>) =>
      run(async () => {
        try {
          await action();
        } catch (failure) {
          notify(errorText(failure));
          throw failure;
        }
      }),
    [run, notify],
  );
  return { busy, run: runNotified };
}
