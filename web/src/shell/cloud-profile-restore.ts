// After a sign-in: the account's profile restored from the cloud (see sign-in-restore.ts for when
// it runs). Loaded with the first sign-in the page sees.
import { api, hasRoute } from "./api";
import { adoptProfileDocument } from "./profile-document";
import { nothingInCloud } from "./profile";

type Doc = Record<string, unknown>;

export interface RestoreInputs {
  tr: (hu: string, en: string) => string;
  trf: (hu: string, en: string, args: readonly unknown[]) => string;
  showToast: (text: string) => void;
  applyProfile: (profile: Doc) => void;
}

function isDoc(value: unknown): value is Doc {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** Pulls and applies the cloud profile when the local one asks for it; answers whether it did. */
export async function restoreCloudProfile(inputs: RestoreInputs, afterSignIn = true): Promise<boolean> {
  if (!hasRoute("profile_get") || !hasRoute("profile_cloud_pull")) return false;
  const local = await api.profileGet();
  if (!isDoc(local)) return false;
  const mask = isDoc(local.sync_mask) ? local.sync_mask : {};
  const cloudOn = mask.cloud_sync_enabled === true;
  const neverInCloud = typeof local.etag !== "string" || local.etag === "";
  if (!neverInCloud && (!cloudOn || !afterSignIn)) return false;
  let answer: unknown;
  try {
    answer = await api.profileCloudPull({ body: {} });
  } catch (failure) {
    if (!nothingInCloud(failure)) console.warn("Cloud profile restore failed:", failure);
    return false;
  }
  // the answer's import notes are read with the sync centre's rules, loaded only for a pull
  const { splitImportAnswer } = await import("../views/settings/sync-centre-rules");
  const { profile: rest, notice } = splitImportAnswer(isDoc(answer) ? answer : null, inputs.trf);
  let pulled: Doc | null = isDoc(rest?.profile) ? rest.profile : isDoc(rest) ? rest : null;
  if (!pulled) return false;
  if (!cloudOn) {
    const withSync = {
      ...pulled,
      sync_mask: { ...(isDoc(pulled.sync_mask) ? pulled.sync_mask : {}), cloud_sync_enabled: true },
    };
    try {
      const saved = await api.profilePut({ body: withSync });
      pulled = isDoc(saved) ? saved : withSync;
    } catch (failure) {
      // the pulled profile stays as it came
      console.warn("Saving the restored profile failed:", failure);
    }
  }
  adoptProfileDocument(pulled);
  inputs.applyProfile(pulled);
  if (neverInCloud) {
    const restored = inputs.tr(
      "Quendrial Cloud fiókadatok és beállítások letöltve!",
      "Quendrial Cloud profile & data restored!",
    );
    inputs.showToast([restored, notice].filter(Boolean).join(" "));
  }
  // the note windows are told with the notes' own signal, loaded only after a pull
  const { broadcastNoteUpdated } = await import("../views/notes/notes-broadcast");
  broadcastNoteUpdated("*");
  return true;
}
