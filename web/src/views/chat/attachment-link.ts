// The address of a chat attachment as the page loads it from the service, with the token.

/** An attachment's address: the service's base, the download path, the token; "&download=1"
 *  for a download and "&v=" with the version after an attachment became ready. Nothing for a
 *  path outside the service's API. */
export function attachmentLink(
  connection: { url: string; token: string } | null,
  downloadUrl: string,
  version: number,
  download = false,
): string | null {
  if (!connection || !downloadUrl) return null;
  // The download path comes with the message, from whoever sent it (a peer too), and the token is
  // put beside it: only a path of the service's own API takes it. Text such as "@host/x",
  // "//host/x" or a whole address would carry the token to another host.
  if (!downloadUrl.startsWith("/api/")) return null;
  try {
    if (new URL(connection.url + downloadUrl).origin !== new URL(connection.url).origin) return null;
  } catch {
    return null;
  }
  const joiner = downloadUrl.includes("?") ? "&" : "?";
  let link = `${connection.url}${downloadUrl}${joiner}token=${encodeURIComponent(connection.token)}`;
  if (download) link += "&download=1";
  if (version > 0) link += `&v=${version}`;
  return link;
}
