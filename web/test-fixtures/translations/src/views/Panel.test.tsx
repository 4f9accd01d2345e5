// Tests are not read.
export const skipped = (tr: (hu: string, en: string) => string) => tr("Teszt", "Only in a test");
