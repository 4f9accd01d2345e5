// Generated code is not read.
export const skipped = (tr: (hu: string, en: string) => string) => tr("Generált", "Generated");
