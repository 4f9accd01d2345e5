// A dialog holding edits the user has not saved: a reload of the page or the window closing would
// drop them as surely as the dialog's own close, so while it holds them the browser is asked to
// confirm leaving the page (its own question). The question goes with the edits: a save, a
// revert or the dialog closing takes it away.
import { useEffect } from "react";

const askBeforeLeaving = (event: BeforeUnloadEvent) => event.preventDefault();

/** While `active`, leaving the page (reload, closing the window) asks the browser's question first. */
export function useLeavePageGuard(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    window.addEventListener("beforeunload", askBeforeLeaving);
    return () => window.removeEventListener("beforeunload", askBeforeLeaving);
  }, [active]);
}
