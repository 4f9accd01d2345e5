// The drive inventory's scan and safety centres: running and past scans with their stages, and
// the safety report of the drives.
import { ChevronDown, ChevronRight } from "lucide-react";
import { formatBytes } from "../../helpers/format";
import { serviceText } from "../../helpers/service-texts";
import { scanClock, scanStageLabel, type ScanStage } from "./drive-rules";
import { SafetyFilter } from "./useDrives";
import type { DrivesModel } from "./useDrives";

export function ScansCentre({ model }: { model: DrivesModel }) {
  const { bcp47, expandedScans, now, scans, setExpandedScans, showScans, tr } = model;

  const stageRow = (name: string, stage: ScanStage | undefined, counters: string) => (
    <div className="st-stage" data-status={stage?.status ?? "pending"}>
      <strong>{name}</strong>
      <span className={`fc-badge${stage?.status === "completed" ? " ok" : stage?.status === "failed" ? " warn" : ""}`}>
        {stage?.status === "running"
          ? tr("fut", "running")
          : stage?.status === "completed"
            ? tr("kész", "done")
            : stage?.status === "failed"
              ? tr("hiba", "failed")
              : tr("vár", "waiting")}
      </span>
      {(stage?.elapsed_ms ?? 0) > 0 && (
        <span className="fc-muted">{((stage?.elapsed_ms ?? 0) / 1000).toFixed(1)} s</span>
      )}
      {stage?.detail && <span className="fc-muted">{serviceText(stage.detail, tr)}</span>}
      <span className="fc-muted">{counters}</span>
      {stage?.current_path && <span className="fc-muted fc-mono st-ellipsis">{stage.current_path}</span>}
    </div>
  );

  return (
    showScans && (
      <section className="fc-card" data-testid="dv-scans">
        <strong>{tr("Szkennelési központ", "Scans centre")}</strong>
        {scans.length === 0 && (
          <p className="fc-muted">
            {tr("Még nem futott szkennelés ebben a munkamenetben.", "No scans in this session yet.")}
          </p>
        )}
        {scans.map((scan) => {
          const open = expandedScans[scan.scan_id] ?? scan.status === "running";
          return (
            <div
              key={scan.scan_id}
              className="st-scan"
              data-testid="dv-scan"
              data-status={scan.status}
              data-drive={scan.drive_id}
            >
              <button
                type="button"
                className="st-plain"
                onClick={() => setExpandedScans((map) => ({ ...map, [scan.scan_id]: !open }))}
              >
                {open ? <ChevronDown size={13} /> : <ChevronRight size={13} />}{" "}
                <strong>{scan.label || scan.mount_path}</strong> ·{" "}
                {scan.force_rehash ? tr("Teljes BLAKE3 Bit-rot", "Full Bit-Rot") : tr("Gyors index", "Quick Index")} ·{" "}
                <span data-testid="dv-scan-stage">{scanStageLabel(scan, tr)}</span> ·{" "}
                <span className="fc-mono">{scanClock(scan, now)}</span>
              </button>
              {open && (
                <div className="st-stages">
                  {stageRow(tr("Hardver", "Hardware"), scan.stage_hardware, "")}
                  {stageRow(
                    tr("Könyvtárfa", "Tree walk"),
                    scan.stage_tree,
                    `${(scan.stage_tree?.files_seen ?? 0).toLocaleString(bcp47)} ${tr("fájl", "files")} · ${(scan.stage_tree?.folders_seen ?? 0).toLocaleString(bcp47)} ${tr("mappa", "folders")} · ${formatBytes(scan.stage_tree?.bytes_seen ?? 0)}`,
                  )}
                  {stageRow(
                    "BLAKE3",
                    scan.stage_hash,
                    `${scan.stage_hash?.hashed_files ?? 0} hash · ${scan.stage_hash?.skipped_unchanged ?? 0} ${tr("változatlan", "unchanged")} · bit-rot ${scan.stage_hash?.bitrot_count ?? 0}`,
                  )}
                </div>
              )}
            </div>
          );
        })}
      </section>
    )
  );
}

export function SafetyCentre({ model }: { model: DrivesModel }) {
  const { chooseSafetyFilter, loadSafety, safety, safetyFilter, showSafety, tr, trf } = model;

  return (
    showSafety &&
    safety && (
      <section className="fc-card" data-testid="dv-safety">
        <div className="st-row">
          <strong>{tr("3-2-1 mentési biztonság", "3-2-1 backup safety")}</strong>
          <strong
            className={safety.red_files > 0 ? "st-red" : safety.overall_score >= 80 ? "st-green" : ""}
            data-testid="dv-safety-score"
          >
            {safety.overall_score}/100
          </strong>
          <span data-testid="dv-rule-3">
            {tr("3 példány", "3 copies")}: {safety.rule_3_copies_pct.toFixed(1)}%
          </span>
          <span data-testid="dv-rule-2">
            {tr("2 adathordozó", "2 media")}: {safety.rule_2_media_ok ? "✓" : "✗"} ({safety.distinct_media_count})
          </span>
          <span data-testid="dv-rule-1">
            {tr("1 külső hely", "1 off-site")}: {safety.rule_1_offsite_ok ? "✓" : "✗"} (
            {safety.offsite_or_cloud_volumes})
          </span>
          <button type="button" onClick={() => void loadSafety(safetyFilter)}>
            {tr("Újraszámolás", "Recalculate")}
          </button>
        </div>
        <div className="fc-chips">
          {(
            [
              ["red", tr("1 példány", "1 copy"), safety.red_files, safety.red_bytes],
              ["yellow", tr("2 példány", "2 copies"), safety.yellow_files, safety.yellow_bytes],
              ["green", tr("3+ példány", "3+ copies"), safety.green_files, safety.green_bytes],
              ["all", tr("Mind", "All"), safety.unique_content_hashes, null],
            ] as Array<[SafetyFilter, string, number, number | null]>
          ).map(([value, label, count, bytes]) => (
            <button
              key={value}
              type="button"
              data-testid={`dv-safety-${value}`}
              className={`st-${value}-btn${safetyFilter === value ? " on" : ""}`}
              onClick={() => chooseSafetyFilter(value)}
            >
              {label}: <span data-testid={`dv-safety-${value}-count`}>{count}</span>
              {bytes !== null ? ` · ${formatBytes(bytes)}` : ""}
            </button>
          ))}
        </div>
        <div className="st-list">
          {safety.items.map((item) => (
            <div key={`${item.blake3_short}:${item.rel_path}`} className="st-item" data-testid="dv-safety-item">
              <strong>{item.name}</strong> <span className="fc-muted">{formatBytes(item.size)}</span>
              <span className={item.copy_count >= 3 ? "st-green" : item.copy_count <= 1 ? "st-red" : ""}>
                {trf("{0} példány", "{0} copies", [item.copy_count])}
              </span>
              {item.has_offsite && <span className="fc-badge ok">{tr("külső", "off-site")}</span>}
              <span className="fc-muted fc-mono st-ellipsis">{item.rel_path}</span>
              <span className="fc-chips">
                {item.locations.map((location) => (
                  <span key={location.volume_id} className="fc-badge">
                    {location.volume_label}
                    {location.host_name ? ` (${location.host_name})` : ""}
                  </span>
                ))}
                {model.openSmartCopy && item.locations.some((location) => location.mount_path) && (
                  <button
                    type="button"
                    data-testid="dv-safety-copy"
                    onClick={() =>
                      model.openSmartCopy?.(item.locations.find((location) => location.mount_path)?.mount_path ?? "")
                    }
                  >
                    {tr("Másolat készítése", "Make a copy")}
                  </button>
                )}
              </span>
            </div>
          ))}
          {safety.items.length === 0 && (
            <p className="fc-muted">{tr("Nincs ilyen fájl.", "No files in this group.")}</p>
          )}
        </div>
      </section>
    )
  );
}
