// The editor preferences the viewer shares with the editor workspace: autosave, the unsaved-close
// question, CSV colours, font size and the IDE mode. They live in the profile document (its
// "editor_prefs" section and the editor's own settings, which the workspace reads and writes);
// this browser keeps a copy so the viewer opens with them before the document arrives. A value
// the user changed before the document arrived is not set back by it.
import { useCallback, useEffect, useRef, useState } from "react";
import { DEFAULT_EDITOR_PREFS, type EditorPrefs } from "../../shell/profile";
import { currentProfileDocument, loadProfileDocument, queueProfilePatch } from "../../shell/profile-document";
import { readLocal, writeLocal } from "../../shell/storage";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface ViewerPrefs extends EditorPrefs {
  editor_mode: "standard" | "ide";
}

const kPrefsKey = "quendrial-editor-prefs";
const kKeys = ["autosave", "confirm_unsaved_close", "csv_colorize", "font_size", "editor_mode"] as const;

/** The known preferences of a stored record, each only when it has a usable value. */
export function cleanEditorPrefs(stored: unknown): Partial<ViewerPrefs> {
  const record = (stored && typeof stored === "object" ? stored : {}) as Record<string, unknown>;
  const out: Partial<ViewerPrefs> = {};
  for (const key of ["autosave", "confirm_unsaved_close", "csv_colorize"] as const)
    if (typeof record[key] === "boolean") out[key] = record[key];
  const size = Number(record.font_size);
  if (record.font_size !== undefined && record.font_size !== null && Number.isFinite(size))
    out.font_size = Math.min(22, Math.max(11, Math.round(size)));
  if (record.editor_mode === "ide" || record.editor_mode === "standard") out.editor_mode = record.editor_mode;
  return out;
}

/** The document's editor preferences: its "editor_prefs" section, overridden by the editor
 *  workspace's own settings, which it changes last. */
export function editorPrefsOf(document: Doc | null): Partial<ViewerPrefs> {
  const sections = (document?.sections ?? {}) as Doc;
  return { ...cleanEditorPrefs(sections.editor_prefs), ...cleanEditorPrefs(sections.app_settings?.lintorve) };
}

/** The document with the changed preferences written into both places (a new object). */
export function withEditorPrefs(document: Doc, change: Partial<ViewerPrefs>): Doc {
  const sections = (document.sections ?? {}) as Doc;
  const apps = (sections.app_settings ?? {}) as Doc;
  return {
    ...document,
    sections: {
      ...sections,
      editor_prefs: { ...(sections.editor_prefs ?? {}), ...change },
      app_settings: { ...apps, lintorve: { ...(apps.lintorve ?? {}), ...change } },
    },
  };
}

function readStoredPrefs(): Partial<ViewerPrefs> {
  try {
    return cleanEditorPrefs(JSON.parse(readLocal(kPrefsKey) ?? "{}"));
  } catch {
    return {};
  }
}

export function useEditorPrefs(): [ViewerPrefs, (change: Partial<ViewerPrefs>) => void] {
  const [prefs, setPrefs] = useState<ViewerPrefs>(() => ({
    ...(DEFAULT_EDITOR_PREFS as ViewerPrefs),
    ...readStoredPrefs(),
    ...editorPrefsOf(currentProfileDocument()),
  }));
  const touched = useRef(new Set<string>());
  useEffect(() => {
    let stopped = false;
    void loadProfileDocument().then((document) => {
      if (stopped || !document) return;
      const known = editorPrefsOf(document);
      const untouched = Object.fromEntries(
        Object.entries(known).filter(([key]) => !touched.current.has(key)),
      ) as Partial<ViewerPrefs>;
      setPrefs((current) => ({ ...current, ...untouched }));
    });
    return () => {
      stopped = true;
    };
  }, []);
  const change = useCallback((next: Partial<ViewerPrefs>) => {
    const clean = cleanEditorPrefs(next);
    for (const key of Object.keys(clean)) touched.current.add(key);
    setPrefs((current) => {
      const merged = { ...current, ...clean };
      writeLocal(kPrefsKey, JSON.stringify(Object.fromEntries(kKeys.map((key) => [key, merged[key]]))));
      return merged;
    });
    for (const [key, value] of Object.entries(clean))
      queueProfilePatch(`editor.${key}`, (document) => withEditorPrefs(document, { [key]: value }));
  }, []);
  return [prefs, change];
}
