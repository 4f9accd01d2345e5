// Keyboard focus of a modal dialog: it takes the focus when it opens (its first field, else its
// main button, else its first control, else the box itself), keeps Tab and Shift+Tab inside it,
// and gives the focus back to the element that had it when the dialog closes.
import { useEffect, useRef, useState, type RefObject } from "react";
import { isComposing } from "../helpers/keyboard";

const kTabbable = [
  "a[href]",
  "button:not(:disabled)",
  "input:not(:disabled):not([type=hidden])",
  "select:not(:disabled)",
  "textarea:not(:disabled)",
  "iframe",
  "[contenteditable=true]",
  "[tabindex]",
].join(",");

/** The elements of `box` that Tab stops at, in order (visible, not taken out by tabindex -1). */
export function tabbables(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(kTabbable)].filter(
    (element) => element.tabIndex >= 0 && !element.closest("[inert], [hidden]") && element.getClientRects().length > 0,
  );
}

/** Where the focus goes when the dialog opens. */
function firstFocus(box: HTMLElement): HTMLElement {
  const stops = tabbables(box);
  const field = stops.find((element) => element.matches("input, select, textarea, [contenteditable=true]"));
  const primary = stops.find((element) => element.matches("button.primary"));
  return field ?? primary ?? stops[0] ?? box;
}

/** Moves the focus on for Tab within `box`, wrapping at both ends; answers whether it did. */
export function trapTab(box: HTMLElement, event: KeyboardEvent): boolean {
  if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return false;
  const stops = tabbables(box);
  const focused = document.activeElement as HTMLElement | null;
  const at = focused !== null && box.contains(focused) ? stops.indexOf(focused) : -1;
  const next =
    stops.length === 0
      ? box
      : at < 0
        ? stops[event.shiftKey ? stops.length - 1 : 0]
        : event.shiftKey && at === 0
          ? stops[stops.length - 1]
          : !event.shiftKey && at === stops.length - 1
            ? stops[0]
            : null;
  if (next === null) return false;
  event.preventDefault();
  next.focus();
  return true;
}

// The open dialogs, in the order they opened: Tab belongs to the last one.
const openBoxes: Array<RefObject<HTMLElement | null>> = [];

/** Whether `box` is the dialog opened last (the one drawn over the others), or lies inside it (a
 *  box mounted together with the dialog around it), so that its keys are its own: a dialog under
 *  the command palette leaves Escape to the palette. */
export function isLastOpenedBox(box: HTMLElement | null): boolean {
  const last = openBoxes[openBoxes.length - 1]?.current;
  return !last || (box !== null && last.contains(box));
}

/**
 * Focuses `box` (or a control in it) when it mounts, unless the focus is already inside (a field
 * with autoFocus), keeps Tab inside it while it is the last dialog opened, and gives the focus
 * back to the element that had it when it unmounts, unless the user has put the focus somewhere
 * else meanwhile.
 */
export function useDialogFocus(box: RefObject<HTMLElement | null>): void {
  // Read while the dialog renders for the first time: a field of it with autoFocus takes the
  // focus before any effect runs.
  const [opener] = useState(() => document.activeElement as HTMLElement | null);
  useEffect(() => {
    const element = box.current;
    if (element) {
      if (!element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
      if (!element.contains(document.activeElement)) firstFocus(element).focus({ preventScroll: true });
    }
    openBoxes.push(box);
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || openBoxes[openBoxes.length - 1] !== box || !box.current) return;
      trapTab(box.current, event);
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      const at = openBoxes.lastIndexOf(box);
      if (at >= 0) openBoxes.splice(at, 1);
      const now = document.activeElement;
      const lost = now === null || now === document.body || (element !== null && element.contains(now));
      if (lost && opener && opener !== document.body && opener.isConnected) opener.focus({ preventScroll: true });
    };
  }, [box, opener]);
}

/**
 * A modal dialog's keys: the focus of `useDialogFocus`, and Escape calls `onClose` while `box` is
 * the last dialog opened (Escape in a picker opened from the dialog closes the picker only).
 */
export function useModalDialog(box: RefObject<HTMLElement | null>, onClose: () => void): void {
  useDialogFocus(box);
  useEscapeCloses(box, onClose);
}

/** Escape calls `onClose` while `box` is the last dialog opened and `enabled`; no focus handling. */
export function useEscapeCloses(box: RefObject<HTMLElement | null>, onClose: () => void, enabled = true): void {
  const latest = useRef(onClose);
  latest.current = onClose;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || isComposing(event)) return;
      if (openBoxes[openBoxes.length - 1] !== box) return;
      event.preventDefault();
      latest.current();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [box, enabled]);
}
