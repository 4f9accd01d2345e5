import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../../i18n/I18nProvider";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { TransferStrip } from "./TransferStrip";
import type { TransferJob } from "./transfer-rules";
import type { VolumeInfo } from "./pane-rules";

// The service: the item list of a job answers `items`; the errors CSV fails; anything else is {}.
let items: unknown[] = [];
const requested: string[] = [];
beforeEach(() => {
  items = [];
  requested.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string | URL) => {
      const address = String(url);
      requested.push(address);
      if (address.includes("format=csv")) return new Response("{}", { status: 500 });
      if (address.includes("/items")) return Response.json({ items, total: items.length });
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
});
