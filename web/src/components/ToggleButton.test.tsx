import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { ToggleButton } from "./ToggleButton";

const dom = mountedRoot();
const button = () => dom.container.querySelector<HTMLButtonElement>("[data-testid=chip]")!;

// A chip that flips its own choice, inside a form so that a click that submitted would show.
function Chip({ className, pressedClass }: { className?: string; pressedClass?: string }) {
  const [on, setOn] = useState(false);
  const [submits, setSubmits] = useState(0);
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        setSubmits((count) => count + 1);
      }}
    >
      <ToggleButton
        testId="chip"
        className={className}
        pressedClass={pressedClass}
        pressed={on}
        onClick={() => setOn((old) => !old)}
      >
        Chip
      </ToggleButton>
      <output data-testid="submits">{submits}</output>
    </form>
  );
}

describe("ToggleButton", () => {
  it.each([
    { className: undefined, pressedClass: undefined, off: "", on: "active" },
    { className: "ct-chip", pressedClass: undefined, off: "ct-chip", on: "ct-chip active" },
    { className: undefined, pressedClass: "on", off: "", on: "on" },
  ])("marks the pressed state by aria-pressed and the class $on", ({ className, pressedClass, off, on }) => {
    act(() => dom.root.render(<Chip className={className} pressedClass={pressedClass} />));
    expect(button().getAttribute("aria-pressed")).toBe("false");
    expect(button().className).toBe(off);
    act(() => button().click());
    expect(button().getAttribute("aria-pressed")).toBe("true");
    expect(button().className).toBe(on);
    act(() => button().click());
    expect(button().className).toBe(off);
  });

  it("never submits the form it stands in", () => {
    act(() => dom.root.render(<Chip />));
    act(() => button().click());
    expect(button().type).toBe("button");
    expect(dom.container.querySelector("[data-testid=submits]")!.textContent).toBe("0");
  });
});
