// The commander's dialogs: the one open at a time, wired to the file operations and the panes
// they reload. The commander loads this module when its first dialog opens (it shows none at its
// start); the viewer, compare, multi-rename and smart copy are loaded on demand beside it (one that
// cannot be fetched closes again with a notice).
import { Suspense, type RefObject } from "react";
import { lazyDialog } from "../../shell/lazy-dialog";
import { useI18n } from "../../i18n/I18nProvider";
import type { TransferJob } from "./transfer-rules";
import { putJobFirst } from "./transfer-rules";
import type { Dialog, LoadOptions } from "./commander-types";
import * as files from "./file-api";
import { errorText } from "../../components/error-text";
import { ArchiveDialog, DeleteDialog, NewFolderDialog, RenameDialog } from "./OpsDialogs";
import { NewFileDialog } from "./NewFileDialog";
import FileInfoDialog from "./FileInfoDialog";
import { lastSegment, zipTarget, type VolumeInfo } from "./pane-rules";
import { currentUri, otherSide, type PaneState, type Side } from "./pane-state";

const ViewerDialog = lazyDialog(() => import("./ViewerDialog").then((module) => module.default));
const CompareDialog = lazyDialog(() => import("./CompareDialog").then((module) => module.default));
const MultiRenameDialog = lazyDialog(() => import("./MultiRenameDialog").then((module) => module.default));
const SmartCopy = lazyDialog(() => import("../brindlet/SmartCopy").then((module) => module.default));

export interface CommanderDialogsProps {
  dialog: Dialog;
  panes: Record<Side, PaneState>;
  panesRef: RefObject<Record<Side, PaneState>>;
  activeRef: RefObject<Side>;
  showHidden: boolean;
  verifyDefault: boolean;
  conflictDefault: string;
  volumes: readonly VolumeInfo[];
  transfers: readonly TransferJob[];
  setTransfers?: (change: (jobs: TransferJob[]) => TransferJob[]) => void;
  /** Why the frame's read of the transfers failed (smart copy's queue tells it), and its retry. */
  transfersFailure?: string | null;
  onReloadTransfers?: () => void;
  showToast: (text: string) => void;
  setDialog: (dialog: Dialog) => void;
  /** Closes the dialog (also when this module or a dialog's script cannot be fetched). */
  onClose: () => void;
  load: (side: Side, uri: string, options?: LoadOptions) => Promise<void>;
  reload: (side: Side, keep?: boolean) => Promise<void>;
  reloadBoth: (keep?: boolean) => void;
  pickFolder: (start: string, title: string) => Promise<string | null>;
  /** Opens a file in the editor workspace (new files and the file information's edit). */
  openInEditor?: (uri: string, name: string) => void;
}

export function CommanderDialogs(props: CommanderDialogsProps) {
  const {
    dialog,
    panes,
    panesRef,
    activeRef,
    showHidden,
    verifyDefault,
    conflictDefault,
    transfers,
    setTransfers,
    showToast,
    setDialog,
    onClose: closeDialog,
    load,
    reload,
    reloadBoth,
    pickFolder,
  } = props;
  const shownVolumes = props.volumes;
  const { tr } = useI18n();
  /** A dialog's request, after which the pane on `side` shows the change. */
  const thenReload =
    <Args extends unknown[]>(side: Side, work: (...args: Args) => Promise<unknown>) =>
    async (...args: Args) => {
      await work(...args);
      void reload(side);
    };
  return (
    <Suspense fallback={null}>
      {dialog.kind === "mkdir" && (
        <NewFolderDialog
          folder={dialog.folder}
          onClose={closeDialog}
          onCreate={thenReload(dialog.side, (name: string) => files.mkdir(dialog.folder, name))}
        />
      )}
      {dialog.kind === "rename" && (
        <RenameDialog
          name={dialog.entry.name}
          onClose={closeDialog}
          onRename={thenReload(dialog.side, (name: string) => files.renameEntry(dialog.entry.uri, name))}
        />
      )}
      {dialog.kind === "delete" && (
        <DeleteDialog
          uris={dialog.uris}
          onClose={closeDialog}
          onDelete={thenReload(dialog.side, () => files.deleteUris(dialog.uris))}
        />
      )}
      {dialog.kind === "archive" && (
        <ArchiveDialog
          request={dialog.request}
          otherFolder={currentUri(panes[otherSide(dialog.side)])}
          onClose={closeDialog}
          onPickFolder={(start) => pickFolder(start, tr("Cél mappa kiválasztása", "Pick Destination Folder"))}
          onPack={thenReload(otherSide(dialog.side), (sources: string[], name: string) =>
            files.packZip(sources, zipTarget(name, currentUri(panesRef.current[otherSide(dialog.side)]))),
          )}
          onUnpack={async (archive, dest) => {
            await files.unpackArchive(archive, dest);
            void load(otherSide(dialog.side), dest);
          }}
        />
      )}
      {dialog.kind === "newfile" && (
        <NewFileDialog
          mode={dialog.mode}
          folder={currentUri(panes[dialog.side])}
          onClose={closeDialog}
          existing={new Set(panes[dialog.side].entries.map((entry) => entry.name.toLowerCase()))}
          onCreate={async (uri, content, openEditor) => {
            await files.writeText(uri, content);
            void reload(dialog.side, true);
            showToast(tr("Fájl létrehozva!", "File created!"));
            if (openEditor && props.openInEditor) {
              props.openInEditor(uri, lastSegment(uri));
            } else if (openEditor) {
              const name = lastSegment(uri);
              const dot = name.lastIndexOf(".");
              setTimeout(
                () =>
                  setDialog({
                    kind: "viewer",
                    mode: "edit",
                    entry: {
                      uri,
                      name,
                      path: uri.replace(/^local:\/\//, ""),
                      extension: dot > 0 ? name.slice(dot + 1) : "",
                      is_dir: false,
                      is_archive: false,
                      size: content.length,
                      modified_ms: Date.now(),
                    },
                  }),
                0,
              );
            }
          }}
        />
      )}
      {dialog.kind === "info" && (
        <FileInfoDialog
          entry={dialog.entry}
          onClose={closeDialog}
          onEdit={(entry) => {
            if (props.openInEditor && !entry.uri.startsWith("archive://")) {
              closeDialog();
              props.openInEditor(entry.uri, entry.name);
            } else setDialog({ kind: "viewer", entry, mode: "edit" });
          }}
          onMultiRename={(entry) => setDialog({ kind: "multi-rename", uris: [entry.uri] })}
          onReveal={(entry) => void files.revealPath(entry.uri).catch((failure) => showToast(errorText(failure)))}
        />
      )}
      {dialog.kind === "viewer" && (
        <ViewerDialog
          entry={dialog.entry}
          initialMode={dialog.mode}
          onClose={closeDialog}
          onSaved={() => void reload(activeRef.current, true)}
        />
      )}
      {dialog.kind === "compare" && (
        <CompareDialog
          leftUri={currentUri(panes.left)}
          rightUri={currentUri(panes.right)}
          leftSelected={[...panes.left.selected]}
          rightSelected={[...panes.right.selected]}
          showHidden={showHidden}
          onClose={closeDialog}
          onReload={() => reloadBoth(true)}
        />
      )}
      {dialog.kind === "multi-rename" && (
        <MultiRenameDialog
          uris={dialog.uris}
          onClose={closeDialog}
          onRenamed={() => void reload(activeRef.current, true)}
        />
      )}
      {dialog.kind === "copy" && (
        <SmartCopy
          presentation="modal"
          initialMode={dialog.mode}
          initialSources={dialog.sources}
          initialDest={dialog.dest}
          initialVerify={verifyDefault}
          initialConflict={conflictDefault}
          volumes={shownVolumes}
          jobs={transfers}
          jobsFailure={props.transfersFailure}
          onReloadJobs={props.onReloadTransfers}
          showToast={showToast}
          onClose={closeDialog}
          canDock
          onJobCreated={(job) => setTransfers?.((list) => putJobFirst(list, job))}
        />
      )}
    </Suspense>
  );
}
