// The multi-rename dialog's mask buttons and number fields.

export const kMaskTokens = ["[N]", "[E]", "[C]", "[YMD]", "[EXIF_DATE]", "[EXIF_MODEL]", "[P]"] as const;
export const kDefaultMask = "[N].[E]";

export function applyToken(mask: string, token: string): string {
  return mask === kDefaultMask ? `${token}.[E]` : `${mask}${token}`;
}

export function numberOr(text: string, fallback: number): number {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? value : fallback;
}

export function padWidth(text: string): number {
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value) || value < 1 || value > 8) return 1;
  return value;
}
