// The commander's context menu for a row or for the folder itself: which items apply (a member
// of an archive is read-only, a folder is not edited), their groups and what each runs. The key
// hints come from the action table.
import type { useI18n } from "../../i18n/I18nProvider";
import { hasRoute } from "../../shell/api";
import { commanderShortcut, type CommanderKey } from "../../shell/commander-actions";
import type { MenuItem } from "./ContextMenu";
import type { Clipboard, Dialog, LoadOptions } from "./commander-types";
import * as files from "./file-api";
import { archiveUri, isArchiveName, nameAndSizeLine, syncFolderUri, type FileEntry, type HotItem } from "./pane-rules";
import { currentUri, otherSide, type PaneState, type Side } from "./pane-state";
import { putJobFirst, type TransferJob } from "./transfer-rules";
import { errorText } from "../../components/error-text";
import type { ModuleHandOver, SmartCopyHandOver } from "../../shell/views";

type I18n = ReturnType<typeof useI18n>;

export interface MenuContext {
  panes: Record<Side, PaneState>;
  hotlist: readonly HotItem[];
  clipboard: Clipboard | null;
  syncDir: string | null;
  verifyDefault: boolean;
  conflictDefault: string;
  tr: I18n["tr"];
  trf: I18n["trf"];
  setActiveSide: (side: Side) => void;
  runKey: (key: CommanderKey) => void;
  setDialog: (dialog: Dialog) => void;
  setClipboard: (clipboard: Clipboard) => void;
  paste: (side: Side) => Promise<void>;
  navigate: (side: Side, uri: string) => void;
  load: (side: Side, uri: string, options?: LoadOptions) => Promise<void>;
  viewEntry: (entry: FileEntry | undefined, mode?: "view" | "edit") => void;
  multiRename: (side: Side, entry?: FileEntry) => void;
  openCopy: (mode: "copy" | "move", sources: string[], dest: string) => void;
  copyText: (text: string, toast: string) => Promise<void>;
  toggleStar: (side: Side) => void;
  showToast: (text: string) => void;
  setTransfers?: (change: (jobs: TransferJob[]) => TransferJob[]) => void;
  /** Switches to another module, handing it what it is to open. */
  openModule?: (id: string, handOver?: ModuleHandOver) => void;
  /** Switches to the smart-copy module with what it is to plan. */
  openSmartCopy?: (handOver: SmartCopyHandOver) => void;
}

// Where other modules pick up what the commander sends them.
const kProjectAttachmentKey = "haldervinor-pending-attachment";
const kHubShareKey = "hub-pending-share-uri";

/** A menu label with the action's key, as the key map binds it. */
function withKey(label: string, action: CommanderKey): string {
  return `${label} (${commanderShortcut(action)})`;
}

export function menuItems(context: MenuContext, side: Side, entry: FileEntry | null): MenuItem[] {
  const { panes, syncDir, tr, trf, openModule } = context;
  const state = panes[side];
  const folder = currentUri(state);
  const otherUri = currentUri(panes[otherSide(side)]);
  const targets = state.selected.size > 0 ? [...state.selected] : entry ? [entry.uri] : [];
  const count = targets.length > 1 ? ` (${targets.length})` : "";
  /** Puts the targets on the commander's clipboard and says so. */
  const toClipboard = (mode: Clipboard["mode"], said: string) => () => {
    context.setClipboard({ mode, uris: targets });
    context.showToast(said);
  };
  const member = entry?.uri.startsWith("archive://") ?? false;
  const starred = context.hotlist.some((item) => item.uri === folder);
  const items: MenuItem[] = [
    {
      id: "new-md",
      group: "create",
      label: withKey(tr("Új Markdown", "New Markdown"), "new-md"),
      run: () => {
        context.setActiveSide(side);
        context.runKey("new-md");
      },
    },
    {
      id: "new-file",
      group: "create",
      label: withKey(tr("Új fájl", "New file"), "new-file"),
      run: () => {
        context.setActiveSide(side);
        context.runKey("new-file");
      },
    },
    {
      id: "mkdir",
      group: "create",
      label: withKey(tr("Új mappa", "New folder"), "mkdir"),
      run: () => {
        context.setActiveSide(side);
        if (!folder.startsWith("archive://")) context.setDialog({ kind: "mkdir", side, folder });
      },
    },
  ];
  if (context.clipboard) {
    items.push({
      id: "paste",
      group: "clip",
      label:
        context.clipboard.mode === "cut"
          ? tr("Áthelyezés ide (vágólapról)", "Move Here (Clipboard)")
          : tr("Beillesztés ide", "Paste Here"),
      run: () => void context.paste(side),
    });
  }
  if (entry) {
    const listed = state.entries.filter((item) => targets.includes(item.uri));
    items.push({
      id: "open",
      group: "entry",
      label: tr("Megnyitás", "Open"),
      run: () =>
        entry.is_dir
          ? context.navigate(side, entry.uri)
          : entry.is_archive
            ? void context.load(side, archiveUri(entry.path))
            : context.viewEntry(entry),
    });
    if (!entry.is_dir && !member)
      items.push({
        id: "edit",
        group: "entry",
        label: withKey(tr("Szerkesztés", "Edit"), "edit"),
        run: () => context.viewEntry(entry, "edit"),
      });
    if (!member) {
      items.push({
        id: "rename",
        group: "entry",
        label: withKey(tr("Átnevezés", "Rename"), "rename"),
        run: () => context.setDialog({ kind: "rename", side, entry }),
      });
      items.push({
        id: "multi-rename",
        group: "entry",
        label: withKey(tr("Csoportos átnevezés", "Multi-rename"), "multi-rename"),
        run: () => context.multiRename(side, entry),
      });
    }
    items.push({
      id: "copy",
      group: "entry",
      label: withKey(`${tr("Másolás", "Copy")}${count}`, "clip-copy"),
      run: toClipboard("copy", trf("{0} elem másolva vágólapra", "Copied {0} item(s)", [targets.length])),
    });
    if (!member)
      items.push({
        id: "cut",
        group: "entry",
        label: withKey(`${tr("Kivágás", "Cut")}${count}`, "clip-cut"),
        run: toClipboard("cut", trf("{0} elem kivágva", "Cut {0} item(s)", [targets.length])),
      });
    items.push({
      id: "copy-other",
      group: "entry",
      label: withKey(`${tr("Másolás a másik panelre", "Copy to other pane")}${count}`, "copy"),
      run: () => context.openCopy("copy", targets, otherUri),
    });
    if (!member)
      items.push({
        id: "move-other",
        group: "entry",
        label: withKey(`${tr("Áthelyezés a másik panelre", "Move to other pane")}${count}`, "move"),
        run: () => context.openCopy("move", targets, otherUri),
      });
    items.push({
      id: "smart-copy",
      group: "entry",
      label: tr("Küldés a Brindletbe", "Send to smart copy"),
      // the smart-copy module where the frame can switch to it, else its dialog over the commander
      run: () =>
        context.openSmartCopy
          ? context.openSmartCopy({ tab: "copy", sources: targets, destDir: otherUri })
          : context.openCopy("copy", targets, otherUri),
    });
    if (syncDir !== null) {
      items.push({
        id: "send-sync",
        group: "send",
        label: tr("Küldés a szinkron mappába", "Send to the sync folder"),
        run: () =>
          void files
            .createTransfer({
              sources: targets,
              dest_dir: syncFolderUri(syncDir),
              mode: "copy",
              verify_after_copy: context.verifyDefault,
              conflict_policy: context.conflictDefault,
            })
            .then((job: TransferJob) => {
              context.setTransfers?.((list) => putJobFirst(list, job));
              context.showToast(
                trf("Elküldve a Varmello Sync mappába ({0} elem)", "Sent to Varmello Sync ({0} item(s))", [
                  targets.length,
                ]),
              );
            })
            .catch((failure) => context.showToast(errorText(failure))),
      });
    }
    if (openModule) {
      const sent = entry;
      items.push(
        {
          id: "send-project",
          group: "send",
          label: tr("Küldés projektbe", "Send to a project"),
          run: () => {
            sessionStorage.setItem(
              kProjectAttachmentKey,
              JSON.stringify({ name: sent.name, uri: sent.uri, isDir: sent.is_dir, contentPreview: "" }),
            );
            openModule("haldervinor");
          },
        },
        {
          id: "send-anonymise",
          group: "send",
          label: tr("Anonimizálás", "Anonymise"),
          run: () => openModule("palquinder", { uri: sent.path || sent.uri }),
        },
      );
      if (!sent.is_dir && sent.name.toLowerCase().endsWith(".pdf")) {
        items.push({
          id: "send-esign",
          group: "send",
          label: tr("Küldés e-aláírásra", "Send for e-signature"),
          run: () => openModule("tessorin", { uri: sent.uri, name: sent.name }),
        });
      }
      if (!sent.is_dir) {
        items.push({
          id: "send-share",
          group: "send",
          label: tr("Külső megosztás", "External share"),
          run: () => {
            sessionStorage.setItem(kHubShareKey, sent.uri);
            openModule("hub", { tab: "gwendorel" });
          },
        });
      }
    }
    if (entry.uri.startsWith("local://") && hasRoute("vfs_reveal")) {
      items.push({
        id: "reveal",
        group: "send",
        label: tr("Megjelenítés a fájlkezelőben", "Reveal in file manager"),
        run: () => void files.revealPath(entry.uri).catch((failure) => context.showToast(errorText(failure))),
      });
    }
    const many = listed.length > 1;
    items.push(
      {
        id: "copy-path",
        group: "send",
        label: tr("Teljes útvonal másolása", "Copy full path"),
        run: () =>
          void context.copyText(
            many ? listed.map((item) => item.path).join("\n") : entry.path,
            tr("Útvonal vágólapra másolva", "Path copied"),
          ),
      },
      {
        id: "copy-name",
        group: "send",
        label: tr("Fájlnév másolása", "Copy file name"),
        run: () =>
          void context.copyText(
            many ? listed.map((item) => item.name).join("\n") : entry.name,
            tr("Fájlnév vágólapra másolva", "File name copied"),
          ),
      },
      {
        id: "copy-name-size",
        group: "send",
        label: tr("Név és méret másolása", "Copy name and size"),
        run: () =>
          void context.copyText(
            (listed.length > 0 ? listed : [entry])
              .map((item) => nameAndSizeLine(item, tr("<MAPPA>", "<DIR>")))
              .join("\n"),
            tr("Fájlnév és méret vágólapra másolva", "File name & size copied"),
          ),
      },
    );
    if (!member)
      items.push({
        id: "pack",
        group: "send",
        label: withKey(`${tr("Tömörítés ZIP-be", "Compress ZIP")}${count}`, "pack"),
        run: () => context.setDialog({ kind: "archive", side, request: { mode: "pack", sources: targets, dest: "" } }),
      });
    if (!entry.is_dir && isArchiveName(entry.name))
      items.push({
        id: "unpack",
        group: "send",
        label: withKey(tr("Kibontás a másik panelre", "Extract to other pane"), "unpack"),
        run: () =>
          context.setDialog({
            kind: "archive",
            side,
            request: { mode: "unpack", sources: [entry.uri], dest: otherUri },
          }),
      });
    items.push(
      {
        id: "info",
        group: "tools",
        label: tr("Fájlinformációk", "File information"),
        run: () => context.setDialog({ kind: "info", entry }),
      },
      {
        id: "compare",
        group: "tools",
        label: withKey(tr("Összehasonlítás és diff", "Compare and diff"), "compare"),
        run: () => context.setDialog({ kind: "compare" }),
      },
      {
        id: "hotlist",
        group: "tools",
        label: starred
          ? tr("Aktuális mappa eltávolítása a Hotlistből", "Remove Current Folder from Hotlist")
          : tr("Aktuális mappa a Hotlistbe", "Add Current Folder to Hotlist"),
        run: () => context.toggleStar(side),
      },
    );
    if (!member)
      items.push({
        id: "delete",
        group: "danger",
        danger: true,
        label: withKey(`${tr("Törlés", "Delete")}${count}`, "delete"),
        run: () => context.setDialog({ kind: "delete", side, uris: targets }),
      });
  }
  return items;
}
