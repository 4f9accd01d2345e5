// The frame's palette commands: the file commander's actions, the layouts, every module, and
// the system entries (wizard, settings, marketplace, theme).
import { commanderShortcut, type CommanderKey } from "./commander-actions";
import { syncNavigationOn, type CommanderCommand } from "./commander-commands";
import { moduleKeywords, type PaletteCommand } from "./palette";
import { REGISTRY } from "./registry";
import type { ModuleHandOver } from "./views";

export interface FrameCommandContext {
  t: (key: string) => string;
  tr: (hu: string, en: string) => string;
  theme: string;
  open: (id: string) => void;
  openModule: (id: string, handOver?: ModuleHandOver) => void;
  toggleTheme: () => void;
  commander: (command: CommanderCommand) => void;
  openDialog: (dialog: "wizard" | "store") => void;
  openSettings: (tab: string) => void;
}

export function frameCommands(c: FrameCommandContext): PaletteCommand[] {
  const { t, tr } = c;
  const otherTheme = c.theme === "dark" ? t("topbar.theme.light") : t("topbar.theme.dark");
  // A commander action with its keys as the shortcut shown.
  const commanderEntry = (
    id: string,
    title: string,
    command: CommanderCommand & CommanderKey,
    category = "Varmello",
  ): PaletteCommand => ({ id, category, title, shortcut: commanderShortcut(command), run: () => c.commander(command) });
  return [
    commanderEntry("cmd-new-md", tr("Új Markdown fájl", "New Markdown file"), "new-md"),
    commanderEntry("cmd-new-file", tr("Új fájl", "New file"), "new-file"),
    commanderEntry("cmd-rename", t("ops.rename"), "multi-rename"),
    commanderEntry("cmd-compare", t("ops.compare"), "compare"),
    { id: "cmd-layout-2p", category: "View", title: t("layout.dual"), run: () => c.commander("layout-dual") },
    { id: "cmd-layout-3p", category: "View", title: t("layout.triple"), run: () => c.commander("layout-triple") },
    { id: "cmd-layout-1p", category: "View", title: t("layout.focus"), run: () => c.commander("layout-focus") },
    {
      id: "cmd-sync-nav",
      category: "View",
      title: `${t("nav.sync_nav")}: ${syncNavigationOn() ? "ON" : "OFF"}`,
      run: () => c.commander("sync-nav"),
    },
    commanderEntry("cmd-hotlist-star", tr("Aktív mappa csillagozása", "Star the active folder"), "hotlist", "Nav"),
    ...REGISTRY.map((row) => ({
      id: `cmd-app-${row.id}`,
      category: "App",
      title: row.passName,
      shortcut: row.id === "vault" ? "Ctrl+K" : undefined,
      keywords: moduleKeywords(row, tr, t(`shell.${row.id}`)),
      run: () => (row.id === "vault" ? c.openModule("vault", { tab: "search" }) : c.open(row.id)),
    })),
    { id: "cmd-wizard", category: "System", title: t("topbar.wizard"), run: () => c.openDialog("wizard") },
    {
      id: "cmd-settings",
      category: "System",
      title: t("topbar.settings"),
      run: () => c.openSettings("general"),
    },
    { id: "cmd-store", category: "System", title: t("topbar.store"), run: () => c.openDialog("store") },
    { id: "cmd-theme", category: "System", title: `${tr("Téma: ", "Theme: ")}${otherTheme}`, run: c.toggleTheme },
  ];
}
