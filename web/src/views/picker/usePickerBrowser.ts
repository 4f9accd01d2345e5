// The file picker's state: the machine and folder it shows with their history, the listing and
// its filter, favourites, the selection and the name to save under, and the confirm action.
import { useCallback, useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api, hasRoute } from "../../shell/api";
import { browseEstimate, browseQuickPlaces, browseSearch, type BrowseMachine, type QuickPlaces } from "./browse-api";
import {
  chooseInColumn,
  openInColumns,
  searchEntries,
  startColumns,
  type PickerColumn,
  type SearchEntry,
} from "./columns";
import { rawFileUrl } from "../../shell/addresses";
import { readLocal, writeLocal } from "../../shell/storage";
import { isDriveLetterHost, isForeignUri, type FileEntry, type VolumeInfo } from "../commander/pane-rules";
import type { PickerOptions } from "./picker-options";
import { errorText } from "../../components/error-text";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import {
  baseName,
  kDefaultSaveKey,
  kFavouritesKey,
  kHotlistKey,
  mergeFavourites,
  parentOf,
  storedFavourites,
  toLocation,
  toPath,
  type Favourite,
} from "./paths";
import {
  isSelectable,
  kUploadLimit,
  localizedPlaces,
  normaliseExtensions,
  openingLocation,
  ownDrive,
  passesExtensions,
  sortEntries,
  toggleItem,
  uploadEstimate,
  uploadUri,
  type LocalEstimate,
  type PickedItem,
} from "./picker-rules";

export type Machine = BrowseMachine;

export const kImages = ["png", "jpg", "jpeg", "webp", "gif", "bmp"];

export function readFavourites(): Favourite[] {
  return mergeFavourites(readLocal(kFavouritesKey), readLocal(kHotlistKey));
}

export function storeFavourites(list: readonly Favourite[]) {
  const stored = storedFavourites(list);
  writeLocal(kFavouritesKey, stored.favourites);
  writeLocal(kHotlistKey, stored.hotlist);
}

export function readDefaultSave(): string | null {
  const stored = readLocal(kDefaultSaveKey);
  return stored ? toLocation(stored) : null;
}

export function usePickerBrowser(options: PickerOptions) {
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
  // Saving to the chosen place and making a folder each run once at a time: a second press while
  // the first is on its way sends nothing.
  const saver = useBusyAction(setError);
  const saving = saver.busy;
  const folderMaker = useBusyAction(setError);
  // Only the newest search asked for is shown: a slower one asked before it (another scope, a
  // filter since changed) is dropped.
  const searchOrder = useAnswerOrder();
  const [dragOver, setDragOver] = useState(false);
  const [showPreview, setShowPreview] = useState(
    options.showInspectorDefault ?? (mode !== "save" && mode !== "folder"),
  );
  const nameField = useRef<HTMLInputElement | null>(null);
  const historyRef = useRef({ history, position });
  historyRef.current = { history, position };
  const chooser = useRef<HTMLInputElement | null>(null);

  // Only the latest listing asked for is shown: one answering late (the start location's, after
  // the quick places or the user moved on) must not take the picker back to its folder.
  const latestListing = useRef(0);
  // Resolves false only when this listing failed and is still the latest asked for.
  const list = useCallback(async (location: string, showHidden: boolean, record: boolean): Promise<boolean> => {
    const normal = toLocation(location);
    const asked = ++latestListing.current;
    setLoading(true);
    setError(null);
    try {
      const answer = await api.vfsList({ query: { uri: normal, show_hidden: showHidden } });
      if (asked !== latestListing.current) return true;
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
      return true;
    } catch (failure) {
      if (asked !== latestListing.current) return true;
      setError(errorText(failure));
      return false;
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
        setPlaces(localizedPlaces(answer, tr));
        const self = answer.machines?.find((machine) => machine.is_self);
        if (self) setMachineId(self.id);
        const host = answer.volumes ?? [];
        const isForeign = (uri: string) => isForeignUri(uri, isDriveLetterHost(host, navigator.platform ?? ""));
        const saveDefault = mode === "save" ? (defaultSave ?? answer.default_save_uri) : defaultSave;
        const foreignStart = given !== null && isForeign(given);
        const next = openingLocation(given, foreignStart, saveDefault, answer.quick_folders?.[0]?.uri, host[0]?.uri);
        // The service's default save folder may not exist yet (it is made by the first save
        // into it): the picker then opens where it would without one.
        const without = openingLocation(given, foreignStart, null, answer.quick_folders?.[0]?.uri, host[0]?.uri);
        if (next !== null && next !== first)
          void list(next, false, true).then((shown) => {
            if (!shown && without !== null && without !== next) void list(without, false, true);
          });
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
    void rawFileUrl(focused.uri)
      .then((url) => live && setImagePreview(url))
      .catch(() => {});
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
        drives: (places?.volumes ?? []).map(ownDrive),
      },
    ];
  }, [places, tr]);
  const machine = machines.find((m) => m.id === machineId) ?? machines[0];
  const drivesOf = (m: Machine) =>
    m.drives.length > 0
      ? m.drives
      : m.is_self
        ? (places?.volumes ?? []).map(ownDrive)
        : (places?.catalog_volumes ?? []).map((volume) => ({
            id: volume.id,
            label: volume.label,
            uri: `catalog://${volume.id}/`,
            kind: volume.is_cloud ? "cloud" : "catalog",
            total_bytes: volume.total_bytes,
            available_bytes: volume.available_bytes,
          }));

  /** The other machine's banner: search every online machine and the catalogue for the filter
   *  typed (the search bar opens on that scope while nothing is typed yet). */
  const searchAllMachines = () => {
    setScope("all");
    if (filter.trim() === "") setView("search");
    else void search("all");
  };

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

  /** Makes the typed folder in the current one and opens it (the current folder again when the
   *  answer names none); a failure stays in the error line with the form. */
  const createFolder = async () => {
    const name = (newFolder ?? "").trim();
    if (name === "") return;
    await folderMaker.run(async () => {
      const made = await api.vfsMkdir({ body: { parent_uri: folder, name } });
      setNewFolder(null);
      void list(made?.uri ?? folder, hidden, true);
    });
  };

  const search = async (within = scope) => {
    const asked = searchOrder();
    try {
      const found = await browseSearch(filter.trim(), within, folder, kind);
      if (!asked.newest()) return;
      setHits(searchEntries(found));
      setView("search");
    } catch (failure) {
      if (asked.newest()) setError(errorText(failure));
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
        const save = options.onSaveDestination;
        await saver.run(async () => {
          await save(folder, fileName.trim(), overwrite);
          options.onClose();
        });
        return;
      }
      options.onSelect?.(options.returnFormat === "path" ? toPath(folder) : folder);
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

  return {
    tr,
    trf,
    lang,
    mode,
    multiple,
    places,
    setMachineId,
    favourites,
    setFavourites,
    defaultSave,
    setDefaultSave,
    folder,
    parent,
    entries,
    history,
    position,
    setPosition,
    editing,
    setEditing,
    pathText,
    setPathText,
    loading,
    error,
    setError,
    hidden,
    setHidden,
    view,
    setView,
    sortKey,
    setSortKey,
    ascending,
    setAscending,
    filter,
    setFilter,
    scope,
    setScope,
    kind,
    setKind,
    columns,
    setColumns,
    selection,
    setSelection,
    focused,
    imagePreview,
    estimate,
    fileName,
    setFileName,
    overwrite,
    setOverwrite,
    newFolder,
    setNewFolder,
    saving,
    creatingFolder: folderMaker.busy,
    dragOver,
    setDragOver,
    showPreview,
    setShowPreview,
    nameField,
    chooser,
    list,
    machines,
    machine,
    drivesOf,
    chooseMachine,
    searchAllMachines,
    visible,
    clickEntry,
    addSystemFiles,
    createFolder,
    search,
    clickColumnEntry,
    columnVisible,
    existsHere,
    confirm,
    starred,
    title,
    canGoBack,
    canGoForward,
    onDrop,
  };
}
