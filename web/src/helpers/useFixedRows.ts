// A windowed list of rows of one height over a scrolling element: only the rows near the
// viewport are drawn, and the component renders again only when that set of rows changes (not
// on every scrolled pixel). Small enough for the commander's panes, which the page draws first.
import { useCallback, useEffect, useLayoutEffect, useReducer, useRef } from "react";
import { rowWindow, scrollForRow } from "./fixed-rows";

export interface FixedRows {
  /** the list's whole height in pixels, for the sizer that holds the rows */
  totalSize: number;
  /** the rows to draw and their offsets from the list's top */
  rows: { index: number; start: number }[];
  /** scrolls the least distance that shows the row wholly */
  scrollToIndex: (index: number) => void;
}

export function useFixedRows(options: {
  count: number;
  rowHeight: number;
  overscan: number;
  /** the element that scrolls (once it is in the page) */
  getScrollElement: () => HTMLElement | null;
}): FixedRows {
  const { count, rowHeight, overscan } = options;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const viewport = useRef({ top: 0, height: 0 });
  const latest = useRef(options);
  latest.current = options;
  const drawn = useRef({ first: 0, last: -1 });
  const attached = useRef<{ element: HTMLElement; detach: () => void } | null>(null);

  const shown = rowWindow(count, rowHeight, viewport.current.top, viewport.current.height, overscan);
  drawn.current = shown;

  // The scrolling element is known once it is in the page; it is followed again if it changes.
  useLayoutEffect(() => {
    const element = latest.current.getScrollElement();
    if (attached.current?.element === element) return;
    attached.current?.detach();
    attached.current = null;
    if (!element) return;
    const read = () => {
      viewport.current = { top: element.scrollTop, height: element.clientHeight };
      const { count: n, rowHeight: h, overscan: extra } = latest.current;
      const next = rowWindow(n, h, element.scrollTop, element.clientHeight, extra);
      if (next.first !== drawn.current.first || next.last !== drawn.current.last) redraw();
    };
    read();
    element.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(element);
    attached.current = {
      element,
      detach: () => {
        element.removeEventListener("scroll", read);
        observer?.disconnect();
      },
    };
  });
  useEffect(
    () => () => {
      attached.current?.detach();
      attached.current = null;
    },
    [],
  );

  const scrollToIndex = useCallback((index: number) => {
    const { count: n, rowHeight: h, getScrollElement } = latest.current;
    const element = getScrollElement();
    if (!element) return;
    const top = scrollForRow(index, n, h, element.scrollTop, element.clientHeight);
    if (top !== element.scrollTop) element.scrollTop = top;
  }, []);

  const rows: { index: number; start: number }[] = [];
  for (let index = shown.first; index <= shown.last; index++) rows.push({ index, start: index * rowHeight });
  return { totalSize: Math.max(0, count) * rowHeight, rows, scrollToIndex };
}
