import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { ChecklistRows } from "./NoteControls";
import type { NoteChecklistItem } from "./notes-rules";

const dom = mountedRoot({ language: "en" });

const items: NoteChecklistItem[] = [
  { id: "1", text: "Milk", done: false },
  { id: "2", text: "Bread", done: true },
  { id: "3", text: "Eggs", done: false },
];

function mount(onChange: (items: NoteChecklistItem[]) => void) {
  drawTranslated(
    dom,
    <ChecklistRows items={items} testId="row" onChange={onChange}>
      {(item, index) => (
        <span className="text">
          {index}:{item.text}
        </span>
      )}
    </ChecklistRows>,
  );
}

const rows = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=row]")];

describe("ChecklistRows", () => {
  it("draws each item with its tick and the text its caller draws", () => {
    mount(() => {});
    expect(rows().map((row) => [row.dataset.text, row.querySelector<HTMLInputElement>("input")!.checked])).toEqual([
      ["Milk", false],
      ["Bread", true],
      ["Eggs", false],
    ]);
    expect(rows()[2].querySelector(".text")!.textContent).toBe("2:Eggs");
  });

  it("reports the list with only the ticked item changed", () => {
    const onChange = vi.fn();
    mount(onChange);
    act(() => rows()[1].querySelector<HTMLInputElement>("input")!.click());
    expect(onChange).toHaveBeenCalledExactlyOnceWith([items[0], { ...items[1], done: false }, items[2]]);
  });

  it("reports the list without the deleted item", () => {
    const onChange = vi.fn();
    mount(onChange);
    act(() => rows()[0].querySelector<HTMLButtonElement>("button")!.click());
    expect(onChange).toHaveBeenCalledExactlyOnceWith([items[1], items[2]]);
  });
});
