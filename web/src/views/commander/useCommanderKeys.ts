// The commander's keys on the window while the focus is in its panes (not while a dialog, the menu,
// the palette or a text field has them; Ctrl+C and Ctrl+X leave selected text to the browser) and
// the commands the frame's palette sends.
import { useEffect, type RefObject } from "react";
import { kCommanderEvent, reportSyncNavigation, takeCommanderCommands } from "../../shell/commander-commands";
import { commanderKey, isTextTarget, keyIsCommanders, type CommanderKey } from "./commander-keys";
import type { LayoutMode } from "./pane-state";

export interface CommanderKeysOptions {
  /** A dialog or the context menu is open: the keys are theirs. */
  blocked: boolean;
  /** The in-app clipboard holds something (else Ctrl+V is left alone). */
  canPaste: boolean;
  runKey: (key: CommanderKey) => void;
  syncNav: boolean;
  syncNavRef: RefObject<boolean>;
  changeLayout: (mode: LayoutMode) => void;
  changeSyncNav: (on: boolean) => void;
}

export function useCommanderKeys({
  blocked,
  canPaste,
  runKey,
  syncNav,
  syncNavRef,
  changeLayout,
  changeSyncNav,
}: CommanderKeysOptions) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (blocked || event.defaultPrevented) return;
      if (isTextTarget(event.target) || document.querySelector(".palette, [role=dialog]")) return;
      const key = commanderKey(event);
      if (key === null || !keyIsCommanders(key, event.target)) return;
      const textSelected = (window.getSelection?.()?.toString() ?? "") !== "";
      if ((key === "clip-copy" || key === "clip-cut") && textSelected) return;
      if (key === "paste" && !canPaste) return;
      event.preventDefault();
      runKey(key);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [blocked, canPaste, runKey]);

  // Commands from the frame's palette.
  useEffect(() => reportSyncNavigation(syncNav), [syncNav]);
  useEffect(() => {
    const take = () => {
      for (const command of takeCommanderCommands()) {
        if (command === "layout-dual" || command === "layout-triple" || command === "layout-focus")
          changeLayout(command.slice(7) as LayoutMode);
        else if (command === "sync-nav") changeSyncNav(!syncNavRef.current);
        else runKey(command);
      }
    };
    take();
    window.addEventListener(kCommanderEvent, take);
    return () => window.removeEventListener(kCommanderEvent, take);
  }, [runKey, changeLayout, changeSyncNav, syncNavRef]);
}
