import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { english, hungarian } from "../../i18n/fixed-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { DetailPane } from "./DriveDetailPane";
import type { DriveSummary } from "./drive-rules";
import type { DrivesModel } from "./useDrives";

const dom = mountedRoot();

const kDrive = { id: "drive-1", is_online: true, custom_name: "Archive" } as unknown as DriveSummary;

/** The pane's model: the chosen drive with no detail loaded yet, and what the test sets. */
function modelOf(change: Partial<DrivesModel>): DrivesModel {
  return {
    selected: kDrive,
    tr: english,
    tab: "stats",
    detail: null,
    policy: null,
    scanning: new Set<string>(),
    phone: false,
    localName: "this machine",
    startScan: vi.fn(async () => undefined),
    setEditingDrive: vi.fn(),
    isLocalDrive: () => true,
    ...change,
  } as unknown as DrivesModel;
}

const button = (testId: string) => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${testId}]`)!;

describe("the drive pane's scan buttons", () => {
  it("start a quick index or a bit-rot check of the chosen drive", async () => {
    const model = modelOf({});
    await act(async () => dom.root.render(<DetailPane model={model} />));
    expect(button("dv-quick-scan").textContent).toBe("Quick Scan");
    expect(button("dv-bitrot-scan").textContent).toBe("Bit-rot check");
    await act(async () => button("dv-quick-scan").click());
    await act(async () => button("dv-bitrot-scan").click());
    expect(model.startScan).toHaveBeenNthCalledWith(1, kDrive, false);
    expect(model.startScan).toHaveBeenNthCalledWith(2, kDrive, true);
  });

  it.each([
    ["while a scan of the drive runs", { scanning: new Set(["drive-1"]) }],
    ["while the drive is offline", { selected: { ...kDrive, is_online: false } }],
  ])("are disabled %s", async (_when, change) => {
    await act(async () => dom.root.render(<DetailPane model={modelOf(change as Partial<DrivesModel>)} />));
    expect(button("dv-quick-scan").disabled).toBe(true);
    expect(button("dv-bitrot-scan").disabled).toBe(true);
    expect(button("dv-customise").disabled).toBe(false);
  });
});

describe("the drive pane's ways into other modules", () => {
  const openers = () => ({ openMonitor: vi.fn(), openInCommander: vi.fn(), openSmartCopy: vi.fn() });
  const shown = () =>
    ["dv-open-monitor", "dv-open-commander", "dv-smart-copy"].filter((testId) => button(testId) !== null);

  it("open the monitor on the drive's machine, and its folder in the commander and in smart copy", async () => {
    const calls = openers();
    const drive = { ...kDrive, last_mount_path: "/media/archive", last_device_name: "studio" };
    await act(async () => dom.root.render(<DetailPane model={modelOf({ selected: drive, ...calls })} />));
    expect(shown()).toEqual(["dv-open-monitor", "dv-open-commander", "dv-smart-copy"]);
    await act(async () => button("dv-open-monitor").click());
    await act(async () => button("dv-open-commander").click());
    await act(async () => button("dv-smart-copy").click());
    expect(calls.openMonitor).toHaveBeenCalledWith("studio");
    expect(calls.openInCommander).toHaveBeenCalledWith("/media/archive");
    expect(calls.openSmartCopy).toHaveBeenCalledWith("/media/archive");
  });

  it.each([
    ["an offline drive", { ...kDrive, is_online: false, last_mount_path: "/media/archive" }, () => true],
    ["another machine's drive", { ...kDrive, id: "remote::x", last_mount_path: "/mnt/x" }, () => false],
    ["a drive of this machine without a mount path", kDrive, () => true],
  ])("offer only the monitor for %s", async (_what, drive, isLocalDrive) => {
    await act(async () =>
      dom.root.render(<DetailPane model={modelOf({ selected: drive as DriveSummary, isLocalDrive, ...openers() })} />),
    );
    expect(shown()).toEqual(["dv-open-monitor"]);
  });
});

describe("the drive pane's notices and tables", () => {
  it("keeps the generic adapter notice behind a button on a phone", async () => {
    const selected = { ...kDrive, generic_bridge_warning: true };
    await act(async () => dom.root.render(<DetailPane model={modelOf({ selected })} />));
    expect(button("dv-bridge-warning")).not.toBeNull();
    await act(async () => dom.root.render(<DetailPane key="phone" model={modelOf({ selected, phone: true })} />));
    expect(button("dv-bridge-warning")).toBeNull();
    await act(async () => button("dv-bridge-toggle").click());
    expect(button("dv-bridge-warning")?.textContent).toContain("volume UUID");
  });

  it("marks a deleted file as a caution next to bit-rot and added files", async () => {
    const detail = {
      summary: kDrive,
      change_events: ["bitrot", "added", "deleted", "modified"].map((event_type, id) => ({
        id,
        event_type,
        rel_path: `${event_type}.txt`,
      })),
    };
    await act(async () => dom.root.render(<DetailPane model={modelOf({ detail, tab: "changes" })} />));
    const marks = [...dom.container.querySelectorAll("[data-testid=dv-changes] tr")].map(
      (row) => row.querySelector("td")!.className,
    );
    expect(marks).toEqual(["conflict", "changed", "st-caution", ""]);
  });

  it("lists every largest file the service sent, not only the first ten", async () => {
    const detail = {
      summary: { ...kDrive, used_bytes: 100 },
      type_breakdown: [{ category: "Egyéb", file_count: 1, total_bytes: 100 }],
      largest_files: Array.from({ length: 50 }, (_, index) => ({ rel_path: `f${index}.bin`, size: 50 - index })),
    };
    await act(async () => dom.root.render(<DetailPane model={modelOf({ detail })} />));
    expect(dom.container.textContent).toContain("f49.bin");
  });

  it.each([
    ["an English", english, "Move · Completed", "Nightly · Cancelled"],
    ["a Hungarian", hungarian, "Áthelyezés · Sikeres", "Nightly · Megszakítva"],
  ])("words the audit's default labels and states in %s page", async (_page, tr, defaultLabel, ownLabel) => {
    // The service labels a job that had none "Áthelyezés" (a move) or "Másolás" (a copy).
    const audit = [
      { id: "a1", label: "Áthelyezés", status: "completed", completed_files: 1, total_files: 1 },
      { id: "a2", label: "Nightly", status: "cancelled", completed_files: 0, total_files: 2 },
    ];
    await act(async () => dom.root.render(<DetailPane model={modelOf({ tr, audit, tab: "audit" })} />));
    const cells = [...dom.container.querySelectorAll("[data-testid=dv-audit] tr")].map(
      (row) => row.querySelectorAll("td")[1].textContent,
    );
    expect(cells).toEqual([defaultLabel, ownLabel]);
  });
});
