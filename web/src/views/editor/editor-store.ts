// The page's one set of editor tabs, reading and writing through the service, and the hook the
// views use to follow it. Other modules open a file in the editor through `openInEditor`.
import { useSyncExternalStore } from "react";
import { api } from "../../shell/api";
import { fetchText } from "../../shell/connection";
import { EditorTabs } from "./editor-tabs";
import { tellUnsavedEdits } from "./unsaved-edits";

export const editorTabs = new EditorTabs({
  readText: (uri) => fetchText(`/api/vfs/raw?uri=${encodeURIComponent(uri)}`),
  writeText: async (uri, content) => {
    await api.vfsWrite({ body: { uri, content } });
  },
  exists: async (uri) => {
    try {
      await api.opsInspect({ query: { uri, hash: false } });
      return true;
    } catch {
      return false;
    }
  },
  storage: window.localStorage,
});

// the frame's badge follows the tabs without loading them
editorTabs.subscribe(() => tellUnsavedEdits(editorTabs.snapshot().tabs.some((tab) => tab.dirty)));

export function useEditorTabs() {
  return useSyncExternalStore(editorTabs.subscribe, editorTabs.snapshot);
}

export function openInEditor(uri: string, name?: string) {
  return editorTabs.open(uri, name);
}
