import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../helpers/user-input.test-support";
import { drawTranslated } from "../i18n/in-language.test-support";
import { CommandPalette } from "./CommandPalette";
import type { PaletteCommand } from "./palette";

const dom = mountedRoot({ clearStorage: true, language: "en" });

function mount() {
  const ran: string[] = [];
  const command = (id: string, title: string, category: string, shortcut?: string): PaletteCommand => ({
    id,
    title,
    category,
    shortcut,
    run: () => ran.push(id),
  });
  const onClose = vi.fn();
  const commands = [
    command("theme", "Toggle theme", "System"),
    command("rename", "Multi-rename", "Varmello", "Ctrl+M"),
    command("vault", "Vault", "App"),
  ];
  drawTranslated(dom, <CommandPalette commands={commands} onClose={onClose} />);
  const input = dom.container.querySelector<HTMLInputElement>(".palette-input")!;
  const highlighted = () => dom.container.querySelector(".palette-row.active")?.getAttribute("data-command");
  return { ran, onClose, input, highlighted };
}

describe("the command palette", () => {
  it("moves the highlight with Down and Up within the list, and Enter closes and runs it", () => {
    const { ran, onClose, input, highlighted } = mount();
    expect(highlighted()).toBe("theme");
    pressKey("ArrowUp", input);
    expect(highlighted()).toBe("theme");
    for (let i = 0; i < 5; i++) pressKey("ArrowDown", input);
    expect(highlighted()).toBe("vault");
    pressKey("ArrowUp", input);
    pressKey("Enter", input);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(ran).toEqual(["rename"]);
  });

  it("names its list, tells assistive technology the highlighted row, and answers the keys on the list too", () => {
    const { ran, input, highlighted } = mount();
    const list = dom.container.querySelector<HTMLElement>("[role=listbox]")!;
    expect(list.getAttribute("aria-label")).toBe("Command palette");
    expect(input.getAttribute("aria-controls")).toBe(list.id);
    const active = () => document.getElementById(input.getAttribute("aria-activedescendant") ?? "");
    expect(active()?.getAttribute("data-command")).toBe("theme");
    pressKey("ArrowDown", input);
    expect(active()?.getAttribute("data-command")).toBe("rename");
    expect(active()?.getAttribute("aria-selected")).toBe("true");
    // the list is a Tab stop of its own, so that it scrolls from the keyboard
    expect(list.tabIndex).toBe(0);
    pressKey("ArrowDown", list);
    expect(highlighted()).toBe("vault");
    pressKey("Enter", list);
    expect(ran).toEqual(["vault"]);
  });

  it("leaves an Enter that confirms an input method's composition to the input method", () => {
    const { ran, onClose, input } = mount();
    act(() => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true }));
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(ran).toEqual([]);
    pressKey("Enter", input);
    expect(ran).toEqual(["theme"]);
  });

  it("keeps the highlighted row in sight as Down and Up move it", () => {
    const shown: Array<string | null> = [];
    const scroll = vi.fn(function (this: HTMLElement) {
      shown.push(this.getAttribute("data-command"));
    });
    const real = Object.getOwnPropertyDescriptor(Element.prototype, "scrollIntoView");
    Element.prototype.scrollIntoView = scroll;
    try {
      const { input } = mount();
      shown.length = 0;
      pressKey("ArrowDown", input);
      pressKey("ArrowDown", input);
      pressKey("ArrowUp", input);
      expect(shown).toEqual(["rename", "vault", "rename"]);
      expect(scroll).toHaveBeenLastCalledWith({ block: "nearest" });
    } finally {
      if (real) Object.defineProperty(Element.prototype, "scrollIntoView", real);
      else delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    }
  });

  it("matches the trimmed query in title, category or shortcut and puts the highlight back on the first row", () => {
    const { input, highlighted } = mount();
    pressKey("ArrowDown", input);
    typeInto(input, "  CTRL+m ");
    expect([...dom.container.querySelectorAll(".palette-row")].map((row) => row.getAttribute("data-command"))).toEqual([
      "rename",
    ]);
    expect(highlighted()).toBe("rename");
    typeInto(input, "app");
    expect(highlighted()).toBe("vault");
  });

  it("shows the empty text when nothing matches, and Enter then does nothing", () => {
    const { ran, onClose, input } = mount();
    typeInto(input, "no such thing");
    expect(dom.container.querySelector(".palette-empty")?.textContent).toBe("No matching command");
    pressKey("Enter", input);
    expect(ran).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("closes on Escape without running anything", () => {
    const { ran, onClose, input } = mount();
    pressKey("Escape", input);
    expect(onClose).toHaveBeenCalled();
    expect(ran).toEqual([]);
  });
});
