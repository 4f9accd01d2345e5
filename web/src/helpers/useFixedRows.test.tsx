import { act, useEffect, useRef } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "./mounted-root.test-support";
import { useFixedRows, type FixedRows } from "./useFixedRows";

const dom = mountedRoot();

// A scrolling element whose viewport jsdom cannot lay out: its height is given, its scroll
// position kept as the browser would.
function List({ count, onRender }: { count: number; onRender: (rows: FixedRows) => void }) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const rows = useFixedRows({ count, rowHeight: 20, overscan: 2, getScrollElement: () => scroller.current });
  useEffect(() => onRender(rows));
  return (
    <div
      ref={(node) => {
        if (node && !Object.hasOwn(node, "clientHeight")) Object.defineProperty(node, "clientHeight", { value: 200 });
        scroller.current = node;
      }}
      data-testid="scroller"
    >
      <div style={{ height: rows.totalSize }}>
        {rows.rows.map((row) => (
          <div key={row.index} data-start={row.start}>
            {row.index}
          </div>
        ))}
      </div>
    </div>
  );
}

describe("a windowed list of rows of one height", () => {
  it("draws the rows near the viewport, again only when they change, and scrolls a row into view", () => {
    const renders: FixedRows[] = [];
    act(() => dom.root.render(<List count={1000} onRender={(rows) => renders.push(rows)} />));
    const scroller = dom.container.querySelector<HTMLDivElement>('[data-testid="scroller"]')!;
    const drawn = () => [...scroller.firstElementChild!.children].map((row) => Number(row.textContent));
    expect(drawn()).toEqual(Array.from({ length: 12 }, (_, i) => i)); // 10 in view, 2 more below
    expect(renders.at(-1)!.totalSize).toBe(20_000);

    const scrollTo = (top: number) =>
      act(() => {
        scroller.scrollTop = top;
        scroller.dispatchEvent(new Event("scroll"));
      });
    scrollTo(2010); // rows 100 to 110 meet the viewport
    expect(drawn()[0]).toBe(98);
    expect(drawn().at(-1)).toBe(112);
    expect(scroller.querySelector('[data-start="2000"]')?.textContent).toBe("100");
    const count = renders.length;
    scrollTo(2015); // the same rows: no new render
    expect(renders.length).toBe(count);

    act(() => renders.at(-1)!.scrollToIndex(300));
    expect(scroller.scrollTop).toBe(300 * 20 + 20 - 200);
    act(() => renders.at(-1)!.scrollToIndex(299)); // already in view
    expect(scroller.scrollTop).toBe(300 * 20 + 20 - 200);

    act(() => dom.root.render(<List count={3} onRender={(rows) => renders.push(rows)} />));
    scrollTo(0);
    expect(drawn()).toEqual([0, 1, 2]);
  });
});
