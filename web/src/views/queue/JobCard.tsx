// One job of the queue: its title, mode and state, progress, the actions that fit its state, and
// its shards when opened.
import { CheckCircle2, Pause, Play, Send } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useBusyAction } from "../../components/useBusyAction";
import { stateText } from "../../helpers/state-names";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { kShardPage, listedJobQuery, withShardPage } from "./queue-pages";
import { jobPercent, jobState, lastSegment, schemeName, type QueueJob, type QueueShard } from "./queue-rules";
import { RemoveButton } from "./RemoveButton";

export function JobCard({
  job,
  open,
  onToggle,
  executing,
  onRun,
  act,
  onRemoved,
  onShardDone,
  onOpenKnowledge,
}: {
  job: QueueJob;
  open: boolean;
  onToggle: () => void;
  /** Whether this view started the job's run and waits for its answer. */
  executing: boolean;
  onRun: () => void;
  /** Runs a job request and tells `done` when it succeeds. */
  act: (work: () => Promise<unknown>, done: string) => Promise<unknown>;
  /** The service removed the job. */
  onRemoved: () => void;
  /** A shard was marked done: the job as the service answered. */
  onShardDone: (job: QueueJob) => void;
  onOpenKnowledge?: () => void;
}) {
  const { tr, trf } = useI18n();
  const state = jobState(job);
  const percent = jobPercent(job);
  const paused = state === "paused";
  // A job request or a shard completion runs one at a time: its buttons wait while it runs, so a
  // double click neither dispatches twice nor credits a shard twice.
  const requesting = useBusyAction();
  const completing = useBusyAction();
  // A listed job comes with its first shards; the rest are read a page at a time on request.
  const [morePages, setMorePages] = useState<QueueShard[]>([]);
  const shards = withShardPage(job.shards, morePages);
  const reading = useBusyAction();
  const readMore = () =>
    reading.run(() =>
      api.queueJobShardsList(job.id, { query: { offset: shards.length, limit: kShardPage } }).then(
        (page: { items: QueueShard[] }) => setMorePages((old) => withShardPage(old, page.items)),
        // An unread page leaves the list as it is; the button stays for another try.
        () => undefined,
      ),
    );
  // The requests a job not done yet takes: pause or resume, dispatch and retry.
  const requests: Array<{
    testId: string;
    icon?: ReactNode;
    label: string;
    work: () => Promise<unknown>;
    done: string;
  }> = [
    paused
      ? {
          testId: "jq-pause",
          icon: <Play size={14} />,
          label: tr("Folytatás", "Resume"),
          work: () => api.queueJobsResume(job.id, { body: {}, query: listedJobQuery }),
          done: tr("Feladat folytatva.", "Job resumed."),
        }
      : {
          testId: "jq-pause",
          icon: <Pause size={14} />,
          label: tr("Szünet", "Pause"),
          work: () => api.queueJobsPause(job.id, { body: {}, query: listedJobQuery }),
          done: tr("Feladat szüneteltetve.", "Job paused."),
        },
    {
      testId: "jq-dispatch",
      icon: <Send size={14} />,
      label: tr("Szétosztás", "Dispatch"),
      work: () => api.queueJobsDispatch(job.id, { query: listedJobQuery }),
      done: tr("Szeletek szétosztva!", "Dispatched shards!"),
    },
    {
      testId: "jq-retry",
      label: tr("Újra", "Retry"),
      work: () => api.queueJobsRetry(job.id, { body: {}, query: listedJobQuery }),
      done: tr("Várakozó szeletek visszaállítva.", "Pending shards reset."),
    },
  ];
  return (
    <div className="jq-card" data-testid="jq-job">
      <div className="pj-row">
        <strong className="pj-grow">{job.title}</strong>
        <span className="jq-pill">{stateText(job.distribution_mode, tr)}</span>
        <span className={`jq-pill jq-${state}`} data-testid="jq-job-status" data-status={job.status}>
          {stateText(job.status, tr)}
        </span>
      </div>
      <div className="jq-meta">
        {job.completed_shards}/{job.total_shards} ({percent}%) · {job.source_folder_uri || stateText(job.job_type, tr)}
        {job.zero_knowledge_blind && ` · ${schemeName(job.encryption_scheme)}`}
      </div>
      <div className="jq-bar">
        <div className={`jq-fill ${paused ? "paused" : ""}`} style={{ width: `${percent}%` }} />
      </div>
      <div className="pj-row jq-actions">
        {state !== "done" && !paused && (
          <button className="pj-btn primary" data-testid="jq-run" disabled={executing} onClick={onRun}>
            <Play size={14} /> {executing ? tr("Futtatás…", "Executing…") : tr("Futtatás", "Run")}
          </button>
        )}
        {state !== "done" &&
          requests.map((request) => (
            <button
              key={request.testId}
              className="pj-btn"
              data-testid={request.testId}
              disabled={requesting.busy}
              onClick={() => void requesting.run(() => act(request.work, request.done))}
            >
              {request.icon && <>{request.icon} </>}
              {request.label}
            </button>
          ))}
        {(job.job_type === "markdown_pii_anonymize" || job.job_type === "ocr_pdf_vision") && onOpenKnowledge && (
          <button className="pj-btn" data-testid="jq-open-knowledge" onClick={onOpenKnowledge}>
            {tr("Tudásbázis", "Knowledge base")}
          </button>
        )}
        <button className="pj-btn" data-testid="jq-shards-toggle" onClick={onToggle}>
          {trf("Szeletek ({0})", "Shards ({0})", [Math.max(job.total_shards, shards.length)])}
        </button>
        <RemoveButton remove={() => api.queueJobsDelete(job.id)} reload={onRemoved} />
      </div>
      {open &&
        shards.map((shard) => (
          <div key={shard.id} className="jq-shard" data-testid="jq-shard">
            <span>
              #{shard.shard_index + 1} · {lastSegment(shard.input_ref)}
            </span>
            <span className="jq-pill">{stateText(shard.status, tr)}</span>
            {shard.pq_envelope_id && (
              <span className="jq-dim jq-envelope" data-testid="jq-envelope">
                {shard.pq_envelope_id}
              </span>
            )}
            <span className="jq-dim">{shard.assigned_node_name || tr("Kiosztásra vár", "Unassigned")}</span>
            {shard.reward_credits > 0 && <span className="jq-dim"> · {shard.reward_credits.toFixed(1)} VAD</span>}
            {shard.status === "completed" ? (
              <span className="jq-dim jq-summary">{shard.result_summary}</span>
            ) : (
              <button
                className="pj-btn"
                data-testid="jq-shard-complete"
                disabled={completing.busy}
                onClick={() =>
                  // A refused completion leaves the job as it is and tells nothing.
                  void completing.run(() =>
                    api
                      .queueShardComplete(job.id, shard.id, {
                        body: { worker_is_self: shard.is_community_worker },
                        query: listedJobQuery,
                      })
                      .then(
                        (answer: QueueJob) => onShardDone(answer),
                        () => undefined,
                      ),
                  )
                }
              >
                <CheckCircle2 size={14} />{" "}
                {shard.is_community_worker
                  ? tr("Kész (+Kredit)", "Complete (+Credit)")
                  : tr("Készre jelöl", "Mark Done")}
              </button>
            )}
          </div>
        ))}
      {open && shards.length < job.total_shards && (
        <button className="pj-btn" data-testid="jq-shards-more" disabled={reading.busy} onClick={() => void readMore()}>
          {tr("Több", "More")}
        </button>
      )}
    </div>
  );
}
