import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { RecordCards } from "./RecordCard";

const dom = mountedRoot({ language: "en" });

type Row = { id: string; name: string; note: string };
const rows: Row[] = [
  { id: "a", name: "Alpha", note: "first" },
  { id: "b", name: "Beta", note: "second" },
];

function mount(records: Row[], onDelete: (row: Row) => void, pushDelete?: boolean) {
  drawTranslated(
    dom,
    <RecordCards
      records={records}
      testId="row"
      deleteTestId="row-delete"
      pushDelete={pushDelete}
      head={(row) => <span className="chip">{row.id}</span>}
      onDelete={onDelete}
      empty="Nothing yet."
    >
      {(row) => <p>{row.note}</p>}
    </RecordCards>,
  );
}

const cards = () => [...dom.container.querySelectorAll<HTMLElement>("[data-testid=row]")];

describe("RecordCards", () => {
  it("draws one card a record, with its head and details, and deletes the record of the pressed card", () => {
    const onDelete = vi.fn();
    mount(rows, onDelete);
    expect(cards().map((card) => [card.dataset.name, card.querySelector(".chip")!.textContent])).toEqual([
      ["Alpha", "a"],
      ["Beta", "b"],
    ]);
    expect(cards()[1].querySelector("p")!.textContent).toBe("second");
    expect(dom.container.textContent).not.toContain("Nothing yet.");
    act(() => cards()[1].querySelector<HTMLButtonElement>("[data-testid=row-delete]")!.click());
    expect(onDelete).toHaveBeenCalledExactlyOnceWith(rows[1]);
  });

  it.each([
    [undefined, "low ag-push"],
    [false, "low"],
  ])("with pushDelete %s the delete button's class is %s", (pushDelete, className) => {
    mount(rows.slice(0, 1), () => {}, pushDelete);
    expect(cards()[0].querySelector("[data-testid=row-delete]")!.className).toBe(className);
  });

  it("shows the empty text instead of cards when there are no records", () => {
    mount([], () => {});
    expect(cards()).toHaveLength(0);
    expect(dom.container.querySelector(".ag-cards .ag-muted")!.textContent).toBe("Nothing yet.");
  });
});
