// "mailto:" links from addresses and texts that come from users (RFC 6068): each address is
// percent-encoded on its own, keeping only letters, digits, "-._~" and "@", so an address that
// holds "?", "&", "," or "%" stays one address and cannot add recipients or header fields
// ("?bcc=..."); the subject and the body are percent-encoded whole. The service builds its
// links with the same rule.

const unreserved = /^[A-Za-z0-9\-._~]$/;

/** Percent-encodes the UTF-8 bytes of `text`; letters, digits, "-._~" and `alsoKept` stay. */
export function percentEncode(text: string, alsoKept = ""): string {
  let out = "";
  for (const character of text) {
    if (unreserved.test(character) || alsoKept.includes(character)) {
      out += character;
      continue;
    }
    for (const byte of new TextEncoder().encode(character)) {
      out += "%" + byte.toString(16).toUpperCase().padStart(2, "0");
    }
  }
  return out;
}

/** The "tel:" link to call `phone` (RFC 3966): digits, "+" and the visual separators "-", ".",
 *  "(" and ")" stay, every other character is percent-encoded, so a number typed or imported
 *  with "?", "#" or ";" in it cannot add parameters to the link. */
export function telHref(phone: string): string {
  return "tel:" + percentEncode(phone.trim(), "+()");
}

/** The link to write to `addresses`, with the subject and the body that are given. */
export function mailtoHref(addresses: readonly string[], fields: { subject?: string; body?: string } = {}): string {
  const query: string[] = [];
  if (fields.subject !== undefined) query.push("subject=" + percentEncode(fields.subject));
  if (fields.body !== undefined) query.push("body=" + percentEncode(fields.body));
  const to = addresses.map((address) => percentEncode(address, "@")).join(",");
  return "mailto:" + to + (query.length > 0 ? "?" + query.join("&") : "");
}
