// The automation records as they travel, the twelve recipes, the labels of triggers, conditions
// and steps, and the working copy of the editor with its save body.
import type {
  AutomationActionStepDto,
  AutomationConditionDto,
  AutomationDto,
  AutomationRunDto,
} from "../../generated/records";

import { trfFrom } from "../../i18n/translate";

export type Pair = readonly [string, string];
export type Tr = (hu: string, en: string) => string;

export type AutomationCondition = AutomationConditionDto;
export type AutomationStep = AutomationActionStepDto;
export type Automation = AutomationDto;
export type AutomationRun = AutomationRunDto;

export const TRIGGER_KINDS = ["watch", "event", "schedule", "manual"] as const;
export type TriggerKind = (typeof TRIGGER_KINDS)[number];
export const TRIGGER_LABELS: Record<TriggerKind, Pair> = {
  watch: ["Mappa / lemez figyelő", "Folder / disk watcher"],
  event: ["Esemény", "Event"],
  schedule: ["Időzítés", "Schedule"],
  manual: ["Kézi indítás", "Manual"],
};
export const FILTERS = ["all", "active", "paused", "watch", "event", "schedule", "manual"] as const;

/** The event sources an event rule listens to, as the trigger's settings name them. */
export const EVENT_SOURCE_LABELS: Record<string, Pair> = {
  transfer_completed: ["Befejezett átvitel", "Transfer completed"],
  telegram_message: ["Telegram / bot üzenet", "Telegram / bot message"],
};

/** What started a run, as the service records it ("manual", "schedule", "watch",
 *  "event:<source>"), in the page's language; a source it does not know is shown as it is. */
export function runSourceText(source: string, tr: Tr): string {
  const [kind, event] = source.split(":", 2);
  const trigger = TRIGGER_LABELS[kind as TriggerKind];
  if (!trigger) return source;
  const named = tr(trigger[0], trigger[1]);
  if (event === undefined) return named;
  const eventLabel = EVENT_SOURCE_LABELS[event];
  return `${named} · ${eventLabel ? tr(eventLabel[0], eventLabel[1]) : event}`;
}
export type Filter = (typeof FILTERS)[number];

export const INTERVAL_PRESETS = [5, 15, 30, 60, 360, 720, 1440, 10080];
export const COOLDOWN_PRESETS = [5, 15, 60, 360, 1440];
export const OPERATORS: Record<string, string> = { gt: ">", lt: "<", eq: "=", contains: "~" };

export interface ConditionKind {
  kind: string;
  label: Pair;
  operator: string;
  value: string;
  /** The unit written after the value in a condition's text; empty for none. */
  unit: Pair;
}
/** A condition kind: its label, the operator and value a new condition starts with, the value unit. */
const condition = (
  kind: string,
  hu: string,
  en: string,
  operator: string,
  value = "",
  unit: Pair | string = "",
): ConditionKind => ({
  kind,
  label: [hu, en],
  operator,
  value,
  unit: typeof unit === "string" ? [unit, unit] : unit,
});
export const CONDITION_KINDS: ConditionKind[] = [
  condition("folder_size_exceeds", "Mappa mérete", "Folder size", "gt", "500", "MB"),
  condition("folder_file_count", "Fájlok száma", "File count", "gt", "100", ["db", "files"]),
  condition("disk_low_vurad", "Szabad lemezhely", "Free disk space", "lt", "15", "GB"),
  condition("path_exists", "Útvonal létezik", "Path exists", "eq", "true"),
  condition("transfer_completed", "Befejezett átvitel", "Finished transfer", "contains", "", ["szöveg", "text"]),
  condition("monitor_cpu_pct", "CPU terhelés", "CPU load", "gt", "88", "%"),
  condition("monitor_ram_pct", "Memória használat", "Memory use", "gt", "85", "%"),
  condition("monitor_temp_c", "Hőmérséklet", "Temperature", "gt", "80", "°C"),
  condition("monitor_disk_free_pct", "Szabad lemez %", "Free disk %", "lt", "15", "%"),
  condition("monitor_watched_app", "Figyelt alkalmazás fut", "Watched app running", "contains", "Docker", [
    "alkalmazás",
    "app",
  ]),
  condition("telegram_command", "Telegram parancs", "Telegram command", "eq", "/status", ["parancs", "command"]),
  condition("telegram_text_contains", "Telegram szöveg tartalmazza", "Telegram text contains", "contains", "", [
    "szöveg",
    "text",
  ]),
  condition("telegram_chat_id", "Telegram chat azonosító", "Telegram chat id", "eq", "", "ID"),
  condition("telegram_sender", "Telegram feladó", "Telegram sender", "contains"),
  condition("telegram_channel_id", "Telegram csatorna", "Telegram channel", "eq"),
  condition("contact_created", "Kontakt létrejött", "Contact created", "eq"),
  condition("contact_updated", "Kontakt frissült", "Contact updated", "eq"),
  condition("company_created", "Cég létrejött", "Company created", "eq"),
  condition("company_updated", "Cég frissült", "Company updated", "eq"),
  condition("contact_has_tag", "Kontakt címkéje", "Contact has tag", "contains", "vip", ["címke", "tag"]),
  condition("contact_in_group", "Kontakt csoportja", "Contact in group", "contains", "", ["csoport", "group"]),
  condition("company_type_is", "Cég típusa", "Company type", "eq", "client"),
  condition("contact_crm_stage_is", "CRM szakasz", "CRM stage", "eq", "vip"),
  condition("contact_custom_field_matches", "Egyedi mező", "Custom field", "contains", "", [
    "kulcs=érték",
    "key=value",
  ]),
];
/** The operators a condition row offers: the symbol each shows, "contains" as a word of the page's language. */
export function operatorChoices(tr: Tr): Array<{ value: string; label: string }> {
  return [
    { value: "gt", label: ">" },
    { value: "lt", label: "<" },
    { value: "eq", label: "=" },
    { value: "contains", label: tr("tartalmazza", "contains") },
  ];
}

export interface StepKind {
  kind: string;
  label: Pair;
  field: "message" | "title" | "prompt" | null;
}
export const STEP_KINDS: StepKind[] = [
  { kind: "notify_in_app", label: ["Értesítés", "In-app notice"], field: "message" },
  { kind: "telegram_reply", label: ["Telegram válasz", "Telegram reply"], field: "message" },
  { kind: "draevolinth_alert", label: ["Csatorna riasztás", "Connector alert"], field: "message" },
  { kind: "talk_message", label: ["Chat üzenet", "Chat message"], field: "message" },
  { kind: "audit_log", label: ["Audit napló", "Audit log"], field: "message" },
  { kind: "create_task", label: ["Projekt feladat", "Project task"], field: "title" },
  { kind: "create_note", label: ["Jegyzet", "Note"], field: "title" },
  { kind: "sync_now", label: ["Azonnali P2P szinkron", "Sync now"], field: null },
  { kind: "queue_job", label: ["Feladatsor", "Queue job"], field: "title" },
  { kind: "agent_prompt", label: ["AI ügynök elemzés", "AI agent prompt"], field: "prompt" },
  { kind: "cloud_probe", label: ["Felhő kapcsolat ellenőrzés", "Cloud check"], field: null },
  { kind: "terminate_app", label: ["Alkalmazás leállítása", "Stop an app"], field: null },
  { kind: "contact_add_tag", label: ["Címke hozzáadása", "Add tag"], field: "message" },
  { kind: "contact_remove_tag", label: ["Címke eltávolítása", "Remove tag"], field: "message" },
  { kind: "contact_assign_group", label: ["Csoportba tesz", "Assign group"], field: "message" },
  { kind: "contact_assign_company", label: ["Céghez köt", "Assign company"], field: "message" },
  { kind: "contact_set_crm_stage", label: ["CRM szakasz", "Set CRM stage"], field: "message" },
];
export const TOKENS = [
  "{{folder}}",
  "{{size_mb}}",
  "{{file_count}}",
  "{{free_gb}}",
  "{{transfer_name}}",
  "{{cpu_pct}}",
  "{{ram_pct}}",
  "{{temp_c}}",
  "{{message_text}}",
  "{{command}}",
  "{{command_args}}",
  "{{sender_name}}",
  "{{chat_id}}",
  "{{monitor_summary}}",
  "{{last_agent_reply}}",
  "{{contact_name}}",
  "{{contact_email}}",
  "{{contact_tags}}",
  "{{contact_groups}}",
  "{{company_name}}",
  "{{company_type}}",
];

/** The contact kinds keep their value under `value`; the others under their text field. */
export function stepTextKey(kind: string): "message" | "title" | "prompt" | "value" | null {
  if (kind.startsWith("contact_")) return "value";
  return STEP_KINDS.find((k) => k.kind === kind)?.field ?? null;
}
/** The text a step's text field shows: the value of the key its kind writes when it has one, else
 *  the first of `message`, `title`, `prompt` it holds (a step whose kind changed keeps its config,
 *  and the field then starts from the old text; typing stores it under the new kind's key). */
export function stepText(step: AutomationStep): string {
  const own = stepTextKey(step.kind);
  const keys = own ? [own, "message", "title", "prompt", "value"] : ["message", "title", "prompt", "value"];
  for (const key of keys) {
    const value = step.config[key];
    if (typeof value === "string") return value;
  }
  return "";
}
export function stepLabel(kind: string, tr: Tr): string {
  const known = STEP_KINDS.find((k) => k.kind === kind);
  return known ? tr(known.label[0], known.label[1]) : kind;
}
export function branchName(step: AutomationStep, index: number, tr: Tr): string {
  const label = typeof step.config.branch_label === "string" ? step.config.branch_label.trim() : "";
  return label || trfFrom(tr)("Ág #{0}", "Branch #{0}", [index + 1]);
}

/** A number field's whole minutes: the browser's number field also holds "1e3" (a thousand) and
 *  "2.5", which are read as numbers and cut to whole minutes; NaN when empty or not a number. */
export function fieldMinutes(field: string): number {
  const value = field.trim() ? Number(field) : Number.NaN;
  return Number.isFinite(value) ? Math.trunc(value) : Number.NaN;
}

/** The most minutes the page sends: a whole number above it is no longer the one typed (past
 *  2^53), and the service refuses one past 2^64 or written in exponent form (from 10^21). */
export const kMaxFieldMinutes = Number.MAX_SAFE_INTEGER;

/** Whether the interval or the cooldown field holds more minutes than kMaxFieldMinutes. */
export function minutesTooLarge(draft: Pick<Draft, "interval" | "cooldown">): boolean {
  return fieldMinutes(draft.interval) > kMaxFieldMinutes || fieldMinutes(draft.cooldown) > kMaxFieldMinutes;
}

/** The interval field as the rule runs it: whole minutes, at least 1; empty or not a number is 60. */
export function intervalMinutes(field: string): number {
  const minutes = fieldMinutes(field);
  return Math.max(1, Number.isFinite(minutes) ? minutes : 60);
}

export function intervalText(minutes: number, tr: Tr): string {
  const m = Math.max(1, Math.floor(minutes));
  const trf = trfFrom(tr);
  if (m >= 10080 && m % 10080 === 0) {
    const n = m / 10080;
    return n === 1 ? tr("Hetente", "Weekly") : trf("{0} hetente", "Every {0} weeks", [n]);
  }
  if (m >= 1440 && m % 1440 === 0) {
    const n = m / 1440;
    return n === 1 ? tr("Naponta", "Daily") : trf("{0} naponta", "Every {0} days", [n]);
  }
  if (m >= 60 && m % 60 === 0) {
    const n = m / 60;
    return n === 1 ? tr("Óránként", "Hourly") : trf("{0} óránként", "Every {0} hours", [n]);
  }
  return trf("{0} percenként", "Every {0} min", [m]);
}

export function conditionText(condition: AutomationCondition, tr: Tr): string {
  if (condition.kind === "path_exists") return tr("Fájl/mappa létezik", "File/folder exists");
  if (condition.kind === "transfer_completed") {
    return condition.value
      ? `${tr("Átvitel ~", "Transfer ~")} "${condition.value}"`
      : tr("Bármely befejezett átvitel", "Any completed transfer");
  }
  const known = CONDITION_KINDS.find((k) => k.kind === condition.kind);
  const label = known ? tr(known.label[0], known.label[1]) : condition.kind;
  const symbol = OPERATORS[condition.operator] ?? "=";
  const unit = known?.unit[0] ? tr(known.unit[0], known.unit[1]) : "";
  return [label, symbol, condition.value, unit].filter(Boolean).join(" ");
}

const isBotEvent = (eventType: string) => eventType === "telegram_message" || eventType === "connect_message";

export interface Draft {
  id: string | null;
  name: string;
  description: string;
  trigger_kind: string;
  event_type: string;
  interval: string;
  cooldown: string;
  watch_path: string;
  threshold_mb: number;
  condition_logic: "all" | "any";
  conditions: AutomationCondition[];
  steps: AutomationStep[];
}

export function scenarioSentence(draft: Draft, tr: Tr): string {
  let text: string;
  if (draft.trigger_kind === "watch") {
    const path = draft.watch_path.trim() || tr("kiválasztott", "selected");
    text = trfFrom(tr)(
      "30 másodpercenként figyeli a(z) „{0}” útvonalat ({1}p türelmi idővel)",
      'Monitors "{0}" every 30s ({1}m cooldown)',
      [path, draft.cooldown],
    );
  } else if (draft.trigger_kind === "event") {
    text = isBotEvent(draft.event_type)
      ? tr("Bejövő bot üzenet érkezésekor", "When a bot message arrives")
      : tr("Egy másolás vagy átvitel befejezésekor", "When a copy or transfer finishes");
  } else if (draft.trigger_kind === "schedule") {
    text = trfFrom(tr)("Időzítve: {0}", "Scheduled: {0}", [intervalText(intervalMinutes(draft.interval), tr)]);
  } else {
    text = tr("Kézi indításkor", "When triggered manually");
  }
  if (draft.conditions.length > 0) {
    const joiner = draft.condition_logic === "any" ? tr(" VAGY ", " OR ") : tr(" ÉS ", " AND ");
    text += ` — ${tr("HA", "IF")} ${draft.conditions.map((c) => conditionText(c, tr)).join(joiner)}`;
  }
  if (draft.steps.length > 0) {
    text += ` ➔ ${tr("AKKOR:", "THEN:")} ${draft.steps.map((s) => stepLabel(s.kind, tr)).join(" → ")}`;
  }
  return `${text}.`;
}

export function newCondition(kind: string, path: string): AutomationCondition {
  const known = CONDITION_KINDS.find((k) => k.kind === kind) ?? CONDITION_KINDS[0];
  return { kind, path, operator: known.operator, value: known.value };
}

export function newDraft(tr: Tr): Draft {
  return {
    id: null,
    name: "",
    description: "",
    trigger_kind: "watch",
    event_type: "folder_size_exceeds",
    interval: "60",
    cooldown: "15",
    watch_path: "",
    threshold_mb: 500,
    condition_logic: "all",
    conditions: [newCondition("folder_size_exceeds", "")],
    steps: [
      {
        kind: "notify_in_app",
        config: {
          message: tr("Ruvellan riasztás: {{folder}} ({{size_mb}} MB)", "Ruvellan alert: {{folder}} ({{size_mb}} MB)"),
        },
      },
    ],
  };
}

/** The watched folder set to `path`; the first condition takes it too while it names no folder of its own. */
export function withWatchPath(draft: Draft, path: string): Pick<Draft, "watch_path" | "conditions"> {
  const conditions = draft.conditions.map((c, i) => (i === 0 && !c.path.trim() ? { ...c, path } : c));
  return { watch_path: path, conditions };
}

/** The conditions with the one at `index` changed by `patch`. */
export function withCondition(
  draft: Draft,
  index: number,
  patch: Partial<AutomationCondition>,
): Pick<Draft, "conditions"> {
  return { conditions: draft.conditions.map((c, i) => (i === index ? { ...c, ...patch } : c)) };
}

export function draftFromRecord(record: Automation, copy: boolean, tr: Tr): Draft {
  const trigger = record.trigger_kind || "schedule";
  const eventType = record.event_type || "folder_size_exceeds";
  const threshold = record.threshold_mb || 500;
  let conditions = record.conditions.map((c) => ({ ...c }));
  if (conditions.length === 0 && trigger === "watch") {
    conditions = [{ kind: eventType, path: record.watch_path, operator: "gt", value: String(threshold) }];
  }
  const steps =
    record.actions.length > 0
      ? record.actions.map((s) => ({ kind: s.kind, config: { ...(s.config ?? {}) } }))
      : [
          {
            kind: record.action_kind || "notify_in_app",
            config: isObject(record.action_config) ? { ...record.action_config } : {},
          },
        ];
  return {
    id: copy ? null : record.id,
    name: copy ? trfFrom(tr)("{0} (másolat)", "{0} (copy)", [record.name]) : record.name,
    description: record.description,
    trigger_kind: trigger,
    event_type: eventType,
    interval: String(record.interval_minutes || 60),
    cooldown: String(record.cooldown_minutes ?? 15),
    watch_path: record.watch_path,
    threshold_mb: threshold,
    condition_logic: record.condition_logic === "any" ? "any" : "all",
    conditions,
    steps,
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function saveBody(draft: Draft): Record<string, unknown> {
  const cooldown = fieldMinutes(draft.cooldown);
  const watchPath = draft.watch_path.trim();
  const first = draft.steps[0] ?? { kind: "notify_in_app", config: {} };
  const body: Record<string, unknown> = {
    name: draft.name.trim(),
    description: draft.description.trim(),
    enabled: true,
    trigger_kind: draft.trigger_kind,
    schedule_kind: "interval",
    interval_minutes: intervalMinutes(draft.interval),
    event_type: draft.event_type,
    action_kind: first.kind,
    action_config: first.config,
    watch_path: watchPath,
    threshold_mb: Number.isFinite(draft.threshold_mb) ? draft.threshold_mb : 0,
    condition_logic: draft.condition_logic,
    conditions: draft.conditions.map((c) => ({ ...c, path: c.path.trim() || watchPath })),
    actions: draft.steps,
    cooldown_minutes: isBotEvent(draft.event_type)
      ? Math.max(0, Number.isFinite(cooldown) ? cooldown : 0)
      : Math.max(1, Number.isFinite(cooldown) ? cooldown : 15),
  };
  if (draft.id) body.id = draft.id;
  return body;
}

export function passesFilter(record: Automation, filter: Filter, search: string): boolean {
  if (filter === "active" && !record.enabled) return false;
  if (filter === "paused" && record.enabled) return false;
  if (filter !== "all" && filter !== "active" && filter !== "paused" && record.trigger_kind !== filter) return false;
  const needle = search.trim().toLowerCase();
  if (!needle) return true;
  return [record.name, record.description, record.watch_path, record.action_kind].some((text) =>
    (text ?? "").toLowerCase().includes(needle),
  );
}

export interface Recipe {
  id: string;
  emoji: string;
  title: Pair;
  description: Pair;
  name: Pair;
  trigger_kind: string;
  event_type: string;
  interval: number;
  cooldown: number;
  logic: "all" | "any";
  conditions: AutomationCondition[];
  steps: RecipeStep[];
}
export interface RecipeStep {
  kind: string;
  config: Record<string, Pair | string>;
}

const cond = (kind: string, operator: string, value: string, path = ""): AutomationCondition => ({
  kind,
  path,
  operator,
  value,
});

/** How a recipe starts: its trigger, the event it checks, how often it runs and how long it rests
 *  after it fired (minutes), and whether all or any of its conditions must hold. */
const starts = (
  trigger_kind: string,
  event_type: string,
  interval: number,
  cooldown: number,
  logic: Recipe["logic"] = "all",
) => ({
  trigger_kind,
  event_type,
  interval,
  cooldown,
  logic,
});

const step = (kind: string, config: RecipeStep["config"] = {}): RecipeStep => ({ kind, config });
/** A step that names its branch in the studio; the label stands first in its settings. */
const branch = (kind: string, label: Pair, config: RecipeStep["config"]): RecipeStep =>
  step(kind, { branch_label: label, ...config });

export const RECIPES: Recipe[] = [
  {
    id: "folder_size",
    emoji: "📁",
    title: ["Mappa méret figyelő", "Folder size watcher"],
    description: ["Szól, ha egy mappa túlnő egy határt.", "Tells you when a folder outgrows a limit."],
    name: ["Mappa méret riasztás", "Folder size alert"],
    ...starts("watch", "folder_size_exceeds", 60, 15),
    conditions: [cond("folder_size_exceeds", "gt", "500")],
    steps: [
      step("notify_in_app", {
        message: [
          "Figyelem: {{folder}} mérete {{size_mb}} MB ({{file_count}} fájl)",
          "Warning: {{folder}} is {{size_mb}} MB ({{file_count}} files)",
        ],
      }),
      step("talk_message", {
        message: ["A(z) {{folder}} mappa elérte a {{size_mb}} MB-ot.", "Folder {{folder}} reached {{size_mb}} MB."],
      }),
    ],
  },
  {
    id: "transfer_done",
    emoji: "✅",
    title: ["Átvitel kész", "Transfer done"],
    description: ["Értesít minden befejezett másolásról.", "Notifies on every finished copy."],
    name: ["Átvitel befejezve", "Transfer finished"],
    ...starts("event", "transfer_completed", 60, 5),
    conditions: [cond("transfer_completed", "contains", "")],
    steps: [
      step("notify_in_app", {
        message: [
          "Kész: {{transfer_name}} ({{file_count}} fájl, {{size_mb}} MB)",
          "Done: {{transfer_name}} ({{file_count}} files, {{size_mb}} MB)",
        ],
      }),
      step("talk_message", {
        message: [
          "Átvitel kész: {{transfer_name}} · {{size_mb}} MB",
          "Transfer done: {{transfer_name}} · {{size_mb}} MB",
        ],
      }),
    ],
  },
  {
    id: "disk_low",
    emoji: "💽",
    title: ["Fogyó lemezhely", "Low disk space"],
    description: ["Feladatot nyit, ha kevés a hely.", "Opens a task when space runs low."],
    name: ["Lemezhely riasztás", "Disk space alert"],
    ...starts("watch", "disk_low_vurad", 60, 60),
    conditions: [cond("disk_low_vurad", "lt", "15", "/")],
    steps: [
      step("notify_in_app", { message: ["Kevés a szabad hely: {{free_gb}} GB", "Low free space: {{free_gb}} GB"] }),
      step("create_task", {
        project_id: "",
        title: ["Lemez takarítás ({{free_gb}} GB szabad)", "Clean up disk ({{free_gb}} GB free)"],
      }),
    ],
  },
  {
    id: "hourly_sync",
    emoji: "🔄",
    title: ["Óránkénti szinkron", "Hourly sync"],
    description: ["Szinkronizál és ellenőrzi a felhőt.", "Syncs and checks the cloud."],
    name: ["Óránkénti szinkron", "Hourly sync"],
    ...starts("schedule", "schedule", 60, 15),
    conditions: [],
    steps: [step("sync_now"), step("cloud_probe")],
  },
  {
    id: "agent_audit",
    emoji: "🤖",
    title: ["AI projekt audit", "AI project audit"],
    description: ["Az ügynök összefoglalja a projekteket.", "The agent summarises the projects."],
    name: ["AI projekt audit", "AI project audit"],
    ...starts("schedule", "schedule", 720, 15),
    conditions: [],
    steps: [
      step("agent_prompt", {
        agent_id: "",
        project_id: "",
        prompt: [
          "Foglald össze röviden a projektek állapotát és a közelgő határidőket.",
          "Briefly summarise the state of the projects and the upcoming deadlines.",
        ],
      }),
    ],
  },
  {
    id: "daily_note",
    emoji: "📝",
    title: ["Napi jegyzet", "Daily note"],
    description: ["Minden nap egy fókusz jegyzet.", "A focus note every day."],
    name: ["Napi fókusz jegyzet", "Daily focus note"],
    ...starts("schedule", "schedule", 1440, 60),
    conditions: [],
    // A scheduled run watches no folder, so the title names none.
    steps: [step("create_note", { title: ["Mai fókusz", "Today's focus"] })],
  },
  {
    id: "monitor_thermal_cpu",
    emoji: "🌡️",
    title: ["CPU és hő riasztás", "CPU and heat alert"],
    description: ["Magas terhelés és hő esetén riaszt.", "Alerts on high load and heat."],
    name: ["CPU + hőmérséklet őr", "CPU + temperature guard"],
    ...starts("schedule", "monitor_cpu_pct", 5, 15),
    conditions: [cond("monitor_cpu_pct", "gt", "88"), cond("monitor_temp_c", "gt", "78")],
    steps: [
      branch("draevolinth_alert", ["Riasztás", "Alert"], {
        message: ["CPU {{cpu_pct}}% · {{temp_c}} °C", "CPU {{cpu_pct}}% · {{temp_c}} °C"],
      }),
      branch("audit_log", ["Napló", "Log"], {
        message: ["Hő riasztás: CPU {{cpu_pct}}%, {{temp_c}} °C", "Heat alert: CPU {{cpu_pct}}%, {{temp_c}} °C"],
      }),
    ],
  },
  {
    id: "monitor_ram_disk_or",
    emoji: "🧠",
    title: ["Memória vagy lemez", "Memory or disk"],
    description: ["Bármelyik szűkösség esetén jelez.", "Flags either shortage."],
    name: ["Memória / lemez őr", "Memory / disk guard"],
    ...starts("schedule", "monitor_ram_pct", 15, 30, "any"),
    conditions: [cond("monitor_ram_pct", "gt", "88"), cond("monitor_disk_free_pct", "lt", "12")],
    steps: [
      branch("talk_message", ["Chat", "Chat"], {
        message: ["RAM {{ram_pct}}% · szabad lemez {{free_pct}}%", "RAM {{ram_pct}}% · free disk {{free_pct}}%"],
      }),
      branch("create_task", ["Feladat", "Task"], {
        title: [
          "Erőforrás ellenőrzés (RAM {{ram_pct}}%, lemez {{free_pct}}%)",
          "Resource check (RAM {{ram_pct}}%, disk {{free_pct}}%)",
        ],
      }),
    ],
  },
  {
    id: "tg_status_bot",
    emoji: "📡",
    title: ["Telegram státusz bot", "Telegram status bot"],
    description: ["A /status parancsra a gép állapotát küldi.", "Answers /status with the machine's state."],
    name: ["Telegram /status", "Telegram /status"],
    ...starts("event", "telegram_message", 5, 0),
    conditions: [cond("telegram_command", "eq", "/status")],
    steps: [
      step("telegram_reply", {
        message: ["Szia {{sender_name}}!\n{{monitor_summary}}", "Hi {{sender_name}}!\n{{monitor_summary}}"],
      }),
    ],
  },
  {
    id: "tg_task_bot",
    emoji: "🗂️",
    title: ["Telegram feladat bot", "Telegram task bot"],
    description: ["A /task parancsból feladat lesz.", "Turns /task into a project task."],
    name: ["Telegram /task", "Telegram /task"],
    ...starts("event", "telegram_message", 5, 0),
    conditions: [cond("telegram_command", "eq", "/task")],
    steps: [
      step("create_task", { project_id: "", title: "Telegram ({{sender_name}}): {{command_args}}" }),
      step("telegram_reply", { message: ["Feladat rögzítve: „{{command_args}}”", 'Task saved: "{{command_args}}"'] }),
    ],
  },
  {
    id: "tg_ai_bot",
    emoji: "💬",
    title: ["Telegram AI bot", "Telegram AI bot"],
    description: ["Az /ai kérdésre az ügynök válaszol.", "The agent answers /ai questions."],
    name: ["Telegram /ai", "Telegram /ai"],
    ...starts("event", "telegram_message", 5, 0),
    conditions: [cond("telegram_command", "eq", "/ai")],
    steps: [
      step("agent_prompt", {
        agent_id: "",
        project_id: "",
        prompt: [
          "Válaszolj {{sender_name}} kérésére: {{command_args}}",
          "Answer {{sender_name}}'s request: {{command_args}}",
        ],
      }),
      step("telegram_reply", { message: "{{last_agent_reply}}" }),
    ],
  },
  {
    id: "tessorin_overdue_reminder",
    emoji: "✍️",
    title: ["Aláírás emlékeztető", "Signature reminder"],
    description: ["Szól, ha egy dokumentum aláírásra vár.", "Reminds you of documents awaiting signature."],
    name: ["Aláírás emlékeztető", "Signature reminder"],
    ...starts("schedule", "tessorin_overdue", 60, 1440),
    conditions: [],
    steps: [
      branch("connect_send", ["Emlékeztető", "Reminder"], {
        message: ["Egy dokumentum még aláírásra vár.", "A document is still awaiting signature."],
      }),
    ],
  },
];

export function draftFromRecipe(recipe: Recipe, tr: Tr, defaults: { projectId: string; agentId: string }): Draft {
  const steps = recipe.steps.map((step) => {
    const config: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(step.config))
      config[key] = typeof value === "string" ? value : tr(value[0], value[1]);
    // An empty project or agent takes the default; without one the step names none.
    const fill = (key: "project_id" | "agent_id", value: string) => {
      if (config[key] !== "") return;
      if (value) config[key] = value;
      else delete config[key];
    };
    if (step.kind === "create_task" || step.kind === "agent_prompt") fill("project_id", defaults.projectId);
    if (step.kind === "agent_prompt") fill("agent_id", defaults.agentId);
    return { kind: step.kind, config };
  });
  return {
    id: null,
    name: tr(recipe.name[0], recipe.name[1]),
    description: tr(recipe.description[0], recipe.description[1]),
    trigger_kind: recipe.trigger_kind,
    event_type: recipe.event_type,
    interval: String(recipe.interval),
    cooldown: String(recipe.cooldown),
    watch_path: "",
    threshold_mb: 500,
    condition_logic: recipe.logic,
    conditions: recipe.conditions.map((c) => ({ ...c })),
    steps,
  };
}

/** Appends a template token to a text, with one space between. */
export function withToken(text: string, token: string): string {
  if (!text || text.endsWith(" ")) return text + token;
  return `${text} ${token}`;
}
