// "Save As": a folder browser (volume pills, parent, a typed path, a new folder), the file name,
// an overwrite warning and the save-as-copy switch.
import { FileText, Folder } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { listFolder } from "./folder-listing";
import { FormDialog } from "../../components/FormDialog";
import { errorText } from "../../components/error-text";
import type { VolumeInfo } from "../commander/pane-rules";
import { nameErrorText } from "../commander/name-error";
import { folderOf, joinUri, normaliseTypedPath, treeOrder, type TreeEntry } from "./editor-rules";
import type { EditorTab } from "./editor-tabs";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { TextActionRow } from "../../components/TextActionRow";
import { useBusyAction } from "../../components/useBusyAction";

export function SaveAsDialog({
  tab,
  volumes,
  onSaved,
  onClose,
}: {
  tab: EditorTab;
  volumes: readonly VolumeInfo[];
  onSaved: (uri: string, name: string, asCopy: boolean) => void;
  onClose: () => void;
}) {
  const { tr, bcp47 } = useI18n();
  const start = tab.uri ? folderOf(tab.uri) : (volumes[0]?.uri ?? "local:///");
  const [folder, setFolder] = useState(start);
  const [typed, setTyped] = useState(start);
  const [entries, setEntries] = useState<TreeEntry[]>([]);
  const [parent, setParent] = useState<string | null>(null);
  const [name, setName] = useState(tab.name || "dokumentum.md");
  const [newFolder, setNewFolder] = useState("");
  const [asCopy, setAsCopy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The write runs once at a time: a second Save while it is on its way writes nothing more.
  const saving = useBusyAction(setError);

  // Only the latest listing asked for is shown: an earlier one answering late (the start folder's,
  // while the user already typed another) must not move the target back.
  // Nor does a listing answering while the user types in the folder field replace the text.
  const latestListing = useRef(0);
  const typedSinceListing = useRef(false);
  const list = useCallback(async (uri: string) => {
    const asked = ++latestListing.current;
    typedSinceListing.current = false;
    try {
      const listing = await listFolder(uri);
      if (asked !== latestListing.current) return;
      setEntries(listing.entries);
      setParent(listing.parent);
      setFolder(uri);
      if (!typedSinceListing.current) setTyped(uri);
      setError(null);
    } catch (failure) {
      if (asked === latestListing.current) setError(errorText(failure));
    }
  }, []);
  useEffect(() => void list(start), [list, start]);

  const target = joinUri(folder, name.trim());
  const exists = entries.some((e) => !e.is_dir && e.name.toLowerCase() === name.trim().toLowerCase());

  const save = async () => {
    // The name is one entry of the chosen folder: a path in it would write elsewhere (".." above
    // the folder, "a/b" into folders made on the way), so it is refused and nothing is written.
    const refused = nameErrorText(name, tr);
    if (refused) return setError(refused);
    await saving.run(async () => {
      await api.vfsWrite({ body: { uri: target, content: tab.content } });
      onSaved(target, name.trim(), asCopy);
    });
  };
  const makeFolder = async () => {
    try {
      const made = (await api.vfsMkdir({ body: { parent_uri: folder, name: newFolder.trim() } })) as { uri: string };
      setNewFolder("");
      await list(made.uri);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  // Escape closes the dialog, Enter saves (Enter in the folder field opens the typed folder).
  return (
    <FormDialog
      title={tr("Mentés másként", "Save As")}
      testId="ed-saveas"
      busy={saving.busy}
      error={error}
      onClose={onClose}
      onSubmit={() => void save()}
      submitLabel={tr("Mentés", "Save")}
      submitTestId="ed-saveas-save"
      submitDisabled={!name.trim()}
    >
      <div className="pj-row">
        {volumes.slice(0, 4).map((v) => (
          <button key={v.uri} className="pj-btn" onClick={() => void list(v.uri)}>
            {v.label || v.uri}
          </button>
        ))}
        <button className="pj-btn" disabled={!parent} onClick={() => parent && void list(parent)}>
          ↑
        </button>
      </div>
      <TextInput
        className="pj-input"
        testId="ed-saveas-path"
        value={typed}
        onValue={(value) => {
          typedSinceListing.current = true;
          setTyped(value);
        }}
        onBlur={() => void list(normaliseTypedPath(typed))}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          void list(normaliseTypedPath(typed));
        }}
      />
      <div className="ed-saveas-list">
        {treeOrder(entries, "", bcp47).map((entry) => (
          <button
            key={entry.uri}
            className="ed-saveas-row"
            onClick={() => (entry.is_dir ? void list(entry.uri) : setName(entry.name))}
          >
            {entry.is_dir ? <Folder size={13} /> : <FileText size={13} />} {entry.name}
          </button>
        ))}
      </div>
      <TextActionRow
        placeholder={tr("Új mappa", "New folder")}
        value={newFolder}
        onValue={setNewFolder}
        onAct={() => void makeFolder()}
      >
        {tr("Létrehozás", "Create")}
      </TextActionRow>
      <TextInput className="pj-input" testId="ed-saveas-name" value={name} onValue={setName} />
      <div className="ed-muted" data-testid="ed-saveas-target">
        {target}
      </div>
      {exists && (
        <div className="ed-warn" data-testid="ed-saveas-exists">
          ⚠ {tr("Létező fájl felül lesz írva", "Existing file will be overwritten")}
        </div>
      )}
      <Checkbox
        className="ed-check"
        checked={asCopy}
        onChange={setAsCopy}
        label={tr("Mentés másolatként új lapon (az eredeti lap nyitva marad)", "Save as copy in a new tab")}
      />
    </FormDialog>
  );
}
