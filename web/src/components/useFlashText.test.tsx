import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { useFlashText } from "./useFlashText";

const dom = mountedRoot();

function Status() {
  const [text, show] = useFlashText(1000);
  return (
    <>
      <output data-testid="status">{text}</output>
      {["Saved", "Sent"].map((word) => (
        <button key={word} data-testid={word} onClick={() => show(word)} />
      ))}
    </>
  );
}

const shown = () => dom.container.querySelector("[data-testid=status]")!.textContent;
const flash = (word: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${word}]`)!.click();

describe("useFlashText", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("shows a text for its time, a newer text replacing it and starting the wait again", () => {
    act(() => dom.root.render(<Status />));
    expect(shown()).toBe("");
    act(() => flash("Saved"));
    expect(shown()).toBe("Saved");
    act(() => vi.advanceTimersByTime(600));
    act(() => flash("Sent"));
    act(() => vi.advanceTimersByTime(600));
    expect(shown()).toBe("Sent");
    act(() => vi.advanceTimersByTime(400));
    expect(shown()).toBe("");
  });

  it("leaves no timer behind when the owner goes away", () => {
    act(() => dom.root.render(<Status />));
    act(() => flash("Saved"));
    act(() => dom.root.render(<></>));
    expect(vi.getTimerCount()).toBe(0);
  });
});
