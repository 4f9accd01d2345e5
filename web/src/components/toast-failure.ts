// An action whose failure is told in a toast: the caller goes on either way, and learns whether
// the action succeeded. No busy flag; each action of a list can run beside the others.
import { errorText } from "./error-text";

/**
 * Runs `action`; resolves true when it succeeded, false after toasting its failure, worded by
 * `describe` (the page's failure text unless the view words its own).
 */
export async function orToastFailure(
  toast: (text: string) => void,
  action: () => Promise<unknown>,
  describe: (failure: unknown) => string = errorText,
): Promise<boolean> {
  try {
    await action();
    return true;
  } catch (failure) {
    toast(describe(failure));
    return false;
  }
}
