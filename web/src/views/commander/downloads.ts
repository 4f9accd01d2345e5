// Files the user opens outside the page or downloads. The address with the API token never
// leaves the page: the bytes are fetched with the token header and handed on as a blob: URL,
// which carries no credential and dies with the page.
import { getConnection, RequestFailure, ServiceUnreachable, unreachableText } from "../../shell/connection";
import { downloadBlob } from "../../helpers/saveFile";

/** The `error` text of the service's error body, when the answer is one. */
function errorField(text: string): string | undefined {
  try {
    const body: unknown = JSON.parse(text);
    if (body && typeof body === "object" && typeof (body as { error?: unknown }).error === "string")
      return (body as { error: string }).error;
  } catch {
    // not JSON
  }
  return undefined;
}

/** A file's bytes from the service. A failure says what the service said (its error body's
 *  text, else the status), or that it cannot be reached, as the page's other requests do. */
async function fetchBlob(path: string): Promise<Blob> {
  const { url, token } = await getConnection();
  let response: Response;
  try {
    response = await fetch(url + path, { headers: { "X-Varmello-Token": token } });
  } catch {
    throw new ServiceUnreachable(unreachableText());
  }
  if (!response.ok) {
    const text = await response.text().catch(() => "");
    throw new RequestFailure(errorField(text) ?? (response.statusText || `HTTP ${response.status}`), response.status);
  }
  return response.blob();
}

/** Whether a browser may run script in a document of this type: HTML, XHTML, SVG, XML and
 *  JavaScript (parameters and letter case ignored), or no type at all, which it sniffs. */
export function isActiveContentType(type: string): boolean {
  const bare = type.split(";")[0].trim().toLowerCase();
  return (
    bare === "" ||
    ["text/html", "application/xhtml+xml", "image/svg+xml", "text/xml", "application/xml"].includes(bare) ||
    bare.endsWith("+xml") ||
    bare.endsWith("javascript") ||
    bare.endsWith("ecmascript")
  );
}

/** Opens a file of the service in a new window of the page itself (not the system browser).
 *  A blob: URL has the page's own origin, and the service's sandbox of a page-like file stays
 *  behind with the fetch: an SVG or HTML file (a peer's, a download's) opened from one would run
 *  its script with the page's rights. Such a file is handed over as a download of `name`
 *  instead, as the service's share links hand it. */
export async function openBlobWindow(path: string, name: string): Promise<void> {
  const blob = await fetchBlob(path);
  if (isActiveContentType(blob.type)) {
    downloadBlob(blob, name);
    return;
  }
  const address = URL.createObjectURL(blob);
  window.open(address, "_blank", "noopener");
  setTimeout(() => URL.revokeObjectURL(address), 60_000);
}

export async function downloadWithToken(path: string, name: string): Promise<void> {
  downloadBlob(await fetchBlob(path), name);
}
