// The inspector's and the file information's copy buttons: a text to the system clipboard.
import { useFlashText } from "../../components/useFlashText";
import { orToastFailure } from "../../components/toast-failure";
import { useToast } from "../../shell/Toast";

/** A copy button's text to the system clipboard: a copy made shows its tick for `ms`, one the
 *  browser refuses says why in a notice instead of nothing. */
export function useCopyToClipboard(ms: number): [string, (what: string, text: string) => void] {
  const showToast = useToast();
  const [copied, flashCopied] = useFlashText(ms);
  const copy = (what: string, text: string) =>
    void orToastFailure(showToast, async () => {
      await navigator.clipboard.writeText(text);
      flashCopied(what);
    });
  return [copied, copy];
}
