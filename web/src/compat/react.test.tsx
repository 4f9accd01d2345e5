import { act, useEffect, useState, type RefObject } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";

const dom = mountedRoot();

// A page whose dialog opens later, with a field that asks for the focus and a ref of its own.
function Page({ fieldRef, onField }: { fieldRef: RefObject<HTMLInputElement | null>; onField: (n: unknown) => void }) {
  const [open, setOpen] = useState(false);
  const [count, setCount] = useState(0);
  return (
    <div>
      <button data-testid="open" onClick={() => setOpen(true)}>
        open
      </button>
      <button data-testid="count" onClick={() => setCount((c) => c + 1)}>
        {count}
      </button>
      {open && (
        <div role="dialog">
          <input data-testid="first" ref={fieldRef} autoFocus />
          <input data-testid="second" ref={onField} autoFocus={false} />
        </div>
      )}
    </div>
  );
}

describe("element props under the compatibility layer", () => {
  it("focuses a field when it is first put in the page, keeps the refs and never refocuses", () => {
    const fieldRef: RefObject<HTMLInputElement | null> = { current: null };
    const seen: unknown[] = [];
    act(() => dom.root.render(<Page fieldRef={fieldRef} onField={(n) => seen.push(n)} />));
    const open = dom.container.querySelector<HTMLButtonElement>('[data-testid="open"]')!;
    open.focus();
    act(() => open.click());

    const first = dom.container.querySelector<HTMLInputElement>('[data-testid="first"]')!;
    const second = dom.container.querySelector<HTMLInputElement>('[data-testid="second"]')!;
    expect(document.activeElement).toBe(first);
    expect(fieldRef.current).toBe(first);
    expect(seen.at(-1)).toBe(second);
    // React never writes the attribute, so the browser's own autofocus never acts on it
    expect(first.hasAttribute("autofocus")).toBe(false);
    expect(second.hasAttribute("autofocus")).toBe(false);

    // a later render of the same field leaves the focus where the user put it
    second.focus();
    act(() => dom.container.querySelector<HTMLButtonElement>('[data-testid="count"]')!.click());
    expect(document.activeElement).toBe(second);
    expect(fieldRef.current).toBe(first);
  });
});

describe("a text area's value", () => {
  it("is its text too, as the value changes", () => {
    function Area({ text }: { text: string }) {
      return <textarea data-testid="area" value={text} onChange={() => {}} readOnly />;
    }
    act(() => dom.root.render(<Area text="first file" />));
    const area = dom.container.querySelector<HTMLTextAreaElement>('[data-testid="area"]')!;
    expect(area.value).toBe("first file");
    expect(area.textContent).toBe("first file");
    act(() => dom.root.render(<Area text="second text" />));
    expect(area.value).toBe("second text");
    expect(area.textContent).toBe("second text");
  });
});

describe("effects", () => {
  it("run before the next event, so a handler they register sees the latest state", async () => {
    function Viewer({ onClose }: { onClose: (dirty: boolean) => void }) {
      const [text, setText] = useState("");
      const dirty = text !== "";
      useEffect(() => {
        const onKey = (event: KeyboardEvent) => event.key === "Escape" && onClose(dirty);
        window.addEventListener("keydown", onKey);
        return () => window.removeEventListener("keydown", onKey);
      }, [dirty, onClose]);
      return <textarea data-testid="text" value={text} onChange={(event) => setText(event.target.value)} />;
    }
    const closed: boolean[] = [];
    const onClose = (dirty: boolean) => closed.push(dirty);
    act(() => dom.root.render(<Viewer onClose={onClose} />));
    const area = dom.container.querySelector<HTMLTextAreaElement>('[data-testid="text"]')!;
    // a keystroke, then Escape as the browser's next task, outside any test helper's flushing
    area.value = "x";
    area.dispatchEvent(new Event("input", { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(closed).toEqual([true]);
  });
});

describe("a controlled drop-down and tick box", () => {
  // The owner takes a change only while `accept` says so, as a view whose save was refused keeps
  // the stored value.
  function Controls({ accept }: { accept: () => boolean }) {
    const [size, setSize] = useState("s");
    const [on, setOn] = useState(false);
    return (
      <>
        <select data-testid="size" value={size} onChange={(e) => accept() && setSize(e.currentTarget.value)}>
          <option value="s">Small</option>
          <option value="l">Large</option>
        </select>
        <input
          data-testid="on"
          type="checkbox"
          checked={on}
          onChange={(e) => accept() && setOn(e.currentTarget.checked)}
        />
      </>
    );
  }

  it.each([
    ["taken by the owner shows the new value", true, "l", true],
    ["the owner keeps shows the owner's value again", false, "s", false],
  ])("changed by the user and %s", async (_, taken, size, on) => {
    await act(async () => dom.root.render(<Controls accept={() => taken} />));
    const select = dom.container.querySelector<HTMLSelectElement>('[data-testid="size"]')!;
    const box = dom.container.querySelector<HTMLInputElement>('[data-testid="on"]')!;
    await act(async () => {
      select.value = "l";
      select.dispatchEvent(new Event("change", { bubbles: true }));
      box.click();
    });
    expect(select.value).toBe(size);
    expect(box.checked).toBe(on);
  });
});
