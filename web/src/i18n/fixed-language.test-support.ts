// For rule tests: translation functions that always answer in one language, taking that side of
// the Hungarian and English pair a rule hands them. Never part of the page.

export const english = (_hu: string, en: string) => en;
export const hungarian = (hu: string) => hu;
