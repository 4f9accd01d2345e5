// Colours that come with stored records (a workspace's, a project's, a board's, a contact
// group's) are drawn as backgrounds, and a background takes images too ("url(…)",
// "image-set(…)"): such a record may come from outside (a registry's workspace preset, an
// imported profile), and the page would fetch the address it names, in local-only mode too.
// Only colour syntax is drawn.

const kHex = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
// A colour function with numbers, units and separators only: no nested call, no quoted text.
const kColourFunction = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([-+0-9a-z.%\s,/]*\)$/i;
// A named colour ("teal", "transparent", "currentColor").
const kName = /^[a-z]+$/i;

/** The value when it is a colour, else `fallback`. */
export function shownColour(value: string | null | undefined, fallback?: string): string | undefined {
  const text = (value ?? "").trim();
  return kHex.test(text) || kColourFunction.test(text) || kName.test(text) ? text : fallback;
}
