import { act, createRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { chooseFiles } from "../helpers/view-events.test-support";
import { FileInput } from "./FileInput";

const dom = mountedRoot();

describe("the file chooser", () => {
  it("hands over every chosen file, then empties itself so the same choice reports again", async () => {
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
    await chooseFiles(input, [a, b]);
    expect(onFiles).toHaveBeenLastCalledWith([a, b]);
    expect(emptied).toHaveBeenLastCalledWith("");
    await chooseFiles(input, [a]);
    expect(onFiles).toHaveBeenLastCalledWith([a]);
    expect(onFiles).toHaveBeenCalledTimes(2);
  });

  it("reports no files when the choice was cancelled", async () => {
    const onFiles = vi.fn();
    act(() => dom.root.render(<FileInput testId="pick" onFiles={onFiles} />));
    await chooseFiles(dom.container.querySelector<HTMLInputElement>("[data-testid=pick]")!, []);
    expect(onFiles).toHaveBeenCalledWith([]);
  });
});
