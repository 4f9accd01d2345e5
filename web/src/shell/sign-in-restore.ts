// After a sign-in: the account's profile restored from the cloud. When the user is signed in and
// either the profile's cloud sync is on or this machine's profile has never been in the cloud (no
// etag), the cloud copy is pulled (the service records the local state in the history first);
// a profile whose cloud sync was off is saved with it on, since the account now holds it. The
// pulled profile applies to the page and the note windows reload. It runs once each time the page
// learns that the user is signed in, not on every status read: a pull at each return to the
// window would replace changes not yet pushed. For the same reason a page that starts signed in
// (nobody signed in just now) pulls only a profile never in the cloud; the cloud copy of a synced
// profile is taken after a sign-in the page saw, or when the user asks for it.
import { useEffect, useRef } from "react";
import { api, hasRoute } from "./api";
import type { AuthStatus } from "./account";
import { focusMainWindow } from "./bridge/commands";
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

/** Runs the restore each time the status turns to signed in, and brings the main window to the
 *  front when a sign-in that waited for the browser ends. */
export function useSignInRestore(enabled: boolean, status: AuthStatus | null, inputs: RestoreInputs): void {
  const latest = useRef(inputs);
  useEffect(() => {
    latest.current = inputs;
  });
  const signedIn = enabled && status?.authenticated === true && status.login_in_progress !== true;
  const pending = enabled && status?.login_in_progress === true;
  const wasPending = useRef(false);
  useEffect(() => {
    if (wasPending.current && !pending) void focusMainWindow();
    wasPending.current = pending;
  }, [pending]);
  // Whether this page has seen the user signed out or a sign-in waiting: a later signed-in
  // status is a sign-in that just happened.
  const sawSignedOut = useRef(false);
  useEffect(() => {
    if (enabled && status !== null && !signedIn) sawSignedOut.current = true;
  });
  useEffect(() => {
    if (!signedIn) return;
    void restoreCloudProfile(latest.current, sawSignedOut.current).catch((failure) =>
      console.warn("Cloud profile restore failed:", failure),
    );
  }, [signedIn]);
}
