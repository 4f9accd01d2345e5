// The smart copy's plan: the sources with their sizes and fit marks, the destination bar, the
// options and presets, and the buttons that start the copy.
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/smart-copy";
import { NamedIconButton } from "./NamedIconButton";
import { codeLabel, knownCodes, type LabelGroup } from "../commander/labels";
import { File, Folder } from "lucide-react";
import { formatBytes } from "../../helpers/format";
import { autoFill, keepGreen, selectRemaining, toggleRow, type PlanItem, type Strategy } from "./fit-rules";
import { kLinuxCommand, kLinuxDesktopEntry, kLinuxEntryPath, type SmartCopyModel } from "./useSmartCopy";
import { Select } from "../../components/Select";
import { LabelledTextInput } from "../../components/LabelledText";
import { LabelledSelect } from "../../components/LabelledSelect";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import { isComposing } from "../../helpers/keyboard";
import { Field } from "../../components/Field";

export function PlanView({ model }: { model: SmartCopyModel }) {
  const { tr, trf } = model;
  // A drop-down's choices: every code of a label group, named in the page's language.
  const codeOptions = (group: LabelGroup) =>
    knownCodes(group).map((value) => ({ value, label: codeLabel(group, value, tr) }));
  const row = (item: PlanItem, parent: string | null) => (
    <div
      key={item.uri}
      className={`bc-row mark-${model.fit.marks.get(item.uri) ?? ""}${parent ? " child" : ""}`}
      data-testid="bc-row"
      data-uri={item.uri}
    >
      <input
        type="checkbox"
        checked={model.selected.has(item.uri)}
        onChange={() => model.setSelected(toggleRow(model.selected, item.uri, parent, model.expanded))}
      />
      {item.has_children && !parent ? (
        <button type="button" className="bc-expand" onClick={() => void model.expand(item)}>
          {model.expanded.has(item.uri) ? "▾" : "▸"}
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
        onClick={() => model.setSelected(toggleRow(model.selected, item.uri, parent, model.expanded))}
      >
        {model.markText(item.uri)}
      </button>
      <span className="fc-muted">
        {item.scan_truncated ? "~" : ""}
        {item.file_count} · {formatBytes(item.size_bytes)}
      </span>
      {!parent && (
        <NamedIconButton
          name={tr("Forrás eltávolítása", "Remove source")}
          onClick={() => model.setSources((list) => list.filter((uri) => uri !== item.uri))}
        >
          ×
        </NamedIconButton>
      )}
    </div>
  );

  return (
    <>
      <div className="bc-dest">
        <Field label={tr("Cél", "Destination")}>
          <span className="fc-row-inline">
            <TextInput testId="bc-dest" value={model.dest} onValue={(value) => model.setDest(value)} />
            <button
              type="button"
              onClick={() =>
                void model
                  .pickFolder(model.dest, tr("Cél mappa kiválasztása", "Pick Destination Folder"))
                  .then((picked) => picked && model.setDest(picked))
              }
            >
              {tr("Cél mappa kiválasztása", "Pick Destination Folder")}
            </button>
            <button
              type="button"
              data-testid="bc-add-sources"
              onClick={() =>
                void model
                  .pickMany(model.sources[0] ?? model.dest)
                  .then(
                    (picked) =>
                      picked.length > 0 &&
                      model.setSources((list) => [...list, ...picked.filter((uri) => !list.includes(uri))]),
                  )
              }
            >
              {tr("Források hozzáadása", "Add sources")}
            </button>
          </span>
        </Field>
        <div className="fc-chips">
          {model.volumes
            .filter((volume) => volume.uri.startsWith("local://"))
            .map((volume) => {
              const low = (volume.total_bytes ?? 0) > 0 && (volume.available_bytes ?? 0) < 104_857_600;
              const on = model.dest === volume.uri || model.dest.startsWith(`${volume.uri.replace(/\/+$/, "")}/`);
              return (
                <button
                  key={volume.uri}
                  type="button"
                  className={`${on ? "on" : ""}${low ? " low" : ""}`}
                  onClick={() => model.setDest(volume.uri)}
                >
                  {volume.label ?? volume.uri}
                  {(volume.total_bytes ?? 0) > 0 ? ` ${formatBytes(volume.available_bytes ?? 0)}` : ""}
                </button>
              );
            })}
        </div>
      </div>
      {model.fit.units.length === 1 && model.sources.length === 1 && (
        <Field label={tr("Új név", "New name")}>
          <TextInput testId="bc-target-name" value={model.targetName} onValue={(value) => model.setTargetName(value)} />
        </Field>
      )}
      <div className="fc-chips">
        <Select<Strategy>
          aria-label={tr("Másolási sorrend", "Copy order")}
          value={model.strategy}
          onChange={model.setStrategy}
          options={[
            { value: "order", label: tr("Sorrendben", "In order") },
            { value: "most_files", label: tr("Legtöbb fájl", "Most files") },
            { value: "largest_first", label: tr("Legnagyobb előbb", "Largest first") },
          ]}
        />
        <button
          type="button"
          onClick={() =>
            model.setSelected(autoFill(model.items, model.expanded, model.strategy, model.destTotal, model.destFree))
          }
        >
          {tr("Automatikus kitöltés (ami belefér)", "Auto-Fill What Fits")}
        </button>
        {model.overflowing && (
          <button type="button" onClick={() => model.setSelected(keepGreen(model.fit, model.selected))}>
            {tr("Csak a beleférők (zöldek)", "Keep Green Only")}
          </button>
        )}
        <button type="button" onClick={() => model.setSelected(new Set(model.items.map((item) => item.uri)))}>
          {tr("Mind", "All")}
        </button>
        <button type="button" onClick={() => model.setSelected(new Set())}>
          {tr("Egyik sem", "None")}
        </button>
        {model.fit.uncheckedCount > 0 && (
          <button
            type="button"
            onClick={() => model.setSelected(selectRemaining(model.items, model.expanded, model.selected))}
          >
            {trf("Maradék ({0}) kijelölése új célhoz", "Select Remaining ({0})", [model.fit.uncheckedCount])}
          </button>
        )}
      </div>
      <div className="bc-rows" data-testid="bc-rows">
        {model.planning && <p className="fc-muted">{tr("Tervezés…", "Planning…")}</p>}
        {model.items.map((item) => [
          row(item, null),
          ...(model.expanded.get(item.uri) ?? []).map((child) => row(child, item.uri)),
        ])}
        {!model.planning && model.items.length === 0 && (
          <p className="fc-muted">{tr("Nincs forrás kijelölve.", "No sources chosen.")}</p>
        )}
      </div>
      <div className="bc-summary" data-testid="bc-summary">
        {tr("Kijelölve:", "Selected:")} {model.fit.selectedFiles} {tr("fájl", "files")} ·{" "}
        {formatBytes(model.fit.selectedBytes)} · {model.destLabel || "?"}:{" "}
        <span className={model.overflowing ? "fc-error-text" : ""}>{formatBytes(model.destFree)}</span>
        {model.destTotal > 0 && (
          <>
            {" "}
            · {tr("marad", "left")} {formatBytes(model.fit.remainingFree)}
          </>
        )}
      </div>
      {model.destTotal > 0 && (
        <div className="fc-bar bc-bar">
          <span className="bc-used" style={{ width: `${model.segments.used}%` }} />
          <span className="fc-bar-done" style={{ width: `${model.segments.fit}%` }} />
          <span className="fc-bar-error" style={{ width: `${model.segments.overflow}%` }} />
        </div>
      )}
      {model.overflowing && (
        <p className="fc-warning">
          {trf(
            "Túllépés: {0}-tal több van kijelölve, mint amennyi elfér ({1}). Kattints az „Automatikus kitöltés (ami belefér)” vagy „Csak a beleférők” gombra!",
            'Overflow by {0} (free space: {1}). Click "Auto-Fill What Fits" or "Keep Green Only".',
            [formatBytes(model.fit.overflowBytes), formatBytes(model.destFree)],
          )}
        </p>
      )}
      <button type="button" data-testid="bc-advanced" onClick={() => model.setAdvanced((value) => !value)}>
        {tr("Haladó beállítások", "Advanced options")} {model.advanced ? "▾" : "▸"}
      </button>
      {model.advanced && (
        <div className="fc-grid-form">
          <LabelledSelect
            label={tr("Ütközés", "Conflicts")}
            testId="bc-conflict"
            value={model.conflict}
            onChange={(value) => model.setConflict(value)}
            options={codeOptions("conflict")}
          />
          <LabelledSelect
            label={tr("Hibánál", "On error")}
            value={model.stopOnError ? "stop" : "continue"}
            onChange={(value) => model.setStopOnError(value === "stop")}
            options={codeOptions("error_mode")}
          />
          {[
            {
              label: tr("Párhuzamos", "Concurrency"),
              testId: "bc-concurrency",
              value: model.concurrency,
              setValue: model.setConcurrency,
              choices: [1, 2, 4, 6],
              name: String,
            },
            {
              label: tr("Újrapróbálás", "Retries"),
              testId: "bc-retries",
              value: model.retries,
              setValue: model.setRetries,
              choices: [0, 1, 2, 3],
              name: String,
            },
            {
              label: tr("Sávszélesség", "Bandwidth"),
              testId: "bc-bandwidth",
              value: model.bandwidth,
              setValue: model.setBandwidth,
              choices: [0, 25, 50, 100, 250],
              name: (mbps: number) => (mbps === 0 ? "∞" : `${mbps} MB/s`),
            },
          ].map(({ label, testId, value, setValue, choices, name }) => (
            <LabelledSelect
              key={testId}
              label={label}
              testId={testId}
              value={String(value)}
              onChange={(chosen) => setValue(Number(chosen))}
              options={choices.map((count) => ({ value: String(count), label: name(count) }))}
            />
          ))}
          <LabelledTextInput
            label={tr("Kizárás", "Exclude")}
            testId="bc-excludes"
            value={model.excludes}
            placeholder="*.tmp, node_modules"
            onValue={(value) => model.setExcludes(value)}
          />
          <LabelledSelect
            label={tr("Indítás után", "After start")}
            value={model.windowMode}
            onChange={(value) => model.setWindowMode(value as "stay" | "dock")}
            options={codeOptions("window")}
          />
          {[
            { testId: "bc-verify", checked: model.verify, onChange: model.setVerify, label: "BLAKE3" },
            { checked: model.preserve, onChange: model.setPreserve, label: tr("Időbélyegek", "Timestamps") },
            { checked: model.skipHidden, onChange: model.setSkipHidden, label: ".DS_Store, ._*" },
            {
              testId: "bc-cloud-state",
              checked: model.cloudState,
              onChange: (checked: boolean) => model.chooseCloudState(checked),
              label: tr("Állapot a felhőbe", "Job state to cloud"),
            },
          ].map((option) => (
            <Checkbox key={option.label} {...option} />
          ))}
        </div>
      )}
      <div className="fc-chips">
        {model.presets.map((preset) => (
          <span key={preset.id} className="fc-chip bc-preset" data-testid="bc-preset" data-id={preset.id}>
            <button
              type="button"
              data-testid="bc-preset-apply"
              title={preset.name}
              onClick={() => model.applyPreset(preset)}
            >
              {preset.name} ({preset.mode === "move" ? "F6" : "F5"})
            </button>
            <NamedIconButton
              testId="bc-preset-delete"
              name={tr("Sablon törlése", "Delete preset")}
              onClick={() => model.deletePreset(preset.id)}
            >
              ×
            </NamedIconButton>
          </span>
        ))}
        <TextInput
          testId="bc-preset-name"
          value={model.presetName}
          placeholder={tr("Sablon neve", "Preset name")}
          onValue={(value) => model.setPresetName(value)}
          // Enter saves the preset, as its button does (and is then not the F5 dialog's start).
          onKeyDown={(event) => {
            if (event.key !== "Enter" || isComposing(event)) return;
            event.preventDefault();
            if (!model.savingPreset && model.presetName.trim() !== "") void model.savePreset();
          }}
        />
        <button
          type="button"
          data-testid="bc-preset-save"
          disabled={model.savingPreset || model.presetName.trim() === ""}
          onClick={() => void model.savePreset()}
        >
          {tr("Sablon mentése", "Save preset")}
        </button>
      </div>
      {model.osInfo && (
        <div className="fc-card" data-testid="bc-os" data-platform={model.osInfo.platform ?? "linux"}>
          <strong>{serviceText(model.osInfo.label ?? "", tr)}</strong>
          <span className="fc-muted">{serviceText(model.osInfo.detail ?? "", tr)}</span>
          {(model.osInfo.platform ?? "linux") === "linux" && (
            <>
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
            </>
          )}
          <div className="fc-chips">
            {model.osInfo.can_install && (
              <button type="button" data-testid="bc-os-install" onClick={() => void model.installOs()}>
                {model.osInfo.installed
                  ? tr("✓ Telepítve (Újratelepítés)", "✓ Installed (Reinstall)")
                  : tr("Jobbklikk menü telepítése", "Install OS Right-Click")}
              </button>
            )}
            {(model.osInfo.platform ?? "linux") === "linux" && (
              <button type="button" data-testid="bc-os-copy" onClick={model.copyDesktopEntry}>
                {tr("Asztali bejegyzés másolása", "Copy desktop entry")}
              </button>
            )}
            {/* helpers for the desktops the service cannot set up itself */}
            <button type="button" data-testid="bc-os-reg" onClick={model.downloadReg}>
              Windows .reg
            </button>
            <button type="button" data-testid="bc-os-quick-action" onClick={model.copyQuickAction}>
              macOS Quick Action
            </button>
          </div>
        </div>
      )}
    </>
  );
}
