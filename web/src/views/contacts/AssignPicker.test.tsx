import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { AssignPicker, usePickList } from "./AssignPicker";

const dom = mountedRoot({ language: "en" });

interface Row {
  id: string;
  name: string;
}

function Picker({ load, onAssign }: { load: () => Promise<Row[]>; onAssign: (row: Row) => void }) {
  const pick = usePickList(load);
  return <AssignPicker pick={pick} label={(row) => row.name} testId="pick" assignTestId="assign" onAssign={onAssign} />;
}

async function mount(load: () => Promise<Row[]>, onAssign: (row: Row) => void) {
  await act(async () => {
    dom.root.render(
      <I18nProvider>
        <Picker load={load} onAssign={onAssign} />
      </I18nProvider>,
    );
  });
}

const rows = [
  { id: "r1", name: "Admin" },
  { id: "r2", name: "Viewer" },
];

describe("AssignPicker", () => {
  it("offers the catalogue with its first entry chosen and hands the chosen entry to the action", async () => {
    const onAssign = vi.fn();
    await mount(() => Promise.resolve(rows), onAssign);
    const select = dom.container.querySelector<HTMLSelectElement>("[data-testid=pick]")!;
    expect([...select.options].map((option) => option.textContent)).toEqual(["Admin", "Viewer"]);
    const assign = dom.container.querySelector<HTMLButtonElement>("[data-testid=assign]")!;
    expect(assign.textContent).toBe("Assign");
    act(() => assign.click());
    expect(onAssign).toHaveBeenLastCalledWith(rows[0]);
    act(() => {
      select.value = "r2";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    act(() => assign.click());
    expect(onAssign).toHaveBeenLastCalledWith(rows[1]);
    expect(onAssign).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["an empty catalogue", () => Promise.resolve([])],
    ["a catalogue that cannot be read", () => Promise.reject(new Error("offline"))],
  ])("shows nothing for %s", async (_case, load: () => Promise<Row[]>) => {
    await mount(load, vi.fn());
    expect(dom.container.innerHTML).toBe("");
  });
});
