// The transfer strip below the panes: the shown job's progress and estimated time, its buttons,
// and the job inspector for recovery (continue, redirect, retry, restart, cloud backup, items).
import { useBusyAction } from "../../components/useBusyAction";
import { codeLabel, knownCodes } from "./labels";
import { useEffect, useState } from "react";
import { CheckCircle2, AlertTriangle, Activity } from "lucide-react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { currentAnswer, jobClock } from "./job-clock";
import { formatBytes } from "../../helpers/format";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/transfers";
import { downloadWithToken } from "./downloads";
import {
  displayPath,
  errorPercent,
  etaSeconds,
  etaText,
  hasLeftovers,
  isActiveJob,
  jobPercent,
  jobStateLabel,
  pendingCount,
  type TransferJob,
} from "./transfer-rules";
import type { VolumeInfo } from "./pane-rules";
import { Modal } from "../../components/Modal";
import { errorText } from "../../components/error-text";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { useBusyIds } from "../../components/useBusyIds";

interface StripProps {
  jobs: readonly TransferJob[];
  volumes: readonly VolumeInfo[];
  showToast: (text: string) => void;
  onJob: (job: TransferJob) => void;
  onRemove: (id: string) => void;
  /** Opens the smart-copy module on its queue or history tab. */
  onOpenSmartCopy?: (tab: "queue" | "history") => void;
}

/** Resume for a paused job, Pause for a running one. */
export function PauseResumeButton({
  job,
  actions,
}: {
  job: TransferJob;
  actions: Pick<ReturnType<typeof useJobActions>, "pause" | "resume" | "waiting">;
}) {
  const { tr } = useI18n();
  return job.status === "paused" ? (
    <button type="button" disabled={actions.waiting(job.id)} onClick={() => actions.resume(job.id)}>
      {tr("Folytatás", "Resume")}
    </button>
  ) : (
    <button type="button" disabled={actions.waiting(job.id)} onClick={() => actions.pause(job.id)}>
      {tr("Szünet", "Pause")}
    </button>
  );
}

export function useJobActions({ showToast, onJob, onRemove }: Pick<StripProps, "showToast" | "onJob" | "onRemove">) {
  const { tr } = useI18n();
  // The jobs with a request of these buttons on its way: their buttons wait, so a second press of
  // a slow restart or delete sends nothing (a second restart, or "not found" after the removal).
  const sending = useBusyIds();
  const once = (id: string, call: () => Promise<unknown>) =>
    void sending.run(id, () => call().catch((failure) => showToast(errorText(failure))));
  const quiet = (call: (id: string) => Promise<unknown>) => (id: string) => once(id, () => call(id));
  // A call that answers with the job as it now is: the job is taken unless a newer state came first.
  const renewing =
    (call: (id: string) => Promise<TransferJob | null | undefined>, done?: () => void) => (id: string) => {
      const sent = jobClock();
      once(id, async () => {
        const job = currentAnswer<TransferJob>(await call(id), sent);
        if (job) onJob(job);
        done?.();
      });
    };
  return {
    /** Whether a request of a job's buttons is on its way. */
    waiting: sending.has,
    pause: quiet((id) => api.pauseTransfer(id)),
    resume: quiet((id) => api.resumeTransfer(id)),
    cancel: quiet((id) => api.cancelTransfer(id)),
    retry: renewing((id) => api.retryFailed(id)),
    restart: renewing(
      (id) => api.restartTransfer(id),
      () => showToast(tr("Másolás teljes újraindítása elindítva (naplózva).", "Transfer restarted from 0% (logged).")),
    ),
    remove: (id: string) =>
      once(id, async () => {
        await api.deleteTransfer(id);
        onRemove(id);
        showToast(
          tr(
            "Feladat törölve a sávról — minden előzmény megmaradt az Audit Naplóban.",
            "Transfer removed — permanent entry written to Audit Log.",
          ),
        );
      }),
  };
}

function jobTitle(job: TransferJob, tr: (hu: string, en: string) => string): string {
  const base = job.label || (job.mode === "move" ? tr("Áthelyezés", "Move") : tr("Másolás", "Copy"));
  return job.verify_after_copy ? `${base} · ${tr("ellenőrzött", "verified")}` : base;
}

export function TransferStrip(props: StripProps) {
  const { jobs } = props;
  const { tr, trf } = useI18n();
  const [chosen, setChosen] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [inspecting, setInspecting] = useState<{ id: string; filter: string } | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const actions = useJobActions(props);
  // The inspected job deleted elsewhere (another window, smart copy's queue): the inspector
  // closes and says the job is gone, instead of vanishing without a word.
  const { showToast } = props;
  const inspectedGone = inspecting !== null && !jobs.some((item) => item.id === inspecting.id);
  useEffect(() => {
    if (!inspectedGone) return;
    setInspecting(null);
    showToast(
      tr(
        "Feladat törölve a sávról — minden előzmény megmaradt az Audit Naplóban.",
        "Transfer removed — permanent entry written to Audit Log.",
      ),
    );
  }, [inspectedGone, showToast, tr]);
  const job = jobs.find((item) => item.id === chosen) ?? jobs[0];
  if (!job) return null;
  const position = jobs.indexOf(job);
  const percent = jobPercent(job);
  const errors = errorPercent(job);
  const pending = pendingCount(job);
  const eta = etaSeconds(job, now);
  const active = isActiveJob(job);
  const failed = job.failed_files ?? 0;
  const mark =
    job.status === "completed" ? (
      <CheckCircle2 size={15} className="ok" />
    ) : failed > 0 || job.pause_reason ? (
      <AlertTriangle size={15} className="warn" />
    ) : (
      <Activity size={15} className="pulse" />
    );
  const inspected = inspecting ? jobs.find((item) => item.id === inspecting.id) : undefined;
  const openInspector = (filter: string) => setInspecting({ id: job.id, filter });
  const line =
    (job.pause_reason ? serviceText(job.pause_reason, tr) : "") ||
    (job.current_file ? displayPath(job.current_file) : "") ||
    (job.source_summary && job.dest_dir ? `${job.source_summary} → ${displayPath(job.dest_dir)}` : "") ||
    trf("{0} fájl várakozik · {1} kihagyva", "{0} pending · {1} skipped", [pending, job.skipped_files ?? 0]);
  const etaPart =
    eta !== null
      ? trf("{0} hátra", "{0} left", [etaText(eta, tr)])
      : job.status === "running"
        ? tr("Idő becslése…", "Estimating time…")
        : "";

  return (
    <div
      className={`fc-strip${collapsed ? " collapsed" : ""}`}
      data-testid="transfer-strip"
      data-job={job.id}
      data-status={job.status}
      data-percent={percent}
    >
      <div className="fc-strip-row">
        {mark}
        <strong className="fc-strip-title">{jobTitle(job, tr)}</strong>
        {job.status === "paused" && <span className="fc-badge">{tr("Megállítva", "Paused")}</span>}
        <span className="fc-strip-status" data-testid="strip-status">
          {jobStateLabel(job.status, tr)}
        </span>
        {collapsed ? (
          <span className="fc-muted">
            {percent}% · {job.completed_files ?? 0}/{job.total_files ?? 0} {eta !== null ? `· ${etaText(eta, tr)}` : ""}
            {jobs.length > 1 ? ` · 1/${jobs.length}` : ""}
          </span>
        ) : (
          <span className="fc-muted" data-testid="strip-figures">
            {[
              `${job.completed_files ?? 0}/${job.total_files ?? 0} ${tr("fájl", "files")}`,
              `${formatBytes(job.bytes_done ?? 0)} / ${formatBytes(job.total_bytes ?? 0)} (${percent}%)`,
              (job.speed_bps ?? 0) > 0 ? `${formatBytes(job.speed_bps ?? 0)}/s` : "",
              etaPart,
            ]
              .filter(Boolean)
              .join(" · ")}
          </span>
        )}
        <span className="fc-strip-buttons">
          {active && <PauseResumeButton job={job} actions={actions} />}
          {active && !collapsed && (
            <button type="button" disabled={actions.waiting(job.id)} onClick={() => actions.cancel(job.id)}>
              {tr("Megszakítás", "Cancel")}
            </button>
          )}
          {!collapsed && !active && hasLeftovers(job) && (
            <button type="button" disabled={actions.waiting(job.id)} onClick={() => actions.retry(job.id)}>
              {pending > 0 && failed === 0 ? tr("Folytatás", "Continue") : tr("Hibások újra", "Retry failed")}
            </button>
          )}
          {(!collapsed || !active) && (
            <button type="button" disabled={actions.waiting(job.id)} onClick={() => actions.restart(job.id)}>
              {tr("Újraindítás", "Restart")}
            </button>
          )}
          {!collapsed && failed > 0 && (
            <button type="button" className="warn" onClick={() => openInspector("failed")}>
              {tr("Hibák", "Errors")} ({failed})
            </button>
          )}
          {!collapsed && jobs.length > 1 && (
            <button
              type="button"
              data-testid="strip-next"
              onClick={() => setChosen(jobs[(position + 1) % jobs.length].id)}
            >
              {position + 1}/{jobs.length}
            </button>
          )}
          {!collapsed && props.onOpenSmartCopy && (
            <button type="button" data-testid="strip-smart-copy" onClick={() => props.onOpenSmartCopy?.("queue")}>
              {tr("Megnyitás a Brindletben", "Open in Brindlet")}
            </button>
          )}
          {!collapsed && (
            <button
              type="button"
              data-testid="strip-details"
              onClick={() => openInspector(failed > 0 ? "failed" : "all")}
            >
              {tr("Részletek", "Details")}
            </button>
          )}
          {props.onOpenSmartCopy && (
            <button type="button" data-testid="strip-history" onClick={() => props.onOpenSmartCopy?.("history")}>
              {tr("Előzmények", "History")}
            </button>
          )}
          <button
            type="button"
            data-testid="strip-collapse"
            aria-label={collapsed ? tr("Kibontás", "Expand") : tr("Összecsukás", "Collapse")}
            title={collapsed ? tr("Kibontás", "Expand") : tr("Összecsukás", "Collapse")}
            onClick={() => setCollapsed((value) => !value)}
          >
            {collapsed ? "▴" : "▾"}
          </button>
          <button
            type="button"
            data-testid="strip-delete"
            disabled={actions.waiting(job.id)}
            aria-label={tr("Törlés a sávról", "Remove from the strip")}
            title={tr("Törlés a sávról", "Remove from the strip")}
            onClick={() => actions.remove(job.id)}
          >
            ×
          </button>
        </span>
      </div>
      {!collapsed && (
        <>
          <div className="fc-strip-line" data-testid="strip-line">
            {line}
          </div>
          <div className="fc-bar">
            <span className="fc-bar-done" style={{ width: `${percent}%` }} />
            <span className="fc-bar-error" style={{ width: `${errors}%` }} />
          </div>
        </>
      )}
      {inspected && inspecting && (
        <JobInspector
          job={inspected}
          initialFilter={inspecting.filter}
          volumes={props.volumes}
          now={now}
          onClose={() => setInspecting(null)}
          onJob={props.onJob}
          onRestart={() => {
            setInspecting(null);
            actions.restart(inspected.id);
          }}
          onDelete={() => {
            setInspecting(null);
            actions.remove(inspected.id);
          }}
        />
      )}
    </div>
  );
}

interface TransferItem {
  id: string;
  source_path: string;
  status: string;
  total_bytes?: number;
  error?: string | null;
}

const kPage = 50;

function JobInspector({
  job,
  initialFilter,
  volumes,
  now,
  onClose,
  onJob,
  onRestart,
  onDelete,
}: {
  job: TransferJob;
  initialFilter: string;
  volumes: readonly VolumeInfo[];
  now: number;
  onClose: () => void;
  onJob: (job: TransferJob) => void;
  onRestart: () => void;
  onDelete: () => void;
}) {
  const { tr } = useI18n();
  const [filter, setFilter] = useState(initialFilter);
  const [search, setSearch] = useState("");
  const [offset, setOffset] = useState(0);
  const [items, setItems] = useState<TransferItem[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [initialDest] = useState(job.dest_dir ? `local://${job.dest_dir}` : "");
  const [dest, setDest] = useState(initialDest);
  const [conflict, setConflict] = useState(job.conflict_policy ?? "overwrite_newer");
  const [note, setNote] = useState<string | null>(null);
  // A continuation or a backup runs once at a time: a second press while one is on its way sends
  // nothing more (two jobs for the same leftovers otherwise).
  const { busy, run } = useBusyAction(setNote);
  useEffect(() => {
    let live = true;
    setLoading(true);
    api
      .transferItems(job.id, { query: { status: filter, q: search.trim() || undefined, offset, limit: kPage } })
      .then((answer) => {
        if (!live) return;
        setItems(Array.isArray(answer?.items) ? answer.items : []);
        setTotal(Number(answer?.total ?? 0));
      })
      .catch(() => live && (setItems([]), setTotal(0)))
      .finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [job.id, job.completed_files, job.failed_files, job.status, filter, search, offset]);
  const failed = job.failed_files ?? 0;
  const pending = pendingCount(job);
  const running = job.status === "running";
  const cont = async (includeFailed: boolean, success: string) => {
    await run(async () => {
      setNote(null);
      const sent = jobClock();
      const answer = await api.continueTransfer(job.id, {
        body: {
          new_dest_dir: dest.trim() || undefined,
          conflict_policy: conflict,
          include_failed: includeFailed,
          include_pending: true,
        },
      });
      const current = currentAnswer<TransferJob>(answer, sent);
      if (current) onJob(current);
      setNote(success);
    });
  };
  // A backup is one of the inspector's requests too: a second press while it runs sends nothing.
  const backup = async (fallback: string) => {
    await run(async () => {
      setNote(null);
      const answer = await api.transferCloudBackup(job.id);
      setNote(typeof answer?.note === "string" && answer.note ? serviceText(answer.note, tr) : fallback);
    });
  };
  const eta = etaSeconds(job, now);
  const recovery = failed > 0 || pending > 0 || job.status === "paused";
  // What a backup or the errors CSV answered: in the recovery card, or on its own line for a job
  // without one (the footer's cloud backup works for every job).
  const noteLine = note && (
    <p className="fc-muted" data-testid="ji-note">
      {note}
    </p>
  );
  return (
    <Modal
      title={tr("Átvitel részletei és helyreállítás", "Inspector & Recovery")}
      testId="job-inspector"
      onClose={onClose}
      // a press beside the box leaves it open once a new destination was typed, which it would drop
      closeOnBackdrop={dest === initialDest}
      wide
      footer={
        <>
          <button type="button" onClick={onRestart}>
            {tr("Teljes újraindítás", "Restart")}
          </button>
          <button type="button" disabled={busy} onClick={() => void backup(tr("Felhőbe mentve!", "Backed up!"))}>
            {tr("Mentés felhőbe", "Cloud Backup")}
          </button>
          <button type="button" className="danger" onClick={onDelete}>
            {tr("Törlés (naplózva)", "Delete (Logged)")}
          </button>
          <button type="button" onClick={onClose}>
            {tr("Bezárás", "Close")}
          </button>
        </>
      }
    >
      <div className="fc-counters">
        <span>
          {tr("Összes", "Total")}: {job.total_files ?? 0}
        </span>
        <span>
          {tr("Kész", "Done")}: {job.completed_files ?? 0}
        </span>
        <span>
          {tr("Hibás", "Failed")}: {failed}
        </span>
        <span>
          {tr("Függőben", "Pending")}: {pending}
        </span>
        <span>{formatBytes(job.bytes_done ?? 0)}</span>
        {(job.status === "running" || job.status === "queued") && (
          <span>{eta !== null ? etaText(eta, tr) : tr("Számítás…", "Calculating…")}</span>
        )}
      </div>
      {job.pause_reason && (
        <p className="fc-warning">
          {tr("Automatikus szünet oka:", "Auto-Pause Reason:")} {serviceText(job.pause_reason, tr)}
        </p>
      )}
      {(job.error_groups ?? []).map((group) => (
        <p key={group.message} className="fc-error-group">
          {group.count}x {serviceText(group.message, tr)}{" "}
          {group.sample_paths?.[0] && (
            <small>
              {tr("Példa:", "Sample:")} {displayPath(group.sample_paths[0])}
            </small>
          )}
        </p>
      ))}
      {recovery && (
        <div className="fc-card">
          <span className="fc-row-inline">
            <TextInput testId="ji-dest" value={dest} onValue={setDest} />
            <Select
              value={conflict}
              onChange={setConflict}
              options={knownCodes("conflict").map((policy) => ({
                value: policy,
                label: codeLabel("conflict", policy, tr),
              }))}
            />
          </span>
          <div className="fc-chips">
            {volumes
              .filter((volume) => volume.uri.startsWith("local://"))
              .map((volume) => (
                <button key={volume.uri} type="button" onClick={() => setDest(volume.uri)}>
                  {volume.label ?? volume.uri}
                  {/* the free space where the service knows the volume's size, as the drive bar shows it */}
                  {(volume.total_bytes ?? 0) > 0 && ` ${formatBytes(volume.available_bytes ?? 0)}`}
                </button>
              ))}
          </div>
          <button
            type="button"
            disabled={busy}
            onClick={() => void backup(tr("Állapot elmentve!", "Transfer state backed up!"))}
          >
            {tr("Állapot mentése felhőbe", "Backup State to Cloud")}
          </button>
          <button
            type="button"
            className="primary"
            data-testid="ji-continue"
            disabled={busy || running}
            onClick={() =>
              void cont(
                true,
                tr(
                  "Folytatás elindítva a megmaradt és hibás fájlokra!",
                  "Continuation started for pending & failed files!",
                ),
              )
            }
          >
            {tr("Folytatás (Hibás + Függőben lévő fájlok)", "Continue (Failed + Pending Files)")}
          </button>
          {pending > 0 && failed > 0 && (
            <button
              type="button"
              disabled={busy || running}
              onClick={() =>
                void cont(
                  false,
                  tr("Csak a még el nem indított fájlok folytatása elindítva!", "Continuing pending items only!"),
                )
              }
            >
              {tr("Csak a függőben lévők folytatása", "Continue Pending Only")}
            </button>
          )}
          {noteLine}
        </div>
      )}
      {!recovery && noteLine}
      <div className="fc-chips">
        <ChoiceButtons
          choices={["failed", "pending", "done", "skipped", "all"].map((id) => ({
            id,
            label: codeLabel("item", id, tr),
          }))}
          value={filter}
          onChange={(value) => {
            setFilter(value);
            setOffset(0);
          }}
        />
        <TextInput
          placeholder={tr("Keresés fájlnévre vagy hibára...", "Filter files or errors...")}
          value={search}
          onValue={(value) => {
            setSearch(value);
            setOffset(0);
          }}
        />
        {failed > 0 && (
          <button
            type="button"
            onClick={() =>
              void downloadWithToken(
                `/api/transfers/${encodeURIComponent(job.id)}/items?format=csv`,
                `transfer-${job.id}-errors.csv`,
              ).catch((failure) => setNote(errorText(failure)))
            }
          >
            {tr("Hibák CSV", "Errors CSV")}
          </button>
        )}
      </div>
      <table className="fc-table">
        <tbody>
          {loading ? (
            <tr>
              <td>{tr("Betöltés...", "Loading...")}</td>
            </tr>
          ) : items.length === 0 ? (
            <tr>
              <td>{tr("Nincs találat ebben a szűrőben.", "No matching files in this filter.")}</td>
            </tr>
          ) : (
            items.map((item) => (
              <tr key={item.id} data-testid="ji-item" data-status={item.status}>
                <td>{displayPath(item.source_path)}</td>
                <td>{codeLabel("item", item.status, tr)}</td>
                <td>{formatBytes(item.total_bytes ?? 0)}</td>
                <td>{item.error || "—"}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
      {total > kPage && (
        <div className="fc-pager">
          <button type="button" disabled={offset === 0} onClick={() => setOffset(Math.max(0, offset - kPage))}>
            {tr("Előző", "Prev")}
          </button>
          <span>
            {offset + 1}–{Math.min(total, offset + kPage)} / {total}
          </span>
          <button type="button" disabled={offset + kPage >= total} onClick={() => setOffset(offset + kPage)}>
            {tr("Következő", "Next")}
          </button>
        </div>
      )}
    </Modal>
  );
}
