// Files the user opens outside the page or downloads. The address with the API token never
// leaves the page: the bytes are fetched with the token header and handed on as a blob: URL,
// which carries no credential and dies with the page.
import { getConnection } from "../../shell/connection";
import { downloadBlob } from "../../helpers/saveFile";

async function fetchBlob(path: string): Promise<Blob> {
  const { url, token } = await getConnection();
  const response = await fetch(url + path, { headers: { "X-Varmello-Token": token } });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

/** Opens a file of the service in a new window of the page itself (not the system browser). */
export async function openBlobWindow(path: string): Promise<void> {
  const blob = await fetchBlob(path);
  const address = URL.createObjectURL(blob);
  window.open(address, "_blank", "noopener");
  setTimeout(() => URL.revokeObjectURL(address), 60_000);
}

export async function downloadWithToken(path: string, name: string): Promise<void> {
  downloadBlob(await fetchBlob(path), name);
}
