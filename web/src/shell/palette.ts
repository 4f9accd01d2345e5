// The command palette's matching rule.

export interface PaletteCommand {
  id: string;
  title: string;
  category: string;
  shortcut?: string;
  run: () => void;
}

export function filterCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...commands];
  return commands.filter((command) =>
    [command.title, command.category, command.shortcut ?? ""].some((field) => field.toLowerCase().includes(needle)),
  );
}
