// The chosen drive's detail pane with its tabs: statistics, changes, sightings and the transfer
// audit; the files and sharing tabs come from the storage panels.
import { AlertTriangle } from "lucide-react";
import { useState } from "react";
import { formatBytes, formatDateTime } from "../../helpers/format";
import { errorText } from "../../components/error-text";
import { downloadWithToken } from "../commander/downloads";
import { jobStateLabel } from "../commander/transfer-rules";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/transfers";
import { shownColour } from "../../helpers/shown-colour";
import DriveStorage from "./DriveStorage";
import { driveName, isRemoteDrive, categoryLabel, changeTypeLabel } from "./drive-rules";
import { Tab } from "./useDrives";
import type { DrivesModel } from "./useDrives";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { useStorageShared } from "./storage-shared";

export function StatsTab({ model }: { model: DrivesModel }) {
  const { bcp47, detail, tr } = model;
  return (
    detail &&
    (() => {
      const used = detail.summary.used_bytes ?? 0;
      const categories = detail.type_breakdown ?? [];
      if (categories.length === 0)
        return (
          <p className="fc-muted">
            {tr("Még nincs indexelt adat — kattints a Gyors index gombra!", "No indexed scan yet.")}
          </p>
        );
      return (
        <>
          {used > 0 && (
            <div className="fc-bar st-types">
              {categories.map((row, index) => (
                <span
                  key={row.category}
                  className={`st-type-${index % 6}`}
                  style={{ width: `${Math.max(2, Math.round((row.total_bytes / Math.max(1, used)) * 100))}%` }}
                />
              ))}
            </div>
          )}
          <table className="fc-table" data-testid="dv-types">
            <tbody>
              {categories.map((row) => (
                <tr key={row.category}>
                  <td>{categoryLabel(row.category, tr)}</td>
                  <td>{row.file_count.toLocaleString(bcp47)}</td>
                  <td>{formatBytes(row.total_bytes)}</td>
                  <td>{used > 0 ? Math.round((row.total_bytes / used) * 100) : 0}%</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="st-two">
            <LargestTable
              title={tr("Legnagyobb fájlok", "Largest files")}
              rows={(detail.largest_files ?? []).map((row) => [row.rel_path, row.size])}
            />
            <LargestTable
              title={tr("Legnagyobb mappák", "Largest folders")}
              rows={(detail.largest_folders ?? []).map((row) => [row.folder_path || "/", row.total_bytes])}
            />
          </div>
        </>
      );
    })()
  );
}

// A bit-rot event is a warning, an added file good news, a deleted one a caution.
const kChangeClass: Record<string, string> = { bitrot: "conflict", added: "changed", deleted: "st-caution" };

export function ChangesTab({ model }: { model: DrivesModel }) {
  const { bcp47, detail, tr } = model;
  return (
    detail && (
      <>
        {detail.snapshots?.[0] && (
          <p className="fc-muted" data-testid="dv-snapshot">
            {tr("Utolsó szkennelés", "Last scan")} {formatDateTime(detail.snapshots[0].scanned_at_ms, bcp47)} ·{" "}
            {tr("új", "added")} {detail.snapshots[0].added_count ?? 0} · {tr("módosult", "modified")}{" "}
            {detail.snapshots[0].modified_count ?? 0} · {tr("törölve", "deleted")}{" "}
            {detail.snapshots[0].deleted_count ?? 0} · {tr("áthelyezve", "moved")}{" "}
            {detail.snapshots[0].renamed_count ?? 0} · bit-rot {detail.snapshots[0].bitrot_count ?? 0}
          </p>
        )}
        <table className="fc-table" data-testid="dv-changes">
          <tbody>
            {(detail.change_events ?? []).map((event) => (
              <tr
                key={event.id}
                data-type={event.event_type}
                className={event.event_type === "bitrot" ? "differs" : ""}
              >
                <td className={kChangeClass[event.event_type] ?? ""}>
                  {event.event_type === "bitrot" ? (
                    <span className="st-icon-label">
                      <AlertTriangle size={12} /> bit-rot
                    </span>
                  ) : (
                    changeTypeLabel(event.event_type, tr)
                  )}
                </td>
                <td className="fc-mono">
                  {event.old_rel_path ? `${event.old_rel_path} → ` : ""}
                  {event.rel_path}
                </td>
                <td>{formatBytes(event.size ?? 0)}</td>
                <td>{formatDateTime(event.detected_at_ms, bcp47)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {(detail.change_events ?? []).length === 0 && (
          <p className="fc-muted">{tr("Nincs változás.", "No changes recorded.")}</p>
        )}
      </>
    )
  );
}

export function SightingsTab({ model }: { model: DrivesModel }) {
  const { bcp47, detail, tr } = model;
  return (
    detail && (
      <table className="fc-table" data-testid="dv-sightings">
        <tbody>
          {(detail.sightings ?? []).map((row) => (
            <tr key={row.id}>
              <td>{formatDateTime(row.seen_at_ms, bcp47)}</td>
              <td>
                {row.device_name} {row.os ? `(${row.os})` : ""}
              </td>
              <td>
                {row.user_label} {row.user_sub ? `· ${row.user_sub}` : ""}
              </td>
              <td className="fc-mono">{row.mount_path}</td>
              <td className={row.was_wiped_or_reformatted ? "conflict" : "changed"}>
                {row.was_wiped_or_reformatted ? tr("Formázva / Letörölve!", "Formatted / Wiped!") : "OK"}
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    )
  );
}

export function AuditTab({ model }: { model: DrivesModel }) {
  const { audit, bcp47, setError, tr } = model;
  return (
    <>
      <button
        type="button"
        onClick={() =>
          void downloadWithToken("/api/transfers/audit?limit=250&format=csv", "quendrial-transfer-audit.csv").catch(
            (failure: unknown) => setError(errorText(failure)),
          )
        }
      >
        CSV
      </button>
      <table className="fc-table" data-testid="dv-audit">
        <tbody>
          {audit.map((entry) => (
            <tr key={entry.id}>
              <td>{formatDateTime(entry.finished_at_ms, bcp47)}</td>
              <td>
                {serviceText(entry.label ?? "", tr)} · {jobStateLabel(entry.status, tr)}
              </td>
              <td>
                {entry.device_name} · {entry.actor_sub}
              </td>
              <td>
                {entry.completed_files ?? 0}/{entry.total_files ?? 0} · {formatBytes(entry.total_bytes ?? 0)}
              </td>
              <td>{entry.verified_blake3 ? "✓" : ""}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {audit.length === 0 && (
        <p className="fc-muted">{tr("Még nincs átviteli napló.", "No transfer audit entries yet.")}</p>
      )}
    </>
  );
}

export function DetailPane({ model }: { model: DrivesModel }) {
  const { selected, tr } = model;
  const shared = useStorageShared(selected?.id ?? "", model.detail?.summary?.share_policy);
  // An online drive of this machine with a mount path: it opens in the commander and smart copy.
  const mountedHere =
    !!selected &&
    !isRemoteDrive(selected) &&
    !!selected.is_online &&
    !!selected.last_mount_path &&
    model.isLocalDrive(selected);
  const tabs: Array<[Tab, string]> = [
    ["stats", tr("Statisztika", "Stats")],
    ["files", tr("Fájlok", "Files")],
    ["changes", tr("Változások", "Changes")],
    ["sightings", tr("Észlelések", "Sightings")],
    ["sharing", tr("Megosztás", "Sharing")],
    ["audit", tr("Audit", "Audit")],
  ];

  // The storage panels of the chosen drive: its modes above the tabs, its files and sharing tabs.
  const storagePart = (part: "modes" | "files" | "sharing") =>
    selected &&
    model.policy && (
      <DriveStorage
        part={part}
        drive={selected}
        policy={model.policy}
        setPolicy={model.setPolicy}
        isChosen={(id) => model.selectedRef.current === id}
        machines={model.machines}
        shared={shared}
        onOpenSmartCopy={model.openSmartCopy}
        cloudStatus={model.cloudStatus}
        setCloudStatus={model.setCloudStatus}
        onReload={model.reload}
        onReloadDetail={() => model.loadDetail(selected.id)}
        onQuickScan={() => void model.startScan(selected, false)}
        setError={model.setError}
        setStatus={model.setStatus}
      />
    );
  // An action on the chosen drive (a way into another module, the customise dialog), shown where
  // it applies.
  const actionButton = (testId: string, shown: boolean, label: string, onClick: () => void) =>
    shown && (
      <button type="button" data-testid={testId} onClick={onClick}>
        {label}
      </button>
    );
  // A scan of the chosen drive: a quick index, or the bit-rot check that hashes every file again.
  const scanButton = (testId: string, forceRehash: boolean, label: string) =>
    selected && (
      <button
        type="button"
        data-testid={testId}
        disabled={model.scanning.has(selected.id) || !selected.is_online}
        onClick={() => void model.startScan(selected, forceRehash)}
      >
        {label}
      </button>
    );
  return selected ? (
    <div className="st-main" data-testid="dv-detail" data-id={selected.id}>
      {model.phone && (
        <button type="button" onClick={() => model.setPane("list")}>
          ← {tr("Vissza", "Back")}
        </button>
      )}
      <div className="fc-card">
        <div className="st-row">
          <span className="st-swatch big" style={{ background: shownColour(selected.color, "var(--brand)") }} />
          <div className="st-grow">
            <h3 className="st-title">{driveName(selected)}</h3>
            <span className="fc-muted">
              {selected.last_device_name || model.localName} ·{" "}
              {isRemoteDrive(selected) ? tr("Távoli gép", "Remote") : selected.is_online ? "Online" : "Offline"}
              {selected.last_user_label ? ` · ${selected.last_user_label}` : ""}
            </span>
          </div>
        </div>
        <div className="fc-muted fc-mono st-wrap">
          {selected.id} · {(selected.hardware_fingerprint ?? "").slice(0, 16)} · {selected.last_mount_path}{" "}
          {selected.serial_masked ? `· ${selected.serial_masked}` : ""}
        </div>
        <div className="fc-chips">
          {[selected.group_name, selected.physical_location, selected.owner_name, selected.description]
            .filter(Boolean)
            .map((text) => (
              <span key={text} className="fc-badge">
                {text}
              </span>
            ))}
        </div>
        {selected.generic_bridge_warning && <BridgeWarning phone={model.phone} tr={tr} />}
        <div className="fc-chips">
          {!isRemoteDrive(selected) && scanButton("dv-quick-scan", false, tr("Gyors index", "Quick Scan"))}
          {!isRemoteDrive(selected) && scanButton("dv-bitrot-scan", true, tr("Bit-rot ellenőrzés", "Bit-rot check"))}
          {actionButton("dv-open-monitor", !!model.openMonitor, tr("Rendszerfigyelő", "System monitor"), () =>
            model.openMonitor?.(selected.last_device_name || selected.id),
          )}
          {actionButton(
            "dv-open-commander",
            mountedHere && !!model.openInCommander,
            tr("Megnyitás a fájlkezelőben", "Open in the file manager"),
            () => model.openInCommander?.(selected.last_mount_path ?? ""),
          )}
          {actionButton("dv-customise", !isRemoteDrive(selected), tr("Testreszabás", "Customise"), () =>
            model.setEditingDrive(selected),
          )}
          {actionButton("dv-smart-copy", mountedHere && !!model.openSmartCopy, "Smart Copy", () =>
            model.openSmartCopy?.(selected.last_mount_path ?? ""),
          )}
        </div>
      </div>
      {model.policy && !isRemoteDrive(selected) && model.isLocalDrive(selected) && storagePart("modes")}
      <div className="fc-tabs-inline st-tabs">
        <ChoiceButtons
          choices={tabs.map(([id, label]) => ({ id, label, testId: `dv-tab-${id}` }))}
          value={model.tab}
          onChange={(value) => model.setTab(value)}
        />
      </div>
      <div className="fc-card st-tab-body">
        {!model.detail && <p className="fc-muted">{tr("Betöltés…", "Loading…")}</p>}
        {model.tab === "stats" && <StatsTab model={model} />}
        {model.tab === "changes" && <ChangesTab model={model} />}
        {model.tab === "sightings" && <SightingsTab model={model} />}
        {model.tab === "audit" && <AuditTab model={model} />}
        {(model.tab === "files" || model.tab === "sharing") && model.policy && storagePart(model.tab)}
      </div>
    </div>
  ) : (
    <div className="st-main">
      <p className="fc-muted st-placeholder" data-testid="dv-empty">
        {tr(
          "Válassz egy meghajtót a részletes statisztikákhoz és műveletekhez.",
          "Select a drive to inspect inventory and sharing.",
        )}
      </p>
    </div>
  );
}

/** The notice of a drive whose adapter gives no serial number; on a phone it opens from a button. */
function BridgeWarning({ phone, tr }: { phone: boolean; tr: DrivesModel["tr"] }) {
  const [open, setOpen] = useState(!phone);
  if (!open)
    return (
      <button type="button" className="fc-warning" data-testid="dv-bridge-toggle" onClick={() => setOpen(true)}>
        <AlertTriangle size={12} /> {tr("Általános USB-adapter", "Generic USB adapter")}
      </button>
    );
  return (
    <p className="fc-warning" data-testid="dv-bridge-warning">
      {tr(
        "Az adapter nem ad sorozatszámot: az azonosítás a kötet UUID-jén alapul. A „.quendrial-drive.json” jelölő pontosabb követést ad.",
        'The adapter reports no serial number: identity rests on the volume UUID. The ".quendrial-drive.json" marker gives better tracking.',
      )}
    </p>
  );
}

/** The largest files or folders the service lists: a path and its size a row. */
function LargestTable({ title, rows }: { title: string; rows: Array<[string, number]> }) {
  return (
    <table className="fc-table">
      <tbody>
        <tr className="head">
          <td>{title}</td>
          <td />
        </tr>
        {rows.map(([path, bytes]) => (
          <tr key={path}>
            <td className="fc-mono">{path}</td>
            <td>{formatBytes(bytes)}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
