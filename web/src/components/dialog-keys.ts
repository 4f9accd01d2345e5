// Keys of a dialog box: Escape closes it and Enter runs its main action (the primary button
// inside it), for the top dialog only; the focus stays inside while it is open.
import { useEffect, useRef, type RefObject } from "react";
import { isComposing } from "../helpers/keyboard";
import { isLastOpenedBox, useDialogFocus } from "./dialog-focus";

// The open dialogs: only the top one answers keys, so Escape in the picker opened from a dialog
// closes the picker and leaves the dialog under it. The top one is the box that comes last in the
// page (a dialog inside another one, or drawn after it); a box not in the page yet counts by
// the order of opening.
interface OpenDialog {
  id: symbol;
  box: RefObject<HTMLElement | null>;
}
const openDialogs: OpenDialog[] = [];

function topDialog(): symbol | undefined {
  let top: OpenDialog | undefined;
  for (const dialog of openDialogs) {
    const element = dialog.box.current;
    const above = top?.box.current;
    if (!top || !element || !above || above.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING)
      top = dialog;
  }
  return top?.id;
}

/** Whether Enter typed into this element belongs to the element (a button, a list, a text area). */
function ownsEnter(target: EventTarget | null): boolean {
  const element = target as HTMLElement | null;
  const tag = element?.tagName?.toLowerCase() ?? "";
  return (
    tag === "textarea" || tag === "select" || tag === "button" || tag === "a" || element?.isContentEditable === true
  );
}

/** Keys and focus for a dialog box: it takes the focus when it opens and gives it back when it
 *  closes; Tab and Shift+Tab stay inside it; Escape calls `onClose` unless `busy`; Enter clicks the
 *  enabled primary button inside `box` unless the focused element or its own handler took it, or
 *  `enter` is false (a dialog whose primary button must not answer Enter typed anywhere in it). */
export function useDialogKeys(
  box: RefObject<HTMLElement | null>,
  onClose: (() => void) | undefined,
  busy = false,
  enter = true,
): void {
  useDialogFocus(box);
  useDialogShortcuts(box, onClose, busy, true, enter);
}

/** The Escape and Enter keys of `useDialogKeys` without its focus handling, while `enabled`. */
export function useDialogShortcuts(
  box: RefObject<HTMLElement | null>,
  onClose: (() => void) | undefined,
  busy = false,
  enabled = true,
  enter = true,
): void {
  const latest = useRef({ onClose, busy, enter });
  latest.current = { onClose, busy, enter };
  useEffect(() => {
    if (!enabled) return;
    const id = Symbol("dialog");
    openDialogs.push({ id, box });
    const onKey = (event: KeyboardEvent) => {
      if (topDialog() !== id || !isLastOpenedBox(box.current) || isComposing(event)) return;
      if (event.key === "Escape") {
        event.stopPropagation();
        event.preventDefault();
        if (!latest.current.busy) latest.current.onClose?.();
        return;
      }
      if (
        event.key !== "Enter" ||
        !latest.current.enter ||
        event.defaultPrevented ||
        event.shiftKey ||
        event.altKey ||
        event.ctrlKey ||
        event.metaKey
      )
        return;
      if (ownsEnter(event.target)) return;
      const primary = box.current?.querySelector<HTMLButtonElement>("button.primary:not(:disabled)");
      if (!primary) return;
      event.preventDefault();
      primary.click();
    };
    window.addEventListener("keydown", onKey);
    return () => {
      const at = openDialogs.findIndex((dialog) => dialog.id === id);
      if (at >= 0) openDialogs.splice(at, 1);
      window.removeEventListener("keydown", onKey);
    };
  }, [box, enabled]);
}
