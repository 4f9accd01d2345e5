import { act, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../helpers/user-input.test-support";
import { EnterInput } from "./EnterInput";

const dom = mountedRoot();

function Harness({ onEnter, onEscape }: { onEnter: (text: string) => void; onEscape?: () => void }) {
  const [text, setText] = useState("");
  return <EnterInput testId="box" value={text} onValue={setText} onEnter={() => onEnter(text)} onEscape={onEscape} />;
}

const box = () => dom.container.querySelector<HTMLInputElement>("[data-testid=box]")!;

describe("EnterInput", () => {
  it("reports typing, and runs onEnter with the typed text on Enter only", () => {
    const onEnter = vi.fn();
    const onEscape = vi.fn();
    act(() => dom.root.render(<Harness onEnter={onEnter} onEscape={onEscape} />));
    typeInto(box(), "Reports");
    pressKey("a", box());
    pressKey("Tab", box());
    expect(onEnter).not.toHaveBeenCalled();
    pressKey("Enter", box());
    expect(onEnter).toHaveBeenCalledWith("Reports");
    expect(onEscape).not.toHaveBeenCalled();
  });

  it("runs onEscape on Escape, and ignores Escape when there is none", () => {
    const onEnter = vi.fn();
    const onEscape = vi.fn();
    act(() => dom.root.render(<Harness onEnter={onEnter} onEscape={onEscape} />));
    pressKey("Escape", box());
    expect(onEscape).toHaveBeenCalledTimes(1);
    act(() => dom.root.render(<Harness onEnter={onEnter} />));
    expect(() => pressKey("Escape", box())).not.toThrow();
    expect(onEnter).not.toHaveBeenCalled();
  });

  it.each([
    ["the composing flag", { isComposing: true }],
    ["key code 229", { keyCode: 229 }],
  ])("leaves Enter and Escape to an input method that composes (%s)", (_how, composing) => {
    const onEnter = vi.fn();
    const onEscape = vi.fn();
    act(() => dom.root.render(<Harness onEnter={onEnter} onEscape={onEscape} />));
    typeInto(box(), "日本");
    for (const key of ["Enter", "Escape"])
      act(() => {
        const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...composing });
        if ("keyCode" in composing) Object.defineProperty(event, "keyCode", { value: composing.keyCode });
        box().dispatchEvent(event);
      });
    expect(onEnter).not.toHaveBeenCalled();
    expect(onEscape).not.toHaveBeenCalled();
  });
});
