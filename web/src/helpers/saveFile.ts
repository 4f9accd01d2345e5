// Saving a text or a file's bytes into a folder through the service, with a browser download
// as the fallback for text when the service cannot save and no particular folder was asked for.
import { api } from "../shell/api";

export interface SaveRequest {
  destDir?: string;
  fileName: string;
  contentText?: string;
  contentBase64?: string;
  overwrite?: boolean;
  defaultSubdir?: string;
  fallbackMime?: string;
}

export interface SaveResult {
  savedPath: string;
  localUri?: string;
  parentUri?: string;
}

/** Hands a blob to the browser as a download (the link is in the page while it is clicked). */
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

/** Offers a text for saving as a browser download. */
export function downloadText(fileName: string, text: string, mime: string): void {
  downloadBlob(new Blob([text], { type: mime }), fileName);
}

export async function saveFileToFolder(request: SaveRequest): Promise<SaveResult> {
  const folder = request.destDir && request.destDir !== "default" ? request.destDir : undefined;
  const body: Record<string, unknown> = {
    filename: request.fileName,
    overwrite: Boolean(request.overwrite),
    default_subdir: request.defaultSubdir,
  };
  if (folder) body.dest_dir = folder;
  if (request.contentBase64 !== undefined) body.content_base64 = request.contentBase64;
  else body.content_text = request.contentText ?? "";
  try {
    const answer = await api.browseSaveFile({ body });
    return {
      savedPath: answer?.saved_path ?? request.fileName,
      localUri: answer?.local_uri,
      parentUri: answer?.parent_uri,
    };
  } catch (error) {
    if (request.fallbackMime && request.contentText !== undefined && request.contentBase64 === undefined && !folder) {
      downloadText(request.fileName, request.contentText, request.fallbackMime);
      return { savedPath: request.fileName };
    }
    throw error;
  }
}
