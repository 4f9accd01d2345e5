// The bars at the bottom of a view that the floating chat orb must keep clear of (the file
// commander's phone action bar): each shown bar reports its top edge here, and the orb stays
// above the highest one, so that a tap on the bar's buttons reaches them and not the orb.
import { useEffect, useState, type RefObject } from "react";

const tops = new Map<symbol, number>();
const listeners = new Set<() => void>();

/** The top edge (in window pixels) the orb must stay above, or null when no bar is shown. */
export function orbClearanceTop(): number | null {
  return tops.size === 0 ? null : Math.min(...tops.values());
}

function report(key: symbol, top: number | null): void {
  if (top === (tops.get(key) ?? null)) return;
  if (top === null) tops.delete(key);
  else tops.set(key, top);
  for (const listener of listeners) listener();
}

/** Follows the edge the orb must stay above. */
export function useOrbClearanceTop(): number | null {
  const [top, setTop] = useState(orbClearanceTop);
  useEffect(() => {
    const listener = () => setTop(orbClearanceTop());
    listeners.add(listener);
    listener();
    return () => {
      listeners.delete(listener);
    };
  }, []);
  return top;
}

/** Keeps the orb above the element while it is shown: its top edge is reported when it is drawn,
 *  when it or the window changes size or it moves, and withdrawn when it goes. The bar can move
 *  without changing its own size (a part drawn below it later takes room from the panes above it),
 *  so every element beside it and beside each of its containers is watched too: the edge is read
 *  again when any of them resizes. */
export function useOrbKeepsClear(element: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const key = Symbol("orb-clearance");
    const measure = () => {
      const node = element.current;
      report(key, node ? node.getBoundingClientRect().top : null);
    };
    measure();
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    for (let node: HTMLElement | null = element.current; node; node = node.parentElement) {
      for (const beside of node.parentElement?.children ?? [node]) observer?.observe(beside);
    }
    window.addEventListener("resize", measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
      report(key, null);
    };
  }, [element]);
}
