// Colours for a badge drawn in a given colour with white text: the colour darkened just enough
// for the text to reach the 4.5:1 contrast that small text needs.

function channels(hex: string): [number, number, number] | null {
  const match = /^#?([0-9a-f]{6})$/i.exec(hex.trim());
  if (!match) return null;
  const value = parseInt(match[1], 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

function luminance([r, g, b]: [number, number, number]): number {
  const linear = (c: number) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** The contrast ratio of white text on the colour. */
export function whiteContrast(rgb: [number, number, number]): number {
  return 1.05 / (luminance(rgb) + 0.05);
}

/** The colour (a "#rrggbb" text) darkened until white text on it reaches `ratio`; a text that is
 *  no hex colour comes back as it is. */
export function darkenForWhiteText(hex: string, ratio = 4.5): string {
  let rgb = channels(hex);
  if (!rgb) return hex;
  for (let step = 0; step < 40 && whiteContrast(rgb) < ratio; step++)
    rgb = rgb.map((c) => Math.floor(c * 0.95)) as [number, number, number];
  return `#${rgb.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}
