import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const service = vi.hoisted(() => ({
  opsRenamePreview: vi.fn(),
  opsRenameApply: vi.fn(),
  opsRenameSnapshots: vi.fn(),
  opsRenameUndo: vi.fn(),
}));
vi.mock("../../shell/api", () => ({ api: service, hasRoute: () => true }));

const { default: MultiRenameDialog } = await import("./MultiRenameDialog");

const dom = mountedRoot({ language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const field = (label: string) =>
  [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith(label))!.querySelector("input")!;
const lastRule = () => service.opsRenamePreview.mock.lastCall![0].body;
const settled = (check: () => void) => vi.waitFor(check);

const uris = ["local:///p/a.jpg", "local:///p/b.jpg"];
function preview(changed: number, conflicts: number) {
  return {
    items: [
      { source_uri: uris[0], old_name: "a.jpg", new_name: "001.jpg", changed: true, conflict: null },
      {
        source_uri: uris[1],
        old_name: "b.jpg",
        new_name: "001.jpg",
        changed: true,
        conflict: conflicts > 0 ? "Name already taken" : null,
        exif_date: "2024-05-01",
        exif_model: "X100",
      },
    ],
    changed_count: changed,
    conflict_count: conflicts,
  };
}

async function open() {
  const onRenamed = vi.fn();
  await renderInLanguage(dom, "en", <MultiRenameDialog uris={uris} onClose={() => {}} onRenamed={onRenamed} />);
  return onRenamed;
}

beforeEach(() => {
  for (const method of Object.values(service)) method.mockReset();
  service.opsRenamePreview.mockResolvedValue(preview(2, 0));
  service.opsRenameSnapshots.mockResolvedValue([]);
});

describe("the multi-rename dialog", () => {
  it("previews the default rule at once and again after every change", async () => {
    await open();
    expect(lastRule()).toEqual({
      uris,
      mask: "[N].[E]",
      find: "",
      replace: "",
      case_sensitive: false,
      counter_start: 1,
      counter_step: 1,
      counter_pad: 3,
      case_mode: "unchanged",
      strip_accents: false,
    });
    expect(document.querySelector("[data-testid=dialog-multirename] h3")!.textContent).toContain("2 items");
    act(() => byTest("token-[C]")!.click());
    expect(lastRule().mask).toBe("[C].[E]");
    act(() => byTest("token-[P]")!.click());
    expect(lastRule().mask).toBe("[C].[E][P]");
    typeInto(field("Step"), "");
    typeInto(field("Start"), "x");
    typeInto(field("Digits"), "12");
    expect(lastRule()).toMatchObject({ counter_step: 1, counter_start: 0, counter_pad: 1 });
  });

  it.each([
    ["one conflict", preview(2, 1), true],
    ["nothing changing", preview(0, 0), true],
    ["changes without conflicts", preview(2, 0), false],
  ])("with %s the apply button is disabled: %s", async (_case, answer, disabled) => {
    service.opsRenamePreview.mockResolvedValue(answer);
    await open();
    await settled(() => expect(document.querySelectorAll("[data-testid=rename-preview] tr")).toHaveLength(2));
    expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(disabled);
  });

  it("renames only by a rule whose preview has come back", async () => {
    await open();
    await settled(() => expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false));
    let answer: (value: unknown) => void = () => {};
    service.opsRenamePreview.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    typeInto(byTest<HTMLInputElement>("rename-mask")!, "[C].[E]");
    expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(true);
    await act(async () => answer(preview(2, 0)));
    expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false);
    // a rule whose preview failed is not renamed by the preview before it
    service.opsRenamePreview.mockRejectedValueOnce(new Error("bad mask"));
    typeInto(byTest<HTMLInputElement>("rename-mask")!, "[");
    await settled(() => expect(byTest("rename-error")).not.toBeNull());
    expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(true);
  });

  it("marks conflicts and shows the EXIF parts of each row", async () => {
    service.opsRenamePreview.mockResolvedValue(preview(2, 1));
    await open();
    await settled(() => expect(document.querySelectorAll("[data-testid=rename-preview] tr")).toHaveLength(2));
    const [first, second] = [...document.querySelectorAll("[data-testid=rename-preview] tr")];
    expect([...first.children].map((cell) => cell.textContent)).toEqual(["a.jpg", "001.jpg", "—", "Will change"]);
    expect([...second.children].map((cell) => cell.textContent)).toEqual([
      "b.jpg",
      "001.jpg",
      "2024-05-01 · X100",
      "Name already taken",
    ]);
    expect(second.children[1].className).toBe("conflict");
  });

  it("a failed preview warns and keeps the preview before it", async () => {
    await open();
    await settled(() => expect(document.querySelectorAll("[data-testid=rename-preview] tr")).toHaveLength(2));
    service.opsRenamePreview.mockRejectedValue(new Error("bad mask"));
    typeInto(byTest<HTMLInputElement>("rename-mask")!, "[");
    await settled(() => expect(byTest("rename-error")!.textContent).toBe("bad mask"));
    expect(document.querySelectorAll("[data-testid=rename-preview] tr")).toHaveLength(2);
  });

  it("applies, reports the snapshot and reloads the snapshots and the pane without previewing again", async () => {
    service.opsRenameApply.mockResolvedValue({ count: 2, id: 7 });
    const onRenamed = await open();
    await settled(() => expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false));
    const previews = service.opsRenamePreview.mock.calls.length;
    await act(async () => byTest("rename-apply")!.click());
    expect(service.opsRenameApply).toHaveBeenCalledWith({ body: lastRule() });
    await settled(() =>
      expect(byTest("rename-status")!.textContent).toBe("Renamed 2 files (Snapshot #7 saved for 1-click Undo)"),
    );
    expect(onRenamed).toHaveBeenCalledTimes(1);
    expect(service.opsRenameSnapshots).toHaveBeenCalledTimes(2);
    expect(service.opsRenamePreview).toHaveBeenCalledTimes(previews);
  });

  it("a failed rename after one that worked shows only its failure, and keeps the rule for a retry", async () => {
    service.opsRenameApply.mockResolvedValueOnce({ count: 2, id: 7 });
    await open();
    await settled(() => expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false));
    await act(async () => byTest("rename-apply")!.click());
    await settled(() => expect(byTest("rename-status")).not.toBeNull());
    typeInto(byTest<HTMLInputElement>("rename-mask")!, "[N]_x.[E]");
    await settled(() => expect(lastRule().mask).toBe("[N]_x.[E]"));
    service.opsRenameApply.mockRejectedValueOnce(new Error("A destination with name '/p/a_x.jpg' already exists"));
    await settled(() => expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false));
    await act(async () => byTest("rename-apply")!.click());
    await settled(() =>
      expect(byTest("rename-error")!.textContent).toBe("A destination with name '/p/a_x.jpg' already exists"),
    );
    expect(byTest("rename-status")).toBeNull();
    expect(byTest<HTMLInputElement>("rename-mask")!.value).toBe("[N]_x.[E]");
    expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false);
  });

  it("lists the snapshots and undoes one", async () => {
    service.opsRenameSnapshots.mockResolvedValue([
      {
        id: 7,
        created_at_ms: 0,
        count: 3,
        entries: [{ old_path: "/p/a.jpg" }, { old_path: "/p/b.jpg" }, { old_path: "/p/c.jpg" }],
      },
    ]);
    service.opsRenameUndo.mockResolvedValue({ reverted: 3 });
    const onRenamed = await open();
    await settled(() => expect(byTest("rename-tab-undo")!.textContent).toBe("Undo Snapshots (1)"));
    act(() => byTest("rename-tab-undo")!.click());
    const line = document.querySelector<HTMLElement>(".fc-snapshots li")!;
    expect(line.textContent).toMatch(/^Snapshot #7 · .+ · 3 files · a\.jpg, b\.jpg…Undo$/);
    await act(async () => byTest("rename-undo")!.click());
    expect(service.opsRenameUndo).toHaveBeenCalledWith(7);
    await settled(() => expect(byTest("rename-status")!.textContent).toBe("Reverted 3 files (Snapshot #7)"));
    expect(onRenamed).toHaveBeenCalledTimes(1);
  });

  it("an undone snapshot leaves the list even when the list cannot be read again after the undo", async () => {
    const snapshot = (id: number) => ({ id, created_at_ms: 0, count: 1, entries: [{ old_path: "/p/a.jpg" }] });
    service.opsRenameSnapshots
      .mockResolvedValueOnce([snapshot(7), snapshot(6)])
      .mockRejectedValue(new Error("The local service cannot be reached."));
    service.opsRenameUndo.mockResolvedValue({ reverted: 1 });
    await open();
    await settled(() => expect(byTest("rename-tab-undo")!.textContent).toBe("Undo Snapshots (2)"));
    act(() => byTest("rename-tab-undo")!.click());
    await act(async () => byTest("rename-undo")!.click());
    await settled(() => expect(byTest("rename-status")!.textContent).toBe("Reverted 1 files (Snapshot #7)"));
    await settled(() => expect(service.opsRenameSnapshots).toHaveBeenCalledTimes(2));
    expect(byTest("rename-tab-undo")!.textContent).toBe("Undo Snapshots (1)");
    expect(document.querySelector(".fc-snapshots li")!.textContent).toMatch(/^Snapshot #6 /);
  });

  it("keeps the snapshots read after a rename when the first read answers after them", async () => {
    const reads: Array<(answer: unknown) => void> = [];
    service.opsRenameSnapshots.mockImplementation(() => new Promise((resolve) => reads.push(resolve)));
    service.opsRenameApply.mockResolvedValue({ count: 2, id: 8 });
    await open();
    await settled(() => expect(byTest<HTMLButtonElement>("rename-apply")!.disabled).toBe(false));
    await act(async () => byTest("rename-apply")!.click());
    await settled(() => expect(reads).toHaveLength(2));
    const snapshot = (id: number) => ({ id, created_at_ms: 0, count: 1, entries: [{ old_path: "/p/a.jpg" }] });
    await act(async () => reads[1]([snapshot(7), snapshot(8)]));
    await settled(() => expect(byTest("rename-tab-undo")!.textContent).toBe("Undo Snapshots (2)"));
    await act(async () => reads[0]([snapshot(7)]));
    expect(byTest("rename-tab-undo")!.textContent).toBe("Undo Snapshots (2)");
  });

  it("says so when there are no snapshots", async () => {
    await open();
    act(() => byTest("rename-tab-undo")!.click());
    expect(document.querySelector("[data-testid=dialog-multirename]")!.textContent).toContain(
      "No saved Multi-Rename snapshots yet.",
    );
  });
});
