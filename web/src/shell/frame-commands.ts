// The frame's palette commands: the file commander's actions, the layouts, every module, and
// the system entries (wizard, settings, marketplace, theme).
import { commanderShortcut } from "./commander-actions";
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
  return [
    {
      id: "cmd-new-md",
      category: "Varmello",
      title: tr("Új Markdown fájl", "New Markdown file"),
      shortcut: commanderShortcut("new-md"),
      run: () => c.commander("new-md"),
    },
    {
      id: "cmd-new-file",
      category: "Varmello",
      title: tr("Új fájl", "New file"),
      shortcut: commanderShortcut("new-file"),
      run: () => c.commander("new-file"),
    },
    {
      id: "cmd-rename",
      category: "Varmello",
      title: t("ops.rename"),
      shortcut: commanderShortcut("multi-rename"),
      run: () => c.commander("multi-rename"),
    },
    {
      id: "cmd-compare",
      category: "Varmello",
      title: t("ops.compare"),
      shortcut: commanderShortcut("compare"),
      run: () => c.commander("compare"),
    },
    { id: "cmd-layout-2p", category: "View", title: t("layout.dual"), run: () => c.commander("layout-dual") },
    { id: "cmd-layout-3p", category: "View", title: t("layout.triple"), run: () => c.commander("layout-triple") },
    { id: "cmd-layout-1p", category: "View", title: t("layout.focus"), run: () => c.commander("layout-focus") },
    {
      id: "cmd-sync-nav",
      category: "View",
      title: `${t("nav.sync_nav")}: ${syncNavigationOn() ? "ON" : "OFF"}`,
      run: () => c.commander("sync-nav"),
    },
    {
      id: "cmd-hotlist-star",
      category: "Nav",
      title: tr("Aktív mappa csillagozása", "Star the active folder"),
      shortcut: commanderShortcut("hotlist"),
      run: () => c.commander("hotlist"),
    },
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
