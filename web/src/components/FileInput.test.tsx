import { act, createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { FileInput } from "./FileInput";

const dom = mountedRoot();

/** Makes the input hold `files` (as a browser does after a choice) and fires its change. */
function choose(input: HTMLInputElement, files: File[]) {
  const list = Object.assign([...files], { item: (index: number) => files[index] ?? null });
  Object.defineProperty(input, "files", { configurable: true, value: list });
  act(() => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

describe("the file chooser", () => {
  it("hands over every chosen file, then empties itself so the same choice reports again", () => {
    const onFiles = vi.fn();
    const ref = createRef<HTMLInputElement>();
    act(() =>
      dom.root.render(<FileInput testId="pick" inputRef={ref} multiple accept=".pdf" hidden onFiles={onFiles} />),
    );
    const input = dom.container.querySelector<HTMLInputElement>("[data-testid=pick]")!;
    expect(ref.current).toBe(input);
    expect([input.type, input.multiple, input.accept, input.hidden]).toEqual(["file", true, ".pdf", true]);
    const a = new File(["a"], "a.pdf");
    const b = new File(["b"], "b.pdf");
    const emptied = vi.spyOn(input, "value", "set");
    choose(input, [a, b]);
    expect(onFiles).toHaveBeenLastCalledWith([a, b]);
    expect(emptied).toHaveBeenLastCalledWith("");
    choose(input, [a]);
    expect(onFiles).toHaveBeenLastCalledWith([a]);
    expect(onFiles).toHaveBeenCalledTimes(2);
  });

  it("reports no files when the choice was cancelled", () => {
    const onFiles = vi.fn();
    act(() => dom.root.render(<FileInput testId="pick" onFiles={onFiles} />));
    choose(dom.container.querySelector<HTMLInputElement>("[data-testid=pick]")!, []);
    expect(onFiles).toHaveBeenCalledWith([]);
  });
});
