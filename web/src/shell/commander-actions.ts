// The file commander's actions: one row per action with its keys and the texts of the
// function-key bar, the context menu and the help dialog. The key map, the bar, the menu's key
// hints, the help's shortcut list and the palette's shortcut labels are all read from here, so a
// binding is written once.

export type CommanderKey =
  | "other-pane"
  | "down"
  | "up"
  | "toggle-select"
  | "open"
  | "parent"
  | "back"
  | "forward"
  | "new-md"
  | "new-file"
  | "view"
  | "edit"
  | "pack"
  | "unpack"
  | "copy"
  | "rename"
  | "move"
  | "mkdir"
  | "delete"
  | "compare"
  | "multi-rename"
  | "hotlist"
  | "clip-copy"
  | "clip-cut"
  | "paste"
  | "reload"
  | "first"
  | "last"
  | "page-up"
  | "page-down";

/** A text in both languages: [Hungarian, English]. */
export type Pair = readonly [string, string];

export interface CommanderAction {
  id: CommanderKey;
  /** Bindings as shortcut text ("F5", "Alt+F5", "Ctrl+Shift+D", "Space"); the first is the one shown. */
  keys: readonly string[];
  /** The function-key bar's button label; actions without one have no button. */
  bar?: Pair;
  /** The help dialog's line; actions without one are not listed there. */
  help?: Pair;
}

export const COMMANDER_ACTIONS: readonly CommanderAction[] = [
  { id: "new-md", keys: ["F1"], bar: ["Új MD", "New MD"] },
  { id: "new-file", keys: ["F2"], bar: ["Új fájl", "New file"] },
  {
    id: "view",
    keys: ["F3", "Ctrl+Q"],
    bar: ["Nézet", "View"],
    help: ["Fájl megtekintése (MD, PDF, kép, videó, kód)", "View file (MD, PDF, image, video, code)"],
  },
  {
    id: "edit",
    keys: ["F4"],
    bar: ["Szerkeszt", "Edit"],
    help: ["Telvory Pro szerkesztő / IDE megnyitása", "Open Telvory Pro editor / IDE"],
  },
  {
    id: "copy",
    keys: ["F5"],
    bar: ["Másol", "Copy"],
    help: ["Másolás az átellenes panelbe (átnevezéssel is)", "Copy to opposite pane (with optional rename)"],
  },
  {
    id: "move",
    keys: ["F6"],
    bar: ["Mozgat", "Move"],
    help: ["Áthelyezés az átellenes panelbe (átnevezéssel is)", "Move to opposite pane (with optional rename)"],
  },
  { id: "rename", keys: ["Shift+F6"], help: ["Fájl / mappa gyors átnevezése", "Rename selected file / folder"] },
  {
    id: "mkdir",
    keys: ["F7"],
    bar: ["Új mappa", "New folder"],
    help: ["Új mappa létrehozása az aktív panelben", "Create new folder in active pane"],
  },
  {
    id: "delete",
    keys: ["F8"],
    bar: ["Töröl", "Delete"],
    help: ["Kijelölt fájlok / mappák törlése", "Delete selected files / folders"],
  },
  {
    id: "pack",
    keys: ["Alt+F5"],
    bar: ["ZIP", "ZIP"],
    help: ["Becsomagolás ZIP archívumba", "Pack selection into ZIP archive"],
  },
  {
    id: "unpack",
    keys: ["Alt+F9"],
    bar: ["Kibont", "Unzip"],
    help: ["ZIP / TAR.GZ archívum kicsomagolása", "Unpack ZIP / TAR.GZ archive"],
  },
  {
    id: "hotlist",
    keys: ["Ctrl+D"],
    help: ["Aktuális mappa a Hotlistbe / ki a Hotlistből", "Add or remove the current folder in the Hotlist"],
  },
  { id: "multi-rename", keys: ["Ctrl+M"], help: ["Csoportos átnevezés", "Rename several files at once"] },
  {
    id: "compare",
    keys: ["Ctrl+Shift+D"],
    help: ["Két mappa összehasonlítása & szinkron", "Compare & sync two folders"],
  },
  { id: "reload", keys: ["Ctrl+R"], help: ["Aktív panel frissítése", "Refresh active pane"] },
  { id: "clip-copy", keys: ["Ctrl+C"] },
  { id: "clip-cut", keys: ["Ctrl+X"] },
  { id: "paste", keys: ["Ctrl+V"] },
  {
    id: "other-pane",
    keys: ["Tab"],
    help: ["Váltás a bal és jobb panel között", "Switch between left and right pane"],
  },
  { id: "down", keys: ["ArrowDown"] },
  { id: "up", keys: ["ArrowUp"] },
  { id: "first", keys: ["Home"] },
  { id: "last", keys: ["End"] },
  { id: "page-up", keys: ["PageUp"] },
  { id: "page-down", keys: ["PageDown"] },
  {
    id: "toggle-select",
    keys: ["Space"],
    help: ["Fájl / mappa kijelölése és lépés lefelé", "Select / toggle item and advance cursor"],
  },
  {
    id: "open",
    keys: ["Enter"],
    help: ["Belépés mappába/archívumba vagy megnyitás", "Open directory / archive or preview file"],
  },
  { id: "parent", keys: ["Backspace"], help: ["Visszalépés a szülő mappába", "Go to parent directory"] },
  { id: "back", keys: ["Alt+ArrowLeft"] },
  { id: "forward", keys: ["Alt+ArrowRight"] },
];

const byId = new Map(COMMANDER_ACTIONS.map((action) => [action.id, action]));

export function commanderAction(id: CommanderKey): CommanderAction {
  const action = byId.get(id);
  if (!action) throw new Error(`no commander action ${id}`);
  return action;
}

/** The shortcut shown for an action (its first binding). */
export function commanderShortcut(id: CommanderKey): string {
  return commanderAction(id).keys[0];
}
