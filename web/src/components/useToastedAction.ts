// The busy flag of an action whose failure is told in a toast instead of inside the dialog: the
// buttons stay disabled while it runs, a second start is ignored, and a failure shows its text.
import { useBusyAction } from "./useBusyAction";

export interface ToastedAction {
  busy: boolean;
  /** Runs `action`; resolves true when it succeeded, false when it failed or another one runs. */
  run: (action: () => Promise<unknown>) => Promise<boolean>;
}

export function useToastedAction(showToast: (text: string) => void): ToastedAction {
  const { busy, run } = useBusyAction(showToast);
  return { busy, run };
}
