// Files the contacts view writes (CSV, vCards, QR codes): saved through the service into the
// "Quendrial-Contacts" folder, or, where the service cannot save them and a fallback is allowed,
// handed to the browser as a download.
import { downloadBlob, saveFileToFolder } from "../../helpers/saveFile";

export const kContactsFolder = "Quendrial-Contacts";

async function blobBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary);
}

export interface ContactFile {
  fileName: string;
  /** What is saved into the folder. */
  content: string | Blob;
  mime: string;
  /** What the browser downloads instead, when it differs. */
  downloadContent?: string | Blob;
  /** False: a failed save is an error, with no download in its place. */
  fallback?: boolean;
}

/** The path the file was saved to, or null when the browser downloaded it. */
export async function saveContactFile(file: ContactFile): Promise<string | null> {
  const { fileName, content, mime, fallback = true } = file;
  try {
    const saved = await saveFileToFolder({
      fileName,
      defaultSubdir: kContactsFolder,
      ...(typeof content === "string" ? { contentText: content } : { contentBase64: await blobBase64(content) }),
    });
    return saved.savedPath;
  } catch (error) {
    if (!fallback) throw error;
    const offered = file.downloadContent ?? content;
    downloadBlob(typeof offered === "string" ? new Blob([offered], { type: mime }) : offered, fileName);
    return null;
  }
}
