// The new-folder, rename, delete and archive dialogs. Each keeps its inputs, shows a failure in
// place and re-enables its buttons; the commander passes what to run.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { isComposing } from "../../helpers/keyboard";
import { defaultZipName } from "./pane-rules";
import { Modal } from "../../components/Modal";
import { errorText } from "../../components/error-text";

function useRun(onDone: () => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      setBusy(false);
      onDone();
    } catch (failure) {
      setBusy(false);
      setError(errorText(failure));
    }
  };
  return { busy, error, run };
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
  const [name, setName] = useState("");
  const { busy, error, run } = useRun(onClose);
  const create = () => name.trim() !== "" && !busy && void run(() => onCreate(name.trim()));
  return (
    <Modal
      title={tr("Új mappa", "New folder")}
      testId="dialog-mkdir"
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            type="button"
            className="primary"
            data-testid="dialog-confirm"
            disabled={busy || name.trim() === ""}
            onClick={create}
          >
            {tr("Létrehozás", "Create")}
          </button>
        </>
      }
    >
      <p className="fc-muted">{folder}</p>
      <input
        autoFocus
        data-testid="dialog-input"
        value={name}
        onChange={(event) => setName(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !isComposing(event.nativeEvent)) {
            event.preventDefault();
            create();
          }
        }}
      />
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}

export function RenameDialog({
  name: initial,
  onRename,
  onClose,
}: {
  name: string;
  onRename: (name: string) => Promise<void>;
  onClose: () => void;
}) {
  const { tr } = useI18n();
  const [name, setName] = useState(initial);
  const { busy, error, run } = useRun(onClose);
  const rename = () => name.trim() !== "" && !busy && void run(() => onRename(name.trim()));
  return (
    <Modal
      title={tr("Fájl / Mappa átnevezése", "Rename Item")}
      testId="dialog-rename"
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            type="button"
            className="primary"
            data-testid="dialog-confirm"
            disabled={busy || name.trim() === ""}
            onClick={rename}
          >
            {tr("Átnevezés", "Rename")}
          </button>
        </>
      }
    >
      <input
        autoFocus
        data-testid="dialog-input"
        value={name}
        onChange={(event) => setName(event.target.value)}
        onFocus={(event) => {
          const dot = event.target.value.lastIndexOf(".");
          event.target.setSelectionRange(0, dot > 0 ? dot : event.target.value.length);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !isComposing(event.nativeEvent)) {
            event.preventDefault();
            rename();
          }
        }}
      />
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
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
  const { busy, error, run } = useRun(onClose);
  return (
    <Modal
      title={trf("{0} elem törlése", "Delete {0} item(s)", [uris.length])}
      testId="dialog-delete"
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            type="button"
            className="primary danger"
            data-testid="dialog-confirm"
            autoFocus
            disabled={busy}
            onClick={() => void run(onDelete)}
          >
            {tr("Törlés", "Delete")}
          </button>
        </>
      }
    >
      <ul className="fc-delete-list" data-testid="delete-list">
        {uris.slice(0, 6).map((uri) => (
          <li key={uri}>{uri}</li>
        ))}
        {uris.length > 6 && <li>+{uris.length - 6}…</li>}
      </ul>
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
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
  const { busy, error, run } = useRun(onClose);
  const blank = mode === "pack" ? name.trim() === "" : dest.trim() === "";
  const go = () =>
    void run(() => (mode === "pack" ? onPack(request.sources, name) : onUnpack(request.sources[0], dest.trim())));
  return (
    <Modal
      title={tr("Archívum", "Archive")}
      testId="dialog-archive"
      busy={busy}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {tr("Mégse", "Cancel")}
          </button>
          <button type="button" className="primary" data-testid="dialog-confirm" disabled={busy || blank} onClick={go}>
            {mode === "pack" ? tr("Tömörítés", "Pack") : tr("Kibontás", "Extract")}
          </button>
        </>
      }
    >
      <div className="fc-tabs-inline">
        <button
          type="button"
          className={mode === "pack" ? "on" : ""}
          data-testid="archive-pack"
          onClick={() => {
            setMode("pack");
            setName(defaultZipName());
          }}
        >
          ZIP
        </button>
        <button
          type="button"
          className={mode === "unpack" ? "on" : ""}
          data-testid="archive-unpack"
          onClick={() => {
            setMode("unpack");
            setDest(otherFolder);
          }}
        >
          {tr("Kibontás", "Unzip")}
        </button>
      </div>
      <ul className="fc-delete-list">
        {request.sources.slice(0, 6).map((uri) => (
          <li key={uri}>{uri}</li>
        ))}
      </ul>
      {mode === "pack" ? (
        <label className="fc-field">
          {tr("ZIP neve", "ZIP name")}
          <input data-testid="dialog-input" value={name} onChange={(event) => setName(event.target.value)} />
        </label>
      ) : (
        <label className="fc-field">
          {tr("Cél mappa", "Destination folder")}
          <span className="fc-row-inline">
            <input data-testid="dialog-input" value={dest} onChange={(event) => setDest(event.target.value)} />
            {onPickFolder && (
              <button type="button" onClick={() => void onPickFolder(dest).then((picked) => picked && setDest(picked))}>
                …
              </button>
            )}
          </span>
        </label>
      )}
      {error && (
        <p className="fc-dialog-error" role="alert">
          {error}
        </p>
      )}
    </Modal>
  );
}
