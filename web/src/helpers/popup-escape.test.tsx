// Escape in a small pop-up drawn inside a dialog (a help tip, the save button's menu, a menu that
// closes on a press beside it) closes that pop-up only: the dialog under it stays open.
import { act, useRef, useState, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "../components/Modal";
import { drawTranslated } from "../i18n/in-language.test-support";
import { HelpTip } from "./HelpTip";
import { mountedRoot } from "./mounted-root.test-support";
import { SaveActionButton } from "./SaveActionButton";
import { useDismiss } from "./useDismiss";
import { pressKey } from "./user-input.test-support";

const dom = mountedRoot({ clearStorage: true, language: "en" });

function Menu() {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement | null>(null);
  const opener = useRef<HTMLButtonElement | null>(null);
  useDismiss(open, box, () => setOpen(false), [opener]);
  return (
    <>
      <button type="button" ref={opener} data-testid="opener" onClick={() => setOpen(!open)}>
        menu
      </button>
      {open && (
        <div ref={box} data-testid="popup">
          <button type="button">item</button>
        </div>
      )}
    </>
  );
}

const kPopups: Array<[string, () => ReactNode, string, string]> = [
  ["the help tip", () => <HelpTip text="Explains the field" />, ".help-tip-button", "[role=tooltip]"],
  [
    "the save button's menu",
    () => <SaveActionButton fileName="a.md" onSave={async () => {}} onToast={() => {}} />,
    "[aria-label='Save options']",
    ".save-action-menu",
  ],
  ["a menu closed by a press beside it", () => <Menu />, "[data-testid=opener]", "[data-testid=popup]"],
];

describe("Escape in a pop-up inside a dialog", () => {
  it.each(
    kPopups.flatMap(([name, popup, opener, shown]) =>
      (["form", "page"] as const).map((look) => [name, look, popup, opener, shown] as const),
    ),
  )("closes %s only, in a dialog of the %s look", (_name, look, popup, opener, shown) => {
    const close = vi.fn();
    drawTranslated(
      dom,
      <Modal title="Dialog" look={look} onClose={close}>
        {popup()}
      </Modal>,
    );
    const button = dom.container.querySelector<HTMLButtonElement>(opener)!;
    act(() => button.focus());
    act(() => button.click());
    expect(dom.container.querySelector(shown)).not.toBeNull();
    pressKey("Escape", document.activeElement!);
    expect(dom.container.querySelector(shown)).toBeNull();
    expect(close).not.toHaveBeenCalled();
    pressKey("Escape", document.activeElement!);
    expect(close).toHaveBeenCalledTimes(1);
  });

  it("leaves Escape to a dialog opened over an open pop-up", () => {
    const close = vi.fn();
    const page = (dialog: boolean) => (
      <>
        <Menu />
        {dialog && (
          <Modal title="Over it" onClose={close}>
            <input aria-label="field" />
          </Modal>
        )}
      </>
    );
    drawTranslated(dom, page(false));
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=opener]")!.click());
    drawTranslated(dom, page(true));
    pressKey("Escape", document.activeElement!);
    expect(close).toHaveBeenCalledTimes(1);
    expect(dom.container.querySelector("[data-testid=popup]")).not.toBeNull();
  });
});
