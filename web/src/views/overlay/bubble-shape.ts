// What the bubble's page paints, as the shell cuts the window to it where no compositor blends
// the window's transparent pixels (they show black there): the orb, its satellites, the badge
// and the chat heads as round parts, the screenshot menu as a box, in window pixels.
import { useLayoutEffect, useRef, type RefObject } from "react";
import { setTalkBubbleShape, type ShapePart } from "../../shell/bridge/commands";

const kRound = ".bubble-orb, .bubble-satellites button, .bubble-badge, .bubble-head, .bubble-count";
const kBoxes = ".bubble-menu";

/** The painted parts under the root, each element that shows once. */
export function paintedParts(root: Element): ShapePart[] {
  const parts: ShapePart[] = [];
  const add = (selector: string, round: boolean) => {
    for (const element of Array.from(root.querySelectorAll(selector))) {
      const box = element.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) continue;
      parts.push({ x: box.left, y: box.top, width: box.width, height: box.height, round });
    }
  };
  add(kRound, true);
  add(kBoxes, false);
  // A head's dismiss button shows on hover only, over the head's top left corner (16 pixels, 4
  // outside the head): its place is kept in the outline so that it can be reached.
  for (const head of Array.from(root.querySelectorAll(".bubble-head-wrap"))) {
    const box = head.getBoundingClientRect();
    if (box.width > 0) parts.push({ x: box.left - 4, y: box.top - 4, width: 16, height: 16, round: true });
  }
  return parts;
}

/** Sends the root's painted parts unless they are the ones sent last. */
function reportShape(element: HTMLElement | null, sent: { current: string }) {
  if (!element) return;
  const parts = paintedParts(element);
  const text = JSON.stringify(parts);
  if (text === sent.current) return;
  sent.current = text;
  void setTalkBubbleShape(parts);
}

/** Reports the painted parts after each layout that changes them, whenever the root or one of
 *  the painted elements changes size (the view's styles arriving late move and size them
 *  without a render of its own) and once the page has loaded; the same outline is not sent
 *  twice. */
export function useReportedShape(root: RefObject<HTMLElement | null>): void {
  const sent = useRef("");
  const observer = useRef<ResizeObserver | null>(null);
  // Made first, so that the effect of each render below finds the observer.
  useLayoutEffect(() => {
    const report = () => reportShape(root.current, sent);
    window.addEventListener("load", report);
    if (typeof ResizeObserver !== "undefined") {
      observer.current = new ResizeObserver(report);
      if (root.current) observer.current.observe(root.current);
    }
    return () => {
      observer.current?.disconnect();
      observer.current = null;
      window.removeEventListener("load", report);
    };
  }, [root]);
  useLayoutEffect(() => {
    const element = root.current;
    reportShape(element, sent);
    // The painted elements of this render observed, the root with them.
    const watching = observer.current;
    if (!element || !watching) return;
    watching.disconnect();
    watching.observe(element);
    for (const painted of Array.from(element.querySelectorAll(`${kRound}, ${kBoxes}`))) watching.observe(painted);
  });
}
