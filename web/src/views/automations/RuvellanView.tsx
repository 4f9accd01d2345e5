// Automations (module `ruvellan`): the user's rules WHEN (a trigger) → IF (conditions joined by
// AND or OR) → THEN (action steps as branches). The list shows each rule as a card with its mini
// flow, run button and run log; the studio edits one rule on a three-column canvas whose nodes
// open their settings; twelve recipes pre-fill the studio. The rules run in the service.
import { Copy, FileText, Play, Plus, RefreshCw, Sparkles, Trash2, X } from "lucide-react";
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { useDialogFocus } from "../../helpers/dialog-focus";
import {
  branchName,
  conditionText,
  CONDITION_KINDS,
  COOLDOWN_PRESETS,
  draftFromRecipe,
  draftFromRecord,
  FILTERS,
  INTERVAL_PRESETS,
  intervalText,
  newCondition,
  newDraft,
  passesFilter,
  RECIPES,
  saveBody,
  scenarioSentence,
  stepLabel,
  stepText,
  stepTextKey,
  STEP_KINDS,
  TOKENS,
  TRIGGER_KINDS,
  TRIGGER_LABELS,
  withToken,
  type Automation,
  type AutomationRun,
  type Draft,
  type Filter,
  type TriggerKind,
} from "./automation-rules";
import "../projects/projects.css";
import "./automations.css";

const FilePicker = lazy(() => import("../picker/FilePicker"));

const kCacheKey = "ruvellan_v1";
const errorText = (failure: unknown) => `Error: ${String((failure as Error)?.message ?? failure)}`;

interface Named {
  id: string;
  name: string;
  provider?: string;
}
type NodeChoice = { kind: "trigger" } | { kind: "conditions" } | { kind: "step"; index: number } | null;
// What the folder picker fills: the watched folder, or the path of one condition row.
type PickerTarget = { kind: "watch" } | { kind: "condition"; index: number } | null;

export default function RuvellanView(props: ModuleViewProps) {
  const { tr, trf } = useI18n();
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
  const [filter, setFilter] = useState<Filter>("all");
  const [search, setSearch] = useState("");
  const [recipesOpen, setRecipesOpen] = useState(false);
  const [logId, setLogId] = useState("");
  const [runs, setRuns] = useState<Record<string, AutomationRun[]>>({});
  const [runningId, setRunningId] = useState("");
  const [draft, setDraft] = useState<Draft | null>(null);
  const [node, setNode] = useState<NodeChoice>(null);
  const [zoom, setZoom] = useState(1);
  const [pickerTarget, setPickerTarget] = useState<PickerTarget>(null);
  const defaultProject = projects[0]?.id ?? "";
  const defaultAgent = agents[0]?.id ?? "";

  const load = useCallback(async () => {
    const [list, projectList, agentList, channelList] = await Promise.all([
      api.automationsList().catch((failure: unknown) => {
        toast(errorText(failure));
        return null;
      }),
      api.projectsList().catch(() => []),
      api.agentsList().catch(() => []),
      api.connectChannelsList().catch(() => []),
    ]);
    const projectRows = (projectList as Named[]).map((p) => ({ id: p.id, name: p.name }));
    const agentRows = (agentList as Named[]).map((a) => ({ id: a.id, name: a.name, provider: a.provider }));
    const channelRows = (channelList as Named[]).map((c) => ({ id: c.id, name: c.name, provider: c.provider }));
    setProjects(projectRows);
    setAgents(agentRows);
    setChannels(channelRows);
    setLoaded(true);
    if (list === null) return;
    setItems(list as Automation[]);
    writeViewCache(kCacheKey, { items: list, projects: projectRows, agents: agentRows, connectChannels: channelRows });
  }, [toast]);
  useEffect(() => {
    void load();
  }, [load]);

  const loadRuns = useCallback(
    async (id: string) => {
      try {
        const list = (await api.automationsRuns(id)) as AutomationRun[];
        setRuns((all) => ({ ...all, [id]: list }));
      } catch (failure) {
        toast(errorText(failure));
      }
    },
    [toast],
  );

  // Escape closes the node's settings first, then the studio.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !draft || pickerTarget) return;
      if (node) setNode(null);
      else setDraft(null);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [draft, node, pickerTarget]);

  const counts = useMemo(() => {
    const out: Record<string, number> = {};
    for (const f of FILTERS) out[f] = items.filter((item) => passesFilter(item, f, "")).length;
    return out;
  }, [items]);
  const shown = items.filter((item) => passesFilter(item, filter, search));

  const openStudio = (next: Draft) => {
    setDraft(next);
    setNode(null);
    setZoom(1);
  };
  const change = (patch: Partial<Draft>) => setDraft((d) => (d ? { ...d, ...patch } : d));

  async function save() {
    if (!draft || !draft.name.trim()) return;
    try {
      const body = saveBody(draft);
      const stored = (
        draft.id ? await api.automationsUpdate(draft.id, { body }) : await api.automationsUpsert({ body })
      ) as Automation;
      setItems((list) => [stored, ...list.filter((item) => item.id !== stored.id)]);
      toast(
        draft.id
          ? tr("Automatizmus frissítve.", "Automation updated.")
          : tr("Új automatizmus elindítva!", "New automation started!"),
      );
      setDraft(null);
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function toggle(item: Automation) {
    try {
      const stored = (await api.automationsUpdate(item.id, {
        body: { ...item, enabled: !item.enabled },
      })) as Automation;
      setItems((list) => list.map((row) => (row.id === stored.id ? stored : row)));
      toast(
        stored.enabled
          ? trf("{0} bekapcsolva.", "{0} enabled.", [item.name])
          : trf("{0} szüneteltetve.", "{0} paused.", [item.name]),
      );
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function remove(item: Automation) {
    try {
      await api.automationsDelete(item.id);
      setItems((list) => list.filter((row) => row.id !== item.id));
      toast(tr("Automatizmus törölve.", "Automation deleted."));
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function runNow(item: Automation) {
    setRunningId(item.id);
    try {
      const run = (await api.automationsRun(item.id)) as AutomationRun;
      toast(`${item.name}: ${run.output}`);
      await loadRuns(item.id);
      await load();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setRunningId("");
    }
  }

  function triggerSummary(item: Automation): string {
    if (item.trigger_kind === "watch")
      return item.watch_path.split("/").filter(Boolean).pop() || tr("Figyelő", "Watcher");
    if (item.trigger_kind === "event") return tr("Átvitel kész", "Transfer complete");
    if (item.trigger_kind === "schedule") return intervalText(item.interval_minutes, tr);
    return tr("Kézi", "Manual");
  }

  const showRecipes = recipesOpen || (loaded && items.length === 0);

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
          <input
            className={`pj-input ${props.phone ? "ru-search-full" : "pj-grow"}`}
            data-testid="ru-search"
            placeholder={tr("Keresés…", "Search…")}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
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
              className="ru-recipe"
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
        {shown.length === 0 && loaded && (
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
              <label className="ru-switch" title={tr("Be/ki", "On/off")}>
                <input
                  type="checkbox"
                  data-testid="ru-toggle"
                  checked={item.enabled}
                  onChange={() => void toggle(item)}
                />
              </label>
              <strong className="pj-grow">{item.name}</strong>
              <span className={`ru-badge${item.enabled ? " on" : ""}`}>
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
                {tr("Utolsó állapot:", "Last status:")} {item.last_status}
              </span>
              {item.last_run_ms > 0 && <span>{new Date(item.last_run_ms).toLocaleString()}</span>}
            </div>
            <div className="pj-row ru-card-actions">
              <button
                className="pj-btn small primary"
                data-testid="ru-run"
                disabled={runningId === item.id}
                onClick={() => void runNow(item)}
              >
                <Play size={13} /> {tr("Futtatás", "Run")}
              </button>
              <button
                className="pj-btn small"
                data-testid="ru-edit"
                onClick={() => openStudio(draftFromRecord(item, false, tr))}
              >
                {tr("Szerkesztés", "Edit")}
              </button>
              <button
                className="pj-btn small"
                data-testid="ru-duplicate"
                onClick={() => openStudio(draftFromRecord(item, true, tr))}
              >
                <Copy size={13} /> {tr("Másolat", "Duplicate")}
              </button>
              <button
                className="pj-btn small"
                data-testid="ru-logs"
                onClick={() => {
                  if (logId === item.id) {
                    setLogId("");
                    return;
                  }
                  setLogId(item.id);
                  void loadRuns(item.id);
                }}
              >
                <FileText size={13} /> {tr("Napló", "Logs")} ({item.run_count})
              </button>
              <button className="pj-btn small danger" data-testid="ru-delete" onClick={() => void remove(item)}>
                <Trash2 size={13} />
              </button>
            </div>
            {logId === item.id && (
              <div className="ru-log" data-testid="ru-log">
                {(runs[item.id] ?? []).length === 0 && (
                  <div className="ru-muted">
                    {tr("Még nem futott ez az automatizmus.", "This automation has not run yet.")}
                  </div>
                )}
                {(runs[item.id] ?? []).map((run) => (
                  <div
                    key={run.id}
                    className={`ru-run ${run.status === "ok" || run.status === "success" ? "ok" : "error"}`}
                    data-testid="ru-run-row"
                  >
                    <strong>{run.status}</strong> <span className="ru-muted">({run.trigger_source})</span>{" "}
                    <span className="ru-run-output">{run.output}</span>{" "}
                    <span className="ru-muted">
                      {run.duration_ms} ms · {new Date(run.started_at_ms).toLocaleString()}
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
          projects={projects}
          agents={agents}
          channels={channels}
          defaultProject={defaultProject}
          defaultAgent={defaultAgent}
          onChange={change}
          onNode={setNode}
          onZoom={setZoom}
          onSave={() => void save()}
          onClose={() => setDraft(null)}
          onPick={setPickerTarget}
        />
      )}
      {draft && pickerTarget && (
        <Suspense fallback={null}>
          <FilePicker
            mode="folder"
            returnFormat="path"
            title={tr("Mappa kiválasztása Ruvellan figyeléshez", "Select folder for Ruvellan watcher")}
            initialUri={draft.watch_path}
            onClose={() => setPickerTarget(null)}
            onSelect={(path) => {
              if (pickerTarget.kind === "watch") {
                const conditions = draft.conditions.map((c, i) => (i === 0 && !c.path.trim() ? { ...c, path } : c));
                change({ watch_path: path, conditions });
              } else {
                change({ conditions: draft.conditions.map((c, i) => (i === pickerTarget.index ? { ...c, path } : c)) });
              }
              setPickerTarget(null);
            }}
          />
        </Suspense>
      )}
    </div>
  );
}

interface StudioProps {
  draft: Draft;
  node: NodeChoice;
  zoom: number;
  phone: boolean;
  projects: Named[];
  agents: Named[];
  channels: Named[];
  defaultProject: string;
  defaultAgent: string;
  onChange: (patch: Partial<Draft>) => void;
  onNode: (node: NodeChoice) => void;
  onZoom: (zoom: number) => void;
  onSave: () => void;
  onClose: () => void;
  onPick: (target: PickerTarget) => void;
}

function Studio(props: StudioProps) {
  const { tr, trf } = useI18n();
  const { draft, node, onChange, onNode } = props;
  // A modal dialog: it takes the focus and keeps Tab; the view's Escape closes it.
  const box = useRef<HTMLDivElement | null>(null);
  useDialogFocus(box);
  const botEvent = draft.event_type === "telegram_message" || draft.event_type === "connect_message";
  const triggerTitle =
    draft.trigger_kind === "event" && botEvent
      ? tr("Telegram Bot Üzenet", "Telegram Bot Trigger")
      : tr(
          TRIGGER_LABELS[draft.trigger_kind as TriggerKind]?.[0] ?? draft.trigger_kind,
          TRIGGER_LABELS[draft.trigger_kind as TriggerKind]?.[1] ?? draft.trigger_kind,
        );
  const triggerSubtitle =
    draft.trigger_kind === "schedule"
      ? intervalText(Number(draft.interval) || 60, tr)
      : draft.trigger_kind === "event"
        ? botEvent
          ? tr("Bejövő üzenet", "Incoming message")
          : tr("Átvitel kész", "Transfer complete")
        : draft.watch_path || "—";

  const setSteps = (steps: Draft["steps"]) => onChange({ steps });
  const addStep = () => {
    const n = draft.steps.length + 1;
    setSteps([
      ...draft.steps,
      {
        kind: "draevolinth_alert",
        config: {
          branch_label: trf("Ág #{0}", "Branch #{0}", [n]),
          message: tr("Kelvastrope riasztás: {{automation_name}}", "Kelvastrope alert: {{automation_name}}"),
        },
      },
    ]);
    onNode({ kind: "step", index: n - 1 });
  };
  const removeStep = (index: number) => {
    if (draft.steps.length <= 1) return;
    setSteps(draft.steps.filter((_, i) => i !== index));
    if (node?.kind === "step") {
      if (node.index === index) onNode(index > 0 ? { kind: "step", index: index - 1 } : null);
      else if (node.index > index) onNode({ kind: "step", index: node.index - 1 });
    }
  };
  const moveStep = (index: number, by: number) => {
    const target = index + by;
    if (target < 0 || target >= draft.steps.length) return;
    const steps = [...draft.steps];
    [steps[index], steps[target]] = [steps[target], steps[index]];
    setSteps(steps);
    if (node?.kind === "step" && node.index === index) onNode({ kind: "step", index: target });
    else if (node?.kind === "step" && node.index === target) onNode({ kind: "step", index });
  };
  const setStepConfig = (index: number, patch: Record<string, unknown>) =>
    setSteps(draft.steps.map((s, i) => (i === index ? { ...s, config: { ...s.config, ...patch } } : s)));

  return (
    <div className="ru-backdrop" onClick={props.onClose}>
      <div
        ref={box}
        className="ru-studio"
        role="dialog"
        aria-modal="true"
        data-testid="ru-studio"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="ru-studio-head">
          <input
            className="pj-input pj-grow"
            data-testid="ru-name"
            placeholder={tr("Automatizmus neve", "Automation name")}
            value={draft.name}
            onChange={(event) => onChange({ name: event.target.value })}
          />
          <input
            className="pj-input pj-grow"
            placeholder={tr("Leírás", "Description")}
            value={draft.description}
            onChange={(event) => onChange({ description: event.target.value })}
          />
          <button className="pj-btn" title={tr("Bezárás", "Close")} onClick={props.onClose}>
            <X size={14} />
          </button>
        </div>
        <div className="ru-scenario" data-testid="ru-scenario">
          {scenarioSentence(draft, tr)}
        </div>
        {!props.phone && (
          <div className="ru-zoom">
            <button
              className="pj-btn small"
              onClick={() => props.onZoom(Math.max(0.7, Math.round((props.zoom - 0.1) * 10) / 10))}
            >
              −
            </button>
            <button className="pj-btn small" onClick={() => props.onZoom(1)}>
              {Math.round(props.zoom * 100)} %
            </button>
            <button
              className="pj-btn small"
              onClick={() => props.onZoom(Math.min(1.25, Math.round((props.zoom + 0.1) * 10) / 10))}
            >
              +
            </button>
          </div>
        )}
        <div className="ru-canvas" data-testid="ru-canvas">
          <div className="ru-columns" style={{ transform: `scale(${props.zoom})` }}>
            <div className="ru-column">
              <div className="ru-column-title">{tr("HA TÖRTÉNIK", "WHEN")}</div>
              <button
                className={`ru-node when${node?.kind === "trigger" ? " selected" : ""}`}
                data-testid="ru-node-trigger"
                onClick={() => onNode({ kind: "trigger" })}
              >
                <span className="ru-node-badge">1</span>
                <strong>{triggerTitle}</strong>
                <span className="ru-muted">{triggerSubtitle}</span>
              </button>
            </div>
            <div className="ru-wire" />
            <div className="ru-column">
              <div className="ru-column-title">{tr("HA", "IF")}</div>
              <button
                className={`ru-node if${node?.kind === "conditions" ? " selected" : ""}`}
                data-testid="ru-node-conditions"
                onClick={() => onNode({ kind: "conditions" })}
              >
                <span className="ru-node-badge">{draft.conditions.length}</span>
                <strong>
                  {draft.condition_logic === "any"
                    ? tr("VAGY Elágazó", "OR Router")
                    : tr("ÉS Feltételkapu", "AND Gate")}
                </strong>
                <span className="ru-muted">
                  {draft.conditions[0] ? conditionText(draft.conditions[0], tr) : tr("Mindig áthalad", "Always pass")}
                </span>
              </button>
              <button
                className="pj-btn small"
                data-testid="ru-logic-toggle"
                onClick={() => onChange({ condition_logic: draft.condition_logic === "any" ? "all" : "any" })}
              >
                {draft.condition_logic === "any" ? "OR → AND" : "AND → OR"}
              </button>
            </div>
            <div className="ru-wire" />
            <div className="ru-column">
              <div className="ru-column-title">{tr("AKKOR", "THEN")}</div>
              {draft.steps.map((step, index) => (
                <button
                  key={index}
                  className={`ru-node then${node?.kind === "step" && node.index === index ? " selected" : ""}`}
                  data-testid="ru-node-step"
                  data-index={index}
                  data-kind={step.kind}
                  onClick={() => onNode({ kind: "step", index })}
                >
                  <span className="ru-node-badge">{index + 1}</span>
                  <strong>{stepLabel(step.kind, tr)}</strong>
                  <span className="ru-muted">{branchName(step, index, tr)}</span>
                </button>
              ))}
              <button className="ru-node add" data-testid="ru-node-add" onClick={addStep}>
                <Plus size={14} /> {tr("Új ág", "New Branch")}
              </button>
            </div>
          </div>
        </div>

        {node && (
          <div className="ru-popup" data-testid="ru-popup">
            {node.kind === "trigger" && (
              <div className="ru-form">
                <div className="ru-trigger-cards">
                  {TRIGGER_KINDS.map((kind) => (
                    <button
                      key={kind}
                      className={`ru-trigger-card${draft.trigger_kind === kind ? " active" : ""}`}
                      data-testid="ru-trigger"
                      data-kind={kind}
                      onClick={() =>
                        onChange({
                          trigger_kind: kind,
                          event_type:
                            kind === "event"
                              ? "transfer_completed"
                              : kind === "watch"
                                ? "folder_size_exceeds"
                                : draft.event_type,
                        })
                      }
                    >
                      {tr(TRIGGER_LABELS[kind][0], TRIGGER_LABELS[kind][1])}
                    </button>
                  ))}
                </div>
                {draft.trigger_kind === "watch" && (
                  <>
                    <label>
                      {tr("Figyelt mappa", "Watched folder")}
                      <input
                        className="pj-input"
                        data-testid="ru-watch-path"
                        value={draft.watch_path}
                        onChange={(event) => {
                          const path = event.target.value;
                          const conditions = draft.conditions.map((c, i) =>
                            i === 0 && !c.path.trim() ? { ...c, path } : c,
                          );
                          onChange({ watch_path: path, conditions });
                        }}
                      />
                      <button
                        className="pj-btn small"
                        data-testid="ru-watch-pick"
                        onClick={() => props.onPick({ kind: "watch" })}
                      >
                        {tr("Tallózás…", "Browse…")}
                      </button>
                    </label>
                    <Presets
                      label={tr("Türelmi idő (perc)", "Cooldown (min)")}
                      presets={COOLDOWN_PRESETS}
                      value={draft.cooldown}
                      onValue={(cooldown) => onChange({ cooldown })}
                    />
                  </>
                )}
                {draft.trigger_kind === "event" && (
                  <>
                    <label>
                      {tr("Esemény forrása", "Event source")}
                      <select
                        className="pj-input"
                        data-testid="ru-event-type"
                        value={draft.event_type}
                        onChange={(event) =>
                          onChange({
                            event_type: event.target.value,
                            cooldown: event.target.value === "telegram_message" ? "0" : draft.cooldown,
                          })
                        }
                      >
                        <option value="transfer_completed">{tr("Befejezett átvitel", "Transfer completed")}</option>
                        <option value="telegram_message">
                          {tr("Telegram / bot üzenet", "Telegram / bot message")}
                        </option>
                      </select>
                    </label>
                    {botEvent && (
                      <Presets
                        label={tr("Türelmi idő válaszok között (perc)", "Cooldown between replies (min)")}
                        presets={[0, 1, 5, 15]}
                        value={draft.cooldown}
                        onValue={(cooldown) => onChange({ cooldown })}
                      />
                    )}
                  </>
                )}
                {draft.trigger_kind === "schedule" && (
                  <Presets
                    label={tr("Időköz", "Interval")}
                    presets={INTERVAL_PRESETS}
                    value={draft.interval}
                    render={(m) => intervalText(m, tr)}
                    onValue={(interval) => onChange({ interval })}
                  />
                )}
              </div>
            )}
            {node.kind === "conditions" && (
              <div className="ru-form">
                {draft.conditions.map((condition, index) => {
                  const showPath =
                    !condition.kind.startsWith("monitor_") &&
                    !condition.kind.startsWith("telegram_") &&
                    condition.kind !== "transfer_completed";
                  const update = (patch: Partial<typeof condition>) =>
                    onChange({ conditions: draft.conditions.map((c, i) => (i === index ? { ...c, ...patch } : c)) });
                  return (
                    <div key={index} className="ru-condition" data-testid="ru-condition">
                      <select
                        className="pj-input"
                        value={condition.kind}
                        onChange={(event) => {
                          const fresh = newCondition(event.target.value, condition.path);
                          update({ kind: fresh.kind, operator: fresh.operator, value: fresh.value });
                        }}
                      >
                        {CONDITION_KINDS.map((k) => (
                          <option key={k.kind} value={k.kind}>
                            {tr(k.label[0], k.label[1])}
                          </option>
                        ))}
                      </select>
                      {showPath && (
                        <>
                          <input
                            className="pj-input"
                            placeholder={tr("Útvonal", "Path")}
                            value={condition.path}
                            onChange={(event) => update({ path: event.target.value })}
                          />
                          <button
                            className="pj-btn small"
                            title={tr("Tallózás…", "Browse…")}
                            onClick={() => props.onPick({ kind: "condition", index })}
                          >
                            …
                          </button>
                        </>
                      )}
                      <select
                        className="pj-input"
                        value={condition.operator}
                        onChange={(event) => update({ operator: event.target.value })}
                      >
                        <option value="gt">&gt;</option>
                        <option value="lt">&lt;</option>
                        <option value="eq">=</option>
                        <option value="contains">contains</option>
                      </select>
                      <input
                        className="pj-input"
                        data-testid="ru-condition-value"
                        value={condition.value}
                        onChange={(event) => update({ value: event.target.value })}
                      />
                      <button
                        className="pj-btn small danger"
                        onClick={() => onChange({ conditions: draft.conditions.filter((_, i) => i !== index) })}
                      >
                        <Trash2 size={12} />
                      </button>
                    </div>
                  );
                })}
                <button
                  className="pj-btn small"
                  data-testid="ru-condition-add"
                  onClick={() =>
                    onChange({
                      conditions: [
                        ...draft.conditions,
                        { kind: "folder_size_exceeds", path: draft.watch_path, operator: "gt", value: "500" },
                      ],
                    })
                  }
                >
                  <Plus size={12} /> {tr("Feltétel hozzáadása", "Add Condition")}
                </button>
              </div>
            )}
            {node.kind === "step" && draft.steps[node.index] && (
              <StepForm
                step={draft.steps[node.index]}
                index={node.index}
                count={draft.steps.length}
                projects={props.projects}
                agents={props.agents}
                channels={props.channels}
                defaultProject={props.defaultProject}
                defaultAgent={props.defaultAgent}
                onKind={(kind) => setSteps(draft.steps.map((s, i) => (i === node.index ? { ...s, kind } : s)))}
                onConfig={(patch) => setStepConfig(node.index, patch)}
                onMove={(by) => moveStep(node.index, by)}
                onRemove={() => removeStep(node.index)}
              />
            )}
            <div className="pj-row ru-popup-foot">
              <button className="pj-btn small" onClick={() => onNode({ kind: "trigger" })}>
                {tr("Indító", "Trigger")}
              </button>
              <button className="pj-btn small" onClick={() => onNode({ kind: "conditions" })}>
                {tr("Feltételek", "Conditions")}
              </button>
              <button className="pj-btn small" onClick={() => onNode({ kind: "step", index: 0 })}>
                {tr("Első lépés", "First step")}
              </button>
              <span className="pj-grow" />
              <button className="pj-btn small" data-testid="ru-popup-close" onClick={() => onNode(null)}>
                {tr("Kész", "Done")}
              </button>
            </div>
          </div>
        )}

        <div className="pj-row ru-studio-foot">
          <span className="pj-grow" />
          <button className="pj-btn" onClick={props.onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button className="pj-btn primary" data-testid="ru-save" disabled={!draft.name.trim()} onClick={props.onSave}>
            {draft.id
              ? tr("Módosítások mentése", "Save Changes")
              : tr("Automatizmus aktiválása", "Activate Automation")}
          </button>
        </div>
      </div>
    </div>
  );
}

function Presets(props: {
  label: string;
  presets: number[];
  value: string;
  render?: (m: number) => string;
  onValue: (value: string) => void;
}) {
  return (
    <label>
      {props.label}
      <div className="pj-row ru-presets">
        {props.presets.map((m) => (
          <button
            key={m}
            className={`ru-filter${props.value === String(m) ? " active" : ""}`}
            onClick={() => props.onValue(String(m))}
          >
            {props.render ? props.render(m) : m}
          </button>
        ))}
        <input
          className="pj-input ru-number"
          type="number"
          min={0}
          value={props.value}
          onChange={(event) => props.onValue(event.target.value)}
        />
      </div>
    </label>
  );
}

interface StepFormProps {
  step: Draft["steps"][number];
  index: number;
  count: number;
  projects: Named[];
  agents: Named[];
  channels: Named[];
  defaultProject: string;
  defaultAgent: string;
  onKind: (kind: string) => void;
  onConfig: (patch: Record<string, unknown>) => void;
  onMove: (by: number) => void;
  onRemove: () => void;
}

function StepForm(props: StepFormProps) {
  const { tr } = useI18n();
  const { step } = props;
  const textKey = stepTextKey(step.kind);
  const text = stepText(step);
  const config = step.config;
  const str = (key: string) => (typeof config[key] === "string" ? (config[key] as string) : "");
  const telegramChannels = props.channels.filter((c) => c.provider === "telegram");
  return (
    <div className="ru-form" data-testid="ru-step-form">
      <div className="pj-row">
        <select
          className="pj-input pj-grow"
          data-testid="ru-step-kind"
          value={step.kind}
          onChange={(event) => props.onKind(event.target.value)}
        >
          {!STEP_KINDS.some((k) => k.kind === step.kind) && <option value={step.kind}>{step.kind}</option>}
          {STEP_KINDS.map((k) => (
            <option key={k.kind} value={k.kind}>
              {tr(k.label[0], k.label[1])}
            </option>
          ))}
        </select>
        <button className="pj-btn small" disabled={props.index === 0} onClick={() => props.onMove(-1)}>
          ↑
        </button>
        <button className="pj-btn small" disabled={props.index === props.count - 1} onClick={() => props.onMove(1)}>
          ↓
        </button>
        <button
          className="pj-btn small danger"
          data-testid="ru-step-remove"
          disabled={props.count <= 1}
          onClick={props.onRemove}
        >
          <Trash2 size={12} />
        </button>
      </div>
      <label>
        {tr("Ág neve", "Branch label")}
        <input
          className="pj-input"
          value={str("branch_label")}
          onChange={(event) => props.onConfig({ branch_label: event.target.value })}
        />
      </label>
      {(step.kind === "create_task" || step.kind === "agent_prompt") && props.projects.length > 0 && (
        <label>
          {tr("Projekt", "Project")}
          <select
            className="pj-input"
            value={str("project_id") || props.defaultProject}
            onChange={(event) => props.onConfig({ project_id: event.target.value })}
          >
            {props.projects.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {step.kind === "agent_prompt" && props.agents.length > 0 && (
        <label>
          {tr("Ügynök", "Agent")}
          <select
            className="pj-input"
            data-testid="ru-step-agent"
            value={str("agent_id") || props.defaultAgent}
            onChange={(event) => props.onConfig({ agent_id: event.target.value })}
          >
            {props.agents.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {(step.kind === "telegram_reply" || step.kind === "draevolinth_alert") && props.channels.length > 0 && (
        <label>
          {tr("Csatorna", "Channel")}
          <select
            className="pj-input"
            value={str("channel_id")}
            onChange={(event) => props.onConfig({ channel_id: event.target.value })}
          >
            <option value="">
              {step.kind === "telegram_reply"
                ? tr("Az indító csatorna", "The triggering channel")
                : tr("Minden aktív csatorna", "All active channels")}
            </option>
            {(step.kind === "telegram_reply" ? telegramChannels : props.channels).map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
        </label>
      )}
      {step.kind === "telegram_reply" && (
        <label>
          Chat ID
          <input
            className="pj-input"
            placeholder={tr("Üres: ugyanabba a chatbe", "Empty: the same chat")}
            value={str("chat_id")}
            onChange={(event) => props.onConfig({ chat_id: event.target.value })}
          />
        </label>
      )}
      {step.kind === "terminate_app" && (
        <label>
          {tr("Alkalmazás neve", "Application name")}
          <input
            className="pj-input"
            value={str("app_name")}
            onChange={(event) => props.onConfig({ app_name: event.target.value })}
          />
        </label>
      )}
      {textKey && (
        <>
          <textarea
            className="pj-input ru-text"
            data-testid="ru-step-text"
            value={text}
            onChange={(event) => props.onConfig({ [textKey]: event.target.value })}
          />
          <div className="ru-tokens">
            {TOKENS.map((token) => (
              <button
                key={token}
                className="ru-token"
                onClick={() => props.onConfig({ [textKey]: withToken(text, token) })}
              >
                {token}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
