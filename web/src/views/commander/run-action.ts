// What each commander action does to the active pane: the key map, the function-key bar, the
// palette and the menu's key items all end here.
import type { useI18n } from "../../i18n/I18nProvider";
import type { CommanderKey } from "../../shell/commander-actions";
import type { Clipboard, Dialog, LoadOptions } from "./commander-types";
import { archiveUri, movedCursor, type FileEntry } from "./pane-rules";
import { currentUri, otherSide, type PaneState, type Side } from "./pane-state";

type I18n = ReturnType<typeof useI18n>;

export interface ActionContext {
  /** The active side, and both panes as they are now. */
  side: Side;
  panes: Record<Side, PaneState>;
  setActiveSide: (side: Side) => void;
  update: (side: Side, change: (state: PaneState) => PaneState) => void;
  shownOf: (state: PaneState) => readonly FileEntry[];
  load: (side: Side, uri: string, options?: LoadOptions) => Promise<void>;
  viewEntry: (entry: FileEntry | undefined, mode?: "view" | "edit") => void;
  openArchive: (side: Side, mode: "pack" | "unpack") => void;
  openCopy: (mode: "copy" | "move", sources: string[], dest: string) => void;
  targetsOf: (side: Side) => string[];
  multiRename: (side: Side, entry?: FileEntry) => void;
  toggleStar: (side: Side) => void;
  paste: (side: Side) => Promise<void>;
  reload: (side: Side, keep?: boolean) => Promise<void>;
  setDialog: (dialog: Dialog) => void;
  setClipboard: (clipboard: Clipboard) => void;
  showToast: (text: string) => void;
  tr: I18n["tr"];
  trf: I18n["trf"];
}

/** How many rows a pane's list shows now (a page for Page Up and Page Down). */
function visibleRows(side: Side): number {
  const body = document.querySelector<HTMLElement>(`[data-testid="pane-${side}"] [data-testid="fc-body"]`);
  const row = body?.querySelector<HTMLElement>('[data-testid="fc-row"]');
  if (!body || !row || row.offsetHeight <= 0) return 10;
  return Math.max(1, Math.floor(body.clientHeight / row.offsetHeight));
}

export function runAction(key: CommanderKey, context: ActionContext): void {
  const { side, panes, tr, trf } = context;
  const state = panes[side];
  const shown = context.shownOf(state);
  const other = otherSide(side);
  const otherUri = currentUri(panes[other]);
  const folder = currentUri(state);
  switch (key) {
    case "other-pane":
      context.setActiveSide(other);
      break;
    case "down":
      context.update(side, (s) => ({
        ...s,
        cursor: Math.min(Math.max(0, context.shownOf(s).length - 1), s.cursor + 1),
      }));
      break;
    case "up":
      context.update(side, (s) => ({ ...s, cursor: Math.max(0, s.cursor - 1) }));
      break;
    case "first":
    case "last":
    case "page-up":
    case "page-down": {
      const pageRows = visibleRows(side);
      context.update(side, (s) => ({ ...s, cursor: movedCursor(key, s.cursor, context.shownOf(s).length, pageRows) }));
      break;
    }
    case "toggle-select": {
      const entry = shown[state.cursor];
      if (!entry) break;
      context.update(side, (s) => {
        const selected = new Set(s.selected);
        if (selected.has(entry.uri)) selected.delete(entry.uri);
        else selected.add(entry.uri);
        return { ...s, selected, cursor: Math.min(context.shownOf(s).length - 1, s.cursor + 1) };
      });
      break;
    }
    case "open": {
      const entry = shown[state.cursor];
      if (!entry) break;
      if (entry.is_dir) void context.load(side, entry.uri);
      else if (entry.is_archive) void context.load(side, archiveUri(entry.path));
      else context.viewEntry(entry);
      break;
    }
    case "parent":
      if (state.parentUri) void context.load(side, state.parentUri);
      break;
    case "back":
      if (state.historyIdx > 0) {
        context.update(side, (s) => ({ ...s, historyIdx: s.historyIdx - 1 }));
        void context.load(side, state.history[state.historyIdx - 1], { addHistory: false });
      }
      break;
    case "forward":
      if (state.historyIdx < state.history.length - 1) {
        context.update(side, (s) => ({ ...s, historyIdx: s.historyIdx + 1 }));
        void context.load(side, state.history[state.historyIdx + 1], { addHistory: false });
      }
      break;
    case "new-md":
    case "new-file":
      if (folder.startsWith("archive://"))
        context.showToast(tr("Archívumon belül nem hozható létre fájl.", "Cannot create files inside an archive."));
      else context.setDialog({ kind: "newfile", side, mode: key === "new-md" ? "md" : "custom" });
      break;
    case "view":
      context.viewEntry(shown[state.cursor]);
      break;
    case "edit":
      context.viewEntry(shown[state.cursor], "edit");
      break;
    case "pack":
      context.openArchive(side, "pack");
      break;
    case "unpack":
      context.openArchive(side, "unpack");
      break;
    case "copy":
      context.openCopy("copy", context.targetsOf(side), otherUri);
      break;
    case "move":
      context.openCopy(
        "move",
        context.targetsOf(side).filter((uri) => !uri.startsWith("archive://")),
        otherUri,
      );
      break;
    case "rename": {
      const entry = shown[state.cursor];
      if (entry && !entry.uri.startsWith("archive://")) context.setDialog({ kind: "rename", side, entry });
      break;
    }
    case "mkdir":
      if (!folder.startsWith("archive://")) context.setDialog({ kind: "mkdir", side, folder });
      break;
    case "delete": {
      const uris = context.targetsOf(side);
      if (uris.length > 0) context.setDialog({ kind: "delete", side, uris });
      break;
    }
    case "compare":
      context.setDialog({ kind: "compare" });
      break;
    case "multi-rename":
      context.multiRename(side);
      break;
    case "hotlist":
      context.toggleStar(side);
      break;
    case "clip-copy": {
      const uris = context.targetsOf(side);
      if (uris.length === 0) break;
      context.setClipboard({ mode: "copy", uris });
      context.showToast(trf("{0} elem másolva", "Copied {0} item(s)", [uris.length]));
      break;
    }
    case "clip-cut": {
      const uris = context.targetsOf(side).filter((uri) => !uri.startsWith("archive://"));
      if (uris.length === 0) break;
      context.setClipboard({ mode: "cut", uris });
      context.showToast(trf("{0} elem kivágva", "Cut {0} item(s)", [uris.length]));
      break;
    }
    case "paste":
      void context.paste(side);
      break;
    case "reload":
      void context.reload(side);
      break;
  }
}
