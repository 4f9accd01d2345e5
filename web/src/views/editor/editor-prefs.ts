// The editor preferences in the profile document, as the editor workspace and the commander's
// viewer share them: read from its `editor_prefs` section with the `app_settings.lintorve`
// settings over it (values of the wrong kind are passed over), and a change written back into
// both, so the two never disagree.
import { DEFAULT_EDITOR_PREFS, type EditorPrefs } from "../../shell/profile";

type Doc = { sections?: Record<string, unknown> } & Record<string, unknown>;

const kFontSizes = { min: 11, max: 22 };

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** The known preferences of a stored record, each only when it has a usable value. */
export function cleanEditorPrefs(stored: unknown): Partial<EditorPrefs> {
  const section = record(stored);
  const prefs: Partial<EditorPrefs> = {};
  for (const key of ["autosave", "confirm_unsaved_close", "csv_colorize"] as const)
    if (typeof section[key] === "boolean") prefs[key] = section[key];
  const size = section.font_size;
  if (typeof size === "number" && Number.isFinite(size))
    prefs.font_size = Math.min(kFontSizes.max, Math.max(kFontSizes.min, Math.round(size)));
  if (section.editor_mode === "ide" || section.editor_mode === "standard") prefs.editor_mode = section.editor_mode;
  return prefs;
}

/** The preferences the document holds (none of the defaults). */
export function editorPrefsOf(doc: Doc | null | undefined): Partial<EditorPrefs> {
  const sections = record(doc?.sections);
  return {
    ...cleanEditorPrefs(sections.editor_prefs),
    ...cleanEditorPrefs(record(sections.app_settings).lintorve),
  };
}

export function prefsFromProfile(doc: Doc | null | undefined): EditorPrefs {
  return { ...DEFAULT_EDITOR_PREFS, ...editorPrefsOf(doc) };
}

/** The document with the changed preferences written into both places (a new object). */
export function profileWithPrefs<T extends Doc>(doc: T, prefs: Partial<EditorPrefs>): T {
  const sections = record(doc.sections);
  const apps = record(sections.app_settings);
  return {
    ...doc,
    sections: {
      ...sections,
      editor_prefs: { ...record(sections.editor_prefs), ...prefs },
      app_settings: { ...apps, lintorve: { ...record(apps.lintorve), ...prefs } },
    },
  };
}
