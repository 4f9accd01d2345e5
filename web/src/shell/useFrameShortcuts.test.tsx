import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { Modal } from "../components/Modal";
import { useFrameShortcuts, type FrameShortcutInputs } from "./useFrameShortcuts";

const dom = mountedRoot();

function Shortcuts(props: { inputs: FrameShortcutInputs; dialog: boolean }) {
  useFrameShortcuts(props.inputs);
  return props.dialog ? (
    <Modal title="Edit person" testId="person-editor" onClose={() => undefined}>
      <input data-testid="typed" />
    </Modal>
  ) : null;
}

const ctrlK = () =>
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", code: "KeyK", ctrlKey: true, bubbles: true }));
  });

describe("the frame's shortcuts", () => {
  it("wait while a module's dialog box is open, so Ctrl+K does not leave the module under it", () => {
    const openModule = vi.fn();
    const inputs: FrameShortcutInputs = {
      off: false,
      main: true,
      inShell: false,
      active: "benthalursia",
      quickClipboard: false,
      setQuickClipboard: vi.fn(),
      open: vi.fn(),
      openModule,
      onQuickAction: vi.fn(),
      onPalette: vi.fn(),
      onToggleDeck: vi.fn(),
    };
    act(() => dom.root.render(<Shortcuts inputs={inputs} dialog />));
    ctrlK();
    expect(openModule).not.toHaveBeenCalled();
    act(() => dom.root.render(<Shortcuts inputs={inputs} dialog={false} />));
    ctrlK();
    expect(openModule).toHaveBeenCalledWith("vault", { tab: "search" });
  });
});
