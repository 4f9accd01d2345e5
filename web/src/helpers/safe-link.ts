// Which addresses may become links or be opened outside the page: http, https and mailto only
// (a "javascript:" one would run inside the page's own origin).

/** Whether an address may become a link: http, https or mailto, after dropping the blanks and
 *  control characters browsers ignore inside a scheme. */
export function isSafeLink(address: string): boolean {
  // eslint-disable-next-line no-control-regex -- the control characters are what this removes
  const cleaned = address.replace(/[\u0000-\u0020\u007f-\u009f]/g, "");
  return /^(https?:\/\/|mailto:)/i.test(cleaned);
}
