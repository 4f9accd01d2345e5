// A fixture of the missing-translations script: the calls it reads.
type Tr = (hu: string, en: string) => string;
type Trf = (hu: string, en: string, args: unknown[]) => string;

export function texts(tr: Tr, trf: Trf, i18n: { tr: Tr }, count: number, name: string) {
  return [
    tr("Mentés", "Save"),
    trf("{0} fájl", "{0} files", [count]),
    i18n.tr("Bezárás", `Close`),
    tr("Hosszú " + "szöveg", "Long " + "text"),
    tr(`Szia ${name}`, `Hello ${name}`),
    trf("Kész", `Done: ${count}`, []),
    tr("Csak magyar", name),
  ];
}
