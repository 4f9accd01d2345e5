import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import type { DiagnosticsSnapshot } from "../../shell/connection";
import {
  crashLogText,
  diagnosticsReport,
  issueUrl,
  lanBridgeNote,
  mobileDeviceOf,
  storageChip,
  supportMailUrl,
  versionChip,
  type ReportInput,
} from "./support-rules";

describe("the LAN bridge's note", () => {
  const fixed = "Régi gépek (Win 7 / macOS < 11) böngészőből a LAN URL-en és 6 jegyű PIN-nel kapcsolódhatnak.";
  it.each([
    [
      fixed,
      fixed,
      "Older machines (Win 7 / macOS < 11) can connect from a browser at the LAN address with the 6-digit PIN.",
    ],
    ["Something else", "Something else", "Something else"],
  ])("%s", (note, hungarian, english) => {
    expect(lanBridgeNote(note, hu)).toBe(hungarian);
    expect(lanBridgeNote(note, en)).toBe(english);
  });
});

describe("the diagnostics report", () => {
  const page: DiagnosticsSnapshot = {
    transport: "fetch",
    daemonUrl: "http://127.0.0.1:7331",
    isDesktopShell: false,
    origin: "http://127.0.0.1:7331",
    platform: "Linux x86_64",
    userAgent: "UA",
    viewport: "1320x840",
    androidDevice: null,
    recentErrors: [],
  };
  const base = {
    now: new Date("2026-12-28T10:00:00Z"),
    appVersion: "2.32.0",
    currentVersion: null,
    serviceError: null,
    loading: false,
    page,
    uiAuthState: "signed_out",
  };
  const cases: Array<[string, Partial<ReportInput>, string]> = [
    ["a failed read", { service: null, serviceError: "boom" }, "Daemon Diagnostics Fetch: FAILED (boom)"],
    ["still loading", { service: null, loading: true }, "Daemon Diagnostics Fetch: loading"],
    ["nothing", { service: null }, "Daemon Diagnostics Fetch: unavailable"],
    ["a read", { service: { version: "2.33.0" } }, "Daemon Diagnostics Fetch: OK"],
    ["the service's version", { service: { version: "2.33.0" } }, "App Version: v2.33.0"],
    ["the update status' version", { service: null, currentVersion: "2.34.0" }, "App Version: v2.34.0"],
    ["the page's sign-in state without diagnostics", { service: null }, "Quendrial ID UI Auth State: signed_out"],
    [
      "no volumes",
      { service: { storage: { home_readable: true, volume_labels: [], volumes_count: 0 } } },
      "Volumes Detected (0): none",
    ],
    ["unknown os", { service: {} }, "OS / Arch: ? / ?"],
    ["no client errors", { service: null }, "[RECENT CLIENT / API ERRORS (0)]\nnone"],
    [
      "a transfer error",
      { service: { recent_errors: [{ job_id: "j1", source_path: "/a", error: "denied" }] } },
      "[RECENT TRANSFER ERRORS (1)]\n- [j1] /a: denied",
    ],
    [
      "sync paused",
      { service: { sync: { enabled: true, running: false, peers_online: 1, peers_total: 2, sync_dir: "" } } },
      "P2P Sync: paused · Peers online: 1/2\nSync Dir: (unset)",
    ],
  ];
  it.each(cases)("%s", (_name, change, expected) => {
    expect(diagnosticsReport({ service: null, ...base, ...change })).toContain(expected);
  });
  it("names the mobile host's device, package, all-files permission and storage root", () => {
    const device = {
      manufacturer: "Fairphone",
      model: "FP5",
      package_name: "eu.quendrial.zozuz",
      all_files_access: false,
      storage_root: "/storage/emulated/0",
    };
    const text = diagnosticsReport({ ...base, service: null, page: { ...page, androidDevice: device } });
    expect(text).toContain("Device: Fairphone FP5\nPackage: eu.quendrial.zozuz");
    expect(text).toContain("[PERMISSIONS & STORAGE]\nAll Files Access: missing\nStorage Root: /storage/emulated/0");
    expect(diagnosticsReport({ ...base, service: null })).not.toContain("All Files Access");
  });
  it("starts with its heading and the time", () => {
    const text = diagnosticsReport({ ...base, service: null });
    expect(text.split("\n").slice(0, 3)).toEqual([
      "=== Quendrial Zozuz Diagnostics Report ===",
      "Generated: 2026-12-28T10:00:00.000Z",
      "App Version: v2.32.0",
    ]);
  });
});

describe("the status chips", () => {
  const phone = mobileDeviceOf({ manufacturer: "Fairphone", model: "FP5", all_files_access: true });
  const locked = mobileDeviceOf({ manufacturer: "Fairphone", model: "FP5", all_files_access: false });
  it.each([
    ["the phone", phone, "v2.32.0 · Fairphone FP5"],
    ["a phone that names nothing", mobileDeviceOf({}), "v2.32.0 · Linux armv8l"],
    ["a desktop", null, "v2.32.0 · Linux armv8l"],
  ])("version on %s", (_, device, expected) => expect(versionChip("2.32.0", device, "Linux armv8l")).toBe(expected));
  it.each([
    ["a phone with all-files access", phone, true, "Granted (3)"],
    ["a phone without it", locked, true, "Missing (All Files)"],
    ["a readable desktop", null, true, "Readable (3)"],
    ["an unreadable desktop", null, false, "Unreadable"],
  ])("storage on %s", (_, device, readable, expected) => expect(storageChip(device, readable, 3, en)).toBe(expected));
  it("tells the missing permission in Hungarian", () => {
    expect(storageChip(locked, true, 3, hu)).toBe("Hiányzik (Összes fájl)");
  });
  it("reads no device from what is not a record", () => {
    expect(mobileDeviceOf(null)).toBeNull();
    expect(mobileDeviceOf(["x"])).toBeNull();
  });
});

describe("issue, mail and crash log", () => {
  it("encodes the report into the issue and the mail", () => {
    expect(issueUrl("https://git/o/r/issues/new", "a&b")).toBe(
      "https://git/o/r/issues/new?title=Quendrial%20Issue&body=a%26b",
    );
    expect(supportMailUrl("s@x.eu", "2.32.0", "R")).toBe(
      "mailto:s@x.eu?subject=Quendrial%20Support%20(2.32.0)&body=%0A%0A---%0AR",
    );
  });
  it.each([
    [null, "svc", "svc"],
    ["boom", "", "=== Android Crash Log ===\nboom"],
    ["boom", "svc", "=== Android Crash Log ===\nboom\n\nsvc"],
    ["  ", null, ""],
  ])("mobile %s and service %s", (mobile, service, expected) => expect(crashLogText(mobile, service)).toBe(expected));
});
