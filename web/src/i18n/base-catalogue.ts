// The base catalogue: every Hungarian/English pair the page's sources write, keyed by the English
// text, with the Hungarian text and the module tag of where it is written. The build makes it
// from the sources (scripts/base-catalogue.mjs); only the language studio loads it.
export type BaseCatalogue = Readonly<Record<string, readonly [hu: string, tag: string]>>;

/** The catalogue, or an empty one when it cannot be loaded (the studio then keeps its core rows
 *  and the locale catalogues' phrases). */
export async function loadBaseCatalogue(): Promise<BaseCatalogue> {
  try {
    const module = await import("virtual:base-catalogue");
    return module.default ?? {};
  } catch {
    return {};
  }
}
