// Syncing the notes with the cloud now: the profile (which carries the notes) is pulled, then the
// local one pushed, and every note window reloads. An account with nothing in the cloud yet
// answers the pull with 404; the push then puts the notes there first. Any other failed pull
// stops before the push, which would otherwise replace the cloud copy it could not read.
import { api } from "../../shell/api";
import { nothingInCloud } from "../../shell/profile";
import { errorText } from "../../components/error-text";
import { broadcastNoteUpdated } from "./notes-broadcast";

export async function syncNotesNow(): Promise<{ ok: boolean; error?: string }> {
  try {
    await api.profileCloudPull({ body: {} }).catch((failure) => {
      if (!nothingInCloud(failure)) throw failure;
    });
    await api.profileCloudPush({ body: {} });
    broadcastNoteUpdated("*");
    return { ok: true };
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}
