// A pop-up's dismissal: while it is open, a press outside its box or the Escape key closes it.
// Escape stops there, so a dialog or view the pop-up lies over (they listen on the window) does
// not also close or act on it.
// A press on one of its `openers` (the buttons that toggle it, drawn away from its box) is left
// to that button, which would otherwise open it again right after the press closed it.
import { useEffect, useRef, type RefObject } from "react";
import { isLastOpenedBox } from "../components/dialog-focus";

export function useDismiss(
  open: boolean,
  box: RefObject<HTMLElement | null>,
  dismiss: () => void,
  openers: ReadonlyArray<RefObject<HTMLElement | null>> = [],
): void {
  const latest = useRef({ dismiss, openers });
  latest.current = { dismiss, openers };
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node;
      if (latest.current.openers.some((opener) => opener.current?.contains(target))) return;
      if (box.current && !box.current.contains(target)) latest.current.dismiss();
    };
    const onKey = (event: KeyboardEvent) => {
      // A dialog opened over the pop-up (one the pop-up does not lie in) takes Escape itself.
      if (event.key !== "Escape" || !isLastOpenedBox(box.current)) return;
      event.stopPropagation();
      event.preventDefault();
      latest.current.dismiss();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, box]);
}
