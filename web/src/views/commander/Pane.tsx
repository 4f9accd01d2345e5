// One pane of the file commander: tabs, toolbar, drive bar, crumbs or path editor, filter and
// the virtualised rows. It holds only its own open/closed flags; the commander owns the state.
import {
  memo,
  useEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import {
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  Archive,
  File,
  Folder,
  Grid2x2,
  List,
  RefreshCw,
  Rows3,
  Star,
  X,
  Plus,
  Copy,
  MoreVertical,
} from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { isComposing } from "../../helpers/keyboard";
import { useFixedRows } from "../../helpers/useFixedRows";
import { useDismiss } from "../../helpers/useDismiss";
import {
  breadcrumbs,
  redundancyClass,
  shareBadge,
  shownTabTitle,
  type FileEntry,
  type HotItem,
  type VolumeInfo,
} from "./pane-rules";
import type { PaneState, Side, ViewMode } from "./pane-state";
import type { Machine } from "./machines";
import { TextInput } from "../../components/TextInput";
import { callMobileHost, mobileHost } from "../../shell/bridge/detect";
import { ToolButtons } from "../../components/ToolButtons";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { useLiveLoad } from "../../components/useLiveLoad";

export const kDragUris = "application/x-varmello-uris";
export const kDragSide = "application/x-varmello-side";

export interface PaneProps {
  side: Side;
  active: boolean;
  state: PaneState;
  shown: readonly FileEntry[];
  volumes: readonly VolumeInfo[];
  viewMode: ViewMode;
  uri: string;
  hotlist: readonly HotItem[];
  starred: boolean;
  phone: boolean;
  /** The phone layout's selection mode: a tap then ticks the row instead of opening it. */
  selecting?: boolean;
  refreshingVolumes: boolean;
  machines: readonly Machine[];
  catalogVolumes: ReadonlyArray<{
    id: string;
    label?: string;
    mount_path?: string;
    file_count?: number;
    is_online?: boolean;
  }>;
  onActivate: (side: Side) => void;
  onNavigate: (side: Side, uri: string) => void;
  onOpenEntry: (side: Side, entry: FileEntry) => void;
  onCursor: (side: Side, index: number) => void;
  onToggleSelect: (side: Side, uri: string) => void;
  onRefresh: (side: Side) => void;
  onRefreshVolumes: () => void;
  onSelectTab: (side: Side, id: string) => void;
  onNewTab: (side: Side) => void;
  onCloseTab: (side: Side, id: string) => void;
  onCopyTab: (side: Side, id: string) => void;
  onBack: (side: Side) => void;
  onForward: (side: Side) => void;
  onToggleStar: (side: Side) => void;
  onViewMode: (mode: ViewMode) => void;
  onFilter: (side: Side, text: string) => void;
  onContextMenu: (side: Side, event: MouseEvent, entry: FileEntry | null) => void;
  onDrop: (side: Side, uris: string[], uri: string) => void;
}

/** The Android host's file-access switch exists only there; a desktop names the error instead. */
function isAndroidHost(): boolean {
  return mobileHost() !== null || /Android/i.test(globalThis.navigator?.userAgent ?? "");
}

/** Whether the mobile host can ask the user for file access itself. */
function canRequestStoragePermission(): boolean {
  return typeof mobileHost()?.requestStoragePermission === "function";
}

const kImageExtensions = ["png", "jpg", "jpeg", "gif", "webp", "svg", "bmp"];

function rowHeight(viewMode: ViewMode, phone: boolean): number {
  if (phone) return 54;
  return viewMode === "compact" ? 24 : 31;
}

function EntryIcon({ entry }: { entry: FileEntry }) {
  if (entry.is_dir) return <Folder size={15} className="fc-icon fc-icon-dir" aria-hidden="true" />;
  if (entry.is_archive) return <Archive size={15} className="fc-icon fc-icon-archive" aria-hidden="true" />;
  return <File size={15} className="fc-icon" aria-hidden="true" />;
}

/** A small button beside a tab's name, named by its tooltip; a press on it does not select the tab. */
function TabButton({
  label,
  testId,
  onPress,
  children,
}: {
  label: string;
  testId?: string;
  onPress: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="fc-tab-button"
      data-testid={testId}
      title={label}
      aria-label={label}
      onClick={(event) => {
        event.stopPropagation();
        onPress();
      }}
    >
      {children}
    </button>
  );
}

export const Pane = memo(function Pane(props: PaneProps) {
  const { side, active, state, shown, volumes, viewMode, uri, hotlist, starred, phone } = props;
  const { t, tr, trf, bcp47 } = useI18n();
  const [editing, setEditing] = useState(false);
  const [pathText, setPathText] = useState(uri);
  const [hotOpen, setHotOpen] = useState(false);
  const [dropping, setDropping] = useState(false);
  const [machinesOpen, setMachinesOpen] = useState(false);
  /** Goes to a place picked from one of the pane's drop-down lists, closing that list; the focus
   *  goes on to the pane's list, which shows the place (not to the page with the list's button),
   *  and the pane becomes the active one, as a press with the mouse makes it. */
  const navigateFrom = (setListOpen: (open: boolean) => void, target: string) => {
    setListOpen(false);
    props.onActivate(side);
    scroller.current?.focus({ preventScroll: true });
    props.onNavigate(side, target);
  };
  // The machine picker and the hotlist close on Escape or a press beside them; the focus that
  // was in one goes back to the button that opened it.
  const machineList = useRef<HTMLDivElement | null>(null);
  const machinesButton = useRef<HTMLButtonElement | null>(null);
  const hotList = useRef<HTMLDivElement | null>(null);
  const starButton = useRef<HTMLButtonElement | null>(null);
  const hotButton = useRef<HTMLButtonElement | null>(null);
  const dismissList = (
    setListOpen: (open: boolean) => void,
    list: RefObject<HTMLElement | null>,
    opener: RefObject<HTMLElement | null>,
  ) => {
    if (list.current?.contains(document.activeElement)) opener.current?.focus({ preventScroll: true });
    setListOpen(false);
  };
  useDismiss(machinesOpen, machineList, () => dismissList(setMachinesOpen, machineList, machinesButton), [
    machinesButton,
  ]);
  useDismiss(hotOpen, hotList, () => dismissList(setHotOpen, hotList, hotButton.current ? hotButton : starButton), [
    starButton,
    hotButton,
  ]);
  const scroller = useRef<HTMLDivElement | null>(null);
  const crumbBar = useRef<HTMLDivElement | null>(null);
  const height = rowHeight(viewMode, phone);
  const virtual = useFixedRows({
    count: viewMode === "grid" ? 0 : shown.length,
    rowHeight: height,
    overscan: 16,
    getScrollElement: () => scroller.current,
  });
  const { scrollToIndex } = virtual;
  useEffect(() => {
    if (viewMode !== "grid" && shown.length > 0 && state.cursor < shown.length) scrollToIndex(state.cursor);
  }, [state.cursor, shown.length, viewMode, scrollToIndex]);
  // The crumb bar shows its end when the folder changes and when the pane's width does.
  useEffect(() => {
    const bar = crumbBar.current;
    if (!bar) return;
    const toEnd = () => {
      bar.scrollLeft = bar.scrollWidth;
    };
    toEnd();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(toEnd);
    observer.observe(bar);
    return () => observer.disconnect();
  }, [uri, editing]);

  const crumbs = useMemo(() => breadcrumbs(uri, volumes, tr("Belső tárhely", "Internal Storage")), [uri, volumes, tr]);
  const canBack = state.historyIdx > 0;
  const canForward = state.historyIdx < state.history.length - 1;

  const onRowOpen = (entry: FileEntry) => {
    if (entry.is_dir || entry.is_archive)
      props.onNavigate(side, entry.is_dir ? entry.uri : `archive://${entry.path.replace(/\\/g, "/")}!/`);
    else props.onOpenEntry(side, entry);
  };
  const onRowClick = (event: MouseEvent, index: number, entry: FileEntry) => {
    if (event.ctrlKey || event.metaKey) props.onToggleSelect(side, entry.uri);
    props.onCursor(side, index);
    // A phone has no double click: a tap opens the row, unless the user is ticking rows.
    if (phone && !props.selecting && !event.ctrlKey && !event.metaKey) onRowOpen(entry);
  };
  const onDragStart = (event: DragEvent, entry: FileEntry) => {
    const uris = state.selected.has(entry.uri) ? [...state.selected] : [entry.uri];
    event.dataTransfer.setData(kDragUris, JSON.stringify(uris));
    event.dataTransfer.setData(kDragSide, side);
    event.dataTransfer.effectAllowed = "copy";
  };
  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDropping(false);
    const from = event.dataTransfer.getData(kDragSide);
    let uris: unknown = [];
    try {
      uris = JSON.parse(event.dataTransfer.getData(kDragUris) || "[]");
    } catch {
      uris = [];
    }
    if (from && from !== side && Array.isArray(uris) && uris.length > 0) props.onDrop(side, uris.map(String), uri);
  };

  const row = (entry: FileEntry, index: number, style?: React.CSSProperties) => {
    const share = shareBadge(entry.badges?.share_mode);
    const dot = redundancyClass(entry.badges?.redundancy);
    const classes = ["fc-row"];
    if (index === state.cursor) classes.push("fc-cursor");
    if (state.selected.has(entry.uri)) classes.push("fc-selected");
    return (
      <div
        key={entry.uri}
        className={classes.join(" ")}
        style={style}
        role="option"
        data-testid="fc-row"
        data-name={entry.name}
        data-index={index}
        aria-selected={state.selected.has(entry.uri)}
        draggable={!entry.uri.startsWith("archive://")}
        onDragStart={(event) => onDragStart(event, entry)}
        onClick={(event) => onRowClick(event, index, entry)}
        onDoubleClick={() => !phone && onRowOpen(entry)}
        onContextMenu={(event) => {
          event.preventDefault();
          event.stopPropagation();
          props.onCursor(side, index);
          props.onContextMenu(side, event, entry);
        }}
      >
        <span className="fc-name">
          <EntryIcon entry={entry} />
          <span className="fc-name-text">{entry.name}</span>
          {share && <span className="fc-share">{share}</span>}
        </span>
        {!phone && <span className="fc-ext">{entry.is_dir ? "" : entry.extension}</span>}
        <span className="fc-size">{entry.is_dir ? tr("<MAPPA>", "<DIR>") : formatBytes(entry.size)}</span>
        {!phone && <span className="fc-date">{formatDateTime(entry.modified_ms, bcp47)}</span>}
        <span
          className={`fc-dot fc-dot-${dot}`}
          title={
            dot === "green" || dot === "yellow"
              ? trf("{0} példány", "{0} copies", [entry.badges?.copy_count ?? 0])
              : undefined
          }
        />
        {phone && (
          <button
            type="button"
            className="fc-row-menu"
            data-testid="fc-row-menu"
            aria-label={tr("Műveletek", "Actions")}
            title={tr("Műveletek", "Actions")}
            onClick={(event) => {
              event.stopPropagation();
              props.onContextMenu(side, event, entry);
            }}
          >
            <MoreVertical size={16} />
          </button>
        )}
      </div>
    );
  };

  // The list is a list box while it shows entries (an empty folder or an error is a plain group).
  const listed = state.error === null && shown.length > 0;
  const permission = state.error !== null && /Permission denied|os error 13/.test(state.error);
  const androidPermission = permission && isAndroidHost();
  const body = () => {
    if (state.error !== null) {
      return (
        <div className="fc-error" data-testid="fc-error" role="alert" data-kind={permission ? "permission" : "error"}>
          {androidPermission ? (
            <>
              <h3>{tr("Tárhely-hozzáférés szükséges", "Storage Permission Required")}</h3>
              <p>
                {tr(
                  "A mappa olvasásához engedélyezd a telefon Beállításokban a „Minden fájl kezelése” jogosultságot a Quendrial Zozuz számára, vagy nyisd meg fent a Quendrial Mappa kötetet.",
                  "Please allow 'All files access' for Quendrial Zozuz in Android Settings, or switch to the Quendrial Mappa drive above.",
                )}
              </p>
            </>
          ) : (
            <h3>
              {permission
                ? tr(
                    "A mappa nem olvasható: nincs hozzá jogosultságod.",
                    "The folder cannot be read: you have no permission for it.",
                  )
                : tr("A mappa nem olvasható.", "The folder cannot be read.")}
            </h3>
          )}
          {state.error && <p className="fc-error-text">{state.error}</p>}
          {androidPermission && canRequestStoragePermission() && (
            <button
              type="button"
              className="primary"
              data-testid="fc-grant-access"
              onClick={() => callMobileHost<boolean>("requestStoragePermission")}
            >
              {tr("Jogosultság megnyitása", "Grant Access")}
            </button>
          )}
          <button type="button" onClick={() => props.onRefresh(side)}>
            {tr("Újrapróbálás", "Retry")}
          </button>
          {volumes[0] && volumes[0].uri !== uri && (
            <button type="button" onClick={() => props.onNavigate(side, volumes[0].uri)}>
              {volumes[0].label ?? volumes[0].uri}
            </button>
          )}
        </div>
      );
    }
    if (shown.length === 0) {
      return (
        <div className="fc-empty" data-testid="fc-empty">
          {state.loading ? tr("Betöltés…", "Loading…") : tr("Üres mappa", "Empty folder")}
        </div>
      );
    }
    if (viewMode === "grid") {
      return (
        <div className="fc-grid">
          {shown.slice(0, 500).map((entry, index) => (
            <div
              key={entry.uri}
              className={`fc-tile${index === state.cursor ? " fc-cursor" : ""}${state.selected.has(entry.uri) ? " fc-selected" : ""}`}
              data-testid="fc-row"
              data-name={entry.name}
              role="option"
              aria-selected={state.selected.has(entry.uri)}
              draggable={!entry.uri.startsWith("archive://")}
              onDragStart={(event) => onDragStart(event, entry)}
              onClick={(event) => onRowClick(event, index, entry)}
              onDoubleClick={() => !phone && onRowOpen(entry)}
              onContextMenu={(event) => {
                event.preventDefault();
                event.stopPropagation();
                props.onContextMenu(side, event, entry);
              }}
            >
              {!entry.is_dir &&
              uri.startsWith("local://") &&
              kImageExtensions.includes(entry.extension.toLowerCase()) ? (
                <Thumb uri={entry.uri} />
              ) : (
                <EntryIcon entry={entry} />
              )}
              <span>{entry.name}</span>
            </div>
          ))}
        </div>
      );
    }
    return (
      <div style={{ height: virtual.totalSize, position: "relative" }}>
        {virtual.rows.map((item) =>
          row(shown[item.index], item.index, {
            position: "absolute",
            top: 0,
            left: 0,
            right: 0,
            height,
            transform: `translateY(${item.start}px)`,
          }),
        )}
      </div>
    );
  };

  // Where the focus goes when the path editor closes from the keyboard: back to the crumb bar
  // after Escape, to the list after Enter (the folder typed is then listed there).
  const focusAfterEditing = useRef<"crumbs" | "list" | null>(null);
  useEffect(() => {
    if (editing) return;
    const target = focusAfterEditing.current === "crumbs" ? crumbBar.current : scroller.current;
    if (focusAfterEditing.current !== null) target?.focus({ preventScroll: true });
    focusAfterEditing.current = null;
  }, [editing]);
  const openPathEditor = () => {
    setPathText(uri);
    setEditing(true);
  };
  const submitPath = () => {
    const text = pathText.trim();
    focusAfterEditing.current = "list";
    setEditing(false);
    if (text !== "") props.onNavigate(side, text);
  };

  return (
    <section
      className={`fc-pane${active ? " fc-pane-active" : ""}${dropping ? " fc-drop" : ""}`}
      data-testid={`pane-${side}`}
      data-side={side}
      data-uri={uri}
      data-loading={state.loading ? "1" : "0"}
      tabIndex={-1}
      onMouseDown={() => props.onActivate(side)}
      onDragOver={(event) => {
        if (event.dataTransfer.types.includes(kDragSide)) {
          event.preventDefault();
          setDropping(true);
        }
      }}
      onDragLeave={() => setDropping(false)}
      onDrop={onDrop}
    >
      {/* A row of tabs, each a button with its copy and close buttons beside it (not an ARIA tab
          list, whose tabs may hold no controls). */}
      <div className="fc-tabs" role="group" aria-label={tr("Fülek", "Tabs")}>
        {state.tabs.map((tab) => (
          <div
            key={tab.id}
            className={`fc-tab${tab.id === state.activeTabId ? " fc-tab-active" : ""}`}
            data-testid="fc-tab"
            data-active={tab.id === state.activeTabId ? "1" : "0"}
            onClick={() => props.onSelectTab(side, tab.id)}
            title={tab.uri}
          >
            <button type="button" className="fc-tab-label" aria-pressed={tab.id === state.activeTabId}>
              {shownTabTitle(tab, volumes)}
            </button>
            <TabButton
              label={tr("Fül másolása a másik panelre", "Copy tab to other pane")}
              onPress={() => props.onCopyTab(side, tab.id)}
            >
              <Copy size={11} />
            </TabButton>
            {state.tabs.length > 1 && (
              <TabButton
                label={tr("Fül bezárása", "Close tab")}
                testId="fc-tab-close"
                onPress={() => {
                  // the button goes with its tab: the focus goes on to the pane's list (the
                  // pane active, as a press with the mouse makes it)
                  props.onCloseTab(side, tab.id);
                  props.onActivate(side);
                  scroller.current?.focus({ preventScroll: true });
                }}
              >
                <X size={11} />
              </TabButton>
            )}
          </div>
        ))}
        <button
          type="button"
          className="fc-tab-new"
          data-testid="fc-tab-new"
          title={tr("Új fül", "New tab")}
          aria-label={tr("Új fül", "New tab")}
          onClick={() => props.onNewTab(side)}
        >
          <Plus size={13} />
        </button>
      </div>
      <div className="fc-drives" data-testid="fc-drives">
        <button
          type="button"
          className="fc-drive"
          data-testid="fc-machines"
          ref={machinesButton}
          onClick={() => setMachinesOpen((open) => !open)}
        >
          {trf("Gépek ({0})", "Machines ({0})", [props.machines.filter((machine) => machine.online).length])}
        </button>
        <button
          type="button"
          className={`fc-drive-refresh${props.refreshingVolumes ? " spinning" : ""}`}
          title={tr("Külső meghajtók frissítése", "Refresh external drives")}
          onClick={props.onRefreshVolumes}
        >
          <RefreshCw size={12} />
        </button>
        {volumes.map((volume) => (
          <button
            key={volume.id ?? volume.uri}
            type="button"
            className={`fc-drive${uri.startsWith(volume.uri) ? " fc-drive-on" : ""}`}
            title={[
              volume.mount_path,
              (volume.total_bytes ?? 0) > 0
                ? `${formatBytes(volume.available_bytes ?? 0)} / ${formatBytes(volume.total_bytes ?? 0)}`
                : "",
            ]
              .filter(Boolean)
              .join(" · ")}
            onClick={() => props.onNavigate(side, volume.uri)}
          >
            {volume.label ?? volume.uri}
            {(volume.total_bytes ?? 0) > 0 && <small> {formatBytes(volume.available_bytes ?? 0)}</small>}
          </button>
        ))}
        {props.catalogVolumes.map((volume) => {
          const catalogUri = `catalog://${volume.id}/`;
          return (
            <button
              key={catalogUri}
              type="button"
              className={`fc-drive${uri.startsWith(catalogUri) ? " fc-drive-on" : ""}${volume.is_online === false ? " offline" : ""}`}
              title={trf("{0} · {1} fájl ({2})", "{0} · {1} files ({2})", [
                volume.mount_path ?? "",
                volume.file_count ?? 0,
                volume.is_online === false ? tr("Offline katalógus", "Offline Catalog") : "Online",
              ])}
              onClick={() => props.onNavigate(side, catalogUri)}
            >
              {volume.label ?? volume.id}
              {volume.is_online === false ? " · offline" : ""}
            </button>
          );
        })}
      </div>
      {machinesOpen && (
        <div className="fc-machine-list" data-testid="fc-machine-list" ref={machineList}>
          {props.machines.map((machine) => (
            <div key={machine.key} className="fc-machine">
              <div>
                <span className={`fc-dot ${machine.online ? "fc-dot-green" : "fc-dot-grey"}`} />{" "}
                <strong>{machine.name}</strong>
                {machine.self && <span className="fc-badge">{tr("Helyi", "Local")}</span>}
                <span className="fc-muted">
                  {" "}
                  {machine.online
                    ? machine.rtt_ms > 0
                      ? `${machine.connection} · ${machine.rtt_ms} ms`
                      : machine.connection || "Online"
                    : "Offline"}
                </span>
              </div>
              {machine.drives.length === 0 ? (
                <span className="fc-muted">{tr("Nincs megosztott kötet", "No shared volumes")}</span>
              ) : (
                machine.drives.map((drive) => (
                  <button key={drive.uri} type="button" onClick={() => navigateFrom(setMachinesOpen, drive.uri)}>
                    {serviceText(drive.label, tr)}{" "}
                    <small>
                      {drive.available_bytes !== undefined && (drive.total_bytes ?? 0) > 0
                        ? formatBytes(drive.available_bytes)
                        : drive.online
                          ? "Online"
                          : tr("Katalógus", "Catalog")}
                    </small>
                  </button>
                ))
              )}
            </div>
          ))}
        </div>
      )}
      <div className="fc-toolbar">
        <ToolButtons
          buttonClassName="icon-button"
          tools={[
            { title: "Alt+←", icon: <ArrowLeft size={14} />, disabled: !canBack, onClick: () => props.onBack(side) },
            {
              title: "Alt+→",
              icon: <ArrowRight size={14} />,
              disabled: !canForward,
              onClick: () => props.onForward(side),
            },
            {
              title: tr("Szülőmappa", "Parent folder"),
              icon: <ArrowUp size={14} />,
              testId: "fc-parent",
              disabled: !state.parentUri,
              onClick: () => state.parentUri && props.onNavigate(side, state.parentUri),
            },
          ]}
        />
        {editing ? (
          <TextInput
            className="fc-path-input"
            testId="fc-path-input"
            autoFocus
            value={pathText}
            onValue={setPathText}
            onBlur={() => setEditing(false)}
            onKeyDown={(event) => {
              if (isComposing(event.nativeEvent)) return;
              if (event.key === "Enter") submitPath();
              if (event.key === "Escape") {
                focusAfterEditing.current = "crumbs";
                setEditing(false);
              }
            }}
          />
        ) : (
          <div
            className="fc-crumbs"
            ref={crumbBar}
            data-testid="fc-crumbs"
            // a Tab stop too: Enter or Space on the bar itself opens the path editor
            tabIndex={0}
            title={t("pane.edit_path")}
            aria-label={t("pane.edit_path")}
            onClick={openPathEditor}
            onKeyDown={(event) => {
              if (event.target !== event.currentTarget || (event.key !== "Enter" && event.key !== " ")) return;
              event.preventDefault();
              openPathEditor();
            }}
          >
            {crumbs === null ? (
              <span className="fc-crumb-plain">{uri}</span>
            ) : (
              crumbs.map((crumb, index) => (
                <span key={crumb.uri} className="fc-crumb-wrap">
                  {index > 1 && <span className="fc-crumb-sep">/</span>}
                  <button
                    type="button"
                    className="fc-crumb"
                    onClick={(event) => {
                      event.stopPropagation();
                      props.onNavigate(side, crumb.uri);
                    }}
                  >
                    {crumb.label}
                  </button>
                </span>
              ))
            )}
          </div>
        )}
        <button
          type="button"
          className={`icon-button${starred ? " fc-starred" : ""}`}
          data-testid="fc-star"
          ref={starButton}
          title={tr("Hotlist (Ctrl+D)", "Hotlist (Ctrl+D)")}
          onClick={() => props.onToggleStar(side)}
          onContextMenu={(event) => {
            event.preventDefault();
            setHotOpen((open) => !open);
          }}
        >
          <Star size={14} fill={starred ? "currentColor" : "none"} />
        </button>
        {hotlist.length > 0 && (
          <button
            type="button"
            className="fc-hot-open"
            data-testid="fc-hot-open"
            ref={hotButton}
            onClick={() => setHotOpen((open) => !open)}
          >
            ▾
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          data-testid="fc-refresh"
          title="Ctrl+R"
          onClick={() => props.onRefresh(side)}
        >
          <RefreshCw size={14} />
        </button>
        {!phone && (
          <span className="fc-modes">
            <ChoiceButtons
              className="icon-button"
              value={viewMode}
              onChange={props.onViewMode}
              choices={(
                [
                  ["list", List, tr("Lista", "List")],
                  ["compact", Rows3, tr("Tömör", "Compact")],
                  ["grid", Grid2x2, tr("Rács", "Grid")],
                ] as const
              ).map(([mode, Icon, title]) => ({
                id: mode,
                label: <Icon size={14} />,
                title,
                testId: `fc-view-${mode}`,
              }))}
            />
          </span>
        )}
      </div>
      {hotOpen && (
        <div className="fc-hotlist" data-testid="fc-hotlist" ref={hotList}>
          {hotlist.length === 0 ? (
            <span>{tr("Nincs mentett hely", "No saved locations")}</span>
          ) : (
            hotlist.map((item) => (
              <button key={item.uri} type="button" onClick={() => navigateFrom(setHotOpen, item.uri)}>
                {item.label}
              </button>
            ))
          )}
        </div>
      )}
      <div className="fc-filter">
        <TextInput
          testId="fc-filter"
          placeholder={tr("Szűrés (/regex/)", "Filter (/regex/)")}
          value={state.filter}
          onValue={(value) => props.onFilter(side, value)}
        />
        <span className="fc-count" data-testid="fc-count">
          {shown.length}
        </span>
      </div>
      {!phone && viewMode !== "grid" && (
        <div className="fc-head">
          <span className="fc-name">{tr("Név", "Name")}</span>
          <span className="fc-ext">{tr("Kit.", "Ext")}</span>
          <span className="fc-size">{tr("Méret", "Size")}</span>
          <span className="fc-date">{tr("Módosítva", "Modified")}</span>
          <span className="fc-dot-head" />
        </div>
      )}
      <div
        className="fc-body"
        ref={scroller}
        data-testid="fc-body"
        role={listed ? "listbox" : "group"}
        aria-multiselectable={listed ? true : undefined}
        tabIndex={0}
        aria-label={side === "left" ? tr("Bal panel", "Left pane") : tr("Jobb panel", "Right pane")}
        onContextMenu={(event) => {
          event.preventDefault();
          props.onContextMenu(side, event, null);
        }}
      >
        {body()}
      </div>
      <div className="fc-footer">
        {trf("{0} elem · {1} kijelölve", "{0} items · {1} selected", [shown.length, state.selected.size])}
      </div>
    </section>
  );
});

function Thumb({ uri }: { uri: string }) {
  const [src, setSrc] = useState<string | null>(null);
  useLiveLoad(uri, () => import("../../shell/addresses").then(({ rawFileUrl }) => rawFileUrl(uri)), setSrc);
  return src ? <img className="fc-thumb" src={src} loading="lazy" alt="" /> : <File size={15} />;
}
