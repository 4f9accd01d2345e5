// The commander's layout, view mode, synchronised navigation and hotlist: they come from the
// profile document and go back to it a moment after each change. A value the user changed before
// the document arrived is not set back by it. The hotlist also stays in "quendrial-hotlist" for
// the picker.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { readLocal, writeLocal } from "../../shell/storage";
import { commanderPrefsOf, withCommanderPrefs, type CommanderPrefs } from "../../shell/profile";
import { currentProfileDocument, loadProfileDocument, queueProfilePatch } from "../../shell/profile-document";
import { kHotlistKey, readHotlist, toggleHotlist, type HotItem } from "./pane-rules";
import type { LayoutMode, ViewMode } from "./pane-state";

export function useCommanderPrefs() {
  // A commander that mounts again starts from the document this window already has (no flash
  // of the defaults); the first mount gets it when it arrives.
  const known = useMemo(() => commanderPrefsOf(currentProfileDocument()), []);
  const [viewMode, setViewMode] = useState<ViewMode>(known.view_mode ?? "list");
  const [layout, setLayout] = useState<LayoutMode>(known.layout_mode ?? "dual");
  const [syncNav, setSyncNav] = useState(known.sync_nav ?? false);
  const syncNavRef = useRef(syncNav);
  syncNavRef.current = syncNav;
  const [hotlist, setHotlist] = useState<HotItem[]>(() => readHotlist(readLocal(kHotlistKey)));
  const hotlistRef = useRef(hotlist);
  hotlistRef.current = hotlist;

  const touchedPrefs = useRef(new Set<keyof CommanderPrefs>());
  const persistPrefs = useCallback((prefs: Partial<CommanderPrefs>) => {
    for (const [key, value] of Object.entries(prefs) as Array<[keyof CommanderPrefs, unknown]>) {
      touchedPrefs.current.add(key);
      queueProfilePatch(`commander.${key}`, (document) => withCommanderPrefs(document, { [key]: value }));
    }
  }, []);
  useEffect(() => {
    let stopped = false;
    void loadProfileDocument().then((document) => {
      if (stopped || !document) return;
      const prefs = commanderPrefsOf(document);
      const touched = touchedPrefs.current;
      if (prefs.layout_mode && !touched.has("layout_mode")) setLayout(prefs.layout_mode);
      if (prefs.view_mode && !touched.has("view_mode")) setViewMode(prefs.view_mode);
      if (prefs.sync_nav !== undefined && !touched.has("sync_nav")) setSyncNav(prefs.sync_nav);
      if (prefs.hotlist && !touched.has("hotlist")) {
        if (prefs.hotlist.length > 0) {
          setHotlist(prefs.hotlist);
          writeLocal(kHotlistKey, JSON.stringify(prefs.hotlist));
        } else if (hotlistRef.current.length > 0) {
          // a hotlist kept only in this browser so far is not dropped: it moves into the profile
          persistPrefs({ hotlist: hotlistRef.current });
        }
      }
    });
    return () => {
      stopped = true;
    };
  }, [persistPrefs]);
  const changeLayout = useCallback(
    (mode: LayoutMode) => {
      setLayout(mode);
      persistPrefs({ layout_mode: mode });
    },
    [persistPrefs],
  );
  const changeViewMode = useCallback(
    (mode: ViewMode) => {
      setViewMode(mode);
      persistPrefs({ view_mode: mode });
    },
    [persistPrefs],
  );
  const changeSyncNav = useCallback(
    (on: boolean) => {
      setSyncNav(on);
      syncNavRef.current = on;
      persistPrefs({ sync_nav: on });
    },
    [persistPrefs],
  );

  /** Adds the folder to the hotlist, or takes it out when it is there. */
  const toggleHotlistFolder = useCallback(
    (uri: string, title: string) => {
      // The picker writes its favourites into the same key: the stored list is the one to change.
      const stored = readLocal(kHotlistKey);
      const base = stored !== null ? readHotlist(stored) : hotlistRef.current;
      const next = toggleHotlist(base, uri, title);
      hotlistRef.current = next;
      setHotlist(next);
      writeLocal(kHotlistKey, JSON.stringify(next));
      persistPrefs({ hotlist: next });
    },
    [persistPrefs],
  );

  return {
    viewMode,
    layout,
    syncNav,
    syncNavRef,
    hotlist,
    changeLayout,
    changeViewMode,
    changeSyncNav,
    toggleHotlistFolder,
  };
}
