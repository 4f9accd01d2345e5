import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { TransferServicesContext, transferServices, type TransferServices } from "../../shell/transfer-services";
import { pressKey, typeInto } from "../../helpers/user-input.test-support";
import SmartCopy from "./SmartCopy";
import type { SmartCopyProps } from "./useSmartCopy";
import type { PlanItem } from "./fit-rules";

// The plan waits 150 ms after the last change; a busy machine may take seconds more.
const kWait = { timeout: 15_000 };

beforeEach(() => {
  // Nothing reaches a service: the sign-in status and the profile are simply not there.
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response("{}", { status: 404 })),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot({ clearStorage: true, language: "en" });

/** A services record whose every call is noted and answers what `answers` gives it. */
function recordingServices(answers: Partial<Record<keyof TransferServices, unknown>>) {
  const calls: Array<[string, unknown[]]> = [];
  const entries = Object.keys(transferServices).map((name) => [
    name,
    async (...args: unknown[]) => {
      calls.push([name, args]);
      return answers[name as keyof TransferServices] ?? null;
    },
  ]);
  return { services: Object.fromEntries(entries) as TransferServices, calls };
}

const baseProps: SmartCopyProps = {
  presentation: "app",
  initialMode: "copy",
  initialSources: [],
  initialDest: "local:///dest",
  initialVerify: false,
  initialConflict: "",
  volumes: [],
  jobs: [],
  showToast: () => {},
  onJobCreated: () => {},
};

/** A row of a plan: a file of 10 bytes unless told otherwise. */
function planItem(uri: string, change: Partial<PlanItem> = {}): PlanItem {
  const path = uri.replace(/^local:\/\//, "");
  const name = path.slice(path.lastIndexOf("/") + 1);
  const row = {
    uri,
    name,
    path,
    is_dir: false,
    has_children: false,
    file_count: 1,
    size_bytes: 10,
    scan_truncated: false,
  };
  return { ...row, ...change };
}

/** The planner shows the destination and start button of a hand-over and plans its sources there. */
async function expectPlanned(calls: Array<[string, unknown[]]>, sources: string[], dest: string, start: string) {
  expect(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-dest]")?.value).toBe(dest);
  expect(dom.container.querySelector("[data-testid=bc-start]")?.textContent).toBe(start);
  await vi.waitFor(
    () =>
      expect(calls.filter(([name]) => name === "planBrindlet").map(([, args]) => args[0])).toContainEqual(
        expect.objectContaining({ sources, dest_dir: dest }),
      ),
    kWait,
  );
}

const render = (services: TransferServices, props: Partial<SmartCopyProps>) =>
  renderInLanguage(
    dom,
    "en",
    <TransferServicesContext.Provider value={services}>
      <SmartCopy {...baseProps} {...props} />
    </TransferServicesContext.Provider>,
  );

describe("smart copy and the transfer services record", () => {
  it("reads the history through the record's audit", async () => {
    const { services, calls } = recordingServices({
      mergedAudit: {
        entries: [{ id: "a1", job_id: "j9", status: "completed", label: "Nightly photos", mode: "copy" }],
        cloud_count: 0,
      },
    });
    await render(services, { initialTab: "history" });
    await vi.waitFor(
      () => expect(dom.container.querySelector("[data-testid=bc-history]")?.textContent).toContain("Nightly photos"),
      kWait,
    );
    expect(calls).toContainEqual(["mergedAudit", []]);
  });

  /** A finished copy of one file of 2 KB. */
  const kDoneJob = {
    id: "j1",
    mode: "copy",
    status: "completed",
    total_files: 1,
    completed_files: 1,
    failed_files: 0,
    skipped_files: 0,
    bytes_done: 2048,
    total_bytes: 2048,
    source_summary: "/from",
    dest_dir: "/to",
  };

  it("a job card's title and figures stay on one line of the card", async () => {
    const { services } = recordingServices({});
    await render(services, { initialTab: "queue", jobs: [kDoneJob] as SmartCopyProps["jobs"] });
    const card = dom.container.querySelector("[data-testid=bc-job]")!;
    // the card is a column of rows: the title must not be a row apart from its figures
    const line = card.querySelector("[data-testid=bc-job-line]");
    expect(line?.querySelector("strong")?.textContent).toBe("Copy");
    expect(line?.textContent).toMatch(/^Copy · Completed · 1\/1 files · 2.0 KB \/ 2.0 KB \(100%\)/);
    expect([...card.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent?.trim())).toBe(
      false,
    );
  });

  it("a job card's Restart waits disabled while its restart is on its way, so a second press sends nothing", async () => {
    let answer: (response: Response) => void = () => {};
    const held = new Promise<Response>((resolve) => (answer = resolve));
    const restarts: string[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string | URL) => {
        if (!String(url).endsWith("/restart")) return new Response("{}", { status: 404 });
        restarts.push(String(url));
        return held;
      }),
    );
    const { services } = recordingServices({});
    await render(services, { initialTab: "queue", jobs: [kDoneJob] as SmartCopyProps["jobs"] });
    const restart = () =>
      [...dom.container.querySelectorAll<HTMLButtonElement>("[data-testid=bc-job] button")].find(
        (button) => button.textContent === "Restart",
      )!;
    await act(async () => {
      restart().click();
      restart().click();
    });
    await vi.waitFor(() => expect(restart().disabled).toBe(true), kWait);
    expect(restarts).toHaveLength(1);
    await act(async () => answer(Response.json({ error: "Transfer job not found" }, { status: 400 })));
    await vi.waitFor(() => expect(restart().disabled).toBe(false), kWait);
  });

  it("a job card's share follows its files where the job has no byte total", async () => {
    const { services } = recordingServices({});
    // 2 of 10 files copied and 1 skipped, the sizes not known
    const job = {
      ...kDoneJob,
      status: "running",
      total_files: 10,
      completed_files: 2,
      skipped_files: 1,
      bytes_done: 0,
      total_bytes: 0,
    };
    await render(services, { initialTab: "queue", jobs: [job] as SmartCopyProps["jobs"] });
    const card = dom.container.querySelector("[data-testid=bc-job]")!;
    expect(card.querySelector("[data-testid=bc-job-line]")?.textContent).toContain("(30%)");
    expect(card.querySelector<HTMLElement>(".fc-bar-done")?.style.width).toBe("30%");
  });

  it("words a job card's failure groups in the page's language", async () => {
    const { services } = recordingServices({});
    const job = {
      ...kDoneJob,
      status: "completed_with_errors",
      failed_files: 3,
      error_groups: [
        { message: "Forrás vagy cél nem található (No such file or directory)", count: 2, sample_paths: [] },
        { message: "custom reason", count: 1, sample_paths: [] },
      ],
    };
    await render(services, { initialTab: "queue", jobs: [job] as SmartCopyProps["jobs"] });
    expect([...dom.container.querySelectorAll(".fc-error-group")].map((group) => group.textContent)).toEqual([
      "2x Source or destination not found (No such file or directory)",
      "1x custom reason",
    ]);
  });

  it("plans and starts a copy through the record, handing it the options shown", async () => {
    const onJobCreated = vi.fn();
    const item = planItem("local:///src/a.txt");
    const { services, calls } = recordingServices({
      planBrindlet: { items: [item], dest_total_bytes: 1000, dest_free_bytes: 1000, dest_volume_label: "Dest" },
      createTransfer: { id: "j1", status: "queued" },
    });
    await render(services, { initialSources: [item.uri], onJobCreated });
    await vi.waitFor(() => expect(dom.container.querySelectorAll("[data-testid=bc-row]").length).toBe(1), kWait);
    await act(async () => (dom.container.querySelector("[data-testid=bc-start]") as HTMLButtonElement).click());
    await vi.waitFor(() => expect(onJobCreated).toHaveBeenCalledWith({ id: "j1", status: "queued" }), kWait);
    const planned = calls.find(([name]) => name === "planBrindlet")?.[1][0] as Record<string, unknown>;
    expect(planned).toMatchObject({ sources: [item.uri], dest_dir: "local:///dest" });
    const created = calls.find(([name]) => name === "createTransfer")?.[1][0] as Record<string, unknown>;
    expect(created).toMatchObject({ sources: [item.uri], mode: "copy" });
    // The shown options as they are; the record fills in whatever the view leaves out.
    expect(created.options).toMatchObject({ concurrency: 4, max_retries: 1, bandwidth_limit_mbps: 0 });
  });

  it("takes a history entry back into the planner: its source, destination and mode", async () => {
    const { services, calls } = recordingServices({
      mergedAudit: {
        entries: [
          { id: "a1", job_id: "gone", status: "completed", mode: "move", source_summary: "/from", dest_summary: "/to" },
        ],
        cloud_count: 0,
      },
    });
    await render(services, { initialTab: "history" });
    await vi.waitFor(() => expect(dom.container.querySelector("[data-testid=bc-history-load]")).not.toBeNull(), kWait);
    await act(async () => (dom.container.querySelector("[data-testid=bc-history-load]") as HTMLButtonElement).click());
    expect(dom.container.querySelector("[data-testid=bc-status]")?.textContent).toBe("Loaded from history.");
    await expectPlanned(calls, ["local:///from"], "local:///to", "Start Move");
  });

  it("words the service's notes of a job restored from its backup and of a saved backup in the page's language", async () => {
    const { services } = recordingServices({
      backupJobToCloud: { note: "Helyi profilba mentve (a Quendrial Cloud felhőszinkron jelenleg ki van kapcsolva)." },
    });
    const job = {
      ...kDoneJob,
      status: "paused",
      pause_reason: "Felhő mentésből visszaállítva — Folytatás gombbal indítható",
    };
    await render(services, { initialTab: "queue", jobs: [job] as SmartCopyProps["jobs"] });
    expect(dom.container.querySelector("[data-testid=bc-job] .fc-warning")?.textContent).toBe(
      "Restored from a cloud backup — start it with Continue",
    );
    await act(async () => dom.container.querySelector<HTMLButtonElement>("[data-testid=bc-job-backup]")!.click());
    await vi.waitFor(() =>
      expect(dom.container.querySelector("[data-testid=bc-status]")?.textContent).toBe(
        "Saved to the local profile (Quendrial Cloud sync is switched off).",
      ),
    );
  });

  it("continues a job's leftovers and saves its state to the cloud through the record", async () => {
    const onJobCreated = vi.fn();
    const { services, calls } = recordingServices({
      continueTransfer: { id: "j2", status: "queued" },
      backupJobToCloud: { note: "Saved to the cloud." },
    });
    const job = { id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 2, dest_dir: "/to" };
    await render(services, { initialTab: "queue", jobs: [job] as SmartCopyProps["jobs"], onJobCreated });
    const button = (text: string) =>
      [...dom.container.querySelectorAll<HTMLButtonElement>("[data-testid=bc-job] button")].find(
        (candidate) => candidate.textContent === text,
      )!;
    await act(async () => button("Redirect Dest").click());
    await act(async () => button("Continue Here").click());
    expect(calls).toContainEqual([
      "continueTransfer",
      ["j1", { new_dest_dir: undefined, include_failed: true, include_pending: true }],
    ]);
    expect(onJobCreated).toHaveBeenCalledWith({ id: "j2", status: "queued" });
    await act(async () => button("Cloud Backup").click());
    expect(calls).toContainEqual(["backupJobToCloud", ["j1"]]);
    expect(dom.container.querySelector("[data-testid=bc-status]")?.textContent).toBe("Saved to the cloud.");
  });

  it("a job's redirect field opens on its button, starts at the job's destination and sends the one typed", async () => {
    const { services, calls } = recordingServices({
      continueTransfer: { id: "j1", status: "queued", dest_dir: "/elsewhere" },
    });
    const jobs = [
      { id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/to" },
      { id: "j0", mode: "copy", status: "completed", total_files: 1, completed_files: 1, dest_dir: "/old" },
    ] as SmartCopyProps["jobs"];
    let list = [...jobs];
    const onJobs = vi.fn((change: (current: typeof list) => typeof list) => {
      list = change(list);
    });
    await render(services, { initialTab: "queue", jobs, onJobs });
    const cards = dom.container.querySelectorAll("[data-testid=bc-job]");
    // a job without leftovers has nothing to redirect
    expect(cards[1].querySelector("[data-testid=bc-job-redirect]")).toBeNull();
    const field = () => cards[0].querySelector<HTMLInputElement>("[data-testid=bc-job-redirect-dest]");
    expect(field()).toBeNull();
    await act(async () => cards[0].querySelector<HTMLButtonElement>("[data-testid=bc-job-redirect]")!.click());
    expect(field()?.value).toBe("local:///to");
    typeInto(field()!, "  local:///elsewhere ");
    const here = [...cards[0].querySelectorAll<HTMLButtonElement>("button")].find(
      (b) => b.textContent === "Continue Here",
    )!;
    await act(async () => here.click());
    expect(calls).toContainEqual([
      "continueTransfer",
      ["j1", { new_dest_dir: "local:///elsewhere", include_failed: true, include_pending: true }],
    ]);
    await vi.waitFor(() => expect(onJobs).toHaveBeenCalled(), kWait);
    // the answer takes the listed job's place instead of becoming a second card
    expect(list.map((job) => [job.id, job.dest_dir])).toEqual([
      ["j1", "/elsewhere"],
      ["j0", "/old"],
    ]);
  });

  it("takes the desktop shell's hand-over while shown: sources, destination and mode", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    const stop = vi.fn();
    window.__QUENDRIAL_SHELL__ = {
      invoke: async () => null,
      listen: (event, handler) => {
        handlers.set(event, handler);
        return stop;
      },
      emit: () => {},
    };
    try {
      const { services, calls } = recordingServices({});
      await render(services, {});
      await vi.waitFor(() => expect(handlers.has("brindlet-incoming")).toBe(true), kWait);
      act(() => handlers.get("brindlet-incoming")!({ sources: ["/home/u/a.txt"], dest_dir: "/mnt/usb", mode: "move" }));
      await expectPlanned(calls, ["local:///home/u/a.txt"], "local:///mnt/usb", "Start Move");
      // a hand-over without a destination keeps the one chosen
      act(() => handlers.get("brindlet-incoming")!({ sources: ["/home/u/b.txt"], dest_dir: null, mode: "copy" }));
      expect(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-dest]")?.value).toBe("local:///mnt/usb");
      expect(dom.container.querySelector("[data-testid=bc-start]")?.textContent).toBe("Start Copy");
      act(() => dom.root.render(null));
      await vi.waitFor(() => expect(stop).toHaveBeenCalled(), kWait);
    } finally {
      delete window.__QUENDRIAL_SHELL__;
    }
  });

  it.each([
    ["modal", "onClose"],
    ["app", "onDock"],
  ] as const)("the %s header's dock button calls %s", async (presentation, callback) => {
    const spy = vi.fn();
    const { services } = recordingServices({});
    await render(services, { presentation, canDock: true, [callback]: spy });
    act(() => dom.container.querySelector<HTMLButtonElement>("[data-testid=bc-dock]")!.click());
    expect(spy).toHaveBeenCalledTimes(1);
  });

  it("a frame that cannot dock shows no dock button", async () => {
    const { services } = recordingServices({});
    await render(services, { presentation: "popout", canDock: false, onDock: vi.fn() });
    expect(dom.container.querySelector("[data-testid=bc-dock]")).toBeNull();
  });

  it("a failed errors-CSV download of a job card is told in the error line", async () => {
    const { services, calls } = recordingServices({});
    const job = { id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/to" };
    await render(services, { initialTab: "queue", jobs: [job] as SmartCopyProps["jobs"] });
    // The view's first plan, 150 ms after it opens, clears the error line once answered; the
    // download is pressed after that answer, or on a busy machine the plan's answer could come
    // between the failure and the test's look at the line, and wipe it.
    await vi.waitFor(() => expect(calls.map(([name]) => name)).toContain("planBrindlet"), kWait);
    await act(async () => {});
    const csv = [...dom.container.querySelectorAll<HTMLButtonElement>("[data-testid=bc-job] button")].find(
      (candidate) => candidate.textContent === "CSV",
    )!;
    await act(async () => csv.click());
    await vi.waitFor(
      () => expect(dom.container.querySelector("[data-testid=bc-error]")?.textContent).toBeTruthy(),
      kWait,
    );
  });

  it("a cloud backup that fails after one that worked does not leave the earlier success on show", async () => {
    let refuse = false;
    const { services, calls } = recordingServices({});
    services.backupJobToCloud = async () => {
      if (refuse) throw new Error("Transfer job not found");
      return { note: "Saved to the cloud." };
    };
    const jobs = [
      { id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/to" },
      { id: "j2", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/other" },
    ] as SmartCopyProps["jobs"];
    await render(services, { initialTab: "queue", jobs });
    // Pressed after the first plan has answered, whose success clears the error line.
    await vi.waitFor(() => expect(calls.map(([name]) => name)).toContain("planBrindlet"), kWait);
    await act(async () => {});
    const line = (kind: "error" | "status") => dom.container.querySelector(`[data-testid=bc-${kind}]`)?.textContent;
    const backup = (card: number) => {
      const cards = dom.container.querySelectorAll("[data-testid=bc-job]");
      return act(async () => cards[card].querySelector<HTMLButtonElement>("[data-testid=bc-job-backup]")!.click());
    };
    await backup(0);
    await vi.waitFor(() => expect(line("status")).toBe("Saved to the cloud."), kWait);
    refuse = true;
    await backup(1);
    await vi.waitFor(() => expect(line("error")).toBe("Transfer job not found"), kWait);
    expect(line("status")).toBeUndefined();
  });

  it("shows the plan of the destination now chosen when an earlier destination's plan answers after it", async () => {
    let answerFirst: (answer: unknown) => void = () => {};
    const { services, calls } = recordingServices({});
    services.planBrindlet = async (request) => {
      calls.push(["planBrindlet", [request]]);
      const dest = (request as { dest_dir: string }).dest_dir;
      if (dest === "local:///dest")
        return new Promise((resolve) => {
          answerFirst = resolve;
        });
      return {
        items: [planItem("local:///src/a.txt")],
        dest_total_bytes: 1000,
        dest_free_bytes: 900,
        dest_volume_label: "Other",
      };
    };
    await render(services, { initialSources: ["local:///src/a.txt"] });
    await vi.waitFor(() => expect(calls.some(([name]) => name === "planBrindlet")).toBe(true), kWait);
    typeInto(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-dest]")!, "local:///other");
    const summary = () => dom.container.querySelector("[data-testid=bc-summary]")?.textContent ?? "";
    await vi.waitFor(() => expect(summary()).toContain("Other"), kWait);
    // the first destination's plan arrives late: it is no longer the one asked for
    await act(async () => {
      answerFirst({
        items: [planItem("local:///src/a.txt", { size_bytes: 5000 })],
        dest_total_bytes: 100,
        dest_free_bytes: 10,
        dest_volume_label: "Stale",
      });
      // every step of the answer's way to the view (no timer is involved)
      for (let step = 0; step < 10; step++) await Promise.resolve();
    });
    expect(summary()).toContain("Other");
    expect(summary()).not.toContain("Stale");
  });

  it.each([
    ["start", "createTransfer", "bc-start"],
    ["preset save", "savePreset", "bc-preset-save"],
  ] as const)("a second %s press while the first request runs sends nothing", async (_, route, testId) => {
    const item = planItem("local:///src/a.txt");
    let answer: (value: unknown) => void = () => {};
    const { services, calls } = recordingServices({
      planBrindlet: { items: [item], dest_total_bytes: 1000, dest_free_bytes: 1000 },
    });
    services[route] = (async (...args: unknown[]) => {
      calls.push([route, args]);
      return new Promise((resolve) => {
        answer = resolve;
      });
    }) as never;
    await render(services, { initialSources: [item.uri] });
    await vi.waitFor(() => expect(dom.container.querySelectorAll("[data-testid=bc-row]").length).toBe(1), kWait);
    typeInto(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-preset-name]")!, "Nightly");
    const button = () => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${testId}]`)!;
    await act(async () => {
      button().click();
      button().click();
    });
    await vi.waitFor(() => expect(button().disabled).toBe(true), kWait);
    await act(async () => button().click());
    expect(calls.filter(([name]) => name === route)).toHaveLength(1);
    await act(async () => answer({ id: "x1", name: "Nightly", status: "queued" }));
  });

  // Enter in a box with its own button presses that button; in the F5 dialog it is then not the
  // dialog's Enter, which would start the copy.
  it("Enter in the preset name saves the preset and starts no copy, also in the F5 dialog", async () => {
    const item = planItem("local:///src/a.txt");
    const { services, calls } = recordingServices({
      planBrindlet: { items: [item], dest_total_bytes: 1000, dest_free_bytes: 1000 },
      savePreset: { id: "cp-1", name: "Nightly", mode: "copy" },
    });
    await render(services, { presentation: "modal", initialSources: [item.uri], onClose: () => {} });
    await vi.waitFor(() => expect(dom.container.querySelectorAll("[data-testid=bc-row]").length).toBe(1), kWait);
    const name = dom.container.querySelector<HTMLInputElement>("[data-testid=bc-preset-name]")!;
    typeInto(name, "Nightly");
    await act(async () => pressKey("Enter", name));
    await vi.waitFor(() => expect(calls.some(([route]) => route === "savePreset")).toBe(true), kWait);
    expect(calls.some(([route]) => route === "createTransfer")).toBe(false);
  });

  it("offers no redirect for a running job, whose continue the service refuses", async () => {
    const { services } = recordingServices({});
    const jobs = [
      { id: "run", mode: "copy", status: "running", total_files: 3, completed_files: 1, pending_files: 2 },
      { id: "wait", mode: "copy", status: "paused", total_files: 3, completed_files: 1, pending_files: 2 },
    ] as SmartCopyProps["jobs"];
    await render(services, { initialTab: "queue", jobs, onJobs: () => {} });
    const card = (id: string) => dom.container.querySelector(`[data-testid=bc-job][data-id=${id}]`)!;
    expect(card("run").querySelector("[data-testid=bc-job-redirect]")).toBeNull();
    expect(card("wait").querySelector("[data-testid=bc-job-redirect]")).not.toBeNull();
  });

  it("Enter in a job's redirect field continues the job there", async () => {
    const { services, calls } = recordingServices({ continueTransfer: { id: "j1", status: "queued" } });
    const jobs = [{ id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/to" }];
    await render(services, { initialTab: "queue", jobs: jobs as SmartCopyProps["jobs"], onJobs: () => {} });
    await act(async () => dom.container.querySelector<HTMLButtonElement>("[data-testid=bc-job-redirect]")!.click());
    const field = dom.container.querySelector<HTMLInputElement>("[data-testid=bc-job-redirect-dest]")!;
    typeInto(field, "local:///elsewhere");
    await act(async () => pressKey("Enter", field));
    expect(calls).toContainEqual([
      "continueTransfer",
      ["j1", { new_dest_dir: "local:///elsewhere", include_failed: true, include_pending: true }],
    ]);
  });

  it.each([
    [
      "the history",
      "mergedAudit",
      "all",
      "bc-history-failure",
      { entries: [], cloud_count: 0 },
      "No matching history entries.",
    ],
    ["the cloud snapshots", "listCloudBackups", "cloud", "bc-snapshots-failure", [], "No cloud snapshots saved yet."],
  ] as const)(
    "a failed read of %s tells why with a retry instead of the empty list's text",
    async (_, call, filter, testId, emptyAnswer, emptyText) => {
      let fails = true;
      const { services } = recordingServices({ mergedAudit: { entries: [], cloud_count: 0 } });
      (services as unknown as Record<string, () => Promise<unknown>>)[call] = async () => {
        // the service's own failure, in Hungarian, with its English twin in the transfers' texts
        if (fails) throw new Error("I/O hiba");
        return emptyAnswer;
      };
      await render(services, { initialTab: "history" });
      await act(async () => dom.container.querySelector<HTMLElement>(`[data-testid=bc-filter-${filter}]`)!.click());
      const failure = () => dom.container.querySelector(`[data-testid=${testId}]`);
      const history = () => dom.container.querySelector(".bc-history")!.textContent;
      await vi.waitFor(() => expect(failure()?.textContent).toContain("I/O error"), kWait);
      expect(history()).not.toContain(emptyText);

      fails = false;
      await act(async () => dom.container.querySelector<HTMLElement>(`[data-testid=${testId}-retry]`)!.click());
      await vi.waitFor(() => expect(history()).toContain(emptyText), kWait);
      expect(failure()).toBeNull();
    },
  );

  it("shows the newest history when an earlier read answers after it", async () => {
    const answers: Array<(value: unknown) => void> = [];
    const { services } = recordingServices({});
    services.mergedAudit = () =>
      new Promise((resolve) => {
        answers.push(resolve);
      });
    await render(services, { initialTab: "history" });
    await vi.waitFor(() => expect(answers.length).toBe(1), kWait);
    const refresh = [...dom.container.querySelectorAll("button")].find((b) => b.textContent === "Refresh")!;
    await act(async () => refresh.click());
    await vi.waitFor(() => expect(answers.length).toBe(2), kWait);
    const history = () => dom.container.querySelector("[data-testid=bc-history]")?.textContent ?? "";
    await act(async () => answers[1]({ entries: [{ id: "a2", status: "completed", label: "Newer run" }] }));
    await vi.waitFor(() => expect(history()).toContain("Newer run"), kWait);
    await act(async () => {
      answers[0]({ entries: [{ id: "a1", status: "completed", label: "Older run" }] });
      for (let step = 0; step < 10; step++) await Promise.resolve();
    });
    expect(history()).toContain("Newer run");
    expect(history()).not.toContain("Older run");
  });

  it("a folder row asks for its entries once however often its arrow is pressed meanwhile", async () => {
    const folder = planItem("local:///src/photos", { is_dir: true, has_children: true, file_count: 2, size_bytes: 20 });
    const { services, calls } = recordingServices({
      planBrindlet: { items: [folder], dest_total_bytes: 0, dest_free_bytes: 0 },
    });
    await render(services, { initialSources: [folder.uri] });
    await vi.waitFor(() => expect(dom.container.querySelector(".bc-expand")?.tagName).toBe("BUTTON"), kWait);
    const arrow = dom.container.querySelector<HTMLButtonElement>("button.bc-expand")!;
    await act(async () => {
      arrow.click();
      arrow.click();
    });
    const expansions = calls.filter(
      ([name, args]) => name === "planBrindlet" && (args[0] as { expand_single_dir?: boolean }).expand_single_dir,
    );
    expect(expansions).toHaveLength(1);
  });

  it.each(["copy", "queue"] as const)("every button of the %s tab has a name", async (initialTab) => {
    const item = planItem("local:///src/a.txt");
    const { services } = recordingServices({
      planBrindlet: { items: [item], dest_total_bytes: 1000, dest_free_bytes: 1000 },
      listPresets: [{ id: "cp-1", name: "Nightly", mode: "copy", dest_dir: "", verify_after_copy: false }],
    });
    const job = { id: "j1", mode: "copy", status: "completed_with_errors", failed_files: 1, dest_dir: "/to" };
    await render(services, {
      presentation: "modal",
      initialTab,
      initialSources: [item.uri],
      jobs: [job] as SmartCopyProps["jobs"],
    });
    if (initialTab === "copy")
      await vi.waitFor(() => expect(dom.container.querySelectorAll("[data-testid=bc-row]").length).toBe(1), kWait);
    const unnamed = [...document.querySelectorAll<HTMLButtonElement>("[data-testid=smart-copy] button")].filter(
      (button) => !/\w/.test(button.textContent ?? "") && !button.getAttribute("aria-label") && !button.title,
    );
    expect(unnamed.map((button) => button.outerHTML)).toEqual([]);
  });

  it.each([
    ["report.txt", undefined],
    ["  final.txt ", "final.txt"],
  ])("a single file renamed to %j starts with the target name %j", async (typed, sent) => {
    const item = planItem("local:///src/report.txt");
    const { services, calls } = recordingServices({
      planBrindlet: { items: [item], dest_total_bytes: 0, dest_free_bytes: 0 },
      createTransfer: { id: "j1", status: "queued" },
    });
    await render(services, { initialSources: [item.uri] });
    const rename = () => dom.container.querySelector<HTMLInputElement>("[data-testid=bc-target-name]");
    await vi.waitFor(() => expect(rename()?.value).toBe("report.txt"), kWait);
    typeInto(rename()!, typed);
    await act(async () => dom.container.querySelector<HTMLButtonElement>("[data-testid=bc-start]")!.click());
    await vi.waitFor(() => expect(calls.some(([name]) => name === "createTransfer")).toBe(true), kWait);
    const created = calls.find(([name]) => name === "createTransfer")![1][0] as Record<string, unknown>;
    expect(created.target_name).toBe(sent);
  });

  it.each([
    ["modal", true, "local:///dest"],
    ["popout", false, "local:///inbox-dest"],
  ] as const)(
    "the %s presentation peeks the inbox (%s) and takes its destination as %s",
    async (presentation, peek, dest) => {
      const { services, calls } = recordingServices({
        consumeBrindletInbox: { payload: { sources: [], dest_dir: "/inbox-dest", mode: "copy" } },
      });
      await render(services, { presentation });
      expect(calls).toContainEqual(["consumeBrindletInbox", [peek]]);
      await act(async () => {}); // the inbox's answer has been handled
      await vi.waitFor(
        () => expect(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-dest]")?.value).toBe(dest),
        kWait,
      );
    },
  );

  it("the error and status lines tell the last outcome: a failure after a success, then a retry that works", async () => {
    let refuse = true;
    const { services, calls } = recordingServices({
      listPresets: [{ id: "p1", name: "Old", mode: "copy", options: {} }],
    });
    services.savePreset = async () => {
      if (refuse) throw new Error("presets locked");
      return { id: "p2", name: "New", mode: "copy", options: {} };
    };
    services.deletePreset = async () => {
      if (refuse) throw new Error("preset in use");
      return null;
    };
    await render(services, {});
    const line = (kind: "error" | "status") => dom.container.querySelector(`[data-testid=bc-${kind}]`)?.textContent;
    const chips = () => [...dom.container.querySelectorAll("[data-testid=bc-preset]")].map((chip) => chip.textContent);
    await vi.waitFor(() => expect(chips()).toEqual(["Old (F5)×"]), kWait);
    // The destination's first plan has answered (its success clears the error line).
    await vi.waitFor(() => expect(calls.some(([name]) => name === "planBrindlet")).toBe(true), kWait);
    await act(async () => {});
    const press = (id: string) =>
      act(async () => dom.container.querySelector<HTMLButtonElement>(`[data-testid=${id}]`)!.click());

    typeInto(dom.container.querySelector<HTMLInputElement>("[data-testid=bc-preset-name]")!, "New");
    await press("bc-preset-save");
    await vi.waitFor(() => expect(line("error")).toBe("presets locked"), kWait);
    refuse = false;
    await press("bc-preset-save");
    await vi.waitFor(() => expect(line("status")).toBe("Preset saved: New"), kWait);
    expect(line("error")).toBeUndefined();

    refuse = true;
    await press("bc-preset-delete");
    await vi.waitFor(() => expect(line("error")).toBe("preset in use"), kWait);
    expect(line("status")).toBeUndefined();
    expect(chips()).toHaveLength(2);
    refuse = false;
    await press("bc-preset-delete");
    await vi.waitFor(() => expect(chips()).toHaveLength(1), kWait);
    expect(line("error")).toBeUndefined();
  });
});
