// The shared file and folder picker ("Feldragone"): choose files or folders on this machine or
// others, attach files from the system chooser, or choose where to save.
import { Columns3, File, Folder, FolderPlus } from "lucide-react";
import { usePickerBrowser, storeFavourites } from "./usePickerBrowser";
import type { PickerOptions } from "./picker-options";
import "./picker.css";
import { api } from "../../shell/api";
import { quickPlaceLabel, startColumns, type SearchEntry } from "./columns";
import { writeLocal } from "../../shell/storage";
import { formatDateTime } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { baseName, kDefaultSaveKey, pathCrumbs, sizeText, timeText, toPath, toggleFavourite } from "./paths";

export default function FilePicker(options: PickerOptions) {
  const {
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
    dragOver,
    setDragOver,
    showPreview,
    nameField,
    box,
    chooser,
    list,
    machines,
    machine,
    drivesOf,
    chooseMachine,
    visible,
    clickEntry,
    addSystemFiles,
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
  } = usePickerBrowser(options);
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
