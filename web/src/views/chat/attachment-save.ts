// A chat attachment saved into a folder of this machine through the service, for the save-action
// buttons of the chat view and the popover.
import { api } from "../../shell/api";

/** Saves the attachment into `folder` (none or "default": the service's chat files folder,
 *  "Quendrial-Murrowen") and answers the path it was written to. */
export async function saveTalkAttachment(
  attachmentId: string,
  folder: string | null,
  filename: string,
  overwrite: boolean,
): Promise<{ savedPath?: string }> {
  const body: Record<string, unknown> = {};
  if (folder && folder !== "default") body.dest_dir = folder;
  // a name of blanks only is none: the service keeps the attachment's own name
  if (filename.trim() !== "") body.filename = filename.trim();
  body.overwrite = overwrite;
  const answer = await api.talkSaveAttachment(attachmentId, { body });
  return { savedPath: answer?.saved_path };
}
