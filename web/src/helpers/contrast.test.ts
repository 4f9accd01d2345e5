import { describe, expect, it } from "vitest";
import { darkenForWhiteText, whiteContrast } from "./contrast";

const rgb = (hex: string): [number, number, number] => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as never;

describe("darkenForWhiteText", () => {
  it.each(["#10b981", "#f59e0b", "#06b6d4", "#8b5cf6", "#ffffff", "#2563eb"])("%s reaches 4.5:1", (hex) => {
    const dark = darkenForWhiteText(hex);
    expect(whiteContrast(rgb(dark))).toBeGreaterThanOrEqual(4.5);
  });
  it("keeps a colour that already passes and anything that is no hex colour", () => {
    expect(darkenForWhiteText("#1d4ed8")).toBe("#1d4ed8");
    expect(darkenForWhiteText("var(--brand)")).toBe("var(--brand)");
  });
});
