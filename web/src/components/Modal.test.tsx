import { act, useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Modal } from "./Modal";
import { useDialogKeys } from "./dialog-keys";

const dom = mountedRoot();

function press(key: string, target: EventTarget = document.body) {
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
  });
}

function Picker({ onClose, onPick }: { onClose: () => void; onPick: () => void }) {
  const box = useRef<HTMLDivElement | null>(null);
  useDialogKeys(box, onClose);
  return (
    <div ref={box}>
      <button type="button" className="primary" onClick={onPick}>
        pick
      </button>
    </div>
  );
}

describe("dialog keys", () => {
  it("Enter runs the enabled primary action unless a button, a text area or the field's own handler takes it", () => {
    const run = vi.fn();
    const close = vi.fn();
    act(() =>
      dom.root.render(
        <Modal
          title="t"
          testId="d"
          onClose={close}
          footer={
            <>
              <button type="button" className="primary" disabled>
                off
              </button>
              <button type="button" className="primary" onClick={run}>
                go
              </button>
            </>
          }
        >
          <input data-testid="plain" />
          <textarea data-testid="area" />
          <input data-testid="own" onKeyDown={(event) => event.key === "Enter" && event.preventDefault()} />
        </Modal>,
      ),
    );
    press("Enter");
    expect(run).toHaveBeenCalledTimes(1);
    press("Enter", dom.container.querySelector("[data-testid=plain]")!);
    expect(run).toHaveBeenCalledTimes(2);
    press("Enter", dom.container.querySelector("[data-testid=area]")!);
    press("Enter", dom.container.querySelector("[data-testid=own]")!);
    press("Enter", dom.container.querySelector("button")!);
    expect(run).toHaveBeenCalledTimes(2);
    press("Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("only the dialog on top answers: Escape in a picker over a dialog closes the picker alone", () => {
    const closeDialog = vi.fn();
    const closePicker = vi.fn();
    const pick = vi.fn();
    const run = vi.fn();
    const view = (picker: boolean) => (
      <Modal
        title="t"
        testId="d"
        onClose={closeDialog}
        footer={
          <button type="button" className="primary" onClick={run}>
            go
          </button>
        }
      >
        {picker && <Picker onClose={closePicker} onPick={pick} />}
      </Modal>
    );
    act(() => dom.root.render(view(true)));
    press("Escape");
    press("Enter");
    expect(closePicker).toHaveBeenCalledTimes(1);
    expect(pick).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
    expect(run).not.toHaveBeenCalled();
    act(() => dom.root.render(view(false)));
    press("Escape");
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });

  it("a busy dialog does not close on Escape", () => {
    const close = vi.fn();
    act(() =>
      dom.root.render(
        <Modal title="t" testId="d" busy onClose={close}>
          x
        </Modal>,
      ),
    );
    press("Escape");
    expect(close).not.toHaveBeenCalled();
  });
});
