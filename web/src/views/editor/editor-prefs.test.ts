import { describe, expect, it } from "vitest";
import { DEFAULT_EDITOR_PREFS } from "../../shell/profile";
import { prefsFromProfile, profileWithPrefs } from "./editor-prefs";

describe("editor preferences in the profile document", () => {
  it("reads the editor section with the editor's own settings over it", () => {
    const prefs = prefsFromProfile({
      sections: {
        editor_prefs: { font_size: 16, autosave: false, csv_colorize: false },
        app_settings: { lintorve: { font_size: 18 } },
      },
    });
    expect(prefs).toEqual({ ...DEFAULT_EDITOR_PREFS, font_size: 18, autosave: false, csv_colorize: false });
  });

  it.each([
    ["a font size given as text", { font_size: "big" }, DEFAULT_EDITOR_PREFS.font_size],
    ["a font size above the range", { font_size: 80 }, 22],
    ["a font size below the range", { font_size: 4 }, 11],
  ])("passes over %s", (_case, section, size) => {
    expect(prefsFromProfile({ sections: { editor_prefs: section } }).font_size).toBe(size);
  });

  it("treats a missing or odd document as the defaults", () => {
    expect(prefsFromProfile(null)).toEqual(DEFAULT_EDITOR_PREFS);
    expect(prefsFromProfile({ sections: { editor_prefs: "x", app_settings: [] } as never })).toEqual(
      DEFAULT_EDITOR_PREFS,
    );
  });

  it("writes a change into both places and keeps the rest of the document", () => {
    const doc = {
      etag: "e1",
      sections: { general: { theme: "dark" }, app_settings: { lintorve: { show_project_explorer: false } } },
    };
    const next = { ...DEFAULT_EDITOR_PREFS, font_size: 20 };
    const written = profileWithPrefs(doc, next);
    expect(written.etag).toBe("e1");
    expect(written.sections).toEqual({
      general: { theme: "dark" },
      editor_prefs: next,
      app_settings: { lintorve: { show_project_explorer: false, ...next } },
    });
    expect(prefsFromProfile(written)).toEqual(next);
  });
});
