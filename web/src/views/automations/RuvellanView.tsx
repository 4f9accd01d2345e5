// Automations (module `ruvellan`): the user's rules WHEN (a trigger) → IF (conditions joined by
// AND or OR) → THEN (action steps as branches). The list shows each rule as a card with its mini
// flow, run button and run log; the studio edits one rule on a three-column canvas whose nodes
// open their settings; twelve recipes pre-fill the studio. The rules run in the service.
import { Copy, FileText, Play, Plus, RefreshCw, Sparkles, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { studioDraft } from "./studio-draft";
import { Checkbox } from "../../components/Checkbox";
import { LazyFilePicker } from "../../components/LazyFilePicker";
import { TextInput } from "../../components/TextInput";
import { failureText } from "../../components/error-text";
import { answerOrder, useAnswerOrder, type AskedRequest } from "../../components/answer-order";
import { orToastFailure } from "../../components/toast-failure";
import { useBusyIds } from "../../components/useBusyIds";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { formatDateTime } from "../../helpers/format";
import { stateText } from "../../helpers/state-names";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import {
  conditionText,
  draftFromRecipe,
  draftFromRecord,
  FILTERS,
  intervalText,
  kMaxFieldMinutes,
  minutesTooLarge,
  newDraft,
  passesFilter,
  RECIPES,
  runSourceText,
  saveBody,
  stepLabel,
  TRIGGER_LABELS,
  withCondition,
  withWatchPath,
  type Automation,
  type AutomationRun,
  type Draft,
  type Filter,
  type TriggerKind,
} from "./automation-rules";
import { Studio, type Named, type NodeChoice, type PickerTarget } from "./AutomationStudio";
import "../projects/projects.css";
import "../../components/panel-button.css";
import "../../components/muted-pill.css";
import "./automations.css";

const kCacheKey = "ruvellan_v1";

export default function RuvellanView(props: ModuleViewProps) {
  const { tr, trf, bcp47 } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(
    () =>
      readViewCache<{ items: Automation[]; projects: Named[]; agents: Named[]; connectChannels: Named[] }>(kCacheKey),
    [],
  );
  const [items, setItems] = useState<Automation[]>(cached?.items ?? []);
  const [projects, setProjects] = useState<Named[]>(cached?.projects ?? []);
  const [agents, setAgents] = useState<Named[]>(cached?.agents ?? []);
  const [channels, setChannels] = useState<Named[]>(cached?.connectChannels ?? []);
  const [loaded, setLoaded] = useState(Boolean(cached));
  // Whether a rule list was read (or cached): only then can the view say a filter shows no rules.
  const [listRead, setListRead] = useState(Boolean(cached));
  // The project and agent a step takes when it names none: the first of the lists, chosen once.
  const [defaultProject, setDefaultProject] = useState(cached?.projects?.[0]?.id ?? "");
  const [defaultAgent, setDefaultAgent] = useState(cached?.agents?.[0]?.id ?? "");
  const [filter, setFilter] = useState<Filter>("all");
  const [search, setSearch] = useState("");
  const [recipesOpen, setRecipesOpen] = useState(false);
  const [logId, setLogId] = useState("");
  const [runs, setRuns] = useState<Record<string, AutomationRun[]>>({});
  const [draft, setDraft] = useState<Draft | null>(studioDraft.read);
  useEffect(() => studioDraft.write(draft), [draft]);
  const [node, setNode] = useState<NodeChoice>(null);
  const [zoom, setZoom] = useState(1);
  const [pickerTarget, setPickerTarget] = useState<PickerTarget>(null);

  // The refresh and the reload after a run overlap with each other and with the changes made
  // here: a rule list shows only while nothing later is shown, so a deleted rule does not come back.
  const order = useAnswerOrder();
  const changedHere = () => order().show();
  const load = useCallback(async () => {
    const asked = order();
    const [list, projectList, agentList, channelList] = await Promise.all([
      api.automationsList().catch((failure: unknown) => {
        toast(failureText(failure));
        return null;
      }),
      api.projectsList().catch(() => []),
      api.agentsList().catch(() => []),
      api.connectChannelsList().catch(() => []),
    ]);
    setLoaded(true);
    // A failed rule list leaves every list as it was.
    if (list === null || !asked.show()) return;
    const projectRows = (projectList as Named[]).map((p) => ({ id: p.id, name: p.name }));
    const agentRows = (agentList as Named[]).map((a) => ({ id: a.id, name: a.name, provider: a.provider }));
    const channelRows = (channelList as Named[]).map((c) => ({ id: c.id, name: c.name, provider: c.provider }));
    setItems(list as Automation[]);
    setListRead(true);
    setProjects(projectRows);
    setAgents(agentRows);
    setChannels(channelRows);
    setDefaultProject((current) => current || (projectRows[0]?.id ?? ""));
    setDefaultAgent((current) => current || (agentRows[0]?.id ?? ""));
    writeViewCache(kCacheKey, { items: list, projects: projectRows, agents: agentRows, connectChannels: channelRows });
  }, [toast, order]);
  useEffect(() => {
    void load();
  }, [load]);

  // Each rule's run log is read on opening and after a run: an older read answered last does not
  // replace the newer log of that rule.
  const runsOrders = useRef(new Map<string, () => AskedRequest>());
  const loadRuns = useCallback(
    (id: string) =>
      orToastFailure(
        toast,
        async () => {
          if (!runsOrders.current.has(id)) runsOrders.current.set(id, answerOrder());
          const asked = runsOrders.current.get(id)!();
          const list = await api.automationsRuns(id);
          if (asked.show()) setRuns((all) => ({ ...all, [id]: list }));
        },
        failureText,
      ),
    [toast],
  );

  const counts = useMemo(() => {
    const out: Record<string, number> = {};
    for (const f of FILTERS) out[f] = items.filter((item) => passesFilter(item, f, "")).length;
    return out;
  }, [items]);
  const shown = items.filter((item) => passesFilter(item, filter, search));

  // The run log of one rule opens under its card and closes on a second click.
  const toggleLog = (id: string) => {
    if (logId === id) {
      setLogId("");
      return;
    }
    setLogId(id);
    void loadRuns(id);
  };
  const openStudio = (next: Draft) => {
    setDraft(next);
    setNode(null);
    setZoom(1);
  };
  // An action of the list or the studio, its failure toasted in this view's wording.
  const attempt = (action: () => Promise<unknown>) => orToastFailure(toast, action, failureText);
  const change = (patch: Partial<Draft>) => setDraft((d) => (d ? { ...d, ...patch } : d));

  // One save at a time: a second press while the first runs would store the rule twice.
  const [saving, setSaving] = useState(false);
  const savingNow = useRef(false);
  async function save() {
    if (!draft || !draft.name.trim() || savingNow.current) return;
    if (minutesTooLarge(draft)) {
      const limit = trf(
        "Az időköz és a türelmi idő legfeljebb {0} perc lehet.",
        "The interval and the cooldown can be at most {0} minutes.",
        [kMaxFieldMinutes],
      );
      toast(`Error: ${limit}`);
      return;
    }
    savingNow.current = true;
    setSaving(true);
    await attempt(async () => {
      const body = saveBody(draft);
      const stored = (
        draft.id ? await api.automationsUpdate(draft.id, { body }) : await api.automationsUpsert({ body })
      ) as Automation;
      changedHere();
      setItems((list) => [stored, ...list.filter((item) => item.id !== stored.id)]);
      toast(
        draft.id
          ? tr("Automatizmus frissítve.", "Automation updated.")
          : tr("Új automatizmus elindítva!", "New automation started!"),
      );
      setDraft(null);
    });
    savingNow.current = false;
    setSaving(false);
  }

  // The rules whose switch is being saved: a second press while it runs would send the same
  // change again instead of turning it back.
  const switching = useBusyIds();
  async function toggle(item: Automation) {
    if (deletingNow.current.has(item.id)) return;
    await switching.run(item.id, () =>
      attempt(async () => {
        const stored = await api.automationsUpdate(item.id, {
          body: { ...item, enabled: !item.enabled },
        });
        changedHere();
        setItems((list) => list.map((row) => (row.id === stored.id ? stored : row)));
        toast(
          stored.enabled
            ? trf("{0} bekapcsolva.", "{0} enabled.", [item.name])
            : trf("{0} szüneteltetve.", "{0} paused.", [item.name]),
        );
      }),
    );
  }

  // The rules whose deletion runs: their Delete waits, so a second press does not send it again.
  const [deletingIds, setDeletingIds] = useState<ReadonlySet<string>>(new Set());
  const deletingNow = useRef(new Set<string>());
  async function remove(item: Automation) {
    // A switch still being saved could store the rule again after its deletion.
    if (deletingNow.current.has(item.id) || switching.has(item.id)) return;
    deletingNow.current.add(item.id);
    setDeletingIds(new Set(deletingNow.current));
    await attempt(async () => {
      await api.automationsDelete(item.id);
      changedHere();
      setItems((list) => list.filter((row) => row.id !== item.id));
      toast(tr("Automatizmus törölve.", "Automation deleted."));
    });
    deletingNow.current.delete(item.id);
    setDeletingIds(new Set(deletingNow.current));
  }

  // The rules that run now, each on its own: one rule's run ending does not free another's Run.
  const running = useBusyIds();
  async function runNow(item: Automation) {
    if (deletingNow.current.has(item.id)) return;
    await running.run(item.id, () =>
      attempt(async () => {
        const run = await api.automationsRun(item.id);
        toast(`${item.name}: ${run.output}`);
        await loadRuns(item.id);
        await load();
      }),
    );
  }

  function triggerSummary(item: Automation): string {
    if (item.trigger_kind === "watch")
      return item.watch_path.split("/").filter(Boolean).pop() || tr("Figyelő", "Watcher");
    if (item.trigger_kind === "event") return tr("Átvitel kész", "Transfer complete");
    if (item.trigger_kind === "schedule") return intervalText(item.interval_minutes, tr);
    return tr("Kézi", "Manual");
  }

  const showRecipes = recipesOpen || (loaded && items.length === 0);
  if (!loaded) return <LoadingPlaceholder moduleId="ruvellan" />;

  return (
    <div className="ru-view" data-testid="ruvellan-view">
      <div className="ru-head">
        <h2>Ruvellan — {tr("Automatizmus Stúdió", "Automation Studio")}</h2>
        <div className="pj-row ru-toolbar">
          <button className="pj-btn primary" data-testid="ru-new" onClick={() => openStudio(newDraft(tr))}>
            <Plus size={14} /> {tr("Új automatizmus", "New Automation")}
          </button>
          <button className="pj-btn" data-testid="ru-recipes-toggle" onClick={() => setRecipesOpen((open) => !open)}>
            <Sparkles size={14} /> {tr("Sablonok", "Recipes")}
          </button>
          <button className="pj-btn" title={tr("Frissítés", "Refresh")} onClick={() => void load()}>
            <RefreshCw size={14} />
          </button>
          <TextInput
            className={`pj-input ${props.phone ? "ru-search-full" : "pj-grow"}`}
            testId="ru-search"
            placeholder={tr("Keresés…", "Search…")}
            value={search}
            onValue={setSearch}
          />
        </div>
        <div className="ru-filters">
          {FILTERS.map((f) => (
            <button
              key={f}
              className={`ru-filter${filter === f ? " active" : ""}`}
              data-filter={f}
              onClick={() => setFilter(f)}
            >
              {f === "all"
                ? tr("Mind", "All")
                : f === "active"
                  ? tr("Aktív", "Active")
                  : f === "paused"
                    ? tr("Szünetel", "Paused")
                    : tr(TRIGGER_LABELS[f as TriggerKind][0], TRIGGER_LABELS[f as TriggerKind][1])}{" "}
              <span className="ru-count">{counts[f]}</span>
            </button>
          ))}
        </div>
      </div>

      {showRecipes && (
        <div className="ru-recipes" data-testid="ru-recipes">
          {items.length > 0 && (
            <button className="pj-btn small ru-recipes-hide" onClick={() => setRecipesOpen(false)}>
              {tr("Elrejtés", "Hide")}
            </button>
          )}
          {RECIPES.map((recipe) => (
            <button
              key={recipe.id}
              className="panel-button ru-recipe"
              data-testid="ru-recipe"
              data-recipe={recipe.id}
              onClick={() =>
                openStudio(draftFromRecipe(recipe, tr, { projectId: defaultProject, agentId: defaultAgent }))
              }
            >
              <span className="ru-recipe-emoji">{recipe.emoji}</span>
              <strong>{tr(recipe.title[0], recipe.title[1])}</strong>
              <span className="ru-muted">{tr(recipe.description[0], recipe.description[1])}</span>
            </button>
          ))}
        </div>
      )}

      <div className="ru-list">
        {shown.length === 0 && listRead && (
          <div className="ru-empty">
            {tr(
              "Nincs szabály ebben a nézetben. Kattints felül a „+ Új automatizmus” gombra vagy válassz egy sablont!",
              'No rules in this view. Click "+ New Automation" above or pick a recipe!',
            )}
          </div>
        )}
        {shown.map((item) => (
          <div
            key={item.id}
            className={`ru-card${item.enabled ? "" : " paused"}`}
            data-testid="ru-card"
            data-name={item.name}
          >
            <div className="ru-card-head">
              <Checkbox
                className="ru-switch"
                labelTitle={tr("Be/ki", "On/off")}
                testId="ru-toggle"
                checked={item.enabled}
                // The service stores a rule it is sent whether or not it still exists, so a switch
                // saved while the rule's deletion runs would bring the rule back.
                disabled={switching.has(item.id) || deletingIds.has(item.id)}
                onChange={() => void toggle(item)}
                label={null}
              />
              <strong className="pj-grow">{item.name}</strong>
              <span className={`muted-pill ru-badge${item.enabled ? " on" : ""}`}>
                {item.enabled ? tr("Aktív", "Active") : tr("Szünetel", "Paused")}
              </span>
            </div>
            {item.description && <div className="ru-muted">{item.description}</div>}
            <div className="ru-flow">
              <span className="ru-flow-node when">{triggerSummary(item)}</span>
              {item.conditions.length > 0 && (
                <span className="ru-flow-node if">
                  {item.conditions
                    .map((c) => conditionText(c, tr))
                    .join(item.condition_logic === "any" ? tr(" VAGY ", " OR ") : tr(" ÉS ", " AND "))}
                </span>
              )}
              {(item.actions.length > 0 ? item.actions : [{ kind: item.action_kind, config: {} }]).map(
                (step, index) => (
                  <span key={index} className="ru-flow-node then">
                    {typeof step.config?.branch_label === "string" && step.config.branch_label
                      ? `${step.config.branch_label}: ${stepLabel(step.kind, tr)}`
                      : stepLabel(step.kind, tr)}
                  </span>
                ),
              )}
            </div>
            <div className="ru-card-meta">
              {item.watch_path && <span>{item.watch_path}</span>}
              <span data-testid="ru-last-status">
                {tr("Utolsó állapot:", "Last status:")} {stateText(item.last_status, tr)}
              </span>
              {item.last_run_ms > 0 && <span data-testid="ru-last-run">{formatDateTime(item.last_run_ms, bcp47)}</span>}
            </div>
            <div className="pj-row ru-card-actions">
              {(
                [
                  {
                    testId: "ru-run",
                    className: "pj-btn small primary",
                    disabled: running.has(item.id) || deletingIds.has(item.id),
                    onClick: () => void runNow(item),
                    content: (
                      <>
                        <Play size={13} /> {tr("Futtatás", "Run")}
                      </>
                    ),
                  },
                  {
                    testId: "ru-edit",
                    disabled: deletingIds.has(item.id),
                    onClick: () => openStudio(draftFromRecord(item, false, tr)),
                    content: tr("Szerkesztés", "Edit"),
                  },
                  {
                    testId: "ru-duplicate",
                    onClick: () => openStudio(draftFromRecord(item, true, tr)),
                    content: (
                      <>
                        <Copy size={13} /> {tr("Másolat", "Duplicate")}
                      </>
                    ),
                  },
                  {
                    testId: "ru-logs",
                    onClick: () => toggleLog(item.id),
                    content: (
                      <>
                        <FileText size={13} /> {tr("Napló", "Logs")} ({item.run_count})
                      </>
                    ),
                  },
                  {
                    testId: "ru-delete",
                    className: "pj-btn small danger",
                    disabled: deletingIds.has(item.id) || switching.has(item.id),
                    onClick: () => void remove(item),
                    content: <Trash2 size={13} />,
                  },
                ] as Array<{
                  testId: string;
                  className?: string;
                  disabled?: boolean;
                  onClick: () => void;
                  content: ReactNode;
                }>
              ).map((action) => (
                <button
                  key={action.testId}
                  className={action.className ?? "pj-btn small"}
                  data-testid={action.testId}
                  disabled={action.disabled}
                  onClick={action.onClick}
                >
                  {action.content}
                </button>
              ))}
            </div>
            {logId === item.id && (
              <div className="ru-log" data-testid="ru-log">
                {/* Only a log that was read can say the rule never ran: while it loads, or after
                    its read failed (the toast said why), it says nothing. */}
                {runs[item.id]?.length === 0 && (
                  <div className="ru-muted" data-testid="ru-log-empty">
                    {tr("Még nem futott ez az automatizmus.", "This automation has not run yet.")}
                  </div>
                )}
                {(runs[item.id] ?? []).map((run) => (
                  <div
                    key={run.id}
                    className={`ru-run ${run.status === "ok" || run.status === "success" ? "ok" : "error"}`}
                    data-testid="ru-run-row"
                  >
                    <strong>{stateText(run.status, tr)}</strong>{" "}
                    <span className="ru-muted">({runSourceText(run.trigger_source, tr)})</span>{" "}
                    <span className="ru-run-output">{run.output}</span>{" "}
                    <span className="ru-muted">
                      {run.duration_ms} ms · {formatDateTime(run.started_at_ms, bcp47)}
                    </span>
                  </div>
                ))}
              </div>
            )}
          </div>
        ))}
      </div>

      {draft && (
        <Studio
          draft={draft}
          node={node}
          zoom={zoom}
          phone={props.phone}
          choices={{ projects, agents, channels, defaultProject, defaultAgent }}
          onChange={change}
          onNode={setNode}
          onZoom={setZoom}
          onSave={() => void save()}
          saving={saving}
          onClose={() => setDraft(null)}
          onPick={setPickerTarget}
          picking={pickerTarget !== null}
        />
      )}
      {draft && pickerTarget && (
        <LazyFilePicker
          mode="folder"
          returnFormat="path"
          title={tr("Mappa kiválasztása Ruvellan figyeléshez", "Select folder for Ruvellan watcher")}
          initialUri={draft.watch_path}
          onClose={() => setPickerTarget(null)}
          onSelect={(path) => {
            change(
              pickerTarget.kind === "watch"
                ? withWatchPath(draft, path)
                : withCondition(draft, pickerTarget.index, { path }),
            );
            setPickerTarget(null);
          }}
        />
      )}
    </div>
  );
}
