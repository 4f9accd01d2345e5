import { describe, expect, it } from "vitest";
import { englishWith as trf } from "../../i18n/fixed-language.test-support";
import {
  applyPreset,
  defaultMask,
  difference,
  effectiveMask,
  estimateKb,
  showStayLocal,
  splitImportAnswer,
  wifiOnlyStart,
} from "./sync-centre-rules";

describe("cloud sync centre rules", () => {
  it.each([
    [null, true, true],
    [null, false, false],
    ["true", false, true],
    ["false", true, false],
    ["garbage", true, true],
    ["garbage", false, false],
  ])("the Wi-Fi-only switch with %j stored on a phone (%j) starts %j", (stored, phone, on) => {
    expect(wifiOnlyStart(stored, phone)).toBe(on);
  });

  it("a profile without a mask gets every part on and cloud sync off", () => {
    const mask = effectiveMask(undefined);
    expect(mask.cloud_sync_enabled).toBe(false);
    expect(mask.notes && mask.locales && mask.sync_prefs).toBe(true);
  });

  it("prefs_only estimates 94 KB and keeps locales and sync_prefs", () => {
    const mask = applyPreset({ ...defaultMask(), locales: false }, "prefs_only");
    expect(mask.cloud_sync_enabled).toBe(true);
    expect(estimateKb(mask, true)).toBe(94);
    expect((94 / 1024).toFixed(1)).toBe("0.1");
    expect(mask.locales).toBe(false);
    expect(mask.sync_prefs).toBe(true);
    expect(mask.projects).toBe(false);
  });

  it("drives_only ticks drives, workspaces and general; drives counts only on the desktop", () => {
    const mask = applyPreset(defaultMask(), "drives_only");
    expect(estimateKb(mask, true)).toBe(680 + 28 + 12);
    expect(estimateKb(mask, false)).toBe(28 + 12);
  });

  it.each([
    [5, 3, "+2", "#059669"],
    [3, 5, "-2", "#dc2626"],
    [4, 4, "=", undefined],
  ])("difference of %i and %i", (local, cloud, text, color) => {
    expect(difference(local, cloud)).toEqual(color ? { text, color } : { text });
  });

  it("the stay-local button returns after seven days", () => {
    const now = 10 * 604_800_000;
    expect(showStayLocal(null, now)).toBe(true);
    expect(showStayLocal(String(now - 86_400_000), now)).toBe(false);
    expect(showStayLocal(String(now - 8 * 86_400_000), now)).toBe(true);
  });
});

describe("a profile route's answer with the module records' merge", () => {
  it("keeps the profile apart and names what cannot work here or what failed", () => {
    const profile = { sync_mask: {}, sections: {} };
    expect(splitImportAnswer(profile, trf)).toEqual({ profile, notice: "" });
    const answer = {
      ...profile,
      superapp_import: { notes: 2, share_links_missing_target: ["a", "b"], remote_hosts_missing_pin: ["h"] },
    };
    expect(splitImportAnswer(answer, trf)).toEqual({
      profile,
      notice: "2 share links point to files missing on this machine. 1 remote hosts have no PIN.",
    });
    expect(
      splitImportAnswer(
        { ...profile, superapp_import: { share_links_missing_target: [], remote_hosts_missing_pin: [] } },
        trf,
      ).notice,
    ).toBe("");
    expect(splitImportAnswer({ ...profile, superapp_import_error: "constraint failed" }, trf)).toEqual({
      profile,
      notice: "The module records were not merged: constraint failed",
    });
  });
});
