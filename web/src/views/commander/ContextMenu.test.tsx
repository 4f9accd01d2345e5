import { act } from "react";
import { describe, expect, it, onTestFinished, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey } from "../../helpers/user-input.test-support";
import { ContextMenu, type MenuItem } from "./ContextMenu";

const dom = mountedRoot({ language: "en" });

function mount(run = vi.fn()) {
  const opener = document.createElement("div");
  opener.tabIndex = 0;
  document.body.append(opener);
  onTestFinished(() => opener.remove());
  opener.focus();
  const items: MenuItem[] = ["open", "rename", "delete"].map((id) => ({ id, label: id, group: "entry", run }));
  const onClose = vi.fn(() => act(() => dom.root.render(<></>)));
  act(() => dom.root.render(<ContextMenu x={10} y={10} items={items} title="" phone={false} onClose={onClose} />));
  return { opener, onClose, run };
}
const item = (id: string) => document.querySelector<HTMLButtonElement>(`[data-testid=menu-${id}]`)!;

describe("the context menu's keyboard focus", () => {
  it("takes the focus on its first item, moves it with the arrows and gives it back on Escape", () => {
    const { opener, onClose } = mount();
    expect(document.activeElement).toBe(item("open"));
    pressKey("ArrowDown", item("open"));
    expect(document.activeElement).toBe(item("rename"));
    pressKey("ArrowUp", item("rename"));
    pressKey("ArrowUp", item("open"));
    expect(document.activeElement).toBe(item("delete"));
    pressKey("Escape", item("delete"));
    expect(onClose).toHaveBeenCalled();
    expect(document.activeElement).toBe(opener);
  });

  it("an item runs with the focus back where the menu was opened", () => {
    let focusedWhenRun: Element | null = null;
    const { opener } = mount(vi.fn(() => (focusedWhenRun = document.activeElement)));
    act(() => item("rename").click());
    expect(focusedWhenRun).toBe(opener);
    expect(document.activeElement).toBe(opener);
  });
});
