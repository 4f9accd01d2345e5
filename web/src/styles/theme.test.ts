import { describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";

const css = readFileSync(resolve(__dirname, "theme.css"), "utf8");

/** The custom properties a block of the sheet defines, its selector given exactly. */
function block(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  expect(start, selector).toBeGreaterThanOrEqual(0);
  const body = css.slice(css.indexOf("{", start) + 1, css.indexOf("}", start));
  const values: Record<string, string> = {};
  for (const match of body.matchAll(/(--[a-z0-9-]+):\s*([^;]+);/g)) values[match[1]] = match[2].trim();
  return values;
}

// Each property with its dark and light value.
const kTheme: Array<[string, string, string]> = [
  ["--bg", "#181818", "#faf9f5"],
  ["--panel", "#1f1f1f", "#ffffff"],
  ["--panel-alt", "#252526", "#f4f2ec"],
  ["--panel-subtle", "#202021", "#f7f5f0"],
  ["--border", "#2e2e2e", "#e6e3da"],
  ["--border-subtle", "#262626", "#eeebe3"],
  ["--border-active", "#0078d4", "#2563eb"],
  ["--text", "#cccccc", "#1a1918"],
  ["--text-strong", "#f3f3f3", "#111110"],
  ["--muted", "#8e8e93", "#6b6860"],
  ["--row-hover", "#2a2d2e", "#f2efe9"],
  ["--row-cursor", "#04395e", "#e9eefc"],
  ["--row-selected", "rgba(0, 120, 212, 0.22)", "rgba(217, 119, 6, 0.14)"],
  ["--brand", "#0078d4", "#2563eb"],
  ["--brand-hover", "#1c8ae6", "#1d4ed8"],
  ["--brand-soft", "rgba(0, 120, 212, 0.16)", "rgba(37, 99, 235, 0.1)"],
  ["--shadow-sm", "0 1px 2px rgba(0, 0, 0, 0.35)", "0 1px 2px rgba(26, 25, 24, 0.04)"],
  ["--shadow-md", "0 8px 24px rgba(0, 0, 0, 0.45)", "0 8px 24px rgba(26, 25, 24, 0.08)"],
  ["--shadow-lg", "0 20px 50px rgba(0, 0, 0, 0.65)", "0 18px 44px rgba(26, 25, 24, 0.11)"],
  ["--rail-bg", "#181818", "#f6f4ee"],
  ["--header-bg", "#1f1f1f", "#ffffff"],
  ["--wsbar-bg", "#181818", "#faf9f5"],
  ["--pill-bg", "#252526", "#f5f3ee"],
  ["--sync-bg", "rgba(16, 185, 129, 0.14)", "#ecfdf5"],
  ["--sync-border", "rgba(16, 185, 129, 0.32)", "#bbf7d0"],
  // The light sync text is a darker green than #059669, so that it reads at 4.5:1 on its background.
  ["--sync-text", "#34d399", "#047857"],
  ["--tb-success", "#22c55e", "#166534"],
  ["--tb-danger", "#f87171", "#b91c1c"],
  ["--tb-accent", "#4da3ff", "#1d4ed8"],
];

/** Every style sheet of the page's sources but the theme sheet and the chat overlay's own, whose
 *  rules lie inside the overlay's palette. */
function sheets(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return path === resolve(__dirname, "../views/overlay") ? [] : sheets(path);
    return entry.name.endsWith(".css") && path !== resolve(__dirname, "theme.css") ? [path] : [];
  });
}

// Each overlay property with its light and dark value.
const kOverlay: Array<[string, string, string]> = [
  ["--tb-bg", "#ffffff", "#111827"],
  ["--tb-bg-alt", "#f3f6fb", "#1e293b"],
  ["--tb-bg-card", "#ffffff", "#0f172a"],
  ["--tb-border", "rgba(15, 23, 42, 0.12)", "rgba(148, 163, 184, 0.2)"],
  ["--tb-text", "#0f172a", "#f8fafc"],
  ["--tb-muted", "#64748b", "#94a3b8"],
  ["--tb-accent", "#2563eb", "#3b82f6"],
  ["--tb-accent-2", "#7c3aed", "#8b5cf6"],
  ["--tb-accent-soft", "rgba(37, 99, 235, 0.11)", "rgba(59, 130, 246, 0.22)"],
  ["--tb-success", "#16a34a", "#22c55e"],
  ["--tb-danger", "#ef4444", "#ef4444"],
  ["--tb-shadow", "0 10px 28px rgba(15, 23, 42, 0.14)", "0 14px 34px rgba(2, 6, 23, 0.55)"],
];

describe("the theme sheet", () => {
  it.each(kTheme)("defines %s as %s in the dark theme and %s in the light one", (property, dark, light) => {
    expect(block(':root[data-theme="dark"]')[property]).toBe(dark);
    expect(block(':root[data-theme="light"]')[property]).toBe(light);
  });

  it("makes the light theme the one without an attribute, and both define the same properties", () => {
    expect(css).toMatch(/:root,\s*:root\[data-theme="light"\] \{/);
    expect(Object.keys(block(':root[data-theme="dark"]')).sort()).toEqual(
      Object.keys(block(':root[data-theme="light"]')).sort(),
    );
  });

  it("points the five aliases at their theme properties", () => {
    expect(block(":root")).toEqual({
      "--surface": "var(--panel)",
      "--bg-elevated": "var(--panel)",
      "--bg-soft": "var(--panel-alt)",
      "--text-muted": "var(--muted)",
      "--accent": "var(--brand)",
    });
  });

  it("defines, in both themes, every state colour of the overlay's palette that other sheets use", () => {
    const used = new Set<string>();
    for (const path of sheets(resolve(__dirname, ".."))) {
      for (const match of readFileSync(path, "utf8").matchAll(/var\((--tb-[a-z0-9-]+)\s*\)/g)) used.add(match[1]);
    }
    expect(used.size).toBeGreaterThan(0);
    for (const property of used) {
      expect(block(':root[data-theme="light"]'), property).toHaveProperty(property);
      expect(block(':root[data-theme="dark"]'), property).toHaveProperty(property);
    }
  });

  it.each(kOverlay)("gives the chat overlay %s as %s, and %s under the dark attribute", (property, light, dark) => {
    expect(block(".overlay")[property]).toBe(light);
    expect(block(':root[data-theme="dark"] .overlay')[property]).toBe(dark);
  });
});
