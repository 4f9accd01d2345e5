import { act, useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "./mounted-root.test-support";
import { useDismiss } from "./useDismiss";

function Popup() {
  const [open, setOpen] = useState(true);
  const box = useRef<HTMLDivElement | null>(null);
  useDismiss(open, box, () => setOpen(false));
  return (
    <div>
      <button type="button" data-testid="outside" onClick={() => setOpen(true)}>
        open
      </button>
      {open && (
        <div ref={box} data-testid="popup">
          <span data-testid="inside">inside</span>
        </div>
      )}
    </div>
  );
}

const press = (element: Element) => element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));

describe("useDismiss", () => {
  const dom = mountedRoot();
  it("keeps the pop-up open on a press inside and closes it on a press outside or Escape", async () => {
    await act(async () => dom.root.render(<Popup />));
    const popup = () => dom.container.querySelector('[data-testid="popup"]');
    await act(async () => press(dom.container.querySelector('[data-testid="inside"]')!));
    expect(popup()).not.toBeNull();
    await act(async () => press(dom.container.querySelector('[data-testid="outside"]')!));
    expect(popup()).toBeNull();
    await act(async () => (dom.container.querySelector('[data-testid="outside"]') as HTMLButtonElement).click());
    expect(popup()).not.toBeNull();
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter" })));
    expect(popup()).not.toBeNull();
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(popup()).toBeNull();
  });
});
