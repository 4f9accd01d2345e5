import { act, useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import type { DriveSummary, Machine, SharePolicy } from "./drive-rules";
import { smartCopyHandOverOf } from "./drive-rules";
import { typeInto } from "../../helpers/user-input.test-support";
import { choose, settle } from "../../helpers/view-events.test-support";

// The service: the sharing route answers what it was sent, the cloud sync one upload, the cloud
// list the files that the test names.
const sent: Array<[string, unknown]> = [];
let cloudList: Array<{ key: string; name: string; rel_path: string; size: number }> = [];
let entries: unknown[] = [];
// When set, answers the entry reads (a test holds them to send them back out of order).
let entriesReply: ((query: { q?: string }) => Promise<unknown>) | null = null;
// When set, the inventory bundle's export fails with this text.
let exportRefusal: string | null = null;
// The files the next cloud sync could not upload, each with its reason.
let syncErrors: string[] = [];
// When set, the next sharing or file-rule save fails with this text.
let refusal: string | null = null;
const refuseOnce = () => {
  const text = refusal;
  refusal = null;
  if (text) throw new Error(text);
};
vi.mock("../../shell/api", () => ({
  api: {
    driveUpdateSharing: async (_id: string, options: { body: { share_policy: SharePolicy } }) => {
      refuseOnce();
      sent.push(["sharing", options.body.share_policy]);
      return options.body.share_policy;
    },
    driveSetFileRule: async (_id: string, options: { body: { rel_path: string; mode: string } }) => {
      refuseOnce();
      sent.push(["rule", options.body]);
      return {};
    },
    driveFiles: async (_id: string, options: { query: { q?: string } }) =>
      entriesReply ? entriesReply(options.query) : entries,
    driveCloudSync: async () => {
      sent.push(["cloud-sync", null]);
      const errors = syncErrors;
      return {
        ok: errors.length === 0,
        structure_entries: 3,
        uploaded_files: 2,
        uploaded_bytes: 2048,
        skipped_files: 0,
        errors,
      };
    },
    driveCloudFiles: async () => ({ files: cloudList }),
    cloudInventoryExport: async () => {
      if (exportRefusal) throw new Error(exportRefusal);
      return { estimated_bundle_bytes: 1 };
    },
  },
}));
let storeInstall = false;
vi.mock("../../shell/bridge/commands", async (original) => ({
  ...(await original<typeof import("../../shell/bridge/commands")>()),
  isStoreManagedMobileInstall: () => storeInstall,
}));

const { default: DriveStorage } = await import("./DriveStorage");
const { useStorageShared } = await import("./storage-shared");
const dom = mountedRoot();

const kDrive: DriveSummary = { id: "drv_1", label: "USB", is_online: true, last_mount_path: "/media/usb" };
const kMachines: Machine[] = [
  {
    key: "__local__",
    name: "desk",
    local: true,
    online: true,
    users: [],
    drives: [
      kDrive,
      { id: "drv_2", label: "Backup", is_online: true, last_mount_path: "/media/backup" },
      { id: "drv_3", label: "Shelf", is_online: false, last_mount_path: "/media/shelf" },
      { id: "drv_4", label: "No path", is_online: true },
    ],
  },
  {
    key: "laptop",
    name: "Laptop",
    local: false,
    online: true,
    users: [],
    drives: [
      { id: "remote::a", label: "A", is_online: false, last_mount_path: "/mnt/a" },
      { id: "remote::b", label: "B", is_online: true, last_mount_path: "/mnt/b" },
    ],
  },
  { key: "nas", name: "NAS", local: false, online: false, users: [], drives: [] },
];

interface Options {
  drive?: DriveSummary;
  policy?: SharePolicy;
  parts?: Array<"modes" | "files" | "sharing">;
  onOpenSmartCopy?: (source: string, destination?: string) => void;
  cloudStatus?: { credit_ledger_url?: string; portal_url?: string };
}
const setStatus = vi.fn();
const reloaded = vi.fn();
const setError = vi.fn();

/** The storage panels of one drive as the detail pane mounts them: on one shared state. */
function Panels({ drive = kDrive, policy: initial = {}, parts = ["files"], ...options }: Options) {
  // The policy of the loaded detail: one object while the test does not load another.
  const [loaded] = useState(initial);
  const shared = useStorageShared(drive.id, loaded);
  const [policy, setPolicy] = [initial, (next: SharePolicy) => Object.assign(initial, next)];
  const props = {
    drive,
    policy,
    setPolicy,
    isChosen: () => true,
    machines: kMachines,
    shared,
    onOpenSmartCopy: options.onOpenSmartCopy,
    cloudStatus: options.cloudStatus ?? null,
    setCloudStatus: () => {},
    onReload: async () => reloaded("drives"),
    onReloadDetail: async () => reloaded("detail"),
    onQuickScan: () => {},
    setError,
    setStatus,
  };
  return parts.map((part) => <DriveStorage key={part} part={part} {...props} />);
}

const draw = (options: Options = {}) => renderInLanguage(dom, "en", <Panels {...options} />);
const byTestId = <T extends Element>(id: string) => dom.container.querySelector<T>(`[data-testid="${id}"]`)!;
const click = (element: Element) =>
  act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
beforeEach(() => {
  sent.length = 0;
  cloudList = [];
  entries = [];
  entriesReply = null;
  refusal = null;
  syncErrors = [];
  exportRefusal = null;
  reloaded.mockReset();
  storeInstall = false;
  setStatus.mockReset();
  setError.mockReset();
});

describe("the full-drive backup of the files tab", () => {
  it("offers the four modes with what each costs and saves the one chosen", async () => {
    await draw({ policy: { cloud_sync_mode: "off" } });
    const select = byTestId<HTMLSelectElement>("dv-files-mode");
    expect(Array.from(select.options, (option) => option.textContent)).toEqual([
      "Local · Off — 0× token",
      "Structure only — 0× token",
      "Cloud 2× redundancy — 1× Zozuz Token",
      "Hetzner 3× redundancy — 2× Zozuz Token",
    ]);
    await choose(select, "backup_3x");
    await settle();
    expect(sent).toEqual([["sharing", { cloud_sync_mode: "backup_3x", cloud_sync_opt_in: true }]]);
    expect(setStatus).toHaveBeenLastCalledWith("Drive mode updated: Hetzner 3× redundancy (2× Zozuz Token)");
  });

  it("hands the drive to smart copy towards another machine's first online drive", async () => {
    const onOpenSmartCopy = vi.fn();
    await draw({ onOpenSmartCopy });
    const machines = byTestId<HTMLSelectElement>("dv-peer-target");
    expect(Array.from(machines.options, (option) => option.textContent)).toEqual(["Laptop (Online)", "NAS (Offline)"]);
    await click(byTestId("dv-peer-copy-start"));
    expect(onOpenSmartCopy).toHaveBeenLastCalledWith("/media/usb", "/mnt/b");
    // a machine without an online drive gives no destination
    await choose(machines, "nas");
    await click(byTestId("dv-peer-copy-start"));
    expect(onOpenSmartCopy).toHaveBeenLastCalledWith("/media/usb", undefined);
  });

  it("mirrors onto another online drive of this machine that has a mount path", async () => {
    const onOpenSmartCopy = vi.fn();
    await draw({ onOpenSmartCopy });
    const targets = byTestId<HTMLSelectElement>("dv-mirror-target");
    expect(Array.from(targets.options, (option) => option.value)).toEqual(["drv_2"]);
    await click(byTestId("dv-mirror-copy-start"));
    expect(onOpenSmartCopy).toHaveBeenCalledWith("/media/usb", "/media/backup");
  });

  it.each([
    ["the drive is offline", { drive: { ...kDrive, is_online: false }, onOpenSmartCopy: vi.fn() }],
    ["the frame offers no smart copy", {}],
  ])("keeps the copy buttons disabled while %s", async (_when, options: Options) => {
    await draw(options);
    expect(byTestId<HTMLButtonElement>("dv-peer-copy-start").disabled).toBe(true);
    expect(byTestId<HTMLButtonElement>("dv-mirror-copy-start").disabled).toBe(true);
  });

  it("hands a folder of the catalogued tree to smart copy as its path on the drive", async () => {
    entries = [
      { rel_path: "docs/2024/a.pdf", name: "a.pdf", is_dir: false, size: 10, effective_mode: "off" },
      { rel_path: "top.txt", name: "top.txt", is_dir: false, size: 5, effective_mode: "off" },
    ];
    const onOpenSmartCopy = vi.fn();
    await draw({ drive: { ...kDrive, last_mount_path: "/media/usb/" }, onOpenSmartCopy });
    await settle();
    const buttons = dom.container.querySelectorAll('[data-testid="dv-folder-copy"]');
    expect(buttons).toHaveLength(1);
    await click(buttons[0]);
    expect(onOpenSmartCopy).toHaveBeenCalledWith("/media/usb/docs");
  });
});

describe("the storage mode cards", () => {
  it("store the plain backup mode when the backup card is chosen in the three-fold mode", async () => {
    await draw({ policy: { cloud_sync_mode: "backup_3x", cloud_sync_opt_in: true }, parts: ["modes"] });
    expect(byTestId("dv-mode-backup").className).toContain("on");
    await click(byTestId("dv-mode-backup"));
    await settle();
    expect(sent).toEqual([["sharing", { cloud_sync_mode: "backup", cloud_sync_opt_in: true }]]);
    expect(setStatus).toHaveBeenLastCalledWith("Saved: Full E2E cloud backup enabled.");
  });

  it("share the cloud list with the files tab: a full backup from a card shows the uploaded files below", async () => {
    cloudList = [{ key: "k1", name: "a.pdf", rel_path: "docs/a.pdf", size: 10 }];
    await draw({ policy: { cloud_sync_mode: "backup", cloud_sync_opt_in: true }, parts: ["modes", "files"] });
    expect(byTestId("dv-cloud-files")).toBeNull();
    const fullBackup = Array.from(dom.container.querySelectorAll("button")).find(
      (button) => button.textContent === "Full backup now",
    )!;
    await click(fullBackup);
    await settle();
    expect(setStatus).toHaveBeenCalledWith("Full backup complete: 2 files (2.0 KB) encrypted and uploaded.");
    expect(byTestId("dv-cloud-files").textContent).toContain("docs/a.pdf");
  });
});

describe("an upload to the cloud", () => {
  const upload = () =>
    Array.from(dom.container.querySelectorAll("button")).find((button) => button.textContent === "Upload")!;
  it("names the files the service could not upload beside the count of those it did", async () => {
    syncErrors = [
      "docs/b.pdf: HTTP 507 quota exceeded",
      "docs/c.pdf: Permission denied (os error 13)",
      "d.txt: timed out",
      "e.txt: timed out",
    ];
    await draw();
    await click(upload());
    await settle();
    expect(setStatus).toHaveBeenLastCalledWith(
      "Upload complete: 3 structure entries, 2 files (2.0 KB) uploaded to Quendrial Cloud.",
    );
    expect(setError).toHaveBeenLastCalledWith(
      "4 file(s) could not be uploaded: docs/b.pdf: HTTP 507 quota exceeded; " +
        "docs/c.pdf: Permission denied (os error 13); d.txt: timed out …",
    );
  });

  it("leaves the error line empty when every file went up", async () => {
    await draw();
    await click(upload());
    await settle();
    expect(setError).toHaveBeenLastCalledWith(null);
  });
});

describe("the sharing tab's links", () => {
  const cloudStatus = { portal_url: "https://portal.example/", credit_ledger_url: "https://id.example/credits" };
  it.each([
    [false, ["Cloud portal", "Credits"]],
    [true, ["Cloud portal"]],
  ])("in a store-managed mobile install (%s) show %j", async (store, links) => {
    storeInstall = store;
    await draw({ parts: ["sharing"], cloudStatus });
    expect(Array.from(dom.container.querySelectorAll("a"), (link) => link.textContent)).toEqual(links);
  });
});

describe("the sharing tab's lists", () => {
  it("keep what the user typed while another tab is shown and the opt-in switch changes", async () => {
    const policy: SharePolicy = { shared_friend_subs: ["anna"] };
    await draw({ parts: ["sharing"], policy });
    const friends = () => dom.container.querySelector<HTMLTextAreaElement>("[data-testid=dv-sharing] textarea")!;
    expect(friends().value).toBe("anna");
    typeInto(friends(), "anna, bela");
    await draw({ parts: ["files"], policy });
    await draw({ parts: ["sharing"], policy });
    expect(friends().value).toBe("anna, bela");
    await click(byTestId("dv-optin"));
    expect(friends().value).toBe("anna, bela");
    await click(byTestId("dv-sharing-save"));
    expect(sent.at(-1)).toEqual(["sharing", expect.objectContaining({ shared_friend_subs: ["anna", "bela"] })]);
  });
});

describe("the sharing save", () => {
  it("reads the drives and the detail again when the policy was stored but the bundle's export failed", async () => {
    // The policy is stored: the drive list and the detail must show it, beside the export's failure.
    await draw({ parts: ["sharing"], policy: { cloud_sync_opt_in: false, cloud_sync_mode: "off" } });
    await click(byTestId("dv-optin"));
    exportRefusal = "Inventory export failed";
    await click(byTestId("dv-sharing-save"));
    await settle();
    expect(sent.at(-1)).toEqual(["sharing", expect.objectContaining({ cloud_sync_mode: "structure_only" })]);
    expect(setError).toHaveBeenLastCalledWith("Inventory export failed");
    expect(reloaded.mock.calls).toEqual([["drives"], ["detail"]]);
    expect(byTestId<HTMLButtonElement>("dv-sharing-save").disabled).toBe(false);
  });
});

describe("smart copy's hand-over from the drive inventory", () => {
  it.each([
    ["/media/usb", "/media/backup", { sources: ["local:///media/usb"], destDir: "local:///media/backup" }],
    ["E:\\Photos", undefined, { sources: ["local:///E:/Photos"], destDir: "" }],
  ])("from %s to %s", (source, destination, handOver) => {
    expect(smartCopyHandOverOf(source, destination)).toEqual(handOver);
  });
});

describe("the entry table of the files tab", () => {
  it("lists the entries of the filter typed last when an earlier keystroke's answer comes after it", async () => {
    const held = new Map<string, (value: unknown) => void>();
    entriesReply = (query) => new Promise((resolve) => held.set(query.q ?? "", resolve));
    const entry = (rel_path: string) => ({ rel_path, name: rel_path, is_dir: false, size: 1, effective_mode: "off" });
    await draw();
    const filter = byTestId<HTMLInputElement>("dv-files-filter");
    typeInto(filter, "r");
    typeInto(filter, "re");
    await settle();
    await act(async () => held.get("re")!([entry("report.pdf")]));
    await act(async () => held.get("r")!([entry("report.pdf"), entry("raw.txt")]));
    await act(async () => held.get("")!([entry("report.pdf"), entry("raw.txt"), entry("zeta.bin")]));
    const rows = [...byTestId("dv-entries").querySelectorAll("tr")].map((row) => row.dataset.path);
    expect(rows).toEqual(["report.pdf"]);
  });

  it("tells a listing that failed instead of an empty drive, and lists the entries on Retry", async () => {
    let refused = true;
    entriesReply = async () => {
      if (refused) throw new Error("database is locked");
      return [{ rel_path: "a.pdf", name: "a.pdf", is_dir: false, size: 1, effective_mode: "off" }];
    };
    await draw();
    await settle();
    expect(byTestId("dv-entries-failed").textContent).toContain(
      "The list of files could not be loaded: database is locked",
    );
    expect(dom.container.textContent).not.toContain("No indexed entries");
    refused = false;
    await click(byTestId("dv-entries-retry"));
    await settle();
    expect(byTestId("dv-entries-failed")).toBeNull();
    expect([...byTestId("dv-entries").querySelectorAll("tr")].map((row) => row.dataset.path)).toEqual(["a.pdf"]);
  });
});

describe("the selects of the files tab", () => {
  it.each([
    ["the drive's mode", () => byTestId<HTMLSelectElement>("dv-files-mode"), "backup"],
    ["an entry's rule", () => byTestId("dv-entries").querySelector<HTMLSelectElement>("select")!, "off"],
  ])("%s: a refusal is told, and the next save clears it before its own result", async (_what, select, value) => {
    entries = [{ rel_path: "a.pdf", name: "a.pdf", is_dir: false, size: 1, effective_mode: "off" }];
    await draw({ policy: { cloud_sync_mode: "off" } });
    await settle();
    refusal = "Drive is read-only";
    await choose(select(), value);
    await settle();
    expect(setError).toHaveBeenLastCalledWith("Drive is read-only");
    expect(sent).toEqual([]);
    await choose(select(), value);
    await settle();
    expect(sent).toHaveLength(1);
    expect(setError).toHaveBeenLastCalledWith(null);
  });
});
