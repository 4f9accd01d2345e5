// Listing folders into the panes: the newest request of a side wins; a listing keeps or sets
// the cursor and selection, records the folder's signature and its place in the history; a
// folder that no longer exists falls back to a volume; one that cannot be listed empties the pane
// and says why.
import { useCallback, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import { api, hasRoute } from "../../shell/api";
import { parentOf } from "../picker/locations";
import type { LoadOptions } from "./commander-types";
import * as files from "./file-api";
import { errorText } from "../../components/error-text";
import { fallbackUri, filterEntries, keepPosition, pushHistory, tabTitle, type VolumeInfo } from "./pane-rules";
import { currentUri, withActiveTab, type PaneState, type Side } from "./pane-state";

export function platformText(): string {
  return globalThis.navigator?.platform ?? "";
}

export function usePaneLoader(
  setPanes: Dispatch<SetStateAction<Record<Side, PaneState>>>,
  panesRef: RefObject<Record<Side, PaneState>>,
  hiddenRef: RefObject<boolean>,
  volumesRef: RefObject<readonly VolumeInfo[]>,
  lang: string,
  /** Told the location of a folder that no longer exists when the pane fell back to a volume. */
  onFolderGone?: (uri: string) => void,
) {
  const folderGone = useRef(onFolderGone);
  folderGone.current = onFolderGone;
  const sequence = useRef<Record<Side, number>>({ left: 0, right: 0 });
  // The signature that goes with each pane's listing, for the folder watch.
  const signatures = useRef<Record<Side, string>>({ left: "", right: "" });
  const update = useCallback(
    (side: Side, change: (state: PaneState) => PaneState) => {
      setPanes((all) => ({ ...all, [side]: change(all[side]) }));
    },
    [setPanes],
  );

  const shownOf = useCallback((state: PaneState) => filterEntries(state.entries, state.filter), []);

  /** Loads a URI into a side; the newest request of a side wins. */
  const load = useCallback(
    async (side: Side, uri: string, options: LoadOptions = {}) => {
      const { addHistory = true, keepPosition: keep = false } = options;
      const ticket = ++sequence.current[side];
      if (!keep) {
        update(side, (state) => ({
          ...state,
          loading: true,
          error: null,
          tabs: withActiveTab(state, uri, tabTitle(uri, null, lang)),
        }));
      }
      try {
        const showHidden = options.showHidden ?? hiddenRef.current;
        const listing = await files.listDir(uri, showHidden);
        if (ticket !== sequence.current[side]) return;
        // The signature that goes with this listing, so that a change made right after it is not
        // taken for the first observation of the folder.
        if (listing.uri.startsWith("local://")) {
          void files
            .dirSig(listing.uri, showHidden)
            .then((answer) => {
              if (ticket === sequence.current[side]) signatures.current[side] = `${listing.uri}|${answer.signature}`;
            })
            .catch(() => {});
        }
        update(side, (state) => {
          let { history, historyIdx } = state;
          if (addHistory) ({ history, index: historyIdx } = pushHistory(history, historyIdx, listing.uri));
          let cursor = 0;
          let selected = new Set<string>();
          if (keep) {
            ({ cursor, selected } = keepPosition(
              shownOf(state),
              state.cursor,
              state.selected,
              filterEntries(listing.entries, state.filter),
            ));
          } else if (listing.focus_name) {
            const shown = filterEntries(listing.entries, state.filter);
            const found = shown.findIndex((entry) => entry.name === listing.focus_name);
            cursor = Math.max(0, found);
            if (found >= 0) selected = new Set([shown[found].uri]);
          }
          return {
            ...state,
            entries: listing.entries,
            parentUri: listing.parent_uri,
            loading: false,
            error: null,
            cursor,
            selected,
            history,
            historyIdx,
            tabs: withActiveTab(state, listing.uri, tabTitle(listing.uri, volumesRef.current, lang)),
          };
        });
      } catch (failure) {
        if (ticket !== sequence.current[side]) return;
        if (keep) return;
        // A refused token is told once by the frame, not by each pane: the pane shows that the
        // folder could not be read (with Retry) without the failure's text, never an empty folder.
        if ((failure as { status?: number })?.status === 401) {
          signatures.current[side] = "";
          update(side, (state) => ({
            ...state,
            loading: false,
            error: "",
            entries: [],
            selected: new Set(),
            cursor: 0,
          }));
          return;
        }
        const message = errorText(failure);
        if (/does not exist|not a directory/i.test(message)) {
          let list = volumesRef.current;
          if (hasRoute("volumes")) {
            try {
              const answer = await api.volumes();
              if (Array.isArray(answer)) list = answer;
            } catch {
              // the known volumes stay
            }
          }
          const target = fallbackUri(uri, list, platformText());
          if (target !== null) {
            try {
              const listing = await files.listDir(target, options.showHidden ?? hiddenRef.current);
              if (ticket !== sequence.current[side]) return;
              update(side, (state) => ({
                ...state,
                entries: listing.entries,
                parentUri: listing.parent_uri,
                loading: false,
                error: null,
                cursor: 0,
                selected: new Set(),
                history: [listing.uri],
                historyIdx: 0,
                tabs: withActiveTab(state, listing.uri, tabTitle(listing.uri, list, lang)),
              }));
              // the pane shows another folder than the one asked for (a hotlist item, a tab, a
              // location another module handed over): the user is told the asked one is gone
              folderGone.current?.(uri);
              return;
            } catch {
              // the original message is shown
            }
          }
        }
        // the pane shows the folder it could not open: no rows, counts or cursor of the one before
        signatures.current[side] = "";
        update(side, (state) => ({
          ...state,
          loading: false,
          error: message,
          entries: [],
          selected: new Set(),
          cursor: 0,
          parentUri: uri.startsWith("local://") && uri !== "local:///" ? parentOf(uri) : null,
        }));
      }
    },
    [update, shownOf, lang, hiddenRef, volumesRef],
  );

  const reload = useCallback(
    (side: Side, keep = false) =>
      load(side, currentUri(panesRef.current[side]), { addHistory: false, keepPosition: keep }),
    [load, panesRef],
  );
  const reloadBoth = useCallback(
    (keep = true) => {
      void reload("left", keep);
      void reload("right", keep);
    },
    [reload],
  );

  return { update, shownOf, load, reload, reloadBoth, signatures };
}
