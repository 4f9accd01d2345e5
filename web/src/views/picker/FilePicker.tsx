// The shared file and folder picker ("Feldragone"): choose files or folders on this machine or
// others, attach files from the system chooser, or choose where to save.
import { Columns3, File, Folder, FolderPlus } from "lucide-react";
import "./picker.css";
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { browseEstimate, browseQuickPlaces, browseSearch, type BrowseMachine, type QuickPlaces } from "./browse-api";
import {
  chooseInColumn,
  openInColumns,
  quickPlaceLabel,
  searchEntries,
  startColumns,
  type PickerColumn,
  type SearchEntry,
} from "./columns";
import { rawFileUrl } from "../../shell/addresses";
import { readLocal, writeLocal } from "../../shell/storage";
import { formatDateTime } from "../../helpers/format";
import { isDriveLetterHost, isForeignUri, type FileEntry, type VolumeInfo } from "../commander/pane-rules";
import { useDialogKeys } from "../../components/dialog-keys";
import { errorText } from "../../components/error-text";
import {
  baseName,
  kDefaultSaveKey,
  kFavouritesKey,
  kHotlistKey,
  mergeFavourites,
  parentOf,
  pathCrumbs,
  sizeText,
  storedFavourites,
  timeText,
  toLocation,
  toPath,
  toggleFavourite,
  type Favourite,
} from "./paths";
import {
  isSelectable,
  kUploadLimit,
  normaliseExtensions,
  passesExtensions,
  sortEntries,
  toggleItem,
  uploadEstimate,
  uploadUri,
  type LocalEstimate,
  type PickedItem,
  type PickerMode,
} from "./picker-rules";

export interface PickerOptions {
  title?: string;
  initialUri?: string;
  mode?: PickerMode;
  multiple?: boolean;
  maxItems?: number;
  maxTotalBytes?: number;
  acceptExtensions?: string[];
  allowRemotePeers?: boolean;
  allowCreateFolder?: boolean;
  transferTarget?: string;
  returnFormat?: "uri" | "path";
  defaultFileName?: string;
  confirmLabel?: string;
  showInspectorDefault?: boolean;
  onSaveDestination?: (folder: string, name: string, overwrite: boolean) => Promise<void>;
  onSelect?: (value: string) => void;
  onSelectMultiple?: (values: string[]) => void;
  onSelectDetailed?: (items: PickedItem[]) => void;
  onClose: () => void;
}

type Machine = BrowseMachine;

const kImages = ["png", "jpg", "jpeg", "webp", "gif", "bmp"];

function readFavourites(): Favourite[] {
  return mergeFavourites(readLocal(kFavouritesKey), readLocal(kHotlistKey));
}

function storeFavourites(list: readonly Favourite[]) {
  const stored = storedFavourites(list);
  writeLocal(kFavouritesKey, stored.favourites);
  writeLocal(kHotlistKey, stored.hotlist);
}

function readDefaultSave(): string | null {
  const stored = readLocal(kDefaultSaveKey);
  return stored ? toLocation(stored) : null;
}

export default function FilePicker(options: PickerOptions) {
  const { tr, trf, lang } = useI18n();
  const mode = options.mode ?? "both";
  const multiple = options.multiple ?? false;
  const extensions = useMemo(() => normaliseExtensions(options.acceptExtensions), [options.acceptExtensions]);
  const target = options.transferTarget ?? "murrowen";
  const [places, setPlaces] = useState<QuickPlaces | null>(null);
  const [machineId, setMachineId] = useState<string>("self");
  const [favourites, setFavourites] = useState<Favourite[]>(readFavourites);
  const [defaultSave, setDefaultSave] = useState<string | null>(readDefaultSave);
  const [folder, setFolder] = useState("local:///");
  const [parent, setParent] = useState<string | null>(null);
  const [entries, setEntries] = useState<FileEntry[]>([]);
  const [history, setHistory] = useState<string[]>([]);
  const [position, setPosition] = useState(-1);
  const [editing, setEditing] = useState(false);
  const [pathText, setPathText] = useState("");
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [hidden, setHidden] = useState(false);
  const [view, setView] = useState<"list" | "grid" | "columns" | "search">("list");
  const [sortKey, setSortKey] = useState<"name" | "size" | "modified">("name");
  const [ascending, setAscending] = useState(true);
  const [filter, setFilter] = useState("");
  const [scope, setScope] = useState("folder");
  const [kind, setKind] = useState("all");
  const [hits, setHits] = useState<SearchEntry[]>([]);
  const [columns, setColumns] = useState<PickerColumn[]>([]);
  const [selection, setSelection] = useState<PickedItem[]>([]);
  const [focused, setFocused] = useState<FileEntry | null>(null);
  const [imagePreview, setImagePreview] = useState<string | null>(null);
  const [estimate, setEstimate] = useState<LocalEstimate | null>(null);
  const [fileName, setFileName] = useState(options.defaultFileName ?? "dokumentum.md");
  const [overwrite, setOverwrite] = useState(false);
  const [newFolder, setNewFolder] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const showPreview = options.showInspectorDefault ?? (mode !== "save" && mode !== "folder");
  const nameField = useRef<HTMLInputElement | null>(null);
  const box = useRef<HTMLDivElement | null>(null);
  const historyRef = useRef({ history, position });
  historyRef.current = { history, position };
  const chooser = useRef<HTMLInputElement | null>(null);

  // Only the latest listing asked for is shown: one answering late (the start location's, after
  // the quick places or the user moved on) must not take the picker back to its folder.
  const latestListing = useRef(0);
  const list = useCallback(async (location: string, showHidden: boolean, record: boolean) => {
    const normal = toLocation(location);
    const asked = ++latestListing.current;
    setLoading(true);
    setError(null);
    try {
      const answer = await api.vfsList({ query: { uri: normal, show_hidden: showHidden } });
      if (asked !== latestListing.current) return;
      const uri = String(answer?.uri ?? normal);
      setFolder(uri);
      setPathText(uri);
      setParent(answer?.parent_uri ?? parentOf(uri));
      const listed: FileEntry[] = Array.isArray(answer?.entries) ? answer.entries : [];
      setEntries(listed);
      setColumns(startColumns(uri, listed));
      if (record) {
        const kept = historyRef.current.history.slice(0, historyRef.current.position + 1);
        if (kept[kept.length - 1] !== uri) kept.push(uri);
        const trimmed = kept.slice(-30);
        setHistory(trimmed);
        setPosition(trimmed.length - 1);
      }
    } catch (failure) {
      if (asked === latestListing.current) setError(errorText(failure));
    } finally {
      if (asked === latestListing.current) setLoading(false);
    }
  }, []);

  // Opening: the start location at once, then the quick places decide where to go.
  useEffect(() => {
    const volumes: VolumeInfo[] = [];
    const foreign = (uri: string) => isForeignUri(uri, isDriveLetterHost(volumes, navigator.platform ?? ""));
    const given = options.initialUri ? toLocation(options.initialUri) : null;
    const first = given && !foreign(given) ? given : (defaultSave ?? "local:///");
    void list(first, false, true);
    void (hasRoute("browse_quick_places") ? browseQuickPlaces() : Promise.reject(new Error("no quick places")))
      .then((answer: QuickPlaces) => {
        setPlaces(answer);
        const self = answer.machines?.find((machine) => machine.is_self);
        if (self) setMachineId(self.id);
        const host = answer.volumes ?? [];
        const isForeign = (uri: string) => isForeignUri(uri, isDriveLetterHost(host, navigator.platform ?? ""));
        if (!given || given === "local:///" || isForeign(given)) {
          const saveDefault = mode === "save" ? (defaultSave ?? answer.default_save_uri) : defaultSave;
          const hasVarmello = given ? toPath(given).split("/").includes("Varmello") : false;
          const next =
            given && isForeign(given) && hasVarmello && saveDefault
              ? saveDefault
              : (saveDefault ?? answer.quick_folders?.[0]?.uri ?? host[0]?.uri ?? "local:///");
          if (next !== first) void list(next, false, true);
        }
      })
      .catch(() => {});
    if (mode === "save") {
      setTimeout(() => {
        const field = nameField.current;
        if (!field) return;
        field.focus();
        const dot = field.value.lastIndexOf(".");
        field.setSelectionRange(0, dot > 0 ? dot : field.value.length);
      }, 40);
    }
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The estimate follows the selection.
  useEffect(() => {
    if (selection.length === 0) {
      setEstimate(null);
      return;
    }
    const uploads = selection.filter((item) => item.uploadedFile);
    const others = selection.filter((item) => !item.uploadedFile);
    if (others.length === 0) {
      setEstimate(uploadEstimate(uploads, target));
      return;
    }
    let live = true;
    const local = uploadEstimate(uploads, target);
    browseEstimate(
      others.map((item) => item.uri),
      target,
    )
      .then(
        (answer: LocalEstimate) =>
          live &&
          setEstimate({
            ...answer,
            total_bytes: answer.total_bytes + local.total_bytes,
            file_count: answer.file_count + local.file_count,
          }),
      )
      .catch(() => live && setEstimate(null));
    return () => {
      live = false;
    };
  }, [selection, target]);

  useEffect(() => {
    setImagePreview(null);
    if (!focused || focused.is_dir || !kImages.includes(focused.extension.toLowerCase())) return;
    let live = true;
    void rawFileUrl(focused.uri).then((url) => live && setImagePreview(url));
    return () => {
      live = false;
    };
  }, [focused]);

  const machines: Machine[] = useMemo(() => {
    if (places?.machines && places.machines.length > 0) return places.machines;
    return [
      {
        id: "self",
        name: tr("Ez a gép", "This Machine"),
        os: places?.host_os,
        online: true,
        is_self: true,
        transport: "local",
        estimated_mbps: 350,
        browse_uri: "local:///",
        drives: (places?.volumes ?? []).map((volume) => ({
          ...volume,
          kind: volume.kind === "cloud_drive" ? "cloud" : volume.is_removable ? "removable" : "local",
        })),
      },
    ];
  }, [places, tr]);
  const machine = machines.find((m) => m.id === machineId) ?? machines[0];
  const drivesOf = (m: Machine) =>
    m.drives.length > 0
      ? m.drives
      : m.is_self
        ? ((places?.volumes ?? []) as Machine["drives"])
        : (places?.catalog_volumes ?? []).map((volume) => ({
            id: volume.id,
            label: volume.label,
            uri: `catalog://${volume.id}/`,
            kind: volume.is_cloud ? "cloud" : "catalog",
            total_bytes: volume.total_bytes,
            available_bytes: volume.available_bytes,
          }));

  const chooseMachine = (next: Machine) => {
    setMachineId(next.id);
    if (next.is_self) {
      void list(
        folder.startsWith("catalog://")
          ? (places?.quick_folders?.[0]?.uri ?? drivesOf(next)[0]?.uri ?? "local:///")
          : folder,
        hidden,
        true,
      );
    } else {
      const drive = drivesOf(next)[0];
      if (drive) void list(drive.uri, hidden, true);
      else
        setError(
          trf(
            "{0} géphez még nincs szinkronizált meghajtó-katalógus; indíts rajta Cobrelane szkennelést.",
            "No synced drive catalog found for {0} yet; run a Cobrelane scan on that machine.",
            [next.name],
          ),
        );
    }
  };

  const visible = useMemo(() => {
    let shown = view === "search" ? hits : entries;
    if (view !== "search" && filter.trim() !== "")
      shown = shown.filter((entry) => entry.name.toLowerCase().includes(filter.trim().toLowerCase()));
    if (mode === "folder") shown = shown.filter((entry) => entry.is_dir);
    if (mode !== "save") shown = shown.filter((entry) => passesExtensions(entry.name, entry.is_dir, extensions));
    return sortEntries(shown, sortKey, ascending, lang);
  }, [view, hits, entries, filter, mode, extensions, sortKey, ascending, lang]);

  const toggle = (entry: FileEntry) => {
    const result = toggleItem(
      selection,
      { uri: entry.uri, name: entry.name, isDir: entry.is_dir, sizeBytes: entry.size },
      multiple,
      options.maxItems,
      options.maxTotalBytes,
      trf,
    );
    setSelection(result.selection);
    setError(result.error);
  };
  const clickEntry = (entry: FileEntry) => {
    setFocused(entry);
    if (mode === "save") {
      if (entry.is_dir) void list(entry.uri, hidden, true);
      else setFileName(entry.name);
    } else if (isSelectable(mode, entry.name, entry.is_dir, extensions)) toggle(entry);
    else if (entry.is_dir) void list(entry.uri, hidden, true);
  };

  const addSystemFiles = async (files: FileList | File[]) => {
    if (mode === "save") return;
    if (mode === "folder") {
      setError(tr("Csak mappa választható ki.", "Only folders can be selected."));
      return;
    }
    let next = [...selection];
    for (const file of Array.from(files)) {
      if (!passesExtensions(file.name, false, extensions)) continue;
      if (file.size > kUploadLimit) {
        setError(
          trf(
            "{0} nagyobb 25 MB-nál; tallózd ki helyből a P2P csomaghoz.",
            "{0} exceeds 25 MB; pick it from local drives for P2P transfer.",
            [file.name],
          ),
        );
        continue;
      }
      try {
        const data = await new Promise<string>((resolve, reject) => {
          const reader = new FileReader();
          reader.onload = () => resolve(String(reader.result));
          reader.onerror = () => reject(reader.error);
          reader.readAsDataURL(file);
        });
        const result = toggleItem(
          next,
          {
            uri: uploadUri(file.name),
            name: file.name,
            isDir: false,
            sizeBytes: file.size,
            uploadedFile: { name: file.name, mime: file.type || undefined, data_base64: data },
          },
          multiple,
          options.maxItems,
          options.maxTotalBytes,
          trf,
        );
        next = result.selection;
        if (result.error) setError(result.error);
      } catch {
        setError(`Failed to read ${file.name}`);
      }
    }
    setSelection(next);
  };

  const search = async () => {
    try {
      setHits(searchEntries(await browseSearch(filter.trim(), scope, folder, kind)));
      setView("search");
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  // The columns view: a folder opens in a new column after the one it was chosen in (a folder is
  // taken with the active-folder button), and the picker's current folder follows the last column.
  const openColumn = async (index: number, entry: FileEntry) => {
    setFocused(entry);
    setError(null);
    const asked = ++latestListing.current;
    try {
      const answer = await api.vfsList({ query: { uri: entry.uri, show_hidden: hidden } });
      if (asked !== latestListing.current) return;
      const uri = String(answer?.uri ?? entry.uri);
      const listed: FileEntry[] = Array.isArray(answer?.entries) ? answer.entries : [];
      setColumns((stack) => openInColumns(stack, index, uri, listed));
      setEntries(listed);
      setFolder(uri);
      setPathText(uri);
      setParent(answer?.parent_uri ?? parentOf(uri));
    } catch (failure) {
      if (asked === latestListing.current) setError(errorText(failure));
    }
  };
  const clickColumnEntry = (index: number, entry: FileEntry) => {
    if (entry.is_dir) {
      void openColumn(index, entry);
      return;
    }
    setFocused(entry);
    setColumns((stack) => chooseInColumn(stack, index, entry.uri));
    if (mode === "save") setFileName(entry.name);
    else if (isSelectable(mode, entry.name, entry.is_dir, extensions)) toggle(entry);
  };
  const columnVisible = (list: readonly FileEntry[]) => {
    let shown = list.filter((entry) => passesExtensions(entry.name, entry.is_dir, extensions));
    if (mode === "folder") shown = shown.filter((entry) => entry.is_dir);
    return sortEntries(shown, "name", true, lang);
  };

  const outValue = (item: PickedItem) =>
    options.returnFormat === "path" && !item.uploadedFile ? toPath(item.uri) : item.uri;
  const existsHere =
    mode === "save" &&
    entries.some((entry) => !entry.is_dir && entry.name.toLowerCase() === fileName.trim().toLowerCase());
  const confirm = async () => {
    if (mode === "save") {
      if (folder.startsWith("catalog://"))
        return setError(
          tr(
            "A távoli katalógus csak böngészhető; válassz egy helyi vagy P2P Sync mappát a mentéshez.",
            "Remote catalog is read-only; pick a local or P2P Sync folder to save into.",
          ),
        );
      if (fileName.trim() === "")
        return setError(tr("Adj meg egy fájlnevet a mentéshez.", "Enter a filename to save."));
      if (options.onSaveDestination) {
        setSaving(true);
        try {
          await options.onSaveDestination(folder, fileName.trim(), overwrite);
          options.onClose();
        } catch (failure) {
          setError(errorText(failure));
        } finally {
          setSaving(false);
        }
        return;
      }
      options.onSelect?.(toPath(folder));
      options.onClose();
      return;
    }
    let items = selection;
    if (items.length === 0 && (mode === "folder" || mode === "both"))
      items = [{ uri: folder, name: baseName(toPath(folder)), isDir: true, sizeBytes: 0 }];
    if (items.length === 0) return;
    options.onSelectDetailed?.(items);
    if (multiple && options.onSelectMultiple) options.onSelectMultiple(items.map(outValue));
    else options.onSelect?.(outValue(items[0]));
    options.onClose();
  };

  const starred = favourites.some((entry) => entry.uri === folder);
  useDialogKeys(box, options.onClose, saving);
  const title =
    options.title ??
    (mode === "save"
      ? tr("Feldragone — Mentés másként", "Feldragone — Save As")
      : mode === "file"
        ? tr("Feldragone — Fájl kiválasztása", "Feldragone — Select File(s)")
        : mode === "folder"
          ? tr("Feldragone — Mappa kiválasztása", "Feldragone — Select Folder")
          : tr("Feldragone — Fájlok & Mappák csatolása", "Feldragone — Attach Files & Folders"));
  const canGoBack = position > 0 && !loading;
  const canGoForward = position < history.length - 1 && !loading;
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragOver(false);
    if (event.dataTransfer.files.length > 0) void addSystemFiles(event.dataTransfer.files);
  };

  return (
    <div
      className="fc-backdrop"
      onMouseDown={(event) => event.target === event.currentTarget && !saving && options.onClose()}
    >
      <div
        ref={box}
        className={`fc-modal fc-modal-wide fp${dragOver ? " fc-drop" : ""}`}
        role="dialog"
        aria-modal="true"
        data-testid="file-picker"
        data-folder={folder}
        onDragOver={(event) => {
          if (mode !== "save") {
            event.preventDefault();
            setDragOver(true);
          }
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={onDrop}
      >
        <header className="fc-modal-head">
          <h3>{title}</h3>
          <button type="button" className="icon-button" onClick={() => !saving && options.onClose()}>
            ×
          </button>
        </header>
        <div className="fp-toolbar fc-chips">
          <button
            type="button"
            disabled={!canGoBack}
            onClick={() => {
              setPosition(position - 1);
              void list(history[position - 1], hidden, false);
            }}
          >
            ←
          </button>
          <button
            type="button"
            disabled={!canGoForward}
            onClick={() => {
              setPosition(position + 1);
              void list(history[position + 1], hidden, false);
            }}
          >
            →
          </button>
          <button type="button" disabled={!parent} onClick={() => parent && void list(parent, hidden, true)}>
            ↑
          </button>
          {editing ? (
            <input
              autoFocus
              data-testid="fp-path"
              value={pathText}
              onChange={(event) => setPathText(event.target.value)}
              onBlur={() => setEditing(false)}
              onKeyDown={(event) => {
                if (event.key === "Enter") {
                  event.preventDefault();
                  setEditing(false);
                  void list(pathText, hidden, true);
                }
                if (event.key === "Escape") {
                  event.nativeEvent.stopImmediatePropagation();
                  setEditing(false);
                }
              }}
            />
          ) : (
            <span className="fc-crumbs" onDoubleClick={() => setEditing(true)}>
              {pathCrumbs(folder).map((crumb) => (
                <button
                  key={crumb.uri}
                  type="button"
                  className="fc-crumb"
                  onClick={() => void list(crumb.uri, hidden, true)}
                >
                  {crumb.label}
                </button>
              ))}
            </span>
          )}
          {!folder.startsWith("catalog://") && (
            <button
              type="button"
              className={starred ? "fc-starred" : ""}
              onClick={() => {
                const next = toggleFavourite(favourites, folder, baseName(toPath(folder)), machine?.id ?? "self");
                setFavourites(next);
                storeFavourites(next);
              }}
            >
              ★
            </button>
          )}
          <button type="button" onClick={() => setEditing(true)}>
            ✎
          </button>
          <button type="button" className={view === "list" ? "on" : ""} onClick={() => setView("list")}>
            ☰
          </button>
          <button type="button" className={view === "grid" ? "on" : ""} onClick={() => setView("grid")}>
            ▦
          </button>
          <button
            type="button"
            data-testid="fp-view-columns"
            className={view === "columns" ? "on" : ""}
            title={tr("Oszlopok", "Columns")}
            onClick={() => {
              setView("columns");
              setColumns((stack) => (stack.length > 0 ? stack : startColumns(folder, entries)));
            }}
          >
            <Columns3 size={14} />
          </button>
          {(options.allowCreateFolder ?? true) && !folder.startsWith("catalog://") && (
            <button type="button" data-testid="fp-new-folder" onClick={() => setNewFolder("")}>
              <FolderPlus size={14} />
            </button>
          )}
          <label className="fc-check">
            <input
              type="checkbox"
              checked={hidden}
              onChange={(event) => {
                setHidden(event.target.checked);
                void list(folder, event.target.checked, false);
              }}
            />
            .*
          </label>
          <button type="button" onClick={() => void list(folder, hidden, false)}>
            ⟳
          </button>
          <input
            className="fp-filter"
            data-testid="fp-filter"
            placeholder={tr("Szűrés", "Filter")}
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
        </div>
        {newFolder !== null && (
          <div className="fc-row-inline fp-newfolder">
            <input
              autoFocus
              data-testid="fp-new-folder-name"
              value={newFolder}
              onChange={(event) => setNewFolder(event.target.value)}
            />
            <button
              type="button"
              disabled={newFolder.trim() === ""}
              onClick={() =>
                void api
                  .vfsMkdir({ body: { parent_uri: folder, name: newFolder.trim() } })
                  .then((made) => {
                    setNewFolder(null);
                    void list(made?.uri ?? folder, hidden, true);
                  })
                  .catch((failure) => setError(errorText(failure)))
              }
            >
              OK
            </button>
            <button type="button" onClick={() => setNewFolder(null)}>
              ×
            </button>
          </div>
        )}
        {(filter !== "" || view === "search") && (
          <div className="fc-chips fp-search">
            {[
              ["folder", tr("Ez a mappa", "This Folder")],
              ["local", tr("Ez a gép & meghajtók", "This Machine & Drives")],
              ...((options.allowRemotePeers ?? true)
                ? [["all", tr("Minden online gép & katalógus", "All Online Machines & Catalog")]]
                : []),
            ].map(([value, label]) => (
              <button key={value} type="button" className={scope === value ? "on" : ""} onClick={() => setScope(value)}>
                {label}
              </button>
            ))}
            <select value={kind} onChange={(event) => setKind(event.target.value)}>
              {["all", "image", "doc", "video", "archive", "dir"].map((value) => (
                <option key={value}>{value}</option>
              ))}
            </select>
            <button type="button" data-testid="fp-deep-search" onClick={() => void search()}>
              {tr("Mélykeresés", "Deep Search")}
            </button>
            {view === "search" && (
              <button type="button" data-testid="fp-back-to-folder" onClick={() => setView("list")}>
                {tr("Vissza a mappához", "Back to folder")}
              </button>
            )}
          </div>
        )}
        {((options.allowRemotePeers ?? true) || machines.length > 1) && (
          <div className="fc-chips fp-machines">
            {machines.map((m) => (
              <button
                key={m.id}
                type="button"
                className={m.id === machine?.id ? "on" : ""}
                onClick={() => chooseMachine(m)}
              >
                {m.online ? "●" : "○"} {m.os ?? ""} {m.name}
                {m.is_self ? ` · ${tr("Helyi", "Local")}` : ""} ·{" "}
                {m.online ? `~${m.estimated_mbps ?? 0} MB/s` : "Offline"}
                {drivesOf(m).length > 0 ? ` · ${drivesOf(m).length}` : ""}
              </button>
            ))}
          </div>
        )}
        {error && (
          <p className="fc-warning" role="alert" data-testid="fp-error">
            {error}
          </p>
        )}
        <div className="fp-main">
          <aside className="fp-side">
            {favourites.length > 0 && <h5>{tr("Kedvencek", "Favourites")}</h5>}
            {favourites.map((entry) => (
              <div key={entry.uri} className="fp-side-row">
                <button
                  type="button"
                  onClick={() => {
                    if (!entry.uri.startsWith("catalog://"))
                      setMachineId(machines.find((m) => m.is_self)?.id ?? "self");
                    void list(entry.uri, hidden, true);
                  }}
                >
                  {entry.label}
                  {defaultSave === entry.uri ? ` (${tr("Saját", "Default")})` : ""}
                </button>
                <button
                  type="button"
                  title={tr("Alapértelmezett mentési mappa", "Default save folder")}
                  onClick={() => {
                    const next = defaultSave === entry.uri ? null : entry.uri;
                    setDefaultSave(next);
                    if (next) writeLocal(kDefaultSaveKey, next);
                    else
                      try {
                        localStorage.removeItem(kDefaultSaveKey);
                      } catch {
                        /* ignored */
                      }
                  }}
                >
                  ⌂
                </button>
                <button
                  type="button"
                  onClick={() => {
                    const next = favourites.filter((f) => f.uri !== entry.uri);
                    setFavourites(next);
                    storeFavourites(next);
                  }}
                >
                  ×
                </button>
              </div>
            ))}
            {(places?.quick_folders ?? []).length > 0 && <h5>{tr("Helyek", "Places")}</h5>}
            {(places?.quick_folders ?? []).map((place) => (
              <button
                key={`${place.id}:${place.uri}`}
                type="button"
                className="fp-side-link"
                data-testid="fp-place"
                data-place={place.id}
                title={place.os_path ?? place.uri}
                onClick={() => {
                  setMachineId(machines.find((m) => m.is_self)?.id ?? "self");
                  void list(place.uri, hidden, true);
                }}
              >
                {quickPlaceLabel(place, tr)}
              </button>
            ))}
            {machine && drivesOf(machine).length > 0 && <h5>{tr("Meghajtók", "Drives")}</h5>}
            {machine &&
              drivesOf(machine).map((drive) => {
                const used = drive.total_bytes
                  ? Math.min(
                      100,
                      Math.max(2, ((drive.total_bytes - (drive.available_bytes ?? 0)) / drive.total_bytes) * 100),
                    )
                  : 0;
                return (
                  <button
                    key={drive.uri}
                    type="button"
                    className="fp-side-link"
                    data-testid="fp-drive"
                    data-uri={drive.uri}
                    onClick={() => void list(drive.uri, hidden, true)}
                  >
                    {/* free space only when the volume's size is known: an unknown one comes as 0 of 0 */}
                    {drive.label ?? drive.uri} <small>{drive.total_bytes ? sizeText(drive.available_bytes) : ""}</small>
                    {drive.total_bytes ? (
                      <span className="fc-bar">
                        <span className="bc-used" style={{ width: `${used}%` }} />
                      </span>
                    ) : null}
                  </button>
                );
              })}
          </aside>
          <div className="fp-list" data-testid="fp-list">
            {view === "columns" ? (
              <div className="fp-columns" data-testid="fp-columns">
                {columns.map((column, index) => (
                  <div
                    key={`${index}:${column.uri}`}
                    className="fp-column"
                    data-testid="fp-column"
                    data-uri={column.uri}
                  >
                    {columnVisible(column.entries).length === 0 ? (
                      <p className="fc-muted">{tr("Üres mappa", "Empty folder")}</p>
                    ) : (
                      columnVisible(column.entries).map((entry) => (
                        <button
                          key={entry.uri}
                          type="button"
                          data-testid="fp-column-entry"
                          data-name={entry.name}
                          className={`fp-column-entry${column.chosen === entry.uri ? " on" : ""}${selection.some((s) => s.uri === entry.uri) ? " fp-selected" : ""}`}
                          onClick={() => clickColumnEntry(index, entry)}
                        >
                          {entry.is_dir ? <Folder size={13} /> : <File size={13} />} <span>{entry.name}</span>
                          {entry.is_dir ? <span className="fp-column-more">›</span> : null}
                        </button>
                      ))
                    )}
                  </div>
                ))}
              </div>
            ) : view === "search" && visible.length > 0 ? (
              <table className="fc-table" data-testid="fp-hits">
                <thead>
                  <tr>
                    <th>{tr("Név", "Name")}</th>
                    <th>{tr("Méret", "Size")}</th>
                    <th>{tr("Forrás", "Source")}</th>
                  </tr>
                </thead>
                <tbody>
                  {visible.map((entry) => {
                    const hit = entry as SearchEntry;
                    return (
                      <tr
                        key={entry.uri}
                        className={selection.some((s) => s.uri === entry.uri) ? "fp-selected" : ""}
                        data-testid="fp-entry"
                        data-name={entry.name}
                        onClick={() => clickEntry(entry)}
                        onDoubleClick={() => entry.is_dir && void list(entry.uri, hidden, true)}
                      >
                        <td title={entry.path}>
                          {entry.is_dir ? <Folder size={13} /> : <File size={13} />} {entry.name}
                        </td>
                        <td>{entry.is_dir ? "" : sizeText(entry.size)}</td>
                        <td className="fc-muted">
                          {hit.source_label} · {hit.transport}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            ) : loading && visible.length === 0 ? (
              <p className="fc-muted">{tr("Betöltés…", "Loading…")}</p>
            ) : visible.length === 0 ? (
              <p className="fc-muted">
                {mode === "save"
                  ? tr("Ebben a mappában még nincs almappa vagy fájl.", "No subfolders or files here yet.")
                  : tr("Üres mappa", "Empty folder")}
              </p>
            ) : view === "grid" ? (
              <div className="fc-grid">
                {visible.map((entry) => (
                  <div
                    key={entry.uri}
                    className={`fc-tile${selection.some((s) => s.uri === entry.uri) ? " fc-selected" : ""}`}
                    data-testid="fp-entry"
                    data-name={entry.name}
                    onClick={() => clickEntry(entry)}
                    onDoubleClick={() => entry.is_dir && void list(entry.uri, hidden, true)}
                  >
                    {entry.is_dir ? <Folder size={20} /> : <File size={20} />}
                    <span>{entry.name}</span>
                  </div>
                ))}
              </div>
            ) : (
              <table className="fc-table">
                <thead>
                  <tr>
                    {(["name", "size", "modified"] as const).map((key) => (
                      <th key={key}>
                        <button
                          type="button"
                          onClick={() => {
                            if (sortKey === key) setAscending(!ascending);
                            else {
                              setSortKey(key);
                              setAscending(key === "name");
                            }
                          }}
                        >
                          {key === "name"
                            ? tr("Név", "Name")
                            : key === "size"
                              ? tr("Méret", "Size")
                              : tr("Módosítva", "Modified")}
                          {sortKey === key ? (ascending ? " ▲" : " ▼") : ""}
                        </button>
                      </th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {visible.map((entry) => (
                    <tr
                      key={entry.uri}
                      className={selection.some((s) => s.uri === entry.uri) ? "fp-selected" : ""}
                      data-testid="fp-entry"
                      data-name={entry.name}
                      onClick={() => clickEntry(entry)}
                      onDoubleClick={() => entry.is_dir && void list(entry.uri, hidden, true)}
                    >
                      <td>
                        {entry.is_dir ? <Folder size={13} /> : <File size={13} />} {entry.name}
                      </td>
                      <td>{entry.is_dir ? "" : sizeText(entry.size)}</td>
                      <td>{formatDateTime(entry.modified_ms, lang === "hu" ? "hu-HU" : "en-US")}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
          {showPreview && (
            <aside className="fp-preview">
              {focused && (
                <p>
                  <strong>{focused.name}</strong>
                  <br />
                  {sizeText(focused.size)}
                </p>
              )}
              {imagePreview && <img src={imagePreview} alt="" className="fc-inspector-image" />}
              {estimate && (
                <div className="fc-card" data-testid="fp-estimate">
                  {estimate.file_count} {tr("fájl", "files")} · {estimate.folder_count} {tr("mappa", "folders")} ·{" "}
                  {sizeText(estimate.total_bytes)}
                  {estimate.truncated ? "+" : ""}
                  <br />~{estimate.estimated_mbps} MB/s · {timeText(estimate.eta_seconds)}
                  <br />
                  {estimate.recommended_mode === "inline_file"
                    ? tr("Mód: Közvetlen titkosított csatolmány", "Mode: Direct encrypted attachment")
                    : tr("Mód: Folytatható Brindlet / P2P csomag", "Mode: Resumable Brindlet / P2P package")}
                </div>
              )}
            </aside>
          )}
        </div>
        <footer className="fc-modal-foot">
          {mode === "save" ? (
            <>
              <input
                ref={nameField}
                data-testid="fp-file-name"
                value={fileName}
                onChange={(event) => setFileName(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === "Enter") {
                    event.preventDefault();
                    void confirm();
                  }
                }}
              />
              {existsHere && (
                <label className="fc-check">
                  <input type="checkbox" checked={overwrite} onChange={(event) => setOverwrite(event.target.checked)} />
                  {tr("Már létezik — felülírás", "Exists — overwrite")}
                </label>
              )}
              <span className="fc-muted">
                {folder.startsWith("catalog://")
                  ? tr("A távoli katalógus csak böngészhető.", "Remote catalog is read-only.")
                  : toPath(folder)}
              </span>
              <button type="button" onClick={options.onClose} disabled={saving}>
                {tr("Mégse", "Cancel")}
              </button>
              <button
                type="button"
                className="primary"
                data-testid="fp-confirm"
                disabled={saving || fileName.trim() === "" || folder.startsWith("catalog://")}
                onClick={() => void confirm()}
              >
                {saving ? tr("Mentés…", "Saving…") : (options.confirmLabel ?? tr("Mentés ide", "Save Here"))}
              </button>
            </>
          ) : (
            <>
              {mode !== "folder" && (
                <input
                  ref={chooser}
                  type="file"
                  multiple={multiple}
                  hidden
                  onChange={(event) => event.target.files && void addSystemFiles(event.target.files)}
                />
              )}
              {mode !== "folder" && (
                <button type="button" onClick={() => chooser.current?.click()}>
                  {tr("Rendszer fájlválasztó", "System chooser")}
                </button>
              )}
              <span className="fc-chips fp-chips">
                {selection.length === 0 ? (
                  <span className="fc-muted">{toPath(folder)}</span>
                ) : (
                  selection.map((item) => (
                    <button
                      key={item.uri}
                      type="button"
                      onClick={() => setSelection(selection.filter((s) => s.uri !== item.uri))}
                    >
                      {item.name} ×
                    </button>
                  ))
                )}
              </span>
              {!showPreview && estimate && (
                <span className="fc-muted">
                  {sizeText(estimate.total_bytes)} · {timeText(estimate.eta_seconds)}
                </span>
              )}
              <button type="button" onClick={options.onClose}>
                {tr("Mégse", "Cancel")}
              </button>
              <button
                type="button"
                className="primary"
                data-testid="fp-confirm"
                disabled={mode === "file" && selection.length === 0}
                onClick={() => void confirm()}
              >
                {selection.length > 0
                  ? (options.confirmLabel ??
                    trf("Csatolás / Kiválasztás ({0})", "Attach / Select ({0})", [selection.length]))
                  : (options.confirmLabel ?? tr("Aktív mappa kiválasztása", "Select Active Folder"))}
              </button>
            </>
          )}
        </footer>
      </div>
    </div>
  );
}
