import { act, useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useModalDialog } from "./dialog-focus";

const dom = mountedRoot();

function Dialog({ name, onClose, children }: { name: string; onClose: () => void; children?: React.ReactNode }) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, onClose);
  return (
    <div ref={box} role="dialog" data-name={name}>
      {children}
    </div>
  );
}

// A page with a dialog that opens a second one from a button inside it.
function Page() {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button data-testid="open-outer" onClick={() => setOuter(true)}>
        open
      </button>
      {outer && (
        <Dialog name="outer" onClose={() => setOuter(false)}>
          <button data-testid="open-inner" onClick={() => setInner(true)}>
            more
          </button>
          {inner && <Dialog name="inner" onClose={() => setInner(false)} />}
        </Dialog>
      )}
    </>
  );
}

const escape = () => act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
const open = () => [...dom.container.querySelectorAll("[role=dialog]")].map((d) => d.getAttribute("data-name"));
const byTestId = (id: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!;

describe("useModalDialog", () => {
  it("takes the focus, closes only the dialog on top on Escape and gives the focus back to each opener", () => {
    act(() => dom.root.render(<Page />));
    byTestId("open-outer").focus();
    act(() => byTestId("open-outer").click());
    expect(open()).toEqual(["outer"]);
    expect(document.activeElement?.closest("[data-name=outer]")).not.toBeNull();

    byTestId("open-inner").focus();
    act(() => byTestId("open-inner").click());
    expect(open()).toEqual(["outer", "inner"]);
    expect(document.activeElement?.closest("[data-name=inner]")).not.toBeNull();

    escape();
    expect(open()).toEqual(["outer"]);
    expect(document.activeElement).toBe(byTestId("open-inner"));

    escape();
    expect(open()).toEqual([]);
    expect(document.activeElement).toBe(byTestId("open-outer"));
  });

  it("leaves an Escape that a field of the page already took", () => {
    act(() => dom.root.render(<Page />));
    act(() => byTestId("open-outer").click());
    act(() => {
      const event = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
      event.preventDefault();
      window.dispatchEvent(event);
    });
    expect(open()).toEqual(["outer"]);
  });
});
