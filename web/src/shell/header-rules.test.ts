import { describe, expect, it } from "vitest";
import { english as en } from "../i18n/fixed-language.test-support";
import { fillPlaceholders } from "../i18n/translate";
import {
  capsuleTitle,
  headerSyncState,
  localPercent,
  runtimeCapabilities,
  syncPill,
  updatePillLabel,
  type SyncPillInput,
} from "./header-rules";

const enf = (_hu: string, english: string, args: Array<string | number>) => fillPlaceholders(english, args);
const base: SyncPillInput = {
  mode: "standard",
  conflict: false,
  authenticated: false,
  cloudSyncOn: false,
  peers: null,
  blockedCount: 0,
};

describe("syncPill", () => {
  it.each<[string, Partial<SyncPillInput>, string]>([
    ["the offline shield even with a conflict", { mode: "local_only", conflict: true }, "Offline · 0 B"],
    ["a conflict", { conflict: true, authenticated: true, cloudSyncOn: true }, "Conflict"],
    ["peers", { authenticated: true, cloudSyncOn: true, peers: { online: 1, total: 3 } }, "1/3 peers"],
    ["synced without peers", { authenticated: true, cloudSyncOn: true, peers: { online: 0, total: 0 } }, "Synced"],
    ["signed in without cloud sync", { authenticated: true }, "Setup Sync"],
    ["signed out", {}, "Quendrial ID"],
  ])("%s", (_name, change, label) => {
    expect(syncPill({ ...base, ...change }, "Quendrial ID", en, enf).label).toBe(label);
  });
  it("counts the blocked calls in the shield's title", () => {
    const pill = syncPill({ ...base, mode: "local_only", blockedCount: 7 }, "Quendrial ID", en, enf);
    expect(pill.kind === "offline" && pill.title).toContain("blocked: 7");
  });
});

describe("storage capsule", () => {
  const format = (bytes: number) => `${bytes}B`;
  it.each([
    [50, 200, 25],
    [300, 200, 100],
    [1, 0, null],
  ])("%d of %d is %s", (used, total, expected) => expect(localPercent(used, total)).toBe(expected));
  it("ends with a token count of 0 when the quota is not connected", () => {
    expect(capsuleTitle(null, { connected: false, totalBytes: 0, usedBytes: null }, format, enf)).toBe(
      "Cloud: 0 Tokens — Click for details",
    );
  });
  it("names the primary volume and the used cloud share", () => {
    expect(
      capsuleTitle(
        { label: "Home", used: 50, total: 200 },
        { connected: true, totalBytes: 1000, usedBytes: 10 },
        format,
        enf,
      ),
    ).toBe("Home: 50B / 200B (25% used) · Cloud: 10B / 1000B — Click for details");
    expect(capsuleTitle(null, { connected: true, totalBytes: 2_097_152, usedBytes: null }, format, enf)).toBe(
      "Cloud: 2 Tokens — Click for details",
    );
  });
  it("shows the used bytes whenever the quota names them, even without a total", () => {
    expect(capsuleTitle(null, { connected: true, totalBytes: 0, usedBytes: 10 }, format, enf)).toBe(
      "Cloud: 10B / 0B — Click for details",
    );
  });
});

describe("updatePillLabel", () => {
  it.each([
    [{ running: true, percent: 41.6, ready: false, latest: "2.40.0" }, false, "42%"],
    [{ running: true, percent: 0, ready: false, latest: "2.40.0" }, false, "Updating…"],
    [{ running: false, percent: null, ready: true, latest: "2.40.0" }, false, "Restart to Update →"],
    [{ running: false, percent: null, ready: true, latest: "2.40.0" }, true, "Update →"],
    [{ running: false, percent: null, ready: false, latest: "2.40.0" }, false, "Update (2.40.0) →"],
    [{ running: false, percent: null, ready: false, latest: "2.40.0" }, true, "Update →"],
  ])("%j short %s", (state, short, expected) => expect(updatePillLabel(state, short, en, enf)).toBe(expected));
});

describe("headerSyncState", () => {
  it.each<[string, boolean, boolean, string]>([
    ["conflict", false, false, "conflict"],
    ["syncing", true, true, "syncing"],
    ["local", false, false, "local"],
    ["local", false, true, "ready"],
    ["local", true, false, "ready"],
    ["ready", false, false, "local"],
  ])("reported %s, signed in %s, cloud sync %s: %s", (reported, signedIn, cloudSync, expected) => {
    expect(headerSyncState(reported, signedIn, cloudSync)).toBe(expected);
  });
});

describe("runtimeCapabilities", () => {
  const inputs = { inShell: true, phone: false, hasPrimaryVolume: true, storeEdition: false };
  it("inside the desktop shell every desktop capability is there", () => {
    expect(runtimeCapabilities(inputs)).toEqual({
      runtime: "desktop",
      localDisk: true,
      p2pSync: true,
      osClipboard: true,
      nativeWebviewPopout: true,
      appUpdates: true,
      storeMobileRestricted: false,
    });
  });
  it("the shell's phone layout is the mobile runtime without clipboard or native windows", () => {
    const caps = runtimeCapabilities({ ...inputs, phone: true });
    expect([caps.runtime, caps.osClipboard, caps.nativeWebviewPopout, caps.p2pSync]).toEqual([
      "mobile",
      false,
      false,
      true,
    ]);
  });
  it("a browser is the web runtime on any width, with no local disk, sync or updates", () => {
    for (const phone of [false, true]) {
      const caps = runtimeCapabilities({ ...inputs, inShell: false, phone });
      expect(caps.runtime).toBe("web");
      expect([caps.localDisk, caps.p2pSync, caps.osClipboard, caps.appUpdates]).toEqual([false, false, false, false]);
    }
  });
  it("no primary volume means no local disk; the store edition offers no updates", () => {
    expect(runtimeCapabilities({ ...inputs, hasPrimaryVolume: false }).localDisk).toBe(false);
    const store = runtimeCapabilities({ ...inputs, storeEdition: true });
    expect([store.appUpdates, store.storeMobileRestricted]).toEqual([false, true]);
  });
});
