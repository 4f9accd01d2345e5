import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey } from "../helpers/user-input.test-support";
import { DialogBox, DialogHead } from "./DialogBox";

const dom = mountedRoot();

function pressBackdrop() {
  act(() => {
    dom.container
      .querySelector(".fc-backdrop")!
      .dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  });
}

const view = ({
  enterKey,
  busy,
  close,
  run,
}: {
  enterKey: boolean;
  busy: boolean;
  close: () => void;
  run: () => void;
}) => (
  <DialogBox testId="d" busy={busy} onClose={close} enterKey={enterKey} outside={<p data-testid="beside" />}>
    <DialogHead title="t" busy={busy} onClose={close} closeTestId="d-close" />
    <input data-testid="field" />
    <button type="button" className="primary" onClick={run}>
      go
    </button>
  </DialogBox>
);

describe("dialog box", () => {
  it.each([
    { enterKey: true, runs: 1 },
    { enterKey: false, runs: 0 },
  ])("Enter in a field runs the primary button only where the dialog lets it ($enterKey)", ({ enterKey, runs }) => {
    const run = vi.fn();
    const close = vi.fn();
    act(() => dom.root.render(view({ enterKey, busy: false, close, run })));
    pressKey("Enter", dom.container.querySelector("[data-testid=field]")!);
    expect(run).toHaveBeenCalledTimes(runs);
    pressKey("Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("the backdrop, the close button and Escape close it unless a request runs", () => {
    const close = vi.fn();
    act(() => dom.root.render(view({ enterKey: true, busy: true, close, run: () => {} })));
    pressBackdrop();
    pressKey("Escape");
    act(() => (dom.container.querySelector("[data-testid=d-close]") as HTMLButtonElement).click());
    expect(close).not.toHaveBeenCalled();
    act(() => dom.root.render(view({ enterKey: true, busy: false, close, run: () => {} })));
    pressBackdrop();
    act(() => (dom.container.querySelector("[data-testid=d-close]") as HTMLButtonElement).click());
    expect(close).toHaveBeenCalledTimes(2);
  });

  it("draws what goes beside the box on the backdrop, after the box, and a press there does not close it", () => {
    const close = vi.fn();
    act(() => dom.root.render(view({ enterKey: true, busy: false, close, run: () => {} })));
    const beside = dom.container.querySelector("[data-testid=beside]")!;
    expect(beside.parentElement?.className).toBe("fc-backdrop");
    expect(beside.previousElementSibling?.getAttribute("data-testid")).toBe("d");
    act(() => {
      beside.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    });
    expect(close).not.toHaveBeenCalled();
  });
});
