// After a sign-in: the account's profile restored from the cloud. When the user is signed in and
// either the profile's cloud sync is on or this machine's profile has never been in the cloud (no
// etag), the cloud copy is pulled (the service records the local state in the history first);
// a profile whose cloud sync was off is saved with it on, since the account now holds it. The
// pulled profile applies to the page and the note windows reload. It runs once each time the page
// learns that the user is signed in, not on every status read: a pull at each return to the
// window would replace changes not yet pushed. For the same reason a page that starts signed in
// (nobody signed in just now) pulls only a profile never in the cloud; the cloud copy of a synced
// profile is taken after a sign-in the page saw, or when the user asks for it.
// The restore itself (cloud-profile-restore.ts) loads with the first sign-in the page sees.
import { useEffect, useRef } from "react";
import type { AuthStatus } from "./account";
import { focusMainWindow } from "./bridge/commands";
import type { RestoreInputs } from "./cloud-profile-restore";

export type { RestoreInputs };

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
    const afterSignIn = sawSignedOut.current;
    void import("./cloud-profile-restore")
      .then(({ restoreCloudProfile }) => restoreCloudProfile(latest.current, afterSignIn))
      .catch((failure) => console.warn("Cloud profile restore failed:", failure));
  }, [signedIn]);
}
