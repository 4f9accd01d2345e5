// Formatters the shell module offers to every view.

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

const kDateTimeParts: Intl.DateTimeFormatOptions = {
  year: "2-digit",
  month: "2-digit",
  day: "2-digit",
  hour: "2-digit",
  minute: "2-digit",
};

/** A time in the locale's form; a locale the browser does not accept (a user's own language
 *  code) reads as "en-US" instead of failing the view. `timeZone` "UTC" shows a calendar day
 *  stored as its UTC midnight on that day wherever the page runs (local time would put it on
 *  the day before west of Greenwich). */
export function formatDateTime(ms: number | null | undefined, locale = "en-US", timeZone?: "UTC"): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms) || ms <= 0) return "—";
  const parts = timeZone ? { ...kDateTimeParts, timeZone } : kDateTimeParts;
  try {
    return new Date(ms).toLocaleString(locale || "en-US", parts);
  } catch {
    return new Date(ms).toLocaleString("en-US", parts);
  }
}

/** A count with its noun through the catalogue: the English text for one thing or for several
 *  ("{0}" stands for the number); the Hungarian text serves both, as Hungarian keeps the singular
 *  after a number. */
export function countText(
  trf: (hu: string, en: string, args: Array<string | number>) => string,
  count: number,
  hu: string,
  enOne: string,
  enMany: string,
): string {
  return trf(hu, count === 1 ? enOne : enMany, [count]);
}

/** The facts of a line of detail that are known, joined by " · "; blank, null and missing ones
 *  are left out, so a record with few details does not show empty separators. */
export function factLine(facts: ReadonlyArray<string | null | undefined | false>): string {
  return facts.filter(Boolean).join(" · ");
}
