// The smart copy's queue: the running and waiting transfers with their progress and controls.
import { NamedIconButton } from "./NamedIconButton";
import { useState } from "react";
import { Trash2 } from "lucide-react";
import { formatBytes } from "../../helpers/format";
import { downloadWithToken } from "../commander/downloads";
import {
  etaSeconds,
  etaText,
  hasLeftovers,
  isActiveJob,
  jobPercent,
  jobStateLabel,
  pendingCount,
} from "../commander/transfer-rules";
import type { SmartCopyModel } from "./useSmartCopy";
import { PauseResumeButton } from "../commander/TransferStrip";
import { TextInput } from "../../components/TextInput";
import { isComposing } from "../../helpers/keyboard";
import { errorText } from "../../components/error-text";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/transfers";
import { ReadFailure } from "../../components/ReadFailure";

export function QueueView({ model }: { model: SmartCopyModel }) {
  const { jobs, tr, redirect, setRedirect, jobActions } = model;
  // The jobs whose card shows its redirect field: a job with leftovers can continue elsewhere.
  const [redirecting, setRedirecting] = useState<ReadonlySet<string>>(new Set());
  const toggleRedirect = (id: string) =>
    setRedirecting((open) => {
      const next = new Set(open);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  // A failed read of the jobs is told with a retry; the empty text would say there are none.
  const { jobsFailure, onReloadJobs } = model.props;
  return (
    <div className="bc-queue" data-testid="bc-queue">
      {jobsFailure && <ReadFailure error={errorText(jobsFailure)} onRetry={onReloadJobs && (() => onReloadJobs())} />}
      {jobs.length === 0 && !jobsFailure && (
        <p className="fc-muted">
          {tr("Jelenleg nincs aktív vagy korábbi Brindlet feladat.", "No transfer jobs in queue yet.")}
        </p>
      )}
      {jobs.map((job) => {
        const percent = jobPercent(job);
        const leftovers = hasLeftovers(job);
        // The service continues a job elsewhere only while it is not running (a paused one
        // included): a running job's redirect would be refused.
        const redirectable = leftovers && job.status !== "running";
        const eta = etaSeconds(job);
        return (
          <div key={job.id} className="fc-card" data-testid="bc-job" data-id={job.id} data-status={job.status}>
            {/* one line: the card lays its children out as rows */}
            <div data-testid="bc-job-line">
              <strong>{job.label || (job.mode === "move" ? tr("Áthelyezés", "Move") : tr("Másolás", "Copy"))}</strong> ·{" "}
              {jobStateLabel(job.status, tr)} · {job.completed_files ?? 0}/{job.total_files ?? 0} {tr("fájl", "files")}{" "}
              · {formatBytes(job.bytes_done ?? 0)} / {formatBytes(job.total_bytes ?? 0)} ({percent}%) · ✗{" "}
              {job.failed_files ?? 0} · … {pendingCount(job)}
              {(job.speed_bps ?? 0) > 0 ? ` · ${formatBytes(job.speed_bps ?? 0)}/s` : ""}
              {eta !== null ? ` · ${etaText(eta, tr)}` : ""}
            </div>
            <div className="fc-muted">
              {job.source_summary} → {job.dest_dir}
            </div>
            <div className="fc-bar">
              <span className="fc-bar-done" style={{ width: `${percent}%` }} />
            </div>
            {job.pause_reason && <p className="fc-warning">{serviceText(job.pause_reason, tr)}</p>}
            {(job.error_groups ?? []).slice(0, 3).map((group) => (
              <p key={group.message} className="fc-error-group">
                {group.count}x {serviceText(group.message, tr)}
              </p>
            ))}
            <div className="fc-chips">
              {isActiveJob(job) && <PauseResumeButton job={job} actions={jobActions} />}
              {isActiveJob(job) && (
                <button type="button" disabled={jobActions.waiting(job.id)} onClick={() => jobActions.cancel(job.id)}>
                  {tr("Megszakítás", "Cancel")}
                </button>
              )}
              {!isActiveJob(job) && leftovers && (
                <button type="button" disabled={jobActions.waiting(job.id)} onClick={() => jobActions.retry(job.id)}>
                  {tr("Folytatás", "Continue")}
                </button>
              )}
              <button type="button" disabled={jobActions.waiting(job.id)} onClick={() => jobActions.restart(job.id)}>
                {tr("Újraindítás", "Restart")}
              </button>
              {redirectable && (
                <button
                  type="button"
                  data-testid="bc-job-redirect"
                  aria-expanded={redirecting.has(job.id)}
                  onClick={() => toggleRedirect(job.id)}
                >
                  {tr("Új célra irányítás", "Redirect Dest")}
                </button>
              )}
              {redirectable && redirecting.has(job.id) && (
                <>
                  <TextInput
                    testId="bc-job-redirect-dest"
                    value={redirect[job.id] ?? (job.dest_dir ? `local://${job.dest_dir}` : "")}
                    onValue={(value) => setRedirect((all) => ({ ...all, [job.id]: value }))}
                    // Enter continues here, as the button beside it does.
                    onKeyDown={(event) => {
                      if (event.key !== "Enter" || isComposing(event)) return;
                      event.preventDefault();
                      model.continueElsewhere(job.id);
                    }}
                  />
                  <button type="button" onClick={() => model.continueElsewhere(job.id)}>
                    {tr("Folytatás az új célon", "Continue Here")}
                  </button>
                </>
              )}
              <button type="button" data-testid="bc-job-backup" onClick={() => model.backupJob(job.id)}>
                {tr("Felhőbe mentés", "Cloud Backup")}
              </button>
              {(job.failed_files ?? 0) > 0 && (
                <button
                  type="button"
                  onClick={() =>
                    void downloadWithToken(
                      `/api/transfers/${encodeURIComponent(job.id)}/items?format=csv`,
                      `transfer-${job.id}-errors.csv`,
                    ).catch((failure) => model.setError(errorText(failure)))
                  }
                >
                  CSV
                </button>
              )}
              <NamedIconButton
                name={tr("Törlés a sávról", "Remove from the strip")}
                disabled={jobActions.waiting(job.id)}
                onClick={() => jobActions.remove(job.id)}
              >
                <Trash2 size={13} />
              </NamedIconButton>
            </div>
          </div>
        );
      })}
    </div>
  );
}
