// The editor preferences the viewer shares with the editor workspace: autosave, the unsaved-close
// question, CSV colours, font size and the IDE mode. They live in the profile document (its
// "editor_prefs" section and the editor's own settings, which the workspace reads and writes);
// this browser keeps a copy so the viewer opens with them before the document arrives. A value
// the user changed before the document arrived is not set back by it.
import { useCallback, useEffect, useRef, useState } from "react";
import { DEFAULT_EDITOR_PREFS, type EditorPrefs } from "../../shell/profile";
import { cleanEditorPrefs, editorPrefsOf, profileWithPrefs } from "../editor/editor-prefs";
import { currentProfileDocument, loadProfileDocument, queueProfilePatch } from "../../shell/profile-document";
import { readLocal, writeLocal } from "../../shell/storage";

export interface ViewerPrefs extends EditorPrefs {
  editor_mode: "standard" | "ide";
}

const kPrefsKey = "quendrial-editor-prefs";
const kKeys = ["autosave", "confirm_unsaved_close", "csv_colorize", "font_size", "editor_mode"] as const;

function readStoredPrefs(): Partial<ViewerPrefs> {
  try {
    return cleanEditorPrefs(JSON.parse(readLocal(kPrefsKey) ?? "{}")) as Partial<ViewerPrefs>;
  } catch {
    return {};
  }
}

export function useEditorPrefs(): [ViewerPrefs, (change: Partial<ViewerPrefs>) => void] {
  const [prefs, setPrefs] = useState<ViewerPrefs>(() => ({
    ...(DEFAULT_EDITOR_PREFS as ViewerPrefs),
    ...readStoredPrefs(),
    ...(editorPrefsOf(currentProfileDocument()) as Partial<ViewerPrefs>),
  }));
  const touched = useRef(new Set<string>());
  useEffect(() => {
    let stopped = false;
    void loadProfileDocument().then((document) => {
      if (stopped || !document) return;
      const known = editorPrefsOf(document) as Partial<ViewerPrefs>;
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
    const clean = cleanEditorPrefs(next) as Partial<ViewerPrefs>;
    for (const key of Object.keys(clean)) touched.current.add(key);
    setPrefs((current) => {
      const merged = { ...current, ...clean };
      writeLocal(kPrefsKey, JSON.stringify(Object.fromEntries(kKeys.map((key) => [key, merged[key]]))));
      return merged;
    });
    for (const [key, value] of Object.entries(clean))
      queueProfilePatch(`editor.${key}`, (document) => profileWithPrefs(document, { [key]: value }));
  }, []);
  return [prefs, change];
}
