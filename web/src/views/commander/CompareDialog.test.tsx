import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

const service = vi.hoisted(() => ({
  opsCompareDirs: vi.fn(),
  opsSyncExecute: vi.fn(),
  opsCompareFiles: vi.fn(),
  opsCompareDuplicates: vi.fn(),
  vfsDelete: vi.fn(),
}));
vi.mock("../../shell/api", () => ({ api: service, hasRoute: () => true }));

const { default: CompareDialog } = await import("./CompareDialog");

const dom = mountedRoot({ language: "en" });
const byTest = <T extends HTMLElement = HTMLElement>(id: string) => document.querySelector<T>(`[data-testid="${id}"]`);
const buttonNamed = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("[data-testid=dialog-compare] button")].find(
    (button) => button.textContent === text,
  )!;
const row = (path: string) =>
  document.querySelector<HTMLElement>(`[data-testid=compare-table] tr[data-path="${path}"]`)!;
const badge = (path: string) => row(path).querySelector<HTMLButtonElement>("[data-testid=compare-badge]");
const settled = (check: () => void) => vi.waitFor(check);

// As the service writes them: an entry on one side only has the other side's size null and, in
// place of the other side's entry, the URI of that side's folder.
const items = [
  {
    rel_path: "a.txt",
    is_dir: false,
    status: "only_left",
    left_size: 1000,
    right_size: null,
    left_uri: "local:///L/a.txt",
    right_uri: "local:///R",
  },
  {
    rel_path: "b.txt",
    is_dir: false,
    status: "only_right",
    left_size: null,
    right_size: 24,
    left_uri: "local:///L/",
    right_uri: "local:///R/b.txt",
  },
  { rel_path: "sub", is_dir: true, status: "only_right", left_size: null, right_size: null },
  {
    rel_path: "c.txt",
    is_dir: false,
    status: "different",
    left_size: 5,
    right_size: 6,
    left_uri: "local:///L/c.txt",
    right_uri: "local:///R/c.txt",
  },
  { rel_path: "e.txt", is_dir: false, status: "equal", left_size: 3, right_size: 3 },
];
const summary = { only_left: 1, only_right: 2, different: 1, equal: 1 };
const diff = {
  left_name: "a.txt",
  right_name: "b.txt",
  left_size: 10,
  right_size: 12,
  identical: false,
  is_binary: false,
  text_lines: [
    { kind: "same", left_line: 1, right_line: 1, text: "one" },
    { kind: "add", left_line: null, right_line: 2, text: "two" },
  ],
  hex_rows: [{ offset: 16, left_hex: "00", right_hex: "01", differs: true }],
};

async function open(leftSelected: string[] = [], rightSelected: string[] = []) {
  const props = { onClose: vi.fn(), onReload: vi.fn() };
  await renderInLanguage(
    dom,
    "en",
    <CompareDialog
      leftUri="local:///L/"
      rightUri="local:///R"
      leftSelected={leftSelected}
      rightSelected={rightSelected}
      showHidden={false}
      {...props}
    />,
  );
  return props;
}

beforeEach(() => {
  for (const method of Object.values(service)) method.mockReset();
  service.opsCompareDirs.mockResolvedValue({ items, summary });
  service.opsCompareFiles.mockResolvedValue(diff);
});

describe("the folder compare dialog's folders tab", () => {
  it("compares at once and plans by the two-way preset, leaving folders and equal files out", async () => {
    await open();
    expect(service.opsCompareDirs).toHaveBeenCalledWith({
      body: {
        left_uri: "local:///L/",
        right_uri: "local:///R",
        mode: "metadata",
        recursive: true,
        show_hidden: false,
        pattern: "*",
        ignore_date: false,
        selected_rel_paths: undefined,
      },
    });
    await settled(() => expect(badge("a.txt")?.textContent).toBe("→"));
    expect(badge("b.txt")!.textContent).toBe("←");
    expect(badge("c.txt")!.textContent).toBe("→");
    expect(badge("sub")).toBeNull();
    // the side without the file shows no size (not "0 B")
    const sizes = (path: string) => [...row(path).querySelectorAll("td")].map((cell) => cell.textContent);
    expect([sizes("a.txt")[2], sizes("a.txt")[4]]).toEqual(["1000 B", ""]);
    expect([sizes("b.txt")[2], sizes("b.txt")[4]]).toEqual(["", "24 B"]);
    expect(byTest("compare-totals")!.textContent).toBe("Plan: 2 A→B, 1 B→A, 0 delete · 1.0 KB");
  });

  it("a badge cycles back after three clicks, and a preset drops the manual changes", async () => {
    await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    const seen = [];
    for (let click = 0; click < 3; click += 1) {
      act(() => badge("a.txt")!.click());
      seen.push(badge("a.txt")!.textContent);
    }
    expect(seen).toEqual(["🗑", "⊘", "→"]);
    act(() => badge("c.txt")!.click());
    expect(badge("c.txt")!.textContent).toBe("←");
    const preset = byTest("compare-preset") as HTMLSelectElement;
    act(() => {
      preset.value = "mirror_lr";
      preset.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(badge("c.txt")!.textContent).toBe("→");
    expect(badge("b.txt")!.textContent).toBe("🗑");
    expect(byTest("compare-totals")!.textContent).toBe("Plan: 2 A→B, 0 B→A, 1 delete · 1005 B");
  });

  it("runs the plan without its skips, reports the jobs and reloads both panes", async () => {
    service.opsSyncExecute.mockResolvedValue({ jobs: [{ id: "j1" }], deleted_count: 0 });
    const props = await open();
    await settled(() => expect(badge("b.txt")).not.toBeNull());
    // b.txt: right to left, then skipped
    act(() => badge("b.txt")!.click());
    act(() => badge("b.txt")!.click());
    expect(badge("b.txt")!.textContent).toBe("⊘");
    await act(async () => byTest("compare-execute")!.click());
    expect(service.opsSyncExecute).toHaveBeenCalledWith({
      body: {
        left_uri: "local:///L/",
        right_uri: "local:///R",
        verify_after_copy: true,
        actions: [
          { rel_path: "a.txt", direction: "left_to_right" },
          { rel_path: "c.txt", direction: "left_to_right" },
        ],
      },
    });
    await settled(() =>
      expect(byTest("compare-status")!.textContent).toBe("Synchronization started (1 jobs, 0 deletes) with Brisquell."),
    );
    expect(props.onReload).toHaveBeenCalledTimes(1);
  });

  it("names the deletions the service could not make beside the started line", async () => {
    service.opsSyncExecute.mockResolvedValue({
      jobs: [],
      deleted_count: 1,
      failed_deletes: [
        { rel_path: "b.txt", error: "Permission denied (os error 13)" },
        { rel_path: "x/y.txt", error: "The path leads outside the folder through a symbolic link" },
      ],
    });
    await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    await act(async () => byTest("compare-execute")!.click());
    await settled(() =>
      expect(byTest("compare-status")!.textContent).toBe("Synchronization started (0 jobs, 1 deletes) with Brisquell."),
    );
    expect(byTest("compare-error")!.textContent).toBe(
      "2 deletion(s) failed: b.txt (Permission denied (os error 13)); x/y.txt (The path leads outside the folder through a symbolic link)",
    );
  });

  it("a failed sync after one that worked shows only its failure and keeps the plan for a retry", async () => {
    service.opsSyncExecute.mockResolvedValueOnce({ jobs: [{ id: "j1" }], deleted_count: 0 });
    await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    await act(async () => byTest("compare-execute")!.click());
    await settled(() => expect(byTest("compare-status")).not.toBeNull());
    service.opsSyncExecute.mockRejectedValueOnce(new Error("Destination is full"));
    await act(async () => byTest("compare-execute")!.click());
    await settled(() => expect(byTest("compare-error")!.textContent).toBe("Destination is full"));
    expect(byTest("compare-status")).toBeNull();
    expect(byTest("compare-totals")!.textContent).toMatch(/^Plan: /);
    expect(byTest<HTMLButtonElement>("compare-execute")!.disabled).toBe(false);
  });

  it("a second press of the sync while it runs starts nothing more", async () => {
    let started: (answer: unknown) => void = () => {};
    service.opsSyncExecute.mockReturnValue(new Promise((resolve) => (started = resolve)));
    const props = await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    await act(async () => {
      byTest("compare-execute")!.click();
      byTest("compare-execute")!.click();
    });
    expect(byTest<HTMLButtonElement>("compare-execute")!.disabled).toBe(true);
    await act(async () => byTest("compare-execute")!.click());
    expect(service.opsSyncExecute).toHaveBeenCalledTimes(1);
    await act(async () => started({ jobs: [{ id: "j1" }], deleted_count: 0 }));
    await settled(() => expect(props.onReload).toHaveBeenCalledTimes(1));
  });

  it("Enter in the pattern compares again with it and starts no synchronisation", async () => {
    await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    const pattern = byTest<HTMLInputElement>("compare-pattern")!;
    typeInto(pattern, " *.txt ");
    await act(async () => pressKey("Enter", pattern));
    expect(service.opsCompareDirs).toHaveBeenLastCalledWith({ body: expect.objectContaining({ pattern: "*.txt" }) });
    expect(service.opsSyncExecute).not.toHaveBeenCalled();
  });

  it("a failed comparison warns and keeps the result already shown", async () => {
    await open();
    await settled(() => expect(badge("a.txt")).not.toBeNull());
    service.opsCompareDirs.mockRejectedValueOnce(new Error("folder vanished"));
    await act(async () => byTest("compare-run")!.click());
    await settled(() => expect(byTest("compare-error")!.textContent).toBe("folder vanished"));
    expect(badge("a.txt")).not.toBeNull();
  });

  it("offers the selected-only switch for selections below the folders and sends their paths", async () => {
    await open(["local:///L/a.txt", "local:///elsewhere/x"], ["local:///R/a.txt", "local:///R/b.txt"]);
    await settled(() => expect(buttonNamed("Compare")).toBeTruthy());
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Selected"))!;
    expect(label.textContent).toBe("Selected (2)");
    act(() => label.querySelector("input")!.click());
    await act(async () => byTest("compare-run")!.click());
    expect(service.opsCompareDirs).toHaveBeenLastCalledWith({
      body: expect.objectContaining({ selected_rel_paths: ["a.txt", "b.txt"] }),
    });
  });
});

describe("the folder compare dialog's files tab", () => {
  it("one file selected in each pane opens the diff at once; the hex switch asks again", async () => {
    await open(["local:///L/a.txt"], ["local:///R/b.txt"]);
    expect(service.opsCompareDirs).not.toHaveBeenCalled();
    expect(service.opsCompareFiles).toHaveBeenCalledWith({
      body: { left_uri: "local:///L/a.txt", right_uri: "local:///R/b.txt", force_hex: false },
    });
    await settled(() =>
      expect(byTest("compare-diff-head")!.textContent).toBe("a.txt (10 B) vs b.txt (12 B) · ⚠️ Different content"),
    );
    expect(byTest("compare-diff")!.textContent).toContain("+ two");
    const hex = [...document.querySelectorAll("label")].find((l) => l.textContent === "Hex Diff")!;
    await act(async () => hex.querySelector("input")!.click());
    expect(service.opsCompareFiles).toHaveBeenLastCalledWith({
      body: { left_uri: "local:///L/a.txt", right_uri: "local:///R/b.txt", force_hex: true },
    });
    await settled(() => expect(document.querySelector(".fc-mono tr.differs")!.textContent).toBe("0x00100001"));
    await act(async () => byTest("compare-diff-run")!.click());
    expect(service.opsCompareFiles).toHaveBeenCalledTimes(3);
  });

  it("shows the diff of the newest request when an earlier one answers after it", async () => {
    const answers: Array<(answer: unknown) => void> = [];
    service.opsCompareFiles.mockImplementation(() => new Promise((resolve) => answers.push(resolve)));
    await open(["local:///L/a.txt"], ["local:///R/b.txt"]);
    const hex = [...document.querySelectorAll("label")].find((l) => l.textContent === "Hex Diff")!;
    await act(async () => hex.querySelector("input")!.click());
    expect(answers).toHaveLength(2);
    await act(async () => answers[1]({ ...diff, left_name: "newer.txt" }));
    await settled(() => expect(byTest("compare-diff-head")!.textContent).toContain("newer.txt"));
    await act(async () => {
      answers[0]({ ...diff, left_name: "older.txt" });
      // every step of the answer's way to the dialog (no timer is involved)
      for (let step = 0; step < 10; step++) await Promise.resolve();
    });
    expect(byTest("compare-diff-head")!.textContent).toContain("newer.txt");
  });

  it("a row's Diff button fills the two files and switches to the tab", async () => {
    await open();
    await settled(() => expect(row("c.txt")).toBeTruthy());
    // a file on one side only has nothing to diff against: the other URI is a folder
    expect(row("a.txt").textContent).not.toContain("Diff");
    expect(row("b.txt").textContent).not.toContain("Diff");
    const button = [...row("c.txt").querySelectorAll("button")].find((b) => b.textContent === "Diff")!;
    await act(async () => button.click());
    expect((byTest("compare-left-file") as HTMLInputElement).value).toBe("local:///L/c.txt");
    expect(service.opsCompareFiles).toHaveBeenCalledWith({
      body: { left_uri: "local:///L/c.txt", right_uri: "local:///R/c.txt", force_hex: false },
    });
  });
});

describe("the folder compare dialog's duplicates tab", () => {
  it("never offers the first file of a group and deletes another at once, then scans again", async () => {
    service.opsCompareDuplicates.mockResolvedValue({
      scanned_files: 9,
      total_groups: 1,
      total_wasted_bytes: 2048,
      groups: [
        {
          blake3: "0123456789abcdef0123",
          size: 1024,
          wasted_bytes: 2048,
          files: [
            { uri: "local:///L/1", path: "/L/1" },
            { uri: "local:///L/2", path: "/L/2" },
            { uri: "local:///L/3", path: "/L/3" },
          ],
        },
      ],
    });
    service.vfsDelete.mockResolvedValue({ deleted: 1 });
    const props = await open();
    act(() => buttonNamed("Duplicates").click());
    await act(async () => buttonNamed("Scan Duplicates").click());
    expect(service.opsCompareDuplicates).toHaveBeenCalledWith({
      body: { root_uri: "local:///L/", min_size: 1, show_hidden: false },
    });
    await settled(() => expect(document.querySelector(".fc-card")).not.toBeNull());
    const card = document.querySelector<HTMLElement>(".fc-card")!;
    expect(card.textContent).toContain("0123456789abcdef… 3× 1.0 KB");
    const lines = [...card.querySelectorAll("li")];
    expect(lines.map((li) => li.querySelector("button") !== null)).toEqual([false, true, true]);
    await act(async () => lines[1].querySelector("button")!.click());
    expect(service.vfsDelete).toHaveBeenCalledWith({ body: { uris: ["local:///L/2"] } });
    await settled(() => expect(service.opsCompareDuplicates).toHaveBeenCalledTimes(2));
    expect(props.onReload).toHaveBeenCalledTimes(1);
  });

  it("a file's delete waits disabled while another request of the dialog runs, and works after it", async () => {
    const report = {
      scanned_files: 3,
      total_groups: 1,
      total_wasted_bytes: 2,
      groups: [
        {
          blake3: "feedfacefeedfacefeed",
          size: 1,
          wasted_bytes: 2,
          files: ["1", "2", "3"].map((name) => ({ uri: `local:///L/${name}`, path: `/L/${name}` })),
        },
      ],
    };
    let rescan: (value: unknown) => void = () => {};
    service.opsCompareDuplicates
      .mockResolvedValueOnce(report)
      .mockReturnValueOnce(new Promise((resolve) => (rescan = resolve)));
    service.vfsDelete.mockResolvedValue({ deleted: 1 });
    await open();
    act(() => buttonNamed("Duplicates").click());
    await act(async () => buttonNamed("Scan Duplicates").click());
    await settled(() => expect(document.querySelectorAll(".fc-card li button")).toHaveLength(2));
    const deletes = () => [...document.querySelectorAll<HTMLButtonElement>(".fc-card li button")];
    await act(async () => deletes()[0].click());
    await settled(() => expect(service.opsCompareDuplicates).toHaveBeenCalledTimes(2));
    // the scan after the deletion runs: the other file's delete cannot be pressed into nothing
    expect(deletes()[1].disabled).toBe(true);
    await act(async () => rescan(report));
    await settled(() => expect(deletes()[1].disabled).toBe(false));
    await act(async () => deletes()[1].click());
    expect(service.vfsDelete).toHaveBeenLastCalledWith({ body: { uris: ["local:///L/3"] } });
  });
});
