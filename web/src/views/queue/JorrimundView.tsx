// The job queue (module `jorrimund`): jobs split into shards that run here or on the user's own
// machines, their progress and credits, the workers and the confidential enclaves. A sealed
// job's shard commitment is the hash of a post-quantum sealing of its input: it binds the input,
// it does not hide it, and the view says no more than that.
import { ReadFailure } from "../../components/ReadFailure";
import { Play, Plus, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { firstPageQuery } from "../../helpers/list-page";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { TabStrip } from "../../components/TabStrip";
import { orToastFailure } from "../../components/toast-failure";
import { failureText } from "../../components/error-text";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { usePicker } from "../picker/usePicker";
import { CreateJobForm } from "./CreateJobForm";
import { useCreateForm } from "./useCreateForm";
import { JobCard } from "./JobCard";
import { kQueuePageJobs, listedJobQuery, readQueuePages } from "./queue-pages";
import {
  createBody,
  executionCounts,
  filterJobs,
  filterChoices,
  jobState,
  runAllCandidates,
  withJob,
  type CreditSummary,
  type Enclave,
  type QueueJob,
  type QueueWorker,
} from "./queue-rules";
import "../projects/projects.css";
import "./queue.css";
import { WorkersTab } from "./WorkersTab";
import { stateText } from "../../helpers/state-names";

type Tab = "jobs" | "create" | "workers";

const kCardPage = 100;
// The lists of the last load: the view opens on them at once and refreshes behind them.
const kCacheKey = "jorrimund_v1";
interface Cached {
  jobs: QueueJob[];
  workers: QueueWorker[];
  enclaves: Enclave[];
  credits: CreditSummary | null;
}

export default function JorrimundView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
  const toast = props.showToast;
  // Every failure is told as "Error: " and its text.
  const attempt = (action: () => Promise<unknown>) => orToastFailure(toast, action, failureText);
  const { picker, pickMany } = usePicker();
  const [tab, setTab] = useState<Tab>("jobs");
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
  const createForm = useCreateForm(props.activeLocalUri ?? "");
  const { form, runAfter } = createForm;

  // Whether the jobs shown are the whole queue (not its first page, nor nothing yet).
  const wholeQueue = useRef(false);
  // The timed refresh and the reload after each action overlap: an answer is shown only while no
  // later one (nor a later change made here, a job answered or removed) is shown already, so a
  // slow answer never brings back a job just removed or a state just changed.
  const order = useAnswerOrder();
  // Why the queue could not be read, until a read succeeds: said in place of "No jobs in the queue."
  const [readError, setReadError] = useState("");
  const load = useCallback(async () => {
    const asked = order();
    try {
      // The queue is read a page at a time (each answer about a megabyte at most); before the
      // first whole queue, its first page shows at once and the others follow.
      const pages = readQueuePages(
        (offset) => api.queueJobsList({ query: offset === 0 ? firstPageQuery() : { offset, limit: kQueuePageJobs } }),
        (rows) => {
          if (wholeQueue.current || !asked.show()) return;
          setJobs(rows);
          // The first page is drawn at once; the placeholder does not wait for the whole queue.
          setLoading(false);
        },
      );
      const [j, w, c] = await Promise.all([pages, api.queueWorkers(), api.queueCredits()]);
      const loaded: Cached = {
        jobs: j as QueueJob[],
        workers: w as QueueWorker[],
        credits: c as CreditSummary,
        enclaves: (await api.queueEnclavesList().catch(() => [])) ?? [],
      };
      if (!asked.show()) return;
      wholeQueue.current = true;
      setJobs(loaded.jobs);
      setWorkers(loaded.workers);
      setCredits(loaded.credits);
      setEnclaves(loaded.enclaves);
      setReadError("");
      writeViewCache(kCacheKey, loaded);
    } catch (failure) {
      if (asked.newest()) setReadError(failureText(failure));
    } finally {
      setLoading(false);
    }
  }, [order]);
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

  // An answered job takes its own place in the list; a new one goes first.
  // A change made here counts as shown after every request asked before it.
  const replace = (job: QueueJob) => {
    order().show();
    setJobs((list) => withJob(list, job));
  };
  // Runs a request; on success tells what `done` makes of its answer and reloads, on failure tells why.
  const request = <T,>(work: () => Promise<T>, done: (answer: T) => string) =>
    attempt(async () => {
      toast(done(await work()));
      void load();
    });
  // A request on one job: its answer (the job, or the job inside it) shows at once.
  const act = (work: () => Promise<unknown>, done: string) =>
    request(work as () => Promise<QueueJob | { job: QueueJob } | null>, (answer) => {
      if (answer && "job" in answer) replace(answer.job);
      else if (answer && "id" in answer) replace(answer);
      return done;
    });
  const toggleOpen = (id: string) =>
    setOpen((set) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  // The jobs whose run this view started and waits for, by a job's Run or by Run All: each Run
  // waits for its job's own answer, so a job Run All is running takes no second run from its
  // card, and Run All does not start again a job whose own run is on its way.
  const [executing, setExecuting] = useState<ReadonlySet<string>>(() => new Set());
  const executingNow = useRef(new Set<string>());
  const markExecuting = (id: string, on: boolean) => {
    if (on) executingNow.current.add(id);
    else executingNow.current.delete(id);
    setExecuting(new Set(executingNow.current));
  };
  const [runningAll, setRunningAll] = useState(false);
  const execute = async (job: QueueJob) => {
    markExecuting(job.id, true);
    setStarted((ids) => new Set(ids).add(job.id));
    let answer: { job?: QueueJob; executions?: Array<{ executed_via?: string }> };
    try {
      answer = (await api.queueJobsExecute(job.id, { body: {}, query: listedJobQuery })) as typeof answer;
    } catch (failure) {
      // A start the service refused runs nothing: the job is not followed, so a refusal (or a
      // service that is gone) does not poll the queue for good.
      setStarted((ids) => {
        const next = new Set(ids);
        next.delete(job.id);
        return next;
      });
      throw failure;
    } finally {
      markExecuting(job.id, false);
    }
    if (answer?.job) replace(answer.job);
    return answer;
  };
  const runJob = async (job: QueueJob) => {
    if (executingNow.current.has(job.id)) return;
    await attempt(async () => {
      const counts = executionCounts((await execute(job)).executions);
      toast(
        trf("{0} szelet lefuttatva ({1} P2P, {2} helyi).", "{0} shards executed ({1} P2P, {2} local).", [
          counts.total,
          counts.p2p,
          counts.local,
        ]),
      );
      void load();
    });
  };
  const runAll = async () => {
    const candidates = runAllCandidates(jobs).filter((job) => !executingNow.current.has(job.id));
    if (candidates.length === 0) {
      toast(tr("Nincs indítható várakozó feladat.", "No pending jobs to run."));
      return;
    }
    setRunningAll(true);
    await attempt(async () => {
      // One after another; the first failure stops the loop.
      for (const job of candidates) await execute(job);
      toast(trf("{0} feladat-köteg lefuttatva!", "Executed {0} queue jobs!", [candidates.length]));
    });
    setRunningAll(false);
    void load();
  };
  // Clearing runs once at a time: a second press would clear nothing and tell "0".
  const clearing = useBusyAction();
  const clearCompleted = () =>
    clearing.run(() =>
      request(
        () => api.queueJobsClearCompleted({ body: {} }) as Promise<{ removed: number }>,
        (answer) => trf("{0} kész feladat törölve a sorból.", "Cleared {0} completed jobs.", [answer.removed]),
      ),
    );

  // The create button stays disabled while the job is being created (and started).
  const creating = useBusyAction();
  const create = async () => {
    const body = createBody(form);
    if (!body) return;
    await creating.run(() =>
      attempt(async () => {
        const job = await api.queueJobsCreate({ body, query: listedJobQuery });
        replace(job);
        // The job exists from here on: the form is done with, so that a second press after a
        // refused run creates no second job; the job waits in the list to be run again.
        const done = () => {
          createForm.setForm((f) => ({ ...f, title: "", files: [] }));
          setTab("jobs");
        };
        let shown = job;
        if (runAfter) {
          let run: { job?: QueueJob };
          try {
            run = (await api.queueJobsExecute(job.id, { body: {}, query: listedJobQuery })) as { job?: QueueJob };
          } catch (failure) {
            done();
            void load();
            throw failure;
          }
          if (run?.job) shown = run.job;
          replace(shown);
          setStarted((ids) => new Set(ids).add(job.id));
        }
        done();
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
      }),
    );
  };

  const visible = useMemo(() => filterJobs(jobs, filter, search), [jobs, filter, search]);
  const filterOptions = useMemo(() => filterChoices(jobs, (code) => stateText(code, tr)), [jobs, tr]);
  const online = workers.filter((w) => w.online);
  const community = workers.filter((w) => w.kind === "vurad_community").length;

  const tabs: Array<[Tab, string]> = [
    ["jobs", tr("Feladatok", "Jobs")],
    ["create", tr("Létrehozás", "Create")],
    ["workers", trf("Munkások ({0})", "Workers ({0})", [online.length])],
  ];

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
      <TabStrip
        className="pj-row jq-tabs"
        tabClassName="pj-btn"
        activeClassName="primary"
        tabs={tabs.map(([name, label]) => ({ id: name, label, testId: `jq-tab-${name}` }))}
        value={tab}
        onChange={setTab}
      />
      {tab === "jobs" && (
        <>
          <div className="jq-counters">
            <div className="jq-counter" data-testid="jq-balance">
              <strong>{(credits?.balance ?? 250).toFixed(1)} VAD</strong>
              <span>{trf("Letét: {0} VAD", "Escrow: {0} VAD", [(credits?.escrow_held ?? 0).toFixed(1)])}</span>
            </div>
            <div className="jq-counter">
              <strong>{online.length}</strong>
              <span>
                {trf("{0} saját · {1} Zozuz", "{0} own · {1} Zozuz", [workers.length - community, community])}
              </span>
            </div>
            <div className="jq-counter">
              <strong>ML-KEM-768 + X25519</strong>
              <span>{tr("a szeletek bemenetéhez kötött lenyomat", "a hash bound to each shard's input")}</span>
            </div>
          </div>
          <div className="pj-row">
            <Select
              className="pj-input"
              testId="jq-filter"
              aria-label={tr("Szűrés állapot szerint", "Filter by state")}
              value={filter}
              onChange={setFilter}
              options={filterOptions}
            />
            <TextInput
              className="pj-input pj-grow"
              placeholder={tr("Keresés…", "Search…")}
              value={search}
              onValue={setSearch}
            />
            {jobs.some((job) => jobState(job) === "done") && (
              <button
                className="pj-btn"
                data-testid="jq-clear"
                disabled={clearing.busy}
                onClick={() => void clearCompleted()}
              >
                {tr("Készek törlése", "Clear completed")}
              </button>
            )}
          </div>
          {readError && <ReadFailure error={readError} onRetry={() => void load()} />}
          {visible.length === 0 && !readError && (
            <div className="jq-empty">
              <p>{tr("Nincs feladat a sorban.", "No jobs in the queue.")}</p>
              <button className="pj-btn primary" data-testid="jq-empty-new" onClick={() => setTab("create")}>
                <Plus size={14} /> {tr("Új feladat", "New job")}
              </button>
            </div>
          )}
          {visible.slice(0, cardLimit).map((job) => (
            <JobCard
              key={job.id}
              job={job}
              open={open.has(job.id)}
              onToggle={() => toggleOpen(job.id)}
              executing={executing.has(job.id)}
              onRun={() => void runJob(job)}
              act={act}
              onRemoved={() => {
                order().show();
                setJobs((list) => list.filter((other) => other.id !== job.id));
                void load();
              }}
              onShardDone={(answer) => {
                if (answer && "id" in answer) replace(answer);
                void load();
              }}
              onOpenKnowledge={props.onOpenModule && (() => props.onOpenModule?.("ysmerwood"))}
            />
          ))}
          {visible.length > cardLimit && (
            <button className="pj-btn" data-testid="jq-more" onClick={() => setCardLimit(cardLimit + kCardPage)}>
              {trf("Továbbiak ({0})", "More ({0})", [visible.length - cardLimit])}
            </button>
          )}
        </>
      )}
      {tab === "create" && (
        <CreateJobForm
          state={createForm}
          pickMany={pickMany}
          busy={creating.busy}
          onCreate={() => void create()}
          onCancel={() => setTab("jobs")}
        />
      )}
      {tab === "workers" && (
        <WorkersTab workers={workers} enclaves={enclaves} act={request} reload={() => void load()} />
      )}
      {picker}
    </div>
  );
}
