// Syncing the notes with the cloud now: the profile (which carries the notes) is pulled, then the
// local one pushed, and every note window reloads. An account with nothing in the cloud yet
// answers the pull with 404; the push then puts the notes there first. Any other failed pull
// stops before the push, which would otherwise replace the cloud copy it could not read.
import { api } from "../../shell/api";
import { cloudEndpointFor, nothingInCloud } from "../../shell/profile";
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

type Doc = Record<string, unknown>;

/** The profile with the notes in the cloud sync: cloud sync and notes on in its mask, and the
 *  default cloud endpoint when it names none that can be used. */
export function withNotesCloudSync(document: Doc): Doc {
  const mask = (document.sync_mask ?? {}) as Doc;
  return {
    ...document,
    cloud_endpoint_url: cloudEndpointFor(document),
    sync_mask: { ...mask, cloud_sync_enabled: true, notes: true },
  };
}
