import { act, useEffect, useState, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";

const dom = mountedRoot();

/** Whether `target` can be reached from `start` through plain objects and arrays (as the page's
 *  closures reach what they hold); an element of the page is compared, never walked into. */
function reaches(start: unknown, target: Node): boolean {
  const seen = new Set<unknown>();
  const stack = [start];
  while (stack.length > 0) {
    const value = stack.pop();
    if (value === target) return true;
    if (value === null || typeof value !== "object" || value instanceof Node || seen.has(value)) continue;
    seen.add(value);
    for (const key of Object.keys(value)) stack.push((value as Record<string, unknown>)[key]);
  }
  return false;
}

// What the components below hand the test once drawn: their state setters, the host's props.
const probe: { setView: (view: "first" | "second") => void; setNotice: (text: string) => void; hostProps: unknown } = {
  setView: () => {},
  setNotice: () => {},
  hostProps: null,
};

// A view that switches on its own, as the frame switches modules.
function Views() {
  const [view, set] = useState<"first" | "second">("first");
  useEffect(() => void (probe.setView = set), []);
  return view === "first" ? <section data-testid="first">first view</section> : <p data-testid="second">second</p>;
}

// A host that keeps the element it was given as children (as the toast host keeps the frame) and
// draws again for a notice of its own.
function Host({ children }: { children: ReactNode }) {
  const [notice, set] = useState("");
  useEffect(() => {
    probe.setNotice = set;
    probe.hostProps = { children };
  }, [children]);
  return (
    <div>
      {children}
      {notice && <output>{notice}</output>}
    </div>
  );
}

describe("elements replaced by a component's own render", () => {
  it.each([
    ["the view switches on its own", [() => probe.setView("second")]],
    ["the host draws again, then the view switches", [() => probe.setNotice("saved"), () => probe.setView("second")]],
    ["the view switches, then the host draws again", [() => probe.setView("second"), () => probe.setNotice("saved")]],
  ])("a closed view's element is not kept by the host's children: %s", (_name, steps) => {
    act(() =>
      dom.root.render(
        <Host>
          <Views />
        </Host>,
      ),
    );
    const first = dom.container.querySelector('[data-testid="first"]')!;
    expect(first).not.toBeNull();
    for (const step of steps) act(step);

    expect(dom.container.querySelector('[data-testid="first"]')).toBeNull();
    expect(dom.container.querySelector('[data-testid="second"]')).not.toBeNull();
    expect(reaches(probe.hostProps, first)).toBe(false);
  });

  it("a view drawn again after its host still draws and updates", () => {
    act(() =>
      dom.root.render(
        <Host>
          <Views />
        </Host>,
      ),
    );
    act(() => probe.setView("second"));
    act(() => probe.setNotice("saved"));
    act(() => probe.setView("first"));
    act(() => probe.setNotice("again"));
    expect(dom.container.querySelector('[data-testid="first"]')?.textContent).toBe("first view");
    expect(dom.container.querySelector("output")?.textContent).toBe("again");
    expect(dom.container.querySelectorAll("section, p")).toHaveLength(1);
  });
});
