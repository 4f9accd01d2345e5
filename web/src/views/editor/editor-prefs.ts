// The editor preferences in the profile document: read from its `editor_prefs` section with the
// `app_settings.lintorve` settings over it (values of the wrong kind are passed over), and a
// change written back into both, so the two never disagree.
import { DEFAULT_EDITOR_PREFS, type EditorPrefs } from "../../shell/profile";

type Doc = { sections?: Record<string, unknown> } & Record<string, unknown>;

const kFontSizes = { min: 11, max: 22 };

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function known(section: Record<string, unknown>): Partial<EditorPrefs> {
  const prefs: Partial<EditorPrefs> = {};
  for (const key of ["autosave", "confirm_unsaved_close", "csv_colorize"] as const)
    if (typeof section[key] === "boolean") prefs[key] = section[key];
  const size = section.font_size;
  if (typeof size === "number" && Number.isFinite(size))
    prefs.font_size = Math.min(kFontSizes.max, Math.max(kFontSizes.min, Math.round(size)));
  if (typeof section.editor_mode === "string") prefs.editor_mode = section.editor_mode;
  return prefs;
}

export function prefsFromProfile(doc: Doc | null | undefined): EditorPrefs {
  const sections = record(doc?.sections);
  return {
    ...DEFAULT_EDITOR_PREFS,
    ...known(record(sections.editor_prefs)),
    ...known(record(record(sections.app_settings).lintorve)),
  };
}

export function profileWithPrefs(doc: Doc, prefs: EditorPrefs): Doc {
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
