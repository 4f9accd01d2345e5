// The address of a chat attachment as the page loads it from the service, with the token.

/** The service's own download path of an attachment: "/api/talk/attachments/" and its id. */
export const kAttachmentRoute = "/api/talk/attachments/";

/** The attachment's download path when it is the service's own path of that attachment, else
 *  nothing. The path comes with the message, from whoever sent it (a peer too), and a message
 *  stored before the service kept only its own paths may still name any address or route. */
export function ownAttachmentPath(attachment: { id?: string; download_url?: string }): string | null {
  const id = String(attachment.id ?? "");
  if (!/^[A-Za-z0-9_-]{1,128}$/.test(id)) return null;
  const path = `${kAttachmentRoute}${id}`;
  return attachment.download_url === path ? path : null;
}

/** An attachment's address: the service's base, the attachment's own download path, the token;
 *  "&download=1" for a download and "&v=" with the version after an attachment became ready.
 *  Nothing for any other path: the token is put beside it, and the image preview loads it
 *  unasked, so text such as "@host/x", "//host/x", a whole address or another route of the
 *  service would carry the token elsewhere or make the page call that route. */
export function attachmentLink(
  connection: { url: string; token: string } | null,
  attachment: { id?: string; download_url?: string },
  version: number,
  download = false,
): string | null {
  const path = ownAttachmentPath(attachment);
  if (!connection || !path) return null;
  let link = `${connection.url}${path}?token=${encodeURIComponent(connection.token)}`;
  if (download) link += "&download=1";
  if (version > 0) link += `&v=${version}`;
  return link;
}
