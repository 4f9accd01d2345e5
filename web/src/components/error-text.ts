import { inPageLanguage } from "../helpers/service-texts";

/** A failure's text for the user, in the page's language when it is one of the service's own
 *  texts. A request that never reached the service says so in the page's language (the
 *  connection gives it that text) instead of the browser's "Failed to fetch". */
export function errorText(error: unknown): string {
  if (error && typeof error === "object" && "message" in error)
    return inPageLanguage(String((error as { message: unknown }).message));
  return inPageLanguage(String(error));
}

/** A failure in its text form, "Error: " and its text, as the views that toast it word it. */
export function failureText(error: unknown): string {
  return `Error: ${errorText(error)}`;
}
