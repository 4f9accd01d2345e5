// For rule tests: translation functions that always answer in one language, taking that side of
// the Hungarian and English pair a rule hands them. Never part of the page.

export const english = (_hu: string, en: string) => en;
export const hungarian = (hu: string) => hu;
/** The English side with its `{0}`, `{1}`, ... filled from the arguments, as the formatting translator does. */
export const englishWith = (_hu: string, en: string, args: readonly unknown[]) =>
  en.replace(/\{(\d+)\}/g, (_, index: string) => String(args[Number(index)]));
