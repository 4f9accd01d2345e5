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
  const has = (field: string) => field.toLowerCase().includes(needle);
  // Commands found by their title come first: a module named in another's description must not
  // take the first place from the module itself.
  const byTitle = commands.filter((command) => has(command.title));
  const byOther = commands.filter(
    (command) =>
      !has(command.title) && [command.category, command.shortcut ?? "", ...(command.keywords ?? [])].some(has),
  );
  return [...byTitle, ...byOther];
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
