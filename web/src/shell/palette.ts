// The command palette's matching rule.

export interface PaletteCommand {
  id: string;
  title: string;
  category: string;
  shortcut?: string;
  /** Further texts the command is found by (a module's short title and its descriptions in
   *  Hungarian, English and the interface's language). */
  keywords?: readonly string[];
  run: () => void;
}

export function filterCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return [...commands];
  return commands.filter((command) =>
    [command.title, command.category, command.shortcut ?? "", ...(command.keywords ?? [])].some((field) =>
      field.toLowerCase().includes(needle),
    ),
  );
}

interface ModuleTexts {
  id: string;
  mobileTitle: string;
  descriptionHu: string;
  descriptionEn: string;
}

/** What a module's palette command is found by besides its brand name: its short title, its name
 *  in the keyed catalogue (`catalogueName`, the key itself when the catalogue has none) and its
 *  description in Hungarian, English and the interface's language. */
export function moduleKeywords(
  row: ModuleTexts,
  tr: (hu: string, en: string) => string,
  catalogueName: string,
): string[] {
  const texts = [row.mobileTitle, row.descriptionHu, row.descriptionEn, tr(row.descriptionHu, row.descriptionEn)];
  if (catalogueName !== `shell.${row.id}`) texts.push(catalogueName);
  return [...new Set(texts)];
}
