// A form field emptied once what it held was sent and stored: the field stays editable while the
// request runs (a live dispatch waits for the model's answer), and what the user typed meanwhile
// is the next thing to send, so it is kept instead of cleared with the text already sent.

/** The state update that empties a field (to `cleared`) only while it still holds `sent`. */
export function clearedIfSent<T>(sent: T, cleared: T): (current: T) => T {
  return (current) => (Object.is(current, sent) ? cleared : current);
}
