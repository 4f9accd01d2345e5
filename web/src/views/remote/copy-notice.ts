// Copies a text to the clipboard and says so, or says why it could not; the copy buttons keep a
// copied mark on the item for a moment.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../components/error-text";

type TranslateFill = (hu: string, en: string, values: Array<string | number>) => string;

/** How long a copy button shows that its item was copied. */
export const kCopiedMarkMs = 1400;

export async function copyWithNotice(
  label: string,
  value: string,
  toast: (text: string) => void,
  trf: TranslateFill,
): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(value);
    toast(trf("{0} vágólapra másolva!", "{0} copied to clipboard!", [label]));
    return true;
  } catch (failure) {
    toast(trf("Nem sikerült másolni: {0}", "Failed to copy: {0}", [errorText(failure)]));
    return false;
  }
}

/** A copy with the notice that marks the copied item (by its key) for 1400 ms. */
export function useCopiedMark(
  toast: (text: string) => void,
  trf: TranslateFill,
): { copied: string; copy: (key: string, label: string, value: string) => Promise<void> } {
  const [copied, setCopied] = useState("");
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const copy = useCallback(
    async (key: string, label: string, value: string) => {
      if (!(await copyWithNotice(label, value, toast, trf))) return;
      setCopied(key);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(""), kCopiedMarkMs);
    },
    [toast, trf],
  );
  return { copied, copy };
}
