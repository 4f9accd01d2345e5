// What the page tells when the desktop shell refused a web-page window: the refusal in the page's
// language and, where the address went to the system browser instead, that it opened there.
import { serviceText } from "../../helpers/service-texts";
import type { WebWindowRefusal } from "../../shell/bridge/commands";

export function webWindowNotice(
  outcome: WebWindowRefusal,
  tr: (hu: string, en: string) => string,
  trf: (hu: string, en: string, args: readonly unknown[]) => string,
): string {
  const refusal = serviceText(outcome.refusal, tr);
  if (!outcome.openedOutside) return refusal;
  // the refusal ends as a sentence before the next one (the parser's reason has no stop of its own)
  const sentence = /[.!?…]$/.test(refusal) ? refusal : `${refusal}.`;
  return trf("{0} Helyette a rendszerböngészőben nyílt meg.", "{0} It opened in the system browser instead.", [
    sentence,
  ]);
}
