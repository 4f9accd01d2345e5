import { describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { BoardEditor } from "./BoardEditor";
import type { KanbanBoard } from "./project-rules";
import { click } from "../../helpers/view-events.test-support";

const dom = mountedRoot();

const chip = (template: string) => dom.container.querySelector(`[data-template="${template}"]`);

/** Draws the editor in Hungarian, loads the template and answers the board that Save sends. */
async function savedAfterTemplate(board: KanbanBoard | null, template: string): Promise<KanbanBoard> {
  const onSave = vi.fn(async () => {});
  await renderInLanguage(
    dom,
    "hu",
    <BoardEditor board={board} canDelete={false} onClose={() => {}} onSave={onSave} onDelete={async () => {}} />,
  );
  await click(chip(template));
  await click(dom.container.querySelector("[data-testid=pj-board-save]"));
  expect(onSave).toHaveBeenCalledTimes(1);
  return (onSave.mock.calls[0] as unknown as [KanbanBoard])[0];
}

const sales: KanbanBoard = {
  id: "b1",
  name: "Értékesítés",
  description: "",
  color: "#2563eb",
  columns: [{ id: "todo", name: "Teendő", color: "#64748b", is_done: false }],
};

describe("loading a board template", () => {
  it("makes a new board afresh: an id from the template, the first column todo, the rest from English names", async () => {
    const saved = await savedAfterTemplate(null, "finance");
    expect(saved.id).toMatch(/^brd_finance_[0-9a-z]{5}$/);
    expect(saved.name).toBe("Pénzügy / Számlázás");
    expect(saved.description).toBe("Tételek jóváhagyástól a könyvelésig");
    expect(saved.columns.map((c) => c.name)).toEqual([
      "Tervezett tétel",
      "Jóváhagyásra vár",
      "Utalás / Számlázás",
      "Könyvelve",
    ]);
    const ids = saved.columns.map((c) => c.id);
    expect(ids[0]).toBe("todo");
    expect(ids.slice(1).map((id) => id.replace(/_[0-9a-z]{5}$/, ""))).toEqual([
      "col_pending_approval",
      "col_invoicing_payout",
      "col_reconciled",
    ]);
    expect(saved.columns.map((c) => c.is_done)).toEqual([false, false, false, true]);
  });

  it("keeps an edited board's id and name but gives every column a new id", async () => {
    const saved = await savedAfterTemplate(sales, "support");
    expect(saved.id).toBe("b1");
    expect(saved.name).toBe("Értékesítés");
    expect(saved.columns.map((c) => c.id.replace(/_[0-9a-z]{5}$/, ""))).toEqual([
      "col_reported",
      "col_triaging",
      "col_fixing",
      "col_resolved",
    ]);
  });
});

describe("the column list", () => {
  it("cannot move the first column up, the last down, nor remove the only column", async () => {
    await renderInLanguage(
      dom,
      "en",
      <BoardEditor
        board={sales}
        canDelete={false}
        onClose={() => {}}
        onSave={async () => {}}
        onDelete={async () => {}}
      />,
    );
    const row = () => dom.container.querySelector("[data-testid=pj-board-column]")!;
    const button = (label: string) => row().querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!;
    expect(button("Move up").disabled).toBe(true);
    expect(button("Move down").disabled).toBe(true);
    expect(button("Delete column").disabled).toBe(true);
    // The last board offers no delete.
    expect(dom.container.querySelector("[data-testid=pj-board-delete]")).toBeNull();
  });
});
