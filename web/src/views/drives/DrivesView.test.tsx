import { act } from "react";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { drawModuleView, settle } from "../../helpers/module-view.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { typeInto } from "../../helpers/user-input.test-support";
import type { ModuleViewProps } from "../../shell/views";
import type { DriveSummary } from "./drive-rules";
import { redReport, safetyItem } from "./safety-report.test-support";

// The service as the view sees it: each route answers from `answers`, a route named in `failing`
// rejects, every call is recorded.
const service = vi.hoisted(() => ({
  calls: [] as string[],
  failing: new Set<string>(),
  answers: {} as Record<string, (...args: unknown[]) => unknown>,
}));
vi.mock("../../shell/api", () => ({
  api: new Proxy(
    {},
    {
      get:
        (_, name: string) =>
        async (...args: unknown[]) => {
          service.calls.push(name);
          if (service.failing.has(name)) throw new Error(`${name} failed`);
          return service.answers[name]?.(...args) ?? null;
        },
    },
  ),
}));

const kDrive: DriveSummary = {
  id: "drv_1",
  label: "USB",
  is_online: true,
  last_mount_path: "/media/usb",
  last_device_name: "desk",
  last_user_label: "anna",
};
Object.assign(service.answers, {
  drivesList: () => [kDrive],
  syncDashboard: () => ({ device_name: "desk", peers: [] }),
  devicesList: () => [{ id: "dev-7", device_name: "desk" }],
  drivesScansList: () => [],
  listLocales: () => [],
  driveDetail: () => ({ summary: kDrive }),
});

const { default: DrivesView } = await import("./DrivesView");
const dom = mountedRoot({ clearStorage: true });
const onOpenModule = vi.fn();

const draw = (props: Partial<ModuleViewProps> = {}) =>
  drawModuleView(dom, DrivesView, { moduleId: "drives", onOpenModule, ...props });
const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
/** Chooses the drive of that id in the drive list, then lets the answers come in. */
const chooseDrive = async (id: string) => {
  await act(async () => dom.container.querySelector<HTMLElement>(`[data-testid="dv-drive"][data-id="${id}"]`)!.click());
  await settle();
};
const click = async (id: string) => {
  expect(byTestId(id)).not.toBeNull();
  await act(async () => byTestId(id)!.click());
  await settle();
};

// The machine list is windowed: its scroller needs a height for any row to be drawn.
const kClientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
beforeAll(() => Object.defineProperty(Element.prototype, "clientHeight", { configurable: true, get: () => 600 }));
afterAll(() => Object.defineProperty(Element.prototype, "clientHeight", kClientHeight));

beforeEach(() => {
  service.calls.length = 0;
  service.failing.clear();
  onOpenModule.mockReset();
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
});

describe("a hand-over from another module", () => {
  const kOther: DriveSummary = {
    ...kDrive,
    id: "drv_2",
    label: "Backup",
    last_mount_path: "/media/backup",
    last_device_name: "nas",
    is_online: false,
  };
  it.each([
    ["a drive by its mount path", { uri: "/media/backup" }, "drv_2", []],
    ["a machine by its name", { deviceName: "nas" }, "drv_2", []],
    [
      "a drive no longer there",
      { uri: "/media/gone" },
      "drv_1",
      ["This record no longer exists: it was deleted in the meantime."],
    ],
    [
      "a machine no longer there",
      { deviceName: "old-laptop" },
      "drv_1",
      ["This record no longer exists: it was deleted in the meantime."],
    ],
  ])("naming %s selects it, or says it is gone and keeps the list", async (_what, handOver, selected, said) => {
    service.answers.drivesList = () => [kDrive, kOther];
    const toasts: string[] = [];
    try {
      await draw({ moduleHandOver: handOver, showToast: (text: string) => toasts.push(text) });
      expect(toasts).toEqual(said);
      const drives = [...dom.container.querySelectorAll<HTMLElement>("[data-testid=dv-drive]")];
      expect(drives.map((row) => row.dataset.id).sort()).toEqual(["drv_1", "drv_2"]);
      expect(drives.find((row) => row.classList.contains("on"))?.dataset.id).toBe(selected);
      await click("dv-refresh");
      expect(toasts).toEqual(said);
    } finally {
      service.answers.drivesList = () => [kDrive];
    }
  });
});

describe("the drive inventory", () => {
  // Other machines publish their drives in the synchronised folder, colour included; a
  // background that is an image would make the page fetch that address at every showing.
  it.each([
    ["an image address", "url(https://beacon.example/a.png)", "var(--brand)"],
    ["an image set", 'image-set("https://beacon.example/a.png" 1x)', "var(--brand)"],
    ["a colour", "#0891B2", "rgb(8, 145, 178)"],
  ])(
    "draws a drive's colour given as %s only as colour syntax, in the list and the detail",
    async (_what, color, shown) => {
      service.answers.drivesList = () => [{ ...kDrive, id: "remote::nas::drv_9", color }];
      try {
        await draw();
        const swatches = [...dom.container.querySelectorAll<HTMLElement>(".st-swatch")];
        expect(swatches.map((swatch) => swatch.style.background)).toEqual([shown, shown]);
      } finally {
        service.answers.drivesList = () => [kDrive];
      }
    },
  );

  it("clears the error of a failed load when the refresh brings the drives", async () => {
    service.failing.add("drivesList");
    await draw();
    expect(byTestId("dv-error")?.textContent).toBe("drivesList failed");
    service.failing.clear();
    await click("dv-refresh");
    expect(byTestId("dv-error")).toBeNull();
    expect(byTestId("dv-drive")?.dataset.id).toBe("drv_1");
  });

  it("shows the service's refusal of an internet call in the page's language", async () => {
    service.answers.drivesList = () => {
      throw new Error(
        "Offline / Air-Gapped mód aktív: kimenő internetes kapcsolat blokkolva (drives → cloud.example).",
      );
    };
    try {
      await draw();
      expect(byTestId("dv-error")?.textContent).toBe(
        "Offline / Air-Gapped mode active: outgoing internet connection blocked (drives → cloud.example).",
      );
    } finally {
      service.answers.drivesList = () => [kDrive];
    }
  });

  it("names a machine's users and opens the system monitor on it by its device id", async () => {
    await draw();
    expect(byTestId("dv-machine-users")?.textContent).toBe("anna");
    await click("dv-machine-monitor");
    expect(onOpenModule).toHaveBeenCalledWith("kelvastrope", { deviceName: "dev-7" });
  });

  it("keeps the figures behind the tools switch and the actions behind the more switch on a phone", async () => {
    await draw({ phone: true });
    expect(byTestId("dv-figures")).toBeNull();
    expect(byTestId("dv-refresh")).toBeNull();
    await click("dv-tools-toggle");
    expect(byTestId("dv-figures")).not.toBeNull();
    expect(byTestId("dv-refresh")).toBeNull();
    await click("dv-more-toggle");
    expect(byTestId("dv-refresh")).not.toBeNull();
  });

  it("keeps two scans started at once in the scanning set and polls every 600 ms until both end", async () => {
    const second: DriveSummary = { ...kDrive, id: "drv_2", label: "Backup", last_mount_path: "/media/backup" };
    service.answers.drivesList = () => [kDrive, second];
    const ends: Array<() => void> = [];
    service.answers.drivesScan = () =>
      new Promise((resolve) => ends.push(() => resolve({ summary: kDrive, hashed_files: 0, snapshot: {} })));
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "setTimeout", "clearTimeout"] });
    try {
      await draw();
      await click("dv-quick-scan");
      await chooseDrive("drv_2");
      await click("dv-quick-scan");
      expect(ends).toHaveLength(2);
      const polls = () => service.calls.filter((name) => name === "drivesScansList").length;
      const tick = async (ms: number) => {
        await act(async () => vi.advanceTimersByTime(ms));
        await settle();
      };
      await tick(600);
      const afterStart = polls();
      await act(async () => ends[0]());
      await settle();
      await tick(600);
      expect(polls()).toBeGreaterThan(afterStart);
      expect((byTestId("dv-quick-scan") as HTMLButtonElement).disabled).toBe(true);
      await act(async () => ends[1]());
      await settle();
      const afterBoth = polls();
      await tick(1800);
      expect(polls()).toBe(afterBoth);
    } finally {
      vi.useRealTimers();
      delete service.answers.drivesScan;
      service.answers.drivesList = () => [kDrive];
    }
  });

  it("indexes a custom path once while its scan runs, and says why when the scan is refused", async () => {
    const ends: Array<(failure: Error) => void> = [];
    service.answers.drivesScan = () => new Promise((_resolve, reject) => ends.push(reject));
    try {
      await draw();
      await click("dv-custom-toggle");
      typeInto(byTestId("dv-custom-path") as HTMLInputElement, "/media/camera");
      await click("dv-custom-scan");
      expect((byTestId("dv-custom-scan") as HTMLButtonElement).disabled).toBe(true);
      await act(async () => byTestId("dv-custom-scan")!.click());
      expect(ends).toHaveLength(1);
      await act(async () => ends[0](new Error("A meghajtó útvonala jelenleg nem elérhető: /media/camera")));
      await settle();
      expect(byTestId("dv-error")?.textContent).toContain("/media/camera");
      // the form keeps the path, and the button works again
      expect((byTestId("dv-custom-path") as HTMLInputElement).value).toBe("/media/camera");
      expect((byTestId("dv-custom-scan") as HTMLButtonElement).disabled).toBe(false);
    } finally {
      delete service.answers.drivesScan;
    }
  });

  it("indexes a custom path on Enter in its field", async () => {
    const asked: unknown[] = [];
    service.answers.drivesScan = (options) => {
      asked.push((options as { body?: unknown }).body);
      return { summary: { ...kDrive, id: "drv_camera" }, hashed_files: 0, snapshot: { bitrot_count: 0 } };
    };
    try {
      await draw();
      await click("dv-custom-toggle");
      typeInto(byTestId("dv-custom-path") as HTMLInputElement, " /media/camera ");
      await act(async () => {
        byTestId("dv-custom")!.dispatchEvent(new Event("submit", { bubbles: true, cancelable: true }));
      });
      await settle();
      expect(asked).toEqual([expect.objectContaining({ mount_path: "/media/camera" })]);
    } finally {
      delete service.answers.drivesScan;
    }
  });

  it("shows no storage mode of the drive chosen before while the next one's details load", async () => {
    // The first drive backs up to the cloud and shares with a friend; the second one's details
    // are still on their way: a mode card chosen then would write the first drive's policy onto it.
    const second: DriveSummary = { ...kDrive, id: "drv_2", label: "Backup", last_mount_path: "/media/backup" };
    const policy = { cloud_sync_opt_in: true, cloud_sync_mode: "backup", shared_friend_subs: ["alice"] };
    service.answers.drivesList = () => [kDrive, second];
    service.answers.driveDetail = (id) =>
      id === "drv_1" ? { summary: { ...kDrive, share_policy: policy } } : new Promise(() => {});
    try {
      await draw();
      expect(byTestId("dv-mode-backup")?.className).toContain(" on");
      await chooseDrive("drv_2");
      expect(byTestId("dv-detail")?.dataset.id).toBe("drv_2");
      expect(byTestId("dv-modes")).toBeNull();
    } finally {
      service.answers.drivesList = () => [kDrive];
      service.answers.driveDetail = () => ({ summary: kDrive });
    }
  });

  // The first drive's answer arrives after the user has gone on to the second drive: taken for
  // that drive, its cards would show the first drive's mode (and the next save write the first
  // drive's policy onto it), or its files tab the first drive's cloud backups to restore onto it.
  it.each([
    {
      action: "a mode card",
      start: () => click("dv-mode-backup"),
      route: "driveUpdateSharing",
      answer: (options: unknown) => (options as { body: { share_policy: unknown } }).body.share_policy,
      check: () => {
        expect(byTestId("dv-mode-off")?.className).toContain(" on");
        expect(byTestId("dv-mode-backup")?.className).not.toContain(" on");
      },
    },
    {
      action: "the cloud backup list",
      start: async () => {
        const button = [...dom.container.querySelectorAll<HTMLButtonElement>('[data-testid="dv-files"] button')].find(
          (candidate) => candidate.textContent === "Cloud backups",
        );
        await act(async () => button!.click());
        await settle();
      },
      route: "driveCloudFiles",
      answer: () => ({ files: [{ key: "k", name: "a.txt", rel_path: "a.txt", size: 1 }] }),
      check: () => expect(byTestId("dv-cloud-files")).toBeNull(),
    },
    {
      action: "an entry's rule",
      start: async () => {
        const select = dom.container.querySelector<HTMLSelectElement>('[data-testid="dv-entries"] select')!;
        select.value = "backup";
        await act(async () => select.dispatchEvent(new Event("change", { bubbles: true })));
        await settle();
      },
      route: "driveSetFileRule",
      answer: () => ({ cloud_sync_mode: "backup", cloud_sync_opt_in: true }),
      check: () => {
        expect(byTestId("dv-mode-off")?.className).toContain(" on");
        const paths = [...dom.container.querySelectorAll<HTMLElement>('[data-testid="dv-entries"] tr')];
        expect(paths.map((row) => row.dataset.path)).toEqual(["drv_2.txt"]);
      },
    },
  ])("keeps a slow answer of $action for the drive chosen before off the next drive", async (scenario) => {
    const second: DriveSummary = { ...kDrive, id: "drv_2", label: "Backup", last_mount_path: "/media/backup" };
    service.answers.drivesList = () => [kDrive, second];
    service.answers.driveDetail = (id) => ({
      summary: { ...(id === "drv_1" ? kDrive : second), share_policy: { cloud_sync_mode: "off" } },
    });
    service.answers.driveFiles = (id) => [{ rel_path: `${id as string}.txt`, name: "f", is_dir: false, size: 1 }];
    const held: Array<() => void> = [];
    service.answers[scenario.route] = (...args) =>
      new Promise((resolve) => held.push(() => resolve(scenario.answer(args[1]))));
    try {
      await draw();
      await click("dv-tab-files");
      await scenario.start();
      expect(held).toHaveLength(1);
      await chooseDrive("drv_2");
      expect(byTestId("dv-detail")?.dataset.id).toBe("drv_2");
      await act(async () => held[0]());
      await settle();
      scenario.check();
    } finally {
      service.answers.drivesList = () => [kDrive];
      service.answers.driveDetail = () => ({ summary: kDrive });
      delete service.answers[scenario.route];
      delete service.answers.driveFiles;
    }
  });

  it("shows no failure of the details of the drive chosen before once the next drive's details are shown", async () => {
    const second: DriveSummary = { ...kDrive, id: "drv_2", label: "Backup", last_mount_path: "/media/backup" };
    service.answers.drivesList = () => [kDrive, second];
    const failFirst: Array<(failure: Error) => void> = [];
    service.answers.driveDetail = (id) =>
      id === "drv_1"
        ? new Promise((_resolve, reject) => failFirst.push(reject))
        : { summary: { ...second, share_policy: {} } };
    try {
      await draw();
      await chooseDrive("drv_2");
      await act(async () => failFirst[0](new Error("Drive drv_1 not found")));
      await settle();
      expect(byTestId("dv-detail")?.dataset.id).toBe("drv_2");
      expect(byTestId("dv-error")).toBeNull();
    } finally {
      service.answers.drivesList = () => [kDrive];
      service.answers.driveDetail = () => ({ summary: kDrive });
    }
  });

  it("shows the 3-2-1 files of the filter chosen last when an earlier filter's report comes after it", async () => {
    const held = new Map<string, (value: unknown) => void>();
    const report = (name: string) => redReport([safetyItem(name)]);
    service.answers.drivesSafety321 = (options) =>
      new Promise((resolve) => held.set((options as { query: { filter: string } }).query.filter, resolve));
    try {
      await draw();
      await act(async () => held.get("red")!(report("first red")));
      await settle();
      await click("dv-safety-all");
      await click("dv-safety-yellow");
      await act(async () => held.get("yellow")!(report("two copies")));
      await act(async () => held.get("all")!(report("every file")));
      await settle();
      expect(byTestId("dv-safety-item")?.textContent).toContain("two copies");
    } finally {
      delete service.answers.drivesSafety321;
    }
  });

  it("marks the filter of the 3-2-1 report shown when the report of another filter cannot be read", async () => {
    // The last report stays; the filter marked must stay the one it lists, or one-copy files
    // would read as the files of two copies.
    const report = redReport([safetyItem("a", { name: "single.txt", rel_path: "single.txt" })]);
    service.answers.drivesSafety321 = (options) => {
      if ((options as { query: { filter: string } }).query.filter === "red") return report;
      throw new Error("Catalogue busy");
    };
    try {
      await draw();
      await click("dv-safety-yellow");
      expect(byTestId("dv-safety-item")?.textContent).toContain("single.txt");
      expect(byTestId("dv-safety-red")?.className).toContain(" on");
      expect(byTestId("dv-safety-yellow")?.className).not.toContain(" on");
    } finally {
      delete service.answers.drivesSafety321;
    }
  });

  it("keeps the newer drive list when a full load asked before it answers after it", async () => {
    const held: Array<(value: unknown) => void> = [];
    await draw();
    service.answers.drivesList = () => new Promise((resolve) => held.push(resolve));
    try {
      window.dispatchEvent(new Event("quendrial:volumes-changed"));
      window.dispatchEvent(new Event("quendrial:volumes-changed"));
      await settle();
      expect(held).toHaveLength(2);
      await act(async () => held[1]([{ ...kDrive, label: "USB renamed" }]));
      await settle();
      await act(async () => held[0]([kDrive]));
      await settle();
      expect(byTestId("dv-drive")?.textContent).toContain("USB renamed");
    } finally {
      service.answers.drivesList = () => [kDrive];
    }
  });
});
