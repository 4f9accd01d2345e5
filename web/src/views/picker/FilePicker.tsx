// The shared file and folder picker ("Feldragone"): choose files or folders on this machine or
// others, attach files from the system chooser, or choose where to save.
import { Columns3, File, Folder, FolderPlus, PanelRight } from "lucide-react";
import { usePickerBrowser, storeFavourites } from "./usePickerBrowser";
import { useI18n } from "../../i18n/I18nProvider";
import type { PickerOptions } from "./picker-options";
import "./picker.css";
import { quickPlaceLabel, startColumns, type SearchEntry } from "./columns";
import { writeLocal } from "../../shell/storage";
import { formatDateTime } from "../../helpers/format";
import { DialogBox, DialogHead } from "../../components/DialogBox";
import { baseName, kDefaultSaveKey, pathCrumbs, sizeText, timeText, toPath, toggleFavourite } from "./paths";
import { Checkbox } from "../../components/Checkbox";
import { isComposing, isEnter } from "../../helpers/keyboard";
import { useEffect, useRef, type KeyboardEvent } from "react";
import { TextInput } from "../../components/TextInput";
import { Select } from "../../components/Select";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { StatusNotes } from "../../components/StatusNotes";

export default function FilePicker(options: PickerOptions) {
  const picker = usePickerBrowser(options);
  const saveMode = picker.mode === "save";
  const { tr, trf, lang, newFolder } = picker;
  const { t } = useI18n();
  const pathButton = useRef<HTMLButtonElement | null>(null);
  const listArea = useRef<HTMLDivElement | null>(null);
  // A favourite removed with its × takes the focus away with its row: it goes to the favourite
  // now in that place (else the one before it), or to the list when none is left.
  const side = useRef<HTMLElement | null>(null);
  const focusFavourite = useRef<number | null>(null);
  useEffect(() => {
    const index = focusFavourite.current;
    if (index === null) return;
    focusFavourite.current = null;
    const row = side.current?.querySelectorAll(".fp-side-row")[index];
    (row?.querySelector("button") ?? listArea.current)?.focus();
  }, [picker.favourites]);
  // The new-folder form gone (Escape, ×, or the folder made): a focus it held goes back to the
  // new-folder button instead of to the page behind the picker.
  const newFolderButton = useRef<HTMLButtonElement | null>(null);
  const formOpen = newFolder !== null;
  const formWasOpen = useRef(formOpen);
  useEffect(() => {
    const closed = formWasOpen.current && !formOpen;
    formWasOpen.current = formOpen;
    const now = document.activeElement;
    if (closed && (now === null || now === document.body)) newFolderButton.current?.focus({ preventScroll: true });
  }, [formOpen]);
  const focusFirstEntry = useRef(false);
  useEffect(() => {
    if (!focusFirstEntry.current) return;
    focusFirstEntry.current = false;
    (listArea.current?.querySelector<HTMLElement>("[data-testid=fp-entry]") ?? listArea.current)?.focus({
      preventScroll: true,
    });
  }, [picker.folder, picker.entries]);
  // A listed entry's row or tile: marked when selected, chosen by a click, opened by a double
  // click. It is a stop of Tab too: Space does what a click does, Enter opens a folder and chooses
  // a file (a file already chosen leaves Enter to the picker's confirm button).
  const entryRow = (entry: (typeof picker.visible)[number], kind = "", marked = "fp-selected") => ({
    className: [kind, picker.selection.some((s) => s.uri === entry.uri) && marked].filter(Boolean).join(" "),
    "data-testid": "fp-entry",
    "data-name": entry.name,
    tabIndex: 0,
    onClick: () => picker.clickEntry(entry),
    onDoubleClick: () => entry.is_dir && void picker.list(entry.uri, picker.hidden, true),
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      if (event.target !== event.currentTarget || isComposing(event) || event.altKey || event.ctrlKey) return;
      const chosen = picker.selection.some((s) => s.uri === entry.uri);
      if (event.key === " ") picker.clickEntry(entry);
      else if (event.key === "Enter" && entry.is_dir) {
        // the row goes with its folder: the focus moves on to the first entry of the one opened
        focusFirstEntry.current = true;
        void picker.list(entry.uri, picker.hidden, true);
      } else if (event.key === "Enter" && !chosen) picker.clickEntry(entry);
      else return;
      event.preventDefault();
    },
  });
  return (
    <DialogBox
      testId="file-picker"
      className={`fc-modal fc-modal-wide fp${picker.dragOver ? " fc-drop" : ""}`}
      busy={picker.saving}
      onClose={options.onClose}
      data-folder={picker.folder}
      onDragOver={(event) => {
        if (picker.mode !== "save") {
          event.preventDefault();
          picker.setDragOver(true);
        }
      }}
      onDragLeave={() => picker.setDragOver(false)}
      onDrop={picker.onDrop}
    >
      <DialogHead title={picker.title} busy={picker.saving} onClose={options.onClose} />
      <div className="fp-toolbar fc-chips">
        <button
          type="button"
          disabled={!picker.canGoBack}
          onClick={() => {
            picker.setPosition(picker.position - 1);
            void picker.list(picker.history[picker.position - 1], picker.hidden, false);
          }}
        >
          ←
        </button>
        <button
          type="button"
          disabled={!picker.canGoForward}
          onClick={() => {
            picker.setPosition(picker.position + 1);
            void picker.list(picker.history[picker.position + 1], picker.hidden, false);
          }}
        >
          →
        </button>
        <button
          type="button"
          disabled={!picker.parent}
          onClick={() => picker.parent && void picker.list(picker.parent, picker.hidden, true)}
        >
          ↑
        </button>
        {picker.editing ? (
          <TextInput
            autoFocus
            testId="fp-path"
            value={picker.pathText}
            onValue={(value) => picker.setPathText(value)}
            onBlur={() => picker.setEditing(false)}
            onKeyDown={(event) => {
              // the path field goes on Enter and Escape: the focus goes to the path button, not
              // to the page behind the picker
              if (isEnter(event)) {
                event.preventDefault();
                picker.setEditing(false);
                pathButton.current?.focus({ preventScroll: true });
                void picker.list(picker.pathText, picker.hidden, true);
              }
              if (event.key === "Escape") {
                event.nativeEvent.stopImmediatePropagation();
                picker.setEditing(false);
                pathButton.current?.focus({ preventScroll: true });
              }
            }}
          />
        ) : (
          <span className="fc-crumbs" onDoubleClick={() => picker.setEditing(true)}>
            {pathCrumbs(picker.folder).map((crumb) => (
              <button
                key={crumb.uri}
                type="button"
                className="fc-crumb"
                onClick={() => void picker.list(crumb.uri, picker.hidden, true)}
              >
                {crumb.label}
              </button>
            ))}
          </span>
        )}
        {!picker.folder.startsWith("catalog://") && (
          <button
            type="button"
            className={picker.starred ? "fc-starred" : ""}
            onClick={() => {
              const next = toggleFavourite(
                picker.favourites,
                picker.folder,
                baseName(toPath(picker.folder)),
                picker.machine?.id ?? "self",
              );
              picker.setFavourites(next);
              storeFavourites(next);
            }}
          >
            ★
          </button>
        )}
        <button type="button" ref={pathButton} data-testid="fp-edit-path" onClick={() => picker.setEditing(true)}>
          ✎
        </button>
        <ChoiceButtons
          choices={[
            { id: "list", label: "☰" },
            { id: "grid", label: "▦" },
            {
              id: "columns",
              label: <Columns3 size={14} />,
              testId: "fp-view-columns",
              title: tr("Oszlopok", "Columns"),
            },
          ]}
          value={picker.view}
          onChange={(view) => {
            picker.setView(view);
            // the columns start from the folder shown, unless they were opened before
            if (view === "columns")
              picker.setColumns((stack) => (stack.length > 0 ? stack : startColumns(picker.folder, picker.entries)));
          }}
        />
        {(options.allowCreateFolder ?? true) && !picker.folder.startsWith("catalog://") && (
          <button
            type="button"
            data-testid="fp-new-folder"
            ref={newFolderButton}
            title={t("picker.new_folder")}
            aria-label={t("picker.new_folder")}
            onClick={() => picker.setNewFolder("")}
          >
            <FolderPlus size={14} />
          </button>
        )}
        <Checkbox
          checked={picker.hidden}
          onChange={(checked) => {
            picker.setHidden(checked);
            void picker.list(picker.folder, checked, false);
          }}
          label=".*"
        />
        <button type="button" onClick={() => void picker.list(picker.folder, picker.hidden, false)}>
          ⟳
        </button>
        <button
          type="button"
          data-testid="fp-preview-toggle"
          aria-pressed={picker.showPreview}
          title={tr("Előnézet", "Preview")}
          onClick={() => picker.setShowPreview(!picker.showPreview)}
        >
          <PanelRight size={14} />
        </button>
        <TextInput
          className="fp-filter"
          testId="fp-filter"
          placeholder={t("picker.filter")}
          value={picker.filter}
          onValue={(value) => picker.setFilter(value)}
          onKeyDown={(event) => {
            // Enter in a typed filter searches deeply instead of confirming the picker
            if (isEnter(event) && picker.filter.trim() !== "") {
              event.preventDefault();
              void picker.search();
            }
          }}
        />
      </div>
      {newFolder !== null && (
        <div className="fc-row-inline fp-newfolder">
          <TextInput
            autoFocus
            testId="fp-new-folder-name"
            value={newFolder}
            onValue={(value) => picker.setNewFolder(value)}
            onKeyDown={(event) => {
              // Enter makes the folder (not the picker's choice); Escape drops the form only
              if (isEnter(event)) {
                event.preventDefault();
                void picker.createFolder();
              } else if (event.key === "Escape") {
                event.nativeEvent.stopImmediatePropagation();
                picker.setNewFolder(null);
              }
            }}
          />
          <button
            type="button"
            data-testid="fp-new-folder-create"
            disabled={picker.creatingFolder || newFolder.trim() === ""}
            onClick={() => void picker.createFolder()}
          >
            OK
          </button>
          <button type="button" onClick={() => picker.setNewFolder(null)}>
            ×
          </button>
        </div>
      )}
      {(picker.filter !== "" || picker.view === "search") && (
        <div className="fc-chips fp-search">
          <ChoiceButtons
            choices={[
              { id: "folder", label: tr("Ez a mappa", "This Folder") },
              { id: "local", label: tr("Ez a gép & meghajtók", "This Machine & Drives") },
              ...((options.allowRemotePeers ?? true)
                ? [{ id: "all", label: tr("Minden online gép & katalógus", "All Online Machines & Catalog") }]
                : []),
            ]}
            value={picker.scope}
            onChange={(value) => picker.setScope(value)}
          />
          <Select
            value={picker.kind}
            onChange={(value) => picker.setKind(value)}
            testId="fp-search-kind"
            options={[
              { value: "all", label: tr("Minden fajta", "All kinds") },
              { value: "image", label: tr("Képek", "Images") },
              { value: "doc", label: tr("Dokumentumok", "Documents") },
              { value: "video", label: tr("Videók", "Videos") },
              { value: "archive", label: tr("Archívumok", "Archives") },
              { value: "dir", label: tr("Mappák", "Folders") },
            ]}
          />
          <button type="button" data-testid="fp-deep-search" onClick={() => void picker.search()}>
            {tr("Mélykeresés", "Deep Search")}
          </button>
          {picker.view === "search" && (
            <button type="button" data-testid="fp-back-to-folder" onClick={() => picker.setView("list")}>
              {tr("Vissza a mappához", "Back to folder")}
            </button>
          )}
        </div>
      )}
      {((options.allowRemotePeers ?? true) || picker.machines.length > 1) && (
        <div className="fc-chips fp-machines">
          {picker.machines.map((m) => (
            <button
              key={m.id}
              type="button"
              className={m.id === picker.machine?.id ? "on" : ""}
              onClick={() => picker.chooseMachine(m)}
            >
              {m.online ? "●" : "○"} {m.os ?? ""} {m.name}
              {m.is_self ? ` · ${tr("Helyi", "Local")}` : ""} ·{" "}
              {m.online ? `~${m.estimated_mbps ?? 0} MB/s` : "Offline"}
              {picker.drivesOf(m).length > 0 ? ` · ${picker.drivesOf(m).length}` : ""}
            </button>
          ))}
        </div>
      )}
      {picker.machine && !picker.machine.is_self && (
        <div className="fc-banner" data-testid="fp-remote-banner">
          {trf("Távoli gép böngészése: {0}", "Browsing another machine: {0}", [picker.machine.name])}
          <button type="button" data-testid="fp-search-all" onClick={picker.searchAllMachines}>
            {tr("Keresés minden gépen", "Search all machines")}
          </button>
          <button
            type="button"
            data-testid="fp-back-to-self"
            onClick={() => {
              const self = picker.machines.find((m) => m.is_self);
              if (self) picker.chooseMachine(self);
            }}
          >
            {tr("Vissza erre a gépre", "Back to this machine")}
          </button>
        </div>
      )}
      <StatusNotes error={picker.error} status={null} testIdPrefix="fp" />
      <div className="fp-main">
        <aside className="fp-side" ref={side}>
          {picker.favourites.length > 0 && <h5>{tr("Kedvencek", "Favourites")}</h5>}
          {picker.favourites.map((entry, index) => (
            <div key={entry.uri} className="fp-side-row" data-testid="fp-favourite">
              <button
                type="button"
                onClick={() => {
                  if (!entry.uri.startsWith("catalog://"))
                    picker.setMachineId(picker.machines.find((m) => m.is_self)?.id ?? "self");
                  void picker.list(entry.uri, picker.hidden, true);
                }}
              >
                {entry.label}
                {picker.defaultSave === entry.uri ? ` (${tr("Saját", "Default")})` : ""}
              </button>
              <button
                type="button"
                title={tr("Alapértelmezett mentési mappa", "Default save folder")}
                onClick={() => {
                  const next = picker.defaultSave === entry.uri ? null : entry.uri;
                  picker.setDefaultSave(next);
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
                data-testid="fp-favourite-remove"
                onClick={() => {
                  const next = picker.favourites.filter((f) => f.uri !== entry.uri);
                  focusFavourite.current = next.length ? Math.min(index, next.length - 1) : -1;
                  picker.setFavourites(next);
                  storeFavourites(next);
                }}
              >
                ×
              </button>
            </div>
          ))}
          {(picker.places?.quick_folders ?? []).length > 0 && <h5>{tr("Helyek", "Places")}</h5>}
          {(picker.places?.quick_folders ?? []).map((place) => (
            <button
              key={`${place.id}:${place.uri}`}
              type="button"
              className="fp-side-link"
              data-testid="fp-place"
              data-place={place.id}
              title={place.os_path ?? place.uri}
              onClick={() => {
                picker.setMachineId(picker.machines.find((m) => m.is_self)?.id ?? "self");
                void picker.list(place.uri, picker.hidden, true);
              }}
            >
              {quickPlaceLabel(place, tr)}
            </button>
          ))}
          {picker.machine && picker.drivesOf(picker.machine).length > 0 && <h5>{tr("Meghajtók", "Drives")}</h5>}
          {picker.machine &&
            picker.drivesOf(picker.machine).map((drive) => {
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
                  onClick={() => void picker.list(drive.uri, picker.hidden, true)}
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
        <div className="fp-list" data-testid="fp-list" ref={listArea} tabIndex={-1}>
          {picker.view === "columns" ? (
            <div className="fp-columns" data-testid="fp-columns">
              {picker.columns.map((column, index) => (
                <div key={`${index}:${column.uri}`} className="fp-column" data-testid="fp-column" data-uri={column.uri}>
                  {picker.columnVisible(column.entries).length === 0 ? (
                    <p className="fc-muted">{tr("Üres mappa", "Empty folder")}</p>
                  ) : (
                    picker.columnVisible(column.entries).map((entry) => (
                      <button
                        key={entry.uri}
                        type="button"
                        data-testid="fp-column-entry"
                        data-name={entry.name}
                        className={`fp-column-entry${column.chosen === entry.uri ? " on" : ""}${picker.selection.some((s) => s.uri === entry.uri) ? " fp-selected" : ""}`}
                        onClick={() => picker.clickColumnEntry(index, entry)}
                      >
                        {entry.is_dir ? <Folder size={13} /> : <File size={13} />} <span>{entry.name}</span>
                        {entry.is_dir ? <span className="fp-column-more">›</span> : null}
                      </button>
                    ))
                  )}
                </div>
              ))}
            </div>
          ) : picker.view === "search" && picker.visible.length > 0 ? (
            <table className="fc-table" data-testid="fp-hits">
              <thead>
                <tr>
                  <th>{tr("Név", "Name")}</th>
                  <th>{tr("Méret", "Size")}</th>
                  <th>{tr("Forrás", "Source")}</th>
                </tr>
              </thead>
              <tbody>
                {picker.visible.map((entry) => {
                  const hit = entry as SearchEntry;
                  return (
                    <tr key={entry.uri} {...entryRow(entry)}>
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
          ) : picker.view === "search" ? (
            <p className="fc-muted">{tr("Nincs találat.", "No results.")}</p>
          ) : picker.loading && picker.visible.length === 0 ? (
            <p className="fc-muted">{tr("Betöltés…", "Loading…")}</p>
          ) : picker.visible.length === 0 ? (
            <p className="fc-muted">
              {saveMode
                ? tr("Ebben a mappában még nincs almappa vagy fájl.", "No subfolders or files here yet.")
                : tr("Üres mappa", "Empty folder")}
            </p>
          ) : picker.view === "grid" ? (
            <div className="fc-grid">
              {picker.visible.map((entry) => (
                <div key={entry.uri} {...entryRow(entry, "fc-tile", "fc-selected")}>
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
                          if (picker.sortKey === key) picker.setAscending(!picker.ascending);
                          else {
                            picker.setSortKey(key);
                            picker.setAscending(key === "name");
                          }
                        }}
                      >
                        {key === "name"
                          ? tr("Név", "Name")
                          : key === "size"
                            ? tr("Méret", "Size")
                            : tr("Módosítva", "Modified")}
                        {picker.sortKey === key ? (picker.ascending ? " ▲" : " ▼") : ""}
                      </button>
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {picker.visible.map((entry) => (
                  <tr key={entry.uri} {...entryRow(entry)}>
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
        {picker.showPreview && (
          <aside className="fp-preview">
            {picker.focused && (
              <p>
                <strong>{picker.focused.name}</strong>
                <br />
                {sizeText(picker.focused.size)}
              </p>
            )}
            {picker.imagePreview && <img src={picker.imagePreview} alt="" className="fc-inspector-image" />}
            {picker.estimate && (
              <div className="fc-card" data-testid="fp-estimate">
                {picker.estimate.file_count} {tr("fájl", "files")} · {picker.estimate.folder_count}{" "}
                {tr("mappa", "folders")} · {sizeText(picker.estimate.total_bytes)}
                {picker.estimate.truncated ? "+" : ""}
                <br />~{picker.estimate.estimated_mbps} MB/s · {timeText(picker.estimate.eta_seconds)}
                <br />
                {picker.estimate.recommended_mode === "inline_file"
                  ? tr("Mód: Közvetlen titkosított csatolmány", "Mode: Direct encrypted attachment")
                  : tr("Mód: Folytatható Brindlet / P2P csomag", "Mode: Resumable Brindlet / P2P package")}
              </div>
            )}
          </aside>
        )}
      </div>
      <footer className="fc-modal-foot">
        {saveMode ? (
          <>
            <input
              ref={picker.nameField}
              data-testid="fp-file-name"
              value={picker.fileName}
              onChange={(event) => picker.setFileName(event.target.value)}
              onKeyDown={(event) => {
                if (isEnter(event)) {
                  event.preventDefault();
                  void picker.confirm();
                }
              }}
            />
            {picker.existsHere && (
              <Checkbox
                checked={picker.overwrite}
                onChange={(checked) => picker.setOverwrite(checked)}
                label={tr("Már létezik — felülírás", "Exists — overwrite")}
              />
            )}
            <span className="fc-muted">
              {picker.folder.startsWith("catalog://")
                ? tr("A távoli katalógus csak böngészhető.", "Remote catalog is read-only.")
                : toPath(picker.folder)}
            </span>
          </>
        ) : (
          <>
            {picker.mode !== "folder" && (
              <input
                ref={picker.chooser}
                type="file"
                multiple={picker.multiple}
                hidden
                onChange={(event) => event.target.files && void picker.addSystemFiles(event.target.files)}
              />
            )}
            {picker.mode !== "folder" && (
              <button type="button" onClick={() => picker.chooser.current?.click()}>
                {tr("Rendszer fájlválasztó", "System chooser")}
              </button>
            )}
            <span className="fc-chips fp-chips">
              {picker.selection.length === 0 ? (
                <span className="fc-muted">{toPath(picker.folder)}</span>
              ) : (
                picker.selection.map((item) => (
                  <button
                    key={item.uri}
                    type="button"
                    onClick={() => picker.setSelection(picker.selection.filter((s) => s.uri !== item.uri))}
                  >
                    {item.name} ×
                  </button>
                ))
              )}
            </span>
            {!picker.showPreview && picker.estimate && (
              <span className="fc-muted">
                {sizeText(picker.estimate.total_bytes)} · {timeText(picker.estimate.eta_seconds)}
              </span>
            )}
          </>
        )}
        {/* Cancel and the confirmation end the footer in both modes; a save also waits while it writes. */}
        <button type="button" onClick={options.onClose} disabled={saveMode && picker.saving}>
          {tr("Mégse", "Cancel")}
        </button>
        <button
          type="button"
          className="primary"
          data-testid="fp-confirm"
          disabled={
            saveMode
              ? picker.saving || picker.fileName.trim() === "" || picker.folder.startsWith("catalog://")
              : picker.mode === "file" && picker.selection.length === 0
          }
          onClick={() => void picker.confirm()}
        >
          {saveMode
            ? picker.saving
              ? tr("Mentés…", "Saving…")
              : (options.confirmLabel ?? tr("Mentés ide", "Save Here"))
            : picker.selection.length > 0
              ? (options.confirmLabel ??
                trf("Csatolás / Kiválasztás ({0})", "Attach / Select ({0})", [picker.selection.length]))
              : (options.confirmLabel ?? tr("Aktív mappa kiválasztása", "Select Active Folder"))}
        </button>
      </footer>
    </DialogBox>
  );
}
