// The editor's folder attach browser: the first volumes as starting points, the subfolders of
// the browsed folder with a check box each (folders already attached are checked and cannot be
// changed), an arrow to enter one, and buttons to attach the browsed folder itself, the checked
// subfolders, or several folders chosen in the shell's folder picker.
import { ArrowUp, ChevronRight, FolderPlus } from "lucide-react";
import { Suspense, useCallback, useEffect, useState } from "react";
import { lazyDialog } from "../../shell/lazy-dialog";
import { useI18n } from "../../i18n/I18nProvider";
import { listFolder } from "./folder-listing";
import type { VolumeInfo } from "../commander/pane-rules";
import { errorText } from "../../components/error-text";
import { useAnswerOrder } from "../../components/answer-order";
import { lastSegmentOf, treeOrder, type TreeEntry } from "./editor-rules";
import { Checkbox } from "../../components/Checkbox";
import { ChoiceButtons } from "../../components/ChoiceButtons";

// a picker whose script cannot be fetched (the service gone) closes again with a notice
const FilePicker = lazyDialog(() => import("../picker/FilePicker").then((module) => module.default));

export interface FolderAttachBrowserProps {
  volumes: readonly VolumeInfo[];
  /** The folders the project already holds. */
  attached: readonly string[];
  /** Where browsing starts (none: the first volume). */
  start?: string;
  onAttach: (uris: string[]) => Promise<void>;
  toast: (text: string) => void;
}

export function FolderAttachBrowser({ volumes, attached, start, onAttach, toast }: FolderAttachBrowserProps) {
  const { tr, trf, bcp47 } = useI18n();
  const [folder, setFolder] = useState(start || volumes[0]?.uri || "local:///");
  const [entries, setEntries] = useState<TreeEntry[]>([]);
  const [parent, setParent] = useState<string | null>(null);
  const [checked, setChecked] = useState<string[]>([]);
  const [picking, setPicking] = useState(false);
  const [busy, setBusy] = useState(false);
  // Only the folder opened last is shown: a slower listing of one opened before it is dropped, so
  // the ticked subfolders always belong to the folder shown.
  const listingOrder = useAnswerOrder();

  const browse = useCallback(
    async (uri: string) => {
      const asked = listingOrder();
      try {
        const listing = await listFolder(uri);
        if (!asked.newest()) return;
        setFolder(uri);
        setEntries(listing.entries.filter((entry) => entry.is_dir));
        setParent(listing.parent);
        setChecked([]);
      } catch (failure) {
        if (asked.newest()) toast(errorText(failure));
      }
    },
    [toast, listingOrder],
  );
  useEffect(() => {
    void browse(start || volumes[0]?.uri || "local:///");
    // Browsing starts once; the user moves on from there.
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const isAttached = (uri: string) => attached.includes(uri);
  const toggle = (uri: string) =>
    setChecked((list) => (list.includes(uri) ? list.filter((known) => known !== uri) : [...list, uri]));
  const attach = async (uris: string[]) => {
    const fresh = uris.filter((uri) => !isAttached(uri));
    if (fresh.length === 0) return;
    setBusy(true);
    try {
      await onAttach(fresh);
      setChecked([]);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="ed-attach-browser" data-testid="ed-attach-browser">
      <div className="pj-row ed-attach-volumes">
        <ChoiceButtons
          className="pj-btn"
          choices={volumes
            .slice(0, 4)
            .map((volume) => ({ id: volume.uri, label: volume.label || lastSegmentOf(volume.uri) || volume.uri }))}
          value={folder}
          onChange={(uri) => void browse(uri)}
        />
      </div>
      <div className="pj-row">
        <button
          className="pj-btn"
          title={tr("Szülő mappa", "Parent folder")}
          disabled={!parent}
          onClick={() => parent && void browse(parent)}
        >
          <ArrowUp size={13} />
        </button>
        <span className="ed-attach-current" data-testid="ed-attach-current">
          {folder}
        </span>
        <button
          className="pj-btn"
          data-testid="ed-attach-this"
          disabled={busy || isAttached(folder)}
          onClick={() => void attach([folder])}
        >
          <FolderPlus size={13} /> {tr("Ez a mappa", "This folder")}
        </button>
      </div>
      <ul className="ed-attach-list">
        {treeOrder(entries, "", bcp47).map((entry) => (
          <li key={entry.uri} data-testid="ed-attach-entry" data-name={entry.name}>
            <Checkbox
              className=""
              checked={isAttached(entry.uri) || checked.includes(entry.uri)}
              disabled={isAttached(entry.uri)}
              onChange={() => toggle(entry.uri)}
              label={entry.name}
            />
            <button
              className="pj-btn"
              title={tr("Belépés", "Open")}
              data-testid="ed-attach-enter"
              onClick={() => void browse(entry.uri)}
            >
              <ChevronRight size={13} />
            </button>
          </li>
        ))}
        {entries.length === 0 && <li className="ed-attach-empty">{tr("Nincs almappa.", "No subfolders.")}</li>}
      </ul>
      <div className="pj-row">
        <button
          className="pj-btn primary"
          data-testid="ed-attach-selected"
          disabled={busy || checked.length === 0}
          onClick={() => void attach(checked)}
        >
          {trf("Kijelölt mappák ({0}) hozzáadása", "Add selected folders ({0})", [checked.length])}
        </button>
        <button className="pj-btn" data-testid="ed-attach-pick" disabled={busy} onClick={() => setPicking(true)}>
          {tr("Mappák kiválasztása…", "Choose folders…")}
        </button>
      </div>
      {picking && (
        <Suspense fallback={null}>
          <FilePicker
            mode="folder"
            multiple
            returnFormat="uri"
            title={tr("Mappák csatolása a projekthez", "Attach folders to the project")}
            initialUri={folder}
            onClose={() => setPicking(false)}
            onSelect={(uri) => {
              setPicking(false);
              void attach([uri]);
            }}
            onSelectMultiple={(uris) => {
              setPicking(false);
              void attach(uris);
            }}
          />
        </Suspense>
      )}
    </div>
  );
}
