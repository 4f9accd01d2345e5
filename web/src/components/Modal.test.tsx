import { act, useRef, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey } from "../helpers/user-input.test-support";
import { Modal } from "./Modal";
import { useDialogFocus, useModalDialog } from "./dialog-focus";
import { useDialogKeys } from "./dialog-keys";

const dom = mountedRoot();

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

/** A dialog whose one primary action, "go", runs `run`. */
const goDialog = (onClose: () => void, run: () => void, children: ReactNode) => (
  <Modal
    title="t"
    testId="d"
    onClose={onClose}
    footer={
      <button type="button" className="primary" onClick={run}>
        go
      </button>
    }
  >
    {children}
  </Modal>
);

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
    pressKey("Enter");
    expect(run).toHaveBeenCalledTimes(1);
    pressKey("Enter", dom.container.querySelector("[data-testid=plain]")!);
    expect(run).toHaveBeenCalledTimes(2);
    pressKey("Enter", dom.container.querySelector("[data-testid=area]")!);
    pressKey("Enter", dom.container.querySelector("[data-testid=own]")!);
    pressKey("Enter", dom.container.querySelector("button")!);
    expect(run).toHaveBeenCalledTimes(2);
    pressKey("Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("only the dialog on top answers: Escape in a picker over a dialog closes the picker alone", () => {
    const closeDialog = vi.fn();
    const closePicker = vi.fn();
    const pick = vi.fn();
    const run = vi.fn();
    const view = (picker: boolean) =>
      goDialog(closeDialog, run, picker && <Picker onClose={closePicker} onPick={pick} />);
    act(() => dom.root.render(view(true)));
    pressKey("Escape");
    pressKey("Enter");
    expect(closePicker).toHaveBeenCalledTimes(1);
    expect(pick).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
    expect(run).not.toHaveBeenCalled();
    act(() => dom.root.render(view(false)));
    pressKey("Escape");
    expect(closeDialog).toHaveBeenCalledTimes(1);
  });

  it("a dialog under a box opened over it with its own Escape (the command palette) leaves Escape and Enter to it", () => {
    const closeDialog = vi.fn();
    const run = vi.fn();
    const closePalette = vi.fn();
    function Palette() {
      const box = useRef<HTMLDivElement | null>(null);
      useDialogFocus(box);
      return <div ref={box} className="palette" />;
    }
    const view = (palette: boolean) => (
      <>
        {goDialog(closeDialog, run, "x")}
        {palette && <Palette />}
      </>
    );
    act(() => dom.root.render(view(true)));
    const onEscape = (event: KeyboardEvent) => event.key === "Escape" && closePalette();
    window.addEventListener("keydown", onEscape);
    try {
      pressKey("Escape");
      pressKey("Enter");
    } finally {
      window.removeEventListener("keydown", onEscape);
    }
    expect(closePalette).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
    expect(run).not.toHaveBeenCalled();
    act(() => dom.root.render(view(false)));
    pressKey("Escape");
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
    pressKey("Escape");
    expect(close).not.toHaveBeenCalled();
  });

  it.each(["form", "page"] as const)(
    "the %s look: Escape does what onEscape says, the close button and the backdrop still close",
    (look) => {
      const close = vi.fn();
      const escape = vi.fn();
      act(() =>
        dom.root.render(
          <Modal look={look} title="t" testId="d" onClose={close} onEscape={escape}>
            x
          </Modal>,
        ),
      );
      pressKey("Escape");
      expect(escape).toHaveBeenCalledTimes(1);
      expect(close).not.toHaveBeenCalled();
      const dialog = dom.container.querySelector<HTMLElement>("[data-testid=d]")!;
      act(() => dialog.querySelector<HTMLButtonElement>("button")!.click());
      act(() => void dialog.parentElement!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
      expect(close).toHaveBeenCalledTimes(2);
      expect(escape).toHaveBeenCalledTimes(1);
    },
  );

  it.each([
    ["form", "fc-backdrop", "fc-modal fc-modal-wide", "HEADER.fc-modal-head", "H3", "×"],
    ["page", "modal-backdrop", "modal fc-modal-wide", "DIV.modal-head", "H2", "Close"],
  ] as const)("the %s look draws its own backdrop, box, head and title", (look, backdrop, box, head, title, close) => {
    act(() =>
      dom.root.render(
        <Modal
          look={look}
          wide
          title="t"
          testId="d"
          closeLabel={look === "page" ? "Close" : undefined}
          onClose={vi.fn()}
        >
          <p>body</p>
        </Modal>,
      ),
    );
    const dialog = dom.container.querySelector<HTMLElement>("[data-testid=d]")!;
    expect(dialog.parentElement!.className).toBe(backdrop);
    expect(dialog.className).toBe(box);
    const first = dialog.firstElementChild!;
    expect(`${first.tagName}.${first.className}`).toBe(head);
    expect(first.querySelector("h2, h3")!.tagName).toBe(title);
    expect(first.querySelector("button")!.getAttribute("aria-label")).toBe(close);
    // the page look lays the body straight in the box
    expect(dialog.querySelector("p")!.parentElement!.className).toBe(look === "page" ? box : "fc-modal-body");
  });

  it.each([
    [true, 1],
    [false, 0],
  ] as const)(
    "a press on the backdrop closes it only where allowed (%s), and its title names it",
    (allowed, closes) => {
      const close = vi.fn();
      act(() =>
        dom.root.render(
          <Modal title="New task" testId="d" closeOnBackdrop={allowed} onClose={close}>
            <input />
          </Modal>,
        ),
      );
      const dialog = dom.container.querySelector<HTMLElement>("[data-testid=d]")!;
      expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)!.textContent).toBe("New task");
      // a press inside the box never closes it
      act(() => void dialog.querySelector("input")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
      act(() => void dialog.parentElement!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
      expect(close).toHaveBeenCalledTimes(closes);
    },
  );

  it("the page look: its name, class and header slots; Enter stays with the focused control; a dialog opened over it takes Escape alone", () => {
    const close = vi.fn();
    const closeInner = vi.fn();
    const run = vi.fn();
    const view = (inner: boolean) => (
      <>
        <Modal
          look="page"
          className="about"
          label="About"
          backdropTestId="back"
          title={<b>t</b>}
          before={<i data-testid="logo" />}
          actions={<button type="button" data-testid="extra" />}
          closeLabel="Close"
          onClose={close}
        >
          <input data-testid="field" />
          <button type="button" className="primary" onClick={run}>
            go
          </button>
        </Modal>
        {inner && <Inner onClose={closeInner} />}
      </>
    );
    act(() => dom.root.render(view(false)));
    const dialog = dom.container.querySelector<HTMLElement>("[role=dialog]")!;
    expect(dialog.className).toBe("modal about");
    expect(dialog.getAttribute("aria-label")).toBe("About");
    expect(dialog.parentElement!.dataset.testid).toBe("back");
    const head = [...dialog.querySelector(".modal-head")!.children].map((child) => child.tagName);
    expect(head).toEqual(["I", "H2", "BUTTON", "BUTTON"]);
    pressKey("Enter", dom.container.querySelector("[data-testid=field]")!);
    pressKey("Enter");
    expect(run).not.toHaveBeenCalled();
    act(() => dom.root.render(view(true)));
    pressKey("Escape");
    expect(closeInner).toHaveBeenCalledTimes(1);
    expect(close).not.toHaveBeenCalled();
    act(() => dom.root.render(view(false)));
    pressKey("Escape");
    expect(close).toHaveBeenCalledTimes(1);
  });
});

function Inner({ onClose }: { onClose: () => void }) {
  const box = useRef<HTMLDivElement | null>(null);
  useModalDialog(box, onClose);
  return <div ref={box} />;
}

describe("a dialog holding unsaved edits", () => {
  // Whether leaving the page now would be held for the browser's question.
  const leavingAsks = () => {
    const leaving = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(leaving);
    return leaving.defaultPrevented;
  };
  const draw = (unsaved: string | null) =>
    act(() =>
      dom.root.render(
        <Modal title="t" testId="d" onClose={() => {}} unsaved={unsaved}>
          <input />
        </Modal>,
      ),
    );

  it("asks the browser before the page is left while it holds them, and not once saved or closed", () => {
    draw(null);
    expect(leavingAsks()).toBe(false);
    draw("Task");
    expect(leavingAsks()).toBe(true);
    draw(null);
    expect(leavingAsks()).toBe(false);
    draw("Task");
    act(() => dom.root.render(null));
    expect(leavingAsks()).toBe(false);
  });
});
