import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { TransferStrip } from "./TransferStrip";
import type { TransferJob } from "./transfer-rules";
import type { VolumeInfo } from "./pane-rules";

// The service: the item list of a job answers `items`; the errors CSV fails; a cloud backup
// answers `backupNote` when a test sets one; anything else is {}.
let items: unknown[] = [];
let backupNote: string | undefined;
// A continuation's answer a test keeps waiting, and the answers of other routes held by the end
// of their address.
let holdContinue: Promise<Response> | null = null;
const held = new Map<string, Promise<Response>>();
const requested: string[] = [];
beforeEach(() => {
  items = [];
  backupNote = undefined;
  holdContinue = null;
  held.clear();
  requested.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string | URL) => {
      const address = String(url);
      requested.push(address);
      for (const [end, answer] of held) if (address.endsWith(end)) return answer;
      if (address.includes("format=csv")) return new Response("{}", { status: 500 });
      if (address.includes("/items")) return Response.json({ items, total: items.length });
      if (address.endsWith("/cloud-backup")) return Response.json(backupNote ? { note: backupNote } : {});
      if (address.endsWith("/continue") && holdContinue) return holdContinue;
      return Response.json({});
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());
const dom = mountedRoot({ clearStorage: true, language: "en" });
const kWait = { timeout: 15_000 };

const failedJob: TransferJob = {
  id: "j1",
  mode: "copy",
  status: "completed_with_errors",
  total_files: 10,
  completed_files: 8,
  failed_files: 2,
  skipped_files: 0,
  total_bytes: 0,
  bytes_done: 0,
  dest_dir: "D:/Backup",
  source_summary: "2 items",
  error_groups: [{ message: "Access denied", count: 2, sample_paths: ["C:/Users/u//photo.jpg"] }],
};

async function show(jobs: TransferJob[], volumes: VolumeInfo[] = []) {
  await act(async () =>
    dom.root.render(
      <I18nProvider>
        <TransferStrip jobs={jobs} volumes={volumes} showToast={() => {}} onJob={() => {}} onRemove={() => {}} />
      </I18nProvider>,
    ),
  );
}
const buttonNamed = (text: string) =>
  [...document.querySelectorAll<HTMLButtonElement>("button")].find((button) => button.textContent === text)!;

describe("the transfer strip", () => {
  it.each([
    ["another job stays listed", [{ ...failedJob, id: "j2" }]],
    ["no job is left", []],
  ])("an inspector on a job deleted elsewhere closes and says so when %s", async (_case, rest) => {
    const toast = vi.fn();
    const draw = (jobs: TransferJob[]) =>
      act(async () =>
        dom.root.render(
          <I18nProvider>
            <TransferStrip jobs={jobs} volumes={[]} showToast={toast} onJob={() => {}} onRemove={() => {}} />
          </I18nProvider>,
        ),
      );
    await draw([failedJob, ...rest]);
    await act(async () => buttonNamed("Details").click());
    expect(document.querySelector("[data-testid=job-inspector]")).not.toBeNull();
    await draw(rest);
    expect(document.querySelector("[data-testid=job-inspector]")).toBeNull();
    expect(toast).toHaveBeenCalledWith("Transfer removed — permanent entry written to Audit Log.");
    expect(toast).toHaveBeenCalledTimes(1);
  });

  it("shows nothing without jobs", async () => {
    await show([]);
    expect(dom.container.querySelector("[data-testid=transfer-strip]")).toBeNull();
  });

  it("a finished job with failures names its leftovers and writes paths the way its system does", async () => {
    await show([failedJob]);
    expect(dom.container.querySelector("[data-testid=strip-line]")?.textContent).toBe("2 items → D:\\Backup");
    // 8 of 10 files, no bytes known: the files count
    expect(dom.container.querySelector("[data-testid=transfer-strip]")?.getAttribute("data-percent")).toBe("80");
    expect(buttonNamed("Retry failed")).toBeDefined();
    expect(buttonNamed("Errors (2)")).toBeDefined();
  });

  it("the inspector lists the failed items and tells a failed errors CSV download", async () => {
    items = [{ id: "i1", source_path: "C:/Users/u/photo.jpg", status: "failed", total_bytes: 5, error: "denied" }];
    await show([failedJob]);
    await act(async () => buttonNamed("Errors (2)").click());
    const inspector = () => document.querySelector("[data-testid=job-inspector]")!;
    await vi.waitFor(() => expect(inspector().querySelectorAll("[data-testid=ji-item]")).toHaveLength(1), kWait);
    expect(requested.some((address) => /\/api\/transfers\/j1\/items\?.*status=failed/.test(address))).toBe(true);
    expect(inspector().querySelector("[data-testid=ji-item] td")?.textContent).toBe("C:\\Users\\u\\photo.jpg");
    expect(inspector().querySelector(".fc-error-group small")?.textContent).toBe("Sample: C:\\Users\\u\\photo.jpg");
    expect(inspector().querySelector<HTMLInputElement>("[data-testid=ji-dest]")?.value).toBe("local://D:/Backup");
    await act(async () => buttonNamed("Errors CSV").click());
    await vi.waitFor(() => expect(inspector().querySelector("[data-testid=ji-note]")?.textContent).toBeTruthy(), kWait);
  });

  it("a second press of Continue while the first continuation runs sends nothing", async () => {
    let answer: (response: Response) => void = () => {};
    holdContinue = new Promise((resolve) => (answer = resolve));
    await show([failedJob]);
    await act(async () => buttonNamed("Details").click());
    const button = () => document.querySelector<HTMLButtonElement>("[data-testid=ji-continue]")!;
    await vi.waitFor(() => expect(button()).toBeTruthy(), kWait);
    await act(async () => {
      button().click();
      button().click();
    });
    await vi.waitFor(() => expect(button().disabled).toBe(true), kWait);
    await act(async () => button().click());
    const continued = () => requested.filter((address) => address.endsWith("/continue"));
    expect(continued()).toHaveLength(1);
    await act(async () => answer(Response.json({})));
    await vi.waitFor(() => expect(button().disabled).toBe(false), kWait);
    expect(continued()).toHaveLength(1);
  });

  it.each([
    ["Restart", "/api/transfers/j1/restart"],
    ["×", "/api/transfers/j1"],
  ])("the strip's %s waits disabled while its request runs, so a second press sends nothing", async (name, end) => {
    let answer: (response: Response) => void = () => {};
    held.set(end, new Promise((resolve) => (answer = resolve)));
    await show([failedJob]);
    await act(async () => {
      buttonNamed(name).click();
      buttonNamed(name).click();
    });
    const sent = () => requested.filter((address) => address.endsWith(end));
    await vi.waitFor(() => expect(buttonNamed(name).disabled).toBe(true), kWait);
    expect(sent()).toHaveLength(1);
    await act(async () => answer(Response.json({ error: "Transfer job not found" }, { status: 404 })));
    await vi.waitFor(() => expect(buttonNamed(name).disabled).toBe(false), kWait);
    expect(sent()).toHaveLength(1);
  });

  it("the recovery card's volume chips set the destination and name free space only where it is known", async () => {
    await show(
      [failedJob],
      [
        { id: "home", label: "My Folder", uri: "local:///home/u", total_bytes: 0, available_bytes: 0 },
        { id: "d", label: "Data", uri: "local:///mnt/data", total_bytes: 4096, available_bytes: 2048 },
        { id: "p", label: "Peer", uri: "peer://x/", total_bytes: 4096, available_bytes: 1024 },
      ],
    );
    await act(async () => buttonNamed("Details").click());
    const inspector = () => document.querySelector("[data-testid=job-inspector]")!;
    await vi.waitFor(() => expect(inspector()).toBeTruthy(), kWait);
    const chips = [...inspector().querySelectorAll(".fc-chips button")].map((button) => button.textContent);
    expect(chips).toContain("My Folder");
    expect(chips).toContain("Data 2.0 KB");
    expect(chips.some((text) => text?.startsWith("Peer"))).toBe(false);
    await act(async () =>
      [...inspector().querySelectorAll<HTMLButtonElement>(".fc-chips button")]
        .find((b) => b.textContent === "Data 2.0 KB")!
        .click(),
    );
    expect(inspector().querySelector<HTMLInputElement>("[data-testid=ji-dest]")?.value).toBe("local:///mnt/data");
    // a press beside the box keeps the destination chosen; with the job's own one it closes
    const pressBackdrop = () =>
      act(() => {
        document.querySelector(".fc-backdrop")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      });
    pressBackdrop();
    expect(document.querySelector("[data-testid=job-inspector]")).not.toBeNull();
    typeInto(inspector().querySelector<HTMLInputElement>("[data-testid=ji-dest]")!, "local://D:/Backup");
    pressBackdrop();
    expect(document.querySelector("[data-testid=job-inspector]")).toBeNull();
  });

  // The service writes these in Hungarian; the English page shows them in English.
  it("words the service's pause reason, error groups and backup note in the page's language", async () => {
    const pausedJob: TransferJob = {
      ...failedJob,
      status: "paused",
      pause_reason: "Felhő mentésből visszaállítva — Folytatás gombbal indítható",
      error_groups: [{ message: "Hozzáférés megtagadva (Permission denied, os error 13)", count: 2 }],
    };
    backupNote = "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva).";
    await show([pausedJob]);
    expect(dom.container.querySelector("[data-testid=strip-line]")?.textContent).toBe(
      "Restored from a cloud backup — start it with Continue",
    );
    await act(async () => buttonNamed("Details").click());
    const inspector = () => document.querySelector("[data-testid=job-inspector]")!;
    await vi.waitFor(() => expect(inspector()).toBeTruthy(), kWait);
    expect(inspector().querySelector(".fc-warning")?.textContent).toBe(
      "Auto-Pause Reason: Restored from a cloud backup — start it with Continue",
    );
    expect(inspector().querySelector(".fc-error-group")?.textContent).toContain(
      "2x Access denied (Permission denied, os error 13)",
    );
    await act(async () => buttonNamed("Cloud Backup").click());
    await vi.waitFor(
      () =>
        expect(inspector().querySelector("[data-testid=ji-note]")?.textContent).toBe(
          "Saved to the local profile (Quendrial Cloud sync is switched off).",
        ),
      kWait,
    );
  });

  it("the inspector's cloud backup says it is done for a job with nothing left to recover too", async () => {
    const doneJob: TransferJob = { ...failedJob, status: "completed", completed_files: 10, failed_files: 0 };
    await show([doneJob]);
    await act(async () => buttonNamed("Details").click());
    const inspector = () => document.querySelector("[data-testid=job-inspector]")!;
    await vi.waitFor(() => expect(inspector()).toBeTruthy(), kWait);
    // no recovery card: nothing failed or waits
    expect(inspector().querySelector("[data-testid=ji-dest]")).toBeNull();
    await act(async () => buttonNamed("Cloud Backup").click());
    await vi.waitFor(
      () => expect(inspector().querySelector("[data-testid=ji-note]")?.textContent).toBe("Backed up!"),
      kWait,
    );
    expect(requested.some((address) => address.endsWith("/api/transfers/j1/cloud-backup"))).toBe(true);
  });

  it("a cloud backup on its way takes no second press and holds the continuation; its failure is told", async () => {
    let answer: (response: Response) => void = () => {};
    held.set("/cloud-backup", new Promise((resolve) => (answer = resolve)));
    await show([failedJob]);
    await act(async () => buttonNamed("Details").click());
    const inspector = () => document.querySelector("[data-testid=job-inspector]")!;
    await vi.waitFor(() => expect(inspector()).toBeTruthy(), kWait);
    await act(async () => {
      buttonNamed("Backup State to Cloud").click();
      buttonNamed("Cloud Backup").click();
    });
    const backups = () => requested.filter((address) => address.endsWith("/cloud-backup"));
    await vi.waitFor(() => expect(buttonNamed("Cloud Backup").disabled).toBe(true), kWait);
    expect(buttonNamed("Backup State to Cloud").disabled).toBe(true);
    expect(inspector().querySelector<HTMLButtonElement>("[data-testid=ji-continue]")!.disabled).toBe(true);
    expect(backups()).toHaveLength(1);
    await act(async () => answer(Response.json({ error: "cloud is unreachable" }, { status: 502 })));
    await vi.waitFor(
      () => expect(inspector().querySelector("[data-testid=ji-note]")?.textContent).toBe("cloud is unreachable"),
      kWait,
    );
    expect(buttonNamed("Cloud Backup").disabled).toBe(false);
  });
});
