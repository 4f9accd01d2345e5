// A pane's automatic refresh through the folder signature, every 2.5 s and when the window gets
// focus or becomes visible, while the page is visible and the service can be reached: a changed
// signature reloads the pane keeping cursor and selection; a folder that vanished is reloaded as
// a navigation, so the pane falls back to a volume.
import { useEffect, type RefObject } from "react";
import { serviceReachable } from "../../shell/connection";
import * as files from "./file-api";
import { folderGone } from "./pane-rules";
import { currentUri, type PaneState, type Side } from "./pane-state";

const kRefreshMs = 2500;

export function useFolderWatch(
  panesRef: RefObject<Record<Side, PaneState>>,
  hiddenRef: RefObject<boolean>,
  signatures: RefObject<Record<Side, string>>,
  reload: (side: Side, keep?: boolean) => Promise<void>,
) {
  useEffect(() => {
    const tick = async () => {
      if (document.visibilityState === "hidden" || !serviceReachable()) return;
      for (const side of ["left", "right"] as Side[]) {
        const uri = currentUri(panesRef.current[side]);
        // a pane showing an error waits for Retry instead of asking for the folder again and again
        if (!uri.startsWith("local://") || panesRef.current[side].error !== null) continue;
        try {
          const answer = await files.dirSig(uri, hiddenRef.current);
          const seen = `${uri}|${answer.signature}`;
          const before = signatures.current[side];
          signatures.current[side] = seen;
          if (before.startsWith(`${uri}|`) && before !== seen) void reload(side, true);
        } catch (failure) {
          // A folder that vanished under the pane is reloaded as a navigation, so that the
          // pane falls back to a volume instead of showing the old rows forever. The signature
          // route answers 404 for a folder it cannot open (with the system's text).
          if (folderGone(failure) && signatures.current[side].startsWith(`${uri}|`)) {
            signatures.current[side] = "";
            void reload(side, false);
          }
        }
      }
    };
    const timer = setInterval(() => void tick(), kRefreshMs);
    const onFocus = () => void tick();
    window.addEventListener("focus", onFocus);
    document.addEventListener("visibilitychange", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("visibilitychange", onFocus);
    };
  }, [reload, panesRef, hiddenRef, signatures]);
}
