import { describe, expect, it } from "vitest";
import { quotaFigures, quotaPercent } from "./cloud-quota";

describe("cloud quota figures", () => {
  it.each([
    [{ connected: false, quota: null }, { connected: false, totalBytes: 0, usedBytes: null }, null],
    [
      { connected: true, totalQuotaBytes: 1000, usedBytes: 250 },
      { connected: true, totalBytes: 1000, usedBytes: 250 },
      25,
    ],
    [
      { connected: true, totalQuotaBytes: 1000, usedBytes: 5000 },
      { connected: true, totalBytes: 1000, usedBytes: 5000 },
      100,
    ],
    [{ connected: true, usedBytes: 10 }, { connected: true, totalBytes: 0, usedBytes: 10 }, null],
    [
      { connected: true, totalQuotaBytes: 2000, usedBytes: 0, planLabel: " Pro 2 TB " },
      { connected: true, totalBytes: 2000, usedBytes: 0, planLabel: "Pro 2 TB" },
      0,
    ],
    [
      { connected: true, totalQuotaBytes: 2000, usedBytes: 0, planLabel: "  " },
      { connected: true, totalBytes: 2000, usedBytes: 0 },
      0,
    ],
    [{ connected: false, planLabel: "Pro" }, { connected: false, totalBytes: 0, usedBytes: null }, null],
    [null, { connected: false, totalBytes: 0, usedBytes: null }, null],
  ])("%j", (answer, figures, percent) => {
    expect(quotaFigures(answer)).toEqual(figures);
    expect(quotaPercent(quotaFigures(answer))).toBe(percent);
  });
});
