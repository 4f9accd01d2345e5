// The smart copy's plan: the sources with their sizes and fit marks, the destination bar, the
// options and presets, and the buttons that start the copy.
import { codeLabel, knownCodes } from "../commander/labels";
import { File, Folder } from "lucide-react";
import { formatBytes } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { autoFill, keepGreen, selectRemaining, toggleRow, type PlanItem, type Strategy } from "./fit-rules";
import { kLinuxCommand, kLinuxDesktopEntry, kLinuxEntryPath, type SmartCopyModel } from "./useSmartCopy";

export function PlanView({ model }: { model: SmartCopyModel }) {
  const {
    volumes,
    tr,
    trf,
    services,
    sources,
    setSources,
    dest,
    setDest,
    targetName,
    setTargetName,
    items,
    destTotal,
    destFree,
    destLabel,
    selected,
    setSelected,
    expanded,
    strategy,
    setStrategy,
    verify,
    setVerify,
    conflict,
    setConflict,
    concurrency,
    setConcurrency,
    retries,
    setRetries,
    stopOnError,
    setStopOnError,
    preserve,
    setPreserve,
    skipHidden,
    setSkipHidden,
    excludes,
    setExcludes,
    bandwidth,
    setBandwidth,
    cloudState,
    chooseCloudState,
    windowMode,
    setWindowMode,
    advanced,
    setAdvanced,
    planning,
    setError,
    setStatus,
    presets,
    setPresets,
    presetName,
    setPresetName,
    osInfo,
    pickFolder,
    pickMany,
    fit,
    overflowing,
    expand,
    savePreset,
    applyPreset,
    installOs,
    downloadReg,
    copyQuickAction,
    segments,
    markText,
  } = model;
  const row = (item: PlanItem, parent: string | null) => (
    <div
      key={item.uri}
      className={`bc-row mark-${fit.marks.get(item.uri) ?? ""}${parent ? " child" : ""}`}
      data-testid="bc-row"
      data-uri={item.uri}
    >
      <input
        type="checkbox"
        checked={selected.has(item.uri)}
        onChange={() => setSelected(toggleRow(selected, item.uri, parent, expanded))}
      />
      {item.has_children && !parent ? (
        <button type="button" className="bc-expand" onClick={() => void expand(item)}>
          {expanded.has(item.uri) ? "▾" : "▸"}
        </button>
      ) : (
        <span className="bc-expand" />
      )}
      <span className="bc-name">
        {item.is_dir ? <Folder size={13} /> : <File size={13} />} {item.name}
      </span>
      <button
        type="button"
        className="bc-mark"
        onClick={() => setSelected(toggleRow(selected, item.uri, parent, expanded))}
      >
        {markText(item.uri)}
      </button>
      <span className="fc-muted">
        {item.scan_truncated ? "~" : ""}
        {item.file_count} · {formatBytes(item.size_bytes)}
      </span>
      {!parent && (
        <button type="button" onClick={() => setSources((list) => list.filter((uri) => uri !== item.uri))}>
          ×
        </button>
      )}
    </div>
  );

  return (
    <>
      <div className="bc-dest">
        <label className="fc-field">
          {tr("Cél", "Destination")}
          <span className="fc-row-inline">
            <input data-testid="bc-dest" value={dest} onChange={(event) => setDest(event.target.value)} />
            <button
              type="button"
              onClick={() =>
                void pickFolder(dest, tr("Cél mappa kiválasztása", "Pick Destination Folder")).then(
                  (picked) => picked && setDest(picked),
                )
              }
            >
              {tr("Cél mappa kiválasztása", "Pick Destination Folder")}
            </button>
            <button
              type="button"
              data-testid="bc-add-sources"
              onClick={() =>
                void pickMany(sources[0] ?? dest).then(
                  (picked) =>
                    picked.length > 0 &&
                    setSources((list) => [...list, ...picked.filter((uri) => !list.includes(uri))]),
                )
              }
            >
              {tr("Források hozzáadása", "Add sources")}
            </button>
          </span>
        </label>
        <div className="fc-chips">
          {volumes
            .filter((volume) => volume.uri.startsWith("local://"))
            .map((volume) => {
              const low = (volume.total_bytes ?? 0) > 0 && (volume.available_bytes ?? 0) < 104_857_600;
              const on = dest === volume.uri || dest.startsWith(`${volume.uri.replace(/\/+$/, "")}/`);
              return (
                <button
                  key={volume.uri}
                  type="button"
                  className={`${on ? "on" : ""}${low ? " low" : ""}`}
                  onClick={() => setDest(volume.uri)}
                >
                  {volume.label ?? volume.uri}
                  {(volume.total_bytes ?? 0) > 0 ? ` ${formatBytes(volume.available_bytes ?? 0)}` : ""}
                </button>
              );
            })}
        </div>
      </div>
      {fit.units.length === 1 && sources.length === 1 && (
        <label className="fc-field">
          {tr("Új név", "New name")}
          <input
            data-testid="bc-target-name"
            value={targetName}
            onChange={(event) => setTargetName(event.target.value)}
          />
        </label>
      )}
      <div className="fc-chips">
        <select
          aria-label={tr("Másolási sorrend", "Copy order")}
          value={strategy}
          onChange={(event) => setStrategy(event.target.value as Strategy)}
        >
          <option value="order">{tr("Sorrendben", "In order")}</option>
          <option value="most_files">{tr("Legtöbb fájl", "Most files")}</option>
          <option value="largest_first">{tr("Legnagyobb előbb", "Largest first")}</option>
        </select>
        <button type="button" onClick={() => setSelected(autoFill(items, expanded, strategy, destTotal, destFree))}>
          {tr("Automatikus kitöltés (ami belefér)", "Auto-Fill What Fits")}
        </button>
        {overflowing && (
          <button type="button" onClick={() => setSelected(keepGreen(fit, selected))}>
            {tr("Csak a beleférők (zöldek)", "Keep Green Only")}
          </button>
        )}
        <button type="button" onClick={() => setSelected(new Set(items.map((item) => item.uri)))}>
          {tr("Mind", "All")}
        </button>
        <button type="button" onClick={() => setSelected(new Set())}>
          {tr("Egyik sem", "None")}
        </button>
        {fit.uncheckedCount > 0 && (
          <button type="button" onClick={() => setSelected(selectRemaining(items, expanded, selected))}>
            {trf("Maradék ({0}) kijelölése új célhoz", "Select Remaining ({0})", [fit.uncheckedCount])}
          </button>
        )}
      </div>
      <div className="bc-rows" data-testid="bc-rows">
        {planning && <p className="fc-muted">{tr("Tervezés…", "Planning…")}</p>}
        {items.map((item) => [row(item, null), ...(expanded.get(item.uri) ?? []).map((child) => row(child, item.uri))])}
        {!planning && items.length === 0 && (
          <p className="fc-muted">{tr("Nincs forrás kijelölve.", "No sources chosen.")}</p>
        )}
      </div>
      <div className="bc-summary" data-testid="bc-summary">
        {tr("Kijelölve:", "Selected:")} {fit.selectedFiles} {tr("fájl", "files")} · {formatBytes(fit.selectedBytes)} ·{" "}
        {destLabel || "?"}: <span className={overflowing ? "fc-error-text" : ""}>{formatBytes(destFree)}</span>
        {destTotal > 0 && (
          <>
            {" "}
            · {tr("marad", "left")} {formatBytes(fit.remainingFree)}
          </>
        )}
      </div>
      {destTotal > 0 && (
        <div className="fc-bar bc-bar">
          <span className="bc-used" style={{ width: `${segments.used}%` }} />
          <span className="fc-bar-done" style={{ width: `${segments.fit}%` }} />
          <span className="fc-bar-error" style={{ width: `${segments.overflow}%` }} />
        </div>
      )}
      {overflowing && (
        <p className="fc-warning">
          {trf(
            "Túllépés: {0}-tal több van kijelölve, mint amennyi elfér ({1}). Kattints az „Automatikus kitöltés (ami belefér)” vagy „Csak a beleférők” gombra!",
            'Overflow by {0} (free space: {1}). Click "Auto-Fill What Fits" or "Keep Green Only".',
            [formatBytes(fit.overflowBytes), formatBytes(destFree)],
          )}
        </p>
      )}
      <button type="button" data-testid="bc-advanced" onClick={() => setAdvanced((value) => !value)}>
        {tr("Haladó beállítások", "Advanced options")} {advanced ? "▾" : "▸"}
      </button>
      {advanced && (
        <div className="fc-grid-form">
          <label>
            {tr("Ütközés", "Conflicts")}
            <select data-testid="bc-conflict" value={conflict} onChange={(event) => setConflict(event.target.value)}>
              {knownCodes("conflict").map((value) => (
                <option key={value} value={value}>
                  {codeLabel("conflict", value, tr)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tr("Hibánál", "On error")}
            <select
              value={stopOnError ? "stop" : "continue"}
              onChange={(event) => setStopOnError(event.target.value === "stop")}
            >
              <option value="continue">{codeLabel("error_mode", "continue", tr)}</option>
              <option value="stop">{codeLabel("error_mode", "stop", tr)}</option>
            </select>
          </label>
          <label>
            {tr("Párhuzamos", "Concurrency")}
            <select
              data-testid="bc-concurrency"
              value={concurrency}
              onChange={(event) => setConcurrency(Number(event.target.value))}
            >
              {[1, 2, 4, 6].map((value) => (
                <option key={value}>{value}</option>
              ))}
            </select>
          </label>
          <label>
            {tr("Újrapróbálás", "Retries")}
            <select
              data-testid="bc-retries"
              value={retries}
              onChange={(event) => setRetries(Number(event.target.value))}
            >
              {[0, 1, 2, 3].map((value) => (
                <option key={value}>{value}</option>
              ))}
            </select>
          </label>
          <label>
            {tr("Sávszélesség", "Bandwidth")}
            <select
              data-testid="bc-bandwidth"
              value={bandwidth}
              onChange={(event) => setBandwidth(Number(event.target.value))}
            >
              {[0, 25, 50, 100, 250].map((value) => (
                <option key={value} value={value}>
                  {value === 0 ? "∞" : `${value} MB/s`}
                </option>
              ))}
            </select>
          </label>
          <label>
            {tr("Kizárás", "Exclude")}
            <input
              data-testid="bc-excludes"
              value={excludes}
              placeholder="*.tmp, node_modules"
              onChange={(event) => setExcludes(event.target.value)}
            />
          </label>
          <label>
            {tr("Indítás után", "After start")}
            <select value={windowMode} onChange={(event) => setWindowMode(event.target.value as "stay" | "dock")}>
              <option value="stay">{codeLabel("window", "stay", tr)}</option>
              <option value="dock">{codeLabel("window", "dock", tr)}</option>
            </select>
          </label>
          <label className="fc-check">
            <input
              type="checkbox"
              data-testid="bc-verify"
              checked={verify}
              onChange={(event) => setVerify(event.target.checked)}
            />
            BLAKE3
          </label>
          <label className="fc-check">
            <input type="checkbox" checked={preserve} onChange={(event) => setPreserve(event.target.checked)} />
            {tr("Időbélyegek", "Timestamps")}
          </label>
          <label className="fc-check">
            <input type="checkbox" checked={skipHidden} onChange={(event) => setSkipHidden(event.target.checked)} />
            .DS_Store, ._*
          </label>
          <label className="fc-check">
            <input
              type="checkbox"
              data-testid="bc-cloud-state"
              checked={cloudState}
              onChange={(event) => chooseCloudState(event.target.checked)}
            />
            {tr("Állapot a felhőbe", "Job state to cloud")}
          </label>
        </div>
      )}
      <div className="fc-chips">
        {presets.map((preset) => (
          <span key={preset.id} className="fc-chip" data-testid="bc-preset" data-id={preset.id}>
            <button type="button" data-testid="bc-preset-apply" onClick={() => applyPreset(preset)}>
              {preset.name} ({preset.mode === "move" ? "F6" : "F5"})
            </button>
            <button
              type="button"
              data-testid="bc-preset-delete"
              onClick={() =>
                void services
                  .deletePreset(preset.id)
                  .then(() => setPresets((list) => list.filter((p) => p.id !== preset.id)))
                  .catch((failure) => setError(errorText(failure)))
              }
            >
              ×
            </button>
          </span>
        ))}
        <input
          data-testid="bc-preset-name"
          value={presetName}
          placeholder={tr("Sablon neve", "Preset name")}
          onChange={(event) => setPresetName(event.target.value)}
        />
        <button
          type="button"
          data-testid="bc-preset-save"
          disabled={presetName.trim() === ""}
          onClick={() => void savePreset()}
        >
          {tr("Sablon mentése", "Save preset")}
        </button>
      </div>
      {osInfo && (osInfo.platform ?? "linux") === "linux" && (
        <div className="fc-card" data-testid="bc-os" data-platform="linux">
          <strong>{tr("Indítás a fájlkezelőből (Linux)", "Start from your file manager (Linux)")}</strong>
          <span className="fc-muted">
            {trf(
              "Parancs: {0}. A lenti asztali bejegyzést mentsd ide: {1}; ezután a fájlkezelő „Megnyitás ezzel” menüjében megjelenik a Brindlet.",
              "Command: {0}. Save the desktop entry below as {1}; your file manager then offers Brindlet under “Open With”.",
              [kLinuxCommand, kLinuxEntryPath],
            )}
          </span>
          <pre className="fc-code" data-testid="bc-os-entry">
            {kLinuxDesktopEntry}
          </pre>
          <div className="fc-chips">
            <button
              type="button"
              data-testid="bc-os-copy"
              onClick={() =>
                void navigator.clipboard
                  ?.writeText(kLinuxDesktopEntry)
                  .then(() =>
                    setStatus(tr("Az asztali bejegyzés a vágólapon.", "Desktop entry copied to the clipboard.")),
                  )
                  .catch((failure) => setError(errorText(failure)))
              }
            >
              {tr("Asztali bejegyzés másolása", "Copy desktop entry")}
            </button>
          </div>
        </div>
      )}
      {osInfo && osInfo.platform !== undefined && osInfo.platform !== "linux" && (
        <div className="fc-card" data-testid="bc-os" data-platform={osInfo.platform}>
          <strong>{osInfo.label}</strong>
          <span className="fc-muted">{osInfo.detail}</span>
          <div className="fc-chips">
            {osInfo.can_install && (
              <button type="button" onClick={() => void installOs()}>
                {osInfo.installed
                  ? tr("✓ Telepítve (Újratelepítés)", "✓ Installed (Reinstall)")
                  : tr("Jobbklikk menü telepítése", "Install OS Right-Click")}
              </button>
            )}
            {osInfo.platform === "windows" && (
              <button type="button" onClick={downloadReg}>
                Windows .reg
              </button>
            )}
            {osInfo.platform === "macos" && (
              <button type="button" onClick={copyQuickAction}>
                macOS Quick Action
              </button>
            )}
          </div>
        </div>
      )}
    </>
  );
}
