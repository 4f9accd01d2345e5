import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { FunctionBar, PhoneActionBar } from "./FunctionBar";

const dom = mountedRoot({ language: "en" });
const labels = () => [...dom.container.querySelectorAll("button")].map((button) => button.textContent);
const named = (text: string) => [...dom.container.querySelectorAll("button")].find((b) => b.textContent === text)!;

function phoneBar(selectedCount: number, selecting: boolean, allSelected = false) {
  const props = { onKey: vi.fn(), onSelecting: vi.fn(), onSelectAll: vi.fn(), onSwitchSide: vi.fn() };
  drawTranslated(
    dom,
    <PhoneActionBar
      selectedCount={selectedCount}
      selecting={selecting}
      allSelected={allSelected}
      otherTitle="Docs"
      {...props}
    />,
    "en",
  );
  return props;
}

describe("the function-key bar", () => {
  it("has the ten keys in their order", () => {
    drawTranslated(dom, <FunctionBar onKey={() => {}} />, "en");
    const keys = [...dom.container.querySelectorAll("kbd")].map((kbd) => kbd.textContent);
    expect(keys).toEqual(["F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "Alt+F5", "Alt+F9"]);
    expect(labels().map((label) => label?.replace(/^\S+ /, ""))).toEqual([
      "New MD",
      "New file",
      "View",
      "Edit",
      "Copy",
      "Move",
      "New folder",
      "Delete",
      "Pack",
      "Unpack",
    ]);
  });

  it("names the keys in every interface language from the catalogue", async () => {
    drawTranslated(dom, <FunctionBar onKey={() => {}} />, "de");
    // the language's catalogue arrives after the first draw
    await vi.waitFor(() => expect(labels()[2]).toContain("Ansicht"));
    expect(labels()[8]).toContain("Packen");
  });
});

describe("the phone action bar", () => {
  it("offers new and select while nothing is selected; the new sheet holds five actions", () => {
    const props = phoneBar(0, false);
    expect(labels()).toEqual(["⇄ Docs", "New +", "Select"]);
    act(() => named("New +").click());
    expect(labels().slice(3)).toEqual(["New Markdown", "New file", "New folder", "Edit", "ZIP"]);
    act(() => named("ZIP").click());
    expect(props.onKey).toHaveBeenCalledWith("pack");
    act(() => named("Select").click());
    expect(props.onSelecting).toHaveBeenCalledWith(true);
  });

  it("acts on a selection with the select-all toggle, and ends selection mode with Done", () => {
    phoneBar(2, true, true);
    expect(labels()).toEqual(["⇄ Docs", "Copy (2)", "Move", "New", "View", "Delete", "All"]);
    expect(named("All").getAttribute("aria-pressed")).toBe("true");
    const props = phoneBar(0, true);
    expect(labels().slice(-1)).toEqual(["Done"]);
    act(() => named("Done").click());
    expect(props.onSelecting).toHaveBeenCalledWith(false);
  });

  it("closes the new sheet, which lies over its own toggle, on a press outside the bar or Escape", () => {
    phoneBar(0, false);
    const sheetShown = () => dom.container.querySelector("[role=menu]") !== null;
    const outside = document.createElement("div");
    document.body.append(outside);
    for (const dismiss of [
      () => outside.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })),
      () => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })),
    ]) {
      act(() => named("New +").click());
      expect(sheetShown()).toBe(true);
      // a press inside the sheet leaves it for its item's click
      act(() => void named("New file").dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
      expect(sheetShown()).toBe(true);
      act(() => void dismiss());
      expect(sheetShown()).toBe(false);
    }
    outside.remove();
  });
});
