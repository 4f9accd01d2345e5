// The job queue (module `jorrimund`): jobs split into shards that run here or on the user's own
// machines, their progress and credits, the workers and the confidential enclaves. A sealed
// job's shard commitment is the hash of a post-quantum sealing of its input: it binds the input,
// it does not hide it, and the view says no more than that.
import { CheckCircle2, FolderOpen, Pause, Play, Plus, RefreshCw, Send, ShieldCheck, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { firstPageQuery, firstPageThenWhole } from "../../helpers/list-page";
import { stateText } from "../../helpers/state-names";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { usePicker } from "../picker/usePicker";
import {
  applyPicked,
  createBody,
  escrowAmount,
  executionCounts,
  filterJobs,
  JOB_FILTERS,
  JOB_PRESETS,
  jobPercent,
  jobState,
  lastSegment,
  runAllCandidates,
  type CreateForm,
  type CreditSummary,
  type Enclave,
  type QueueJob,
  type QueueWorker,
} from "./queue-rules";
import "../projects/projects.css";
import "./queue.css";

const kCardPage = 100;
// The lists of the last load: the view opens on them at once and refreshes behind them.
const kCacheKey = "jorrimund_v1";
interface Cached {
  jobs: QueueJob[];
  workers: QueueWorker[];
  enclaves: Enclave[];
  credits: CreditSummary | null;
}

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
const JOB_TYPES = [
  "markdown_pii_anonymize",
  "photo_ai_batch",
  "video_transcode",
  "audio_transcribe",
  "llm_batch",
  "embedding",
];
const MODES = ["own_machines", "rented_enclave", "vurad_network"];

export default function JorrimundView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  const { picker, pickMany } = usePicker();
  const [tab, setTab] = useState<"jobs" | "create" | "workers">("jobs");
  const cached = useMemo(() => readViewCache<Cached>(kCacheKey), []);
  const [jobs, setJobs] = useState<QueueJob[]>(cached?.jobs ?? []);
  const [workers, setWorkers] = useState<QueueWorker[]>(cached?.workers ?? []);
  const [credits, setCredits] = useState<CreditSummary | null>(cached?.credits ?? null);
  const [enclaves, setEnclaves] = useState<Enclave[]>(cached?.enclaves ?? []);
  // The placeholder shows only while nothing is cached and the first load runs.
  const [loading, setLoading] = useState(cached === null);
  const [filter, setFilter] = useState("all");
  const [search, setSearch] = useState("");
  const [open, setOpen] = useState<Set<string>>(new Set());
  // Cards drawn: a page at a time, so a queue of thousands of jobs opens at once.
  const [cardLimit, setCardLimit] = useState(kCardPage);
  const [form, setForm] = useState<CreateForm>({
    title: "",
    jobType: "markdown_pii_anonymize",
    mode: "own_machines",
    model: "qwen2.5:3b",
    shardCount: "4",
    reward: "2.5",
    source: props.activeLocalUri ?? "",
    files: [],
    sealed: true,
  });
  const [runAfter, setRunAfter] = useState(true);
  const [enclaveName, setEnclaveName] = useState("");
  const [enclaveRegion, setEnclaveRegion] = useState("EU-DE");
  const [enclaveProvider, setEnclaveProvider] = useState("quendrial_eu_enclave");
  const [enclaveEndpoint, setEnclaveEndpoint] = useState("");
  const [enclaveRate, setEnclaveRate] = useState("4");

  // Whether the jobs shown are the whole queue (not its first page, nor nothing yet).
  const wholeQueue = useRef(false);
  const load = useCallback(async () => {
    try {
      // Before the first whole queue, its first page shows at once; the whole one follows.
      const [j, w, c] = await firstPageThenWhole<QueueJob, [unknown, unknown, unknown]>(
        () => api.queueJobsList({ query: firstPageQuery() }),
        setJobs,
        () => wholeQueue.current,
        () => Promise.all([api.queueJobsList(), api.queueWorkers(), api.queueCredits()]),
      );
      wholeQueue.current = true;
      const loaded: Cached = {
        jobs: j as QueueJob[],
        workers: w as QueueWorker[],
        credits: c as CreditSummary,
        enclaves: (await api.queueEnclavesList().catch(() => [])) ?? [],
      };
      setJobs(loaded.jobs);
      setWorkers(loaded.workers);
      setCredits(loaded.credits);
      setEnclaves(loaded.enclaves);
      writeViewCache(kCacheKey, loaded);
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, [toast]);
  useEffect(() => {
    void load();
  }, [load]);
  // Runs go on in the service after the answer: follow them while one is not done.
  // A job started here is followed until it ends, also while the service has not yet marked
  // it running (the start answers before the background run takes the job).
  const [started, setStarted] = useState<ReadonlySet<string>>(() => new Set());
  const anyRunning =
    jobs.some((job) => jobState(job) === "running") ||
    jobs.some((job) => started.has(job.id) && jobState(job) !== "done" && jobState(job) !== "paused");
  useEffect(() => {
    if (!anyRunning) return;
    const timer = window.setInterval(() => void load(), 1500);
    return () => window.clearInterval(timer);
  }, [anyRunning, load]);

  const replace = (job: QueueJob) => setJobs((list) => [job, ...list.filter((other) => other.id !== job.id)]);
  const act = async (work: () => Promise<unknown>, done?: string) => {
    try {
      const answer = (await work()) as QueueJob | { job: QueueJob };
      if (answer && "job" in answer) replace(answer.job);
      else if (answer && "id" in answer) replace(answer);
      if (done) toast(done);
      void load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const [executing, setExecuting] = useState<string | null>(null);
  const [runningAll, setRunningAll] = useState(false);
  const execute = async (job: QueueJob) => {
    setStarted((ids) => new Set(ids).add(job.id));
    const answer = (await api.queueJobsExecute(job.id, { body: {} })) as {
      job?: QueueJob;
      executions?: Array<{ executed_via?: string }>;
    };
    if (answer?.job) replace(answer.job);
    return answer;
  };
  const runJob = async (job: QueueJob) => {
    setExecuting(job.id);
    try {
      const counts = executionCounts((await execute(job)).executions);
      toast(
        trf("{0} szelet lefuttatva ({1} P2P, {2} helyi).", "{0} shards executed ({1} P2P, {2} local).", [
          counts.total,
          counts.p2p,
          counts.local,
        ]),
      );
      void load();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setExecuting(null);
    }
  };
  const runAll = async () => {
    const candidates = runAllCandidates(jobs);
    if (candidates.length === 0) {
      toast(tr("Nincs indítható várakozó feladat.", "No pending jobs to run."));
      return;
    }
    setRunningAll(true);
    try {
      // One after another; the first failure stops the loop.
      for (const job of candidates) await execute(job);
      toast(trf("{0} feladat-köteg lefuttatva!", "Executed {0} queue jobs!", [candidates.length]));
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setRunningAll(false);
      void load();
    }
  };
  const clearCompleted = async () => {
    try {
      const answer = (await api.queueJobsClearCompleted({ body: {} })) as { removed: number };
      toast(trf("{0} kész feladat törölve a sorból.", "Cleared {0} completed jobs.", [answer.removed]));
      await load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const create = async () => {
    const body = createBody(form);
    if (!body) return;
    try {
      const job = await api.queueJobsCreate({ body });
      replace(job);
      let shown = job;
      if (runAfter) {
        const run = (await api.queueJobsExecute(job.id, { body: {} })) as { job?: QueueJob };
        if (run?.job) shown = run.job;
        replace(shown);
        setStarted((ids) => new Set(ids).add(job.id));
      }
      setForm((f) => ({ ...f, title: "", files: [] }));
      setTab("jobs");
      toast(
        runAfter
          ? trf(
              "Feladat-sor létrehozva és elindítva ({0}/{1} szelet kész).",
              "Queue job created & executed ({0}/{1} shards).",
              [shown.completed_shards, shown.total_shards],
            )
          : trf("Feladat-sor létrehozva ({0} PQ-védett szelet).", "Queue job created ({0} shards).", [
              job.total_shards,
            ]),
      );
      void load();
    } catch (failure) {
      toast(errorText(failure));
    }
  };

  const visible = useMemo(() => filterJobs(jobs, filter, search), [jobs, filter, search]);
  const online = workers.filter((w) => w.online);
  const community = workers.filter((w) => w.kind === "vurad_community").length;

  if (loading) return <LoadingPlaceholder moduleId="jorrimund" />;
  return (
    <div className="jq-view" data-testid="jorrimund-view">
      <div className="pj-row jq-head">
        <h2 className="jq-title">Jorrimund</h2>
        <span className="pj-grow" />
        <button
          className="pj-btn"
          data-testid="jq-run-all"
          disabled={runningAll || !jobs.some((job) => ["queued", "running"].includes(jobState(job)))}
          onClick={() => void runAll()}
        >
          <Play size={14} /> {runningAll ? tr("Futtatás…", "Executing…") : tr("Összes futtatása", "Run all")}
        </button>
        <button className="pj-btn" data-testid="jq-refresh" onClick={() => void load()}>
          <RefreshCw size={14} /> {tr("Frissítés", "Refresh")}
        </button>
        <button className="pj-btn primary" data-testid="jq-new" onClick={() => setTab("create")}>
          <Plus size={14} /> {tr("Új feladat", "New job")}
        </button>
      </div>
      <div className="jq-counters">
        <div className="jq-counter" data-testid="jq-balance">
          <strong>{(credits?.balance ?? 250).toFixed(1)} VAD</strong>
          <span>{trf("Letét: {0} VAD", "Escrow: {0} VAD", [(credits?.escrow_held ?? 0).toFixed(1)])}</span>
        </div>
        <div className="jq-counter">
          <strong>{online.length}</strong>
          <span>{trf("{0} saját · {1} Zozuz", "{0} own · {1} Zozuz", [workers.length - community, community])}</span>
        </div>
        <div className="jq-counter">
          <strong>ML-KEM-768 + X25519</strong>
          <span>{tr("a szeletek bemenetéhez kötött lenyomat", "a hash bound to each shard's input")}</span>
        </div>
      </div>
      <div className="pj-row jq-tabs" role="tablist">
        {(["jobs", "create", "workers"] as const).map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            className={`pj-btn ${tab === name ? "primary" : ""}`}
            data-testid={`jq-tab-${name}`}
            onClick={() => setTab(name)}
          >
            {name === "jobs"
              ? tr("Feladatok", "Jobs")
              : name === "create"
                ? tr("Létrehozás", "Create")
                : trf("Munkások ({0})", "Workers ({0})", [online.length])}
          </button>
        ))}
      </div>
      {tab === "jobs" && (
        <>
          <div className="pj-row">
            <select
              className="pj-input"
              data-testid="jq-filter"
              aria-label={tr("Szűrés állapot szerint", "Filter by state")}
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            >
              {JOB_FILTERS.map((name) => (
                <option key={name} value={name}>
                  {stateText(name, tr)}
                </option>
              ))}
            </select>
            <input
              className="pj-input pj-grow"
              placeholder={tr("Keresés…", "Search…")}
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {jobs.some((job) => jobState(job) === "done") && (
              <button className="pj-btn" data-testid="jq-clear" onClick={() => void clearCompleted()}>
                {tr("Készek törlése", "Clear completed")}
              </button>
            )}
          </div>
          {visible.length === 0 && <p className="jq-empty">{tr("Nincs feladat a sorban.", "No jobs in the queue.")}</p>}
          {visible.slice(0, cardLimit).map((job) => {
            const state = jobState(job);
            const percent = jobPercent(job);
            return (
              <div key={job.id} className="jq-card" data-testid="jq-job">
                <div className="pj-row">
                  <strong className="pj-grow">{job.title}</strong>
                  <span className="jq-pill">{stateText(job.distribution_mode, tr)}</span>
                  <span className={`jq-pill jq-${state}`} data-testid="jq-job-status" data-status={job.status}>
                    {stateText(job.status, tr)}
                  </span>
                </div>
                <div className="jq-meta">
                  {job.completed_shards}/{job.total_shards} ({percent}%) · {job.source_folder_uri || job.job_type}
                  {job.encryption_scheme !== "none" && ` · ${job.encryption_scheme}`}
                </div>
                <div className="jq-bar">
                  <div className={`jq-fill ${state === "paused" ? "paused" : ""}`} style={{ width: `${percent}%` }} />
                </div>
                <div className="pj-row jq-actions">
                  {state !== "done" && state !== "paused" && (
                    <button
                      className="pj-btn primary"
                      data-testid="jq-run"
                      disabled={executing === job.id}
                      onClick={() => void runJob(job)}
                    >
                      <Play size={14} /> {executing === job.id ? tr("Futtatás…", "Executing…") : tr("Futtatás", "Run")}
                    </button>
                  )}
                  {state !== "done" && (
                    <>
                      <button
                        className="pj-btn"
                        data-testid="jq-pause"
                        onClick={() =>
                          void (state === "paused"
                            ? act(
                                () => api.queueJobsResume(job.id, { body: {} }),
                                tr("Feladat folytatva.", "Job resumed."),
                              )
                            : act(
                                () => api.queueJobsPause(job.id, { body: {} }),
                                tr("Feladat szüneteltetve.", "Job paused."),
                              ))
                        }
                      >
                        {state === "paused" ? <Play size={14} /> : <Pause size={14} />}{" "}
                        {state === "paused" ? tr("Folytatás", "Resume") : tr("Szünet", "Pause")}
                      </button>
                      <button
                        className="pj-btn"
                        data-testid="jq-dispatch"
                        onClick={() =>
                          void act(
                            () => api.queueJobsDispatch(job.id),
                            tr("Szeletek szétosztva!", "Dispatched shards!"),
                          )
                        }
                      >
                        <Send size={14} /> {tr("Szétosztás", "Dispatch")}
                      </button>
                      <button
                        className="pj-btn"
                        data-testid="jq-retry"
                        onClick={() =>
                          void act(
                            () => api.queueJobsRetry(job.id, { body: {} }),
                            tr("Várakozó szeletek visszaállítva.", "Pending shards reset."),
                          )
                        }
                      >
                        {tr("Újra", "Retry")}
                      </button>
                    </>
                  )}
                  {(job.job_type === "markdown_pii_anonymize" || job.job_type === "ocr_pdf_vision") &&
                    props.onOpenModule && (
                      <button
                        className="pj-btn"
                        data-testid="jq-open-knowledge"
                        onClick={() => props.onOpenModule?.("ysmerwood")}
                      >
                        {tr("Tudásbázis", "Knowledge base")}
                      </button>
                    )}
                  <button
                    className="pj-btn"
                    data-testid="jq-shards-toggle"
                    onClick={() =>
                      setOpen((set) => {
                        const next = new Set(set);
                        if (next.has(job.id)) next.delete(job.id);
                        else next.add(job.id);
                        return next;
                      })
                    }
                  >
                    {trf("Szeletek ({0})", "Shards ({0})", [job.shards.length])}
                  </button>
                  <button
                    className="pj-btn danger"
                    onClick={() => void api.queueJobsDelete(job.id).then(load, () => undefined)}
                  >
                    <Trash2 size={14} />
                  </button>
                </div>
                {open.has(job.id) &&
                  job.shards.map((shard) => (
                    <div key={shard.id} className="jq-shard" data-testid="jq-shard">
                      <span>
                        #{shard.shard_index + 1} · {lastSegment(shard.input_ref)}
                      </span>
                      <span className="jq-pill">{stateText(shard.status, tr)}</span>
                      <span className="jq-dim">{shard.assigned_node_name || tr("Kiosztásra vár", "Unassigned")}</span>
                      {shard.reward_credits > 0 && (
                        <span className="jq-dim"> · {shard.reward_credits.toFixed(1)} VAD</span>
                      )}
                      {shard.status === "completed" ? (
                        <span className="jq-dim jq-summary">{shard.result_summary}</span>
                      ) : (
                        <button
                          className="pj-btn"
                          onClick={() =>
                            void api
                              .queueShardComplete(job.id, shard.id, {
                                body: { worker_is_self: shard.is_community_worker },
                              })
                              .then(load, () => undefined)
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
              </div>
            );
          })}
          {visible.length > cardLimit && (
            <button className="pj-btn" data-testid="jq-more" onClick={() => setCardLimit(cardLimit + kCardPage)}>
              {trf("Továbbiak ({0})", "More ({0})", [visible.length - cardLimit])}
            </button>
          )}
        </>
      )}
      {tab === "create" && (
        <div className="jq-card jq-form">
          <div className="pj-row jq-presets" data-testid="jq-presets">
            {JOB_PRESETS.map((preset) => (
              <button
                key={preset.jobType}
                className={`pj-btn ${form.jobType === preset.jobType ? "primary" : ""}`}
                data-testid="jq-preset"
                data-type={preset.jobType}
                onClick={() =>
                  setForm({ ...form, jobType: preset.jobType, model: preset.model, title: tr(preset.hu, preset.en) })
                }
              >
                {tr(preset.hu, preset.en)}
              </button>
            ))}
          </div>
          <input
            className="pj-input"
            data-testid="jq-title"
            placeholder={tr("Cím", "Title")}
            value={form.title}
            onChange={(e) => setForm({ ...form, title: e.target.value })}
          />
          <div className="pj-row">
            <select
              className="pj-input"
              data-testid="jq-type"
              value={form.jobType}
              onChange={(e) => setForm({ ...form, jobType: e.target.value })}
            >
              {JOB_TYPES.map((name) => (
                <option key={name} value={name}>
                  {stateText(name, tr)}
                </option>
              ))}
            </select>
            <select
              className="pj-input"
              data-testid="jq-mode"
              value={form.mode}
              onChange={(e) => setForm({ ...form, mode: e.target.value })}
            >
              {MODES.map((name) => (
                <option key={name} value={name}>
                  {stateText(name, tr)}
                </option>
              ))}
            </select>
          </div>
          <div className="pj-row">
            <input
              className="pj-input pj-grow"
              data-testid="jq-source"
              placeholder={tr("Forrás mappa", "Source folder")}
              value={form.source}
              onChange={(e) => setForm({ ...form, source: e.target.value })}
            />
            <button
              className="pj-btn"
              data-testid="jq-pick"
              onClick={() =>
                void pickMany(form.source.trim() || "local:///", tr("Forrás kiválasztása", "Choose the source")).then(
                  (picked) => setForm((f) => applyPicked(f, picked)),
                )
              }
            >
              <FolderOpen size={14} /> {tr("Tallózás", "Browse")}
            </button>
          </div>
          {form.files.length > 0 && (
            <div className="jq-chips" data-testid="jq-files">
              {form.files.map((file) => (
                <span key={file} className="jq-chip" data-testid="jq-file">
                  {lastSegment(file)}
                  <button
                    aria-label={tr("Eltávolítás", "Remove")}
                    onClick={() => setForm((f) => ({ ...f, files: f.files.filter((other) => other !== file) }))}
                  >
                    <X size={12} />
                  </button>
                </span>
              ))}
              <button className="pj-btn" data-testid="jq-files-clear" onClick={() => setForm({ ...form, files: [] })}>
                {tr("Mind törlése", "Clear all")}
              </button>
            </div>
          )}
          <div className="pj-row">
            <input
              className="pj-input"
              value={form.model}
              onChange={(e) => setForm({ ...form, model: e.target.value })}
            />
            <input
              className="pj-input"
              data-testid="jq-count"
              disabled={form.files.length > 0}
              value={form.files.length > 0 ? String(form.files.length) : form.shardCount}
              onChange={(e) => setForm({ ...form, shardCount: e.target.value })}
            />
            {form.mode === "vurad_network" && (
              <input
                className="pj-input"
                value={form.reward}
                onChange={(e) => setForm({ ...form, reward: e.target.value })}
              />
            )}
          </div>
          <label className="jq-check">
            <input
              type="checkbox"
              checked={form.sealed}
              onChange={(e) => setForm({ ...form, sealed: e.target.checked })}
            />
            {tr(
              "Bemenetek lenyomata PQ lezárás fölött (ML-KEM-768 + X25519)",
              "Input hashes over a PQ sealing (ML-KEM-768 + X25519)",
            )}
          </label>
          <label className="jq-check">
            <input
              type="checkbox"
              data-testid="jq-run-after"
              checked={runAfter}
              onChange={(e) => setRunAfter(e.target.checked)}
            />
            {tr("Indítás létrehozás után", "Run after creating")}
          </label>
          <div className="pj-row">
            <button
              className="pj-btn primary"
              data-testid="jq-create"
              disabled={!form.title.trim()}
              onClick={() => void create()}
            >
              {form.mode === "vurad_network"
                ? trf("Köteg kiadása ({0} VAD letét)", "Submit ({0} VAD escrow)", [escrowAmount(form)])
                : tr("Köteg létrehozása & indítása", "Create & Queue Job")}
            </button>
            <button className="pj-btn" onClick={() => setTab("jobs")}>
              {tr("Mégse", "Cancel")}
            </button>
          </div>
        </div>
      )}
      {tab === "workers" && (
        <>
          <div className="jq-workers">
            {workers.map((worker) => (
              <div
                key={worker.id}
                className="jq-card jq-worker"
                title={worker.privacy_guarantee}
                data-testid="jq-worker"
              >
                <div className="pj-row">
                  <span className={`jq-dot ${worker.online ? "on" : ""}`} />
                  <strong>{worker.name}</strong>
                </div>
                <div className="jq-dim">{worker.hardware_label}</div>
                {worker.cpu_cores != null && worker.ram_gb != null && (
                  <div className="jq-dim">
                    {trf("{0} mag · {1} GB RAM", "{0} cores · {1} GB RAM", [
                      worker.cpu_cores,
                      Math.round(worker.ram_gb),
                    ])}
                  </div>
                )}
                {worker.rtt_ms != null && <div className="jq-dim">{worker.rtt_ms} ms</div>}
                <div className="jq-dim">{worker.runtimes.slice(0, 3).join(" · ")}</div>
                <span className="jq-pill">
                  {worker.risk_label ||
                    (worker.kind === "vurad_community"
                      ? tr("Tier 3 · Zozuz", "Tier 3 · Zozuz")
                      : tr("Tier 1 · Saját", "Tier 1 · Own"))}
                </span>
              </div>
            ))}
          </div>
          <div className="jq-card">
            <div className="pj-row">
              <input
                className="pj-input pj-grow"
                data-testid="jq-enclave-name"
                placeholder={tr("Enklávé neve", "Enclave name")}
                value={enclaveName}
                onChange={(e) => setEnclaveName(e.target.value)}
              />
              <select
                className="pj-input"
                data-testid="jq-enclave-region"
                value={enclaveRegion}
                onChange={(e) => setEnclaveRegion(e.target.value)}
              >
                {["EU-DE", "EU-HU", "EU-FI", "LOCAL"].map((region) => (
                  <option key={region} value={region}>
                    {region}
                  </option>
                ))}
              </select>
              <select
                className="pj-input"
                data-testid="jq-enclave-provider"
                value={enclaveProvider}
                onChange={(e) => setEnclaveProvider(e.target.value)}
              >
                <option value="quendrial_eu_enclave">
                  {tr("Quendrial szuverén EU enklávé", "Quendrial sovereign EU enclave")}
                </option>
                <option value="intel_tdx_self">{tr("Saját TDX / SEV-SNP", "Self-hosted TDX / SEV-SNP")}</option>
              </select>
              <input
                className="pj-input"
                data-testid="jq-enclave-endpoint"
                placeholder={tr("Végpont URL", "Endpoint URL")}
                value={enclaveEndpoint}
                onChange={(e) => setEnclaveEndpoint(e.target.value)}
              />
              <input
                className="pj-input jq-narrow"
                data-testid="jq-enclave-rate"
                inputMode="decimal"
                title={tr("Óradíj (VAD/h)", "Hourly rate (VAD/h)")}
                value={enclaveRate}
                onChange={(e) => setEnclaveRate(e.target.value)}
              />
              <button
                className="pj-btn primary"
                disabled={!enclaveName.trim()}
                onClick={() =>
                  void api
                    .queueEnclavesUpsert({
                      body: {
                        name: enclaveName.trim(),
                        provider: enclaveProvider,
                        region: enclaveRegion,
                        endpoint_url: enclaveEndpoint.trim(),
                        hourly_vad_rate:
                          Number.isFinite(Number(enclaveRate)) && enclaveRate.trim() ? Number(enclaveRate) : 4,
                        enabled: true,
                      },
                    })
                    .then(() => {
                      setEnclaveName("");
                      setEnclaveEndpoint("");
                      toast(tr("Enklávé PQ kulcspárral regisztrálva.", "Enclave registered with ML-KEM-768 keys."));
                      return load();
                    })
                    .catch((failure) => toast(errorText(failure)))
                }
              >
                <Plus size={14} /> {tr("Enklávé", "Enclave")}
              </button>
            </div>
            {enclaves.map((enclave) => (
              <div key={enclave.id} className="jq-shard" data-testid="jq-enclave">
                <strong>{enclave.name}</strong>
                <span className="jq-dim">
                  {enclave.region} · {enclave.pq_key_id} · {enclave.hourly_vad_rate} VAD/h ·{" "}
                  {enclave.attestation_hash.slice(0, 18)}
                </span>
                <span className="jq-dim">
                  {enclave.verified_at_ms
                    ? trf("Igazolva: {0}", "Verified: {0}", [new Date(enclave.verified_at_ms).toLocaleString()])
                    : tr("Még nem hitelesítve", "Not verified yet")}
                </span>
                <button
                  className="pj-btn"
                  onClick={() =>
                    void api
                      .queueEnclavesVerify(enclave.id, { body: {} })
                      .then((answer: { pq_key_id?: string; ciphertext_bytes?: number }) => {
                        toast(
                          trf(
                            "PQ Attestation sikeres ({0} · {1} B boríték).",
                            "PQ Attestation verified ({0} · {1} B envelope).",
                            [answer?.pq_key_id ?? enclave.pq_key_id, answer?.ciphertext_bytes ?? 0],
                          ),
                        );
                        return load();
                      })
                      .catch((failure) => toast(errorText(failure)))
                  }
                >
                  <ShieldCheck size={14} /> {tr("PQ lezárás próbája", "Verify PQ Seal")}
                </button>
                <button
                  className="pj-btn danger"
                  onClick={() => void api.queueEnclavesDelete(enclave.id).then(load, () => undefined)}
                >
                  <Trash2 size={14} />
                </button>
              </div>
            ))}
          </div>
        </>
      )}
      {picker}
    </div>
  );
}
