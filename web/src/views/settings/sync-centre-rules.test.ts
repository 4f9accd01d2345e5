import { describe, expect, it } from "vitest";
import { applyPreset, defaultMask, difference, effectiveMask, estimateKb, showStayLocal } from "./sync-centre-rules";

describe("cloud sync centre rules", () => {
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
