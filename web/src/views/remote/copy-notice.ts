// Copies a text to the clipboard and says so, or says why it could not.
type TranslateFill = (hu: string, en: string, values: Array<string | number>) => string;

export async function copyWithNotice(
  label: string,
  value: string,
  toast: (text: string) => void,
  trf: TranslateFill,
): Promise<void> {
  try {
    await navigator.clipboard.writeText(value);
    toast(trf("{0} vágólapra másolva!", "{0} copied to clipboard!", [label]));
  } catch (failure) {
    toast(trf("Nem sikerült másolni: {0}", "Failed to copy: {0}", [String((failure as Error)?.message ?? failure)]));
  }
}
