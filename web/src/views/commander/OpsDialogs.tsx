// The new-folder, rename, delete and archive dialogs. Each keeps its inputs, shows a failure in
// place and re-enables its buttons; the commander passes what to run.
import { useState, type FocusEvent, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { defaultZipName } from "./pane-rules";
import { TextInput } from "../../components/TextInput";
import { Field } from "../../components/Field";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { RunDialog, type RunDialogProps } from "./RunDialog";

/** A dialog that asks for one name; its primary action (Enter too) runs with the trimmed name. */
function NameDialog({
  initial,
  keepTyped = false,
  onFocus,
  onSubmit,
  children,
  ...dialog
}: {
  initial: string;
  /** A press beside the box leaves it open once the name was changed (what was typed stays). */
  keepTyped?: boolean;
  onFocus?: (event: FocusEvent<HTMLInputElement>) => void;
  onSubmit: (name: string) => Promise<void>;
  children?: ReactNode;
} & Omit<RunDialogProps, "onRun" | "submitDisabled" | "children" | "closeOnBackdrop">) {
  const [name, setName] = useState(initial);
  return (
    <RunDialog
      {...dialog}
      closeOnBackdrop={!keepTyped || name === initial}
      onRun={() => onSubmit(name.trim())}
      submitDisabled={name.trim() === ""}
    >
      {children}
      <TextInput autoFocus testId="dialog-input" value={name} onValue={setName} onFocus={onFocus} />
    </RunDialog>
  );
}

export function NewFolderDialog({
  folder,
  onCreate,
  onClose,
}: {
  folder: string;
  onCreate: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  return (
    <NameDialog
      title={tr("Új mappa", "New folder")}
      testId="dialog-mkdir"
      initial=""
      submitLabel={tr("Létrehozás", "Create")}
      onSubmit={onCreate}
      onClose={onClose}
    >
      <p className="fc-muted">{folder}</p>
    </NameDialog>
  );
}

export function RenameDialog({
  name,
  onRename,
  onClose,
}: {
  name: string;
  onRename: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  return (
    <NameDialog
      title={tr("Fájl / Mappa átnevezése", "Rename Item")}
      testId="dialog-rename"
      initial={name}
      keepTyped
      submitLabel={tr("Átnevezés", "Rename")}
      onFocus={(event) => {
        // the name without its extension is chosen, so typing replaces just that
        const dot = event.target.value.lastIndexOf(".");
        event.target.setSelectionRange(0, dot > 0 ? dot : event.target.value.length);
      }}
      onSubmit={onRename}
      onClose={onClose}
    />
  );
}

export function DeleteDialog({
  uris,
  onDelete,
  onClose,
}: {
  uris: string[];
  onDelete: () => Promise<void>;
  onClose: () => void;
}) {
  const { tr, trf } = useI18n();
  return (
    <RunDialog
      title={trf("{0} elem törlése", "Delete {0} item(s)", [uris.length])}
      testId="dialog-delete"
      onClose={onClose}
      onRun={onDelete}
      submitLabel={tr("Törlés", "Delete")}
      danger
    >
      <ul className="fc-delete-list" data-testid="delete-list">
        {uris.slice(0, 6).map((uri) => (
          <li key={uri}>{uri}</li>
        ))}
        {uris.length > 6 && <li>+{uris.length - 6}…</li>}
      </ul>
    </RunDialog>
  );
}

export interface ArchiveRequest {
  mode: "pack" | "unpack";
  sources: string[];
  dest: string;
}

export function ArchiveDialog({
  request,
  otherFolder,
  onPack,
  onUnpack,
  onPickFolder,
  onClose,
}: {
  request: ArchiveRequest;
  otherFolder: string;
  onPack: (sources: string[], name: string) => Promise<void>;
  onUnpack: (archive: string, dest: string) => Promise<void>;
  onPickFolder?: (start: string) => Promise<string | null>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  const [mode, setMode] = useState(request.mode);
  const [name, setName] = useState(request.mode === "pack" ? request.dest || defaultZipName() : defaultZipName());
  const [dest, setDest] = useState(request.mode === "unpack" ? request.dest : otherFolder);
  const blank = mode === "pack" ? name.trim() === "" : dest.trim() === "";
  return (
    <RunDialog
      title={tr("Archívum", "Archive")}
      testId="dialog-archive"
      onClose={onClose}
      onRun={() => (mode === "pack" ? onPack(request.sources, name) : onUnpack(request.sources[0], dest.trim()))}
      submitLabel={mode === "pack" ? tr("Tömörítés", "Pack") : tr("Kibontás", "Extract")}
      submitDisabled={blank}
    >
      <div className="fc-tabs-inline">
        <ChoiceButtons
          choices={[
            { id: "pack", label: "ZIP", testId: "archive-pack" },
            { id: "unpack", label: tr("Kibontás", "Unzip"), testId: "archive-unpack" },
          ]}
          value={mode}
          onChange={(chosen) => {
            setMode(chosen);
            // a chosen mode starts from its default target
            if (chosen === "pack") setName(defaultZipName());
            else setDest(otherFolder);
          }}
        />
      </div>
      <ul className="fc-delete-list">
        {request.sources.slice(0, 6).map((uri) => (
          <li key={uri}>{uri}</li>
        ))}
      </ul>
      {mode === "pack" ? (
        <Field label={tr("ZIP neve", "ZIP name")}>
          <TextInput testId="dialog-input" value={name} onValue={setName} />
        </Field>
      ) : (
        <Field label={tr("Cél mappa", "Destination folder")}>
          <span className="fc-row-inline">
            <TextInput testId="dialog-input" value={dest} onValue={setDest} />
            {onPickFolder && (
              <button
                type="button"
                data-testid="archive-pick-folder"
                title={tr("Cél mappa kiválasztása", "Pick Destination Folder")}
                aria-label={tr("Cél mappa kiválasztása", "Pick Destination Folder")}
                onClick={() => void onPickFolder(dest).then((picked) => picked && setDest(picked))}
              >
                …
              </button>
            )}
          </span>
        </Field>
      )}
    </RunDialog>
  );
}
