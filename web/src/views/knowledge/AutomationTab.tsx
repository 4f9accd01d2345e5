// The automation tab: the crawler's form (a watched folder, cloud mounts or the application's own
// records on an interval), its rules with run, pause and delete, and the compliance report card.
import { Pause, Play, Trash2 } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { isEnterToSend } from "../../helpers/keyboard";
import { useKeptState } from "../../helpers/kept-state";
import { Checkbox } from "../../components/Checkbox";
import { PathInput } from "../../components/PathInput";
import { errorText } from "../../components/error-text";
import { Select } from "../../components/Select";
import { stateOptions } from "../../components/select-options";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { usePicker } from "../picker/usePicker";
import { ComplianceCard } from "./ComplianceCard";
import {
  ruleTargetPath,
  runFailed,
  SENSITIVITIES,
  WATCH_INTERVALS,
  WATCH_KINDS,
  type ComplianceReport,
  type WatchRule,
} from "./knowledge-rules";

export interface AutomationTabProps {
  rules: WatchRule[];
  report: ComplianceReport | null;
  /** The ingest form's path: a folder rule without a watched path watches it. */
  ingestPath: string;
  toast: (text: string) => void;
  /** Reloads the view's lists after a change. */
  onChanged: () => Promise<void>;
}

export function AutomationTab({ rules, report, ingestPath, toast, onChanged }: AutomationTabProps) {
  const { tr, trf, bcp47 } = useI18n();
  const { picker, pickFolder } = usePicker();
  // The rule being written is there again after a visit to another module.
  const [ruleName, setRuleName] = useKeptState("ysmerwood.rule.name", "");
  const [ruleKind, setRuleKind] = useState<string>("folder");
  const [rulePath, setRulePath] = useKeptState("ysmerwood.rule.path", "");
  const [ruleInterval, setRuleInterval] = useState(60);
  const [ruleEnrich, setRuleEnrich] = useState(true);
  const [ruleSensitivity, setRuleSensitivity] = useState("internal");
  const kindLabel = (kind: string) =>
    kind === "folder"
      ? tr("Mappa", "Folder")
      : kind === "cloud_mount"
        ? tr("Felhő csatolás", "Cloud mount")
        : kind === "unified_sources"
          ? tr("Alkalmazás-források", "Application sources")
          : kind;

  // The actions running now ("save", or the action and the rule's id): their buttons are disabled.
  const [running, setRunning] = useState<readonly string[]>([]);
  // A request on the rules: on success the lists reload and `done` is told; a failure is told
  // when `quiet` is not set, else the rule is left as it was. A second start of a running action
  // is ignored.
  const request = async (key: string, work: () => Promise<string | void>, quiet = false) => {
    if (running.includes(key)) return;
    setRunning((keys) => [...keys, key]);
    try {
      const done = await work();
      if (done) toast(done);
      await onChanged();
    } catch (failure) {
      if (!quiet) toast(errorText(failure));
    } finally {
      setRunning((keys) => keys.filter((known) => known !== key));
    }
  };
  const saveRule = async () => {
    if (!ruleName.trim()) return;
    await request("save", async () => {
      await api.brainWatchersUpsert({
        body: {
          name: ruleName,
          source_kind: ruleKind,
          target_path: ruleTargetPath(ruleKind, rulePath, ingestPath),
          interval_minutes: ruleInterval,
          sensitivity: ruleSensitivity,
          auto_enrich: ruleEnrich,
          enabled: true,
        },
      });
      setRuleName("");
      return tr("Ütemezett Ysmerwood szabály elmentve.", "Scheduled crawler rule saved.");
    });
  };
  // Enter in the form's text fields saves the rule, as its one button does.
  const saveOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
    if (isEnterToSend(event)) void saveRule();
  };
  const runRule = (rule: WatchRule) =>
    request(`run:${rule.id}`, async () => {
      const answer = (await api.brainWatchersRun(rule.id, { body: {} })) as { status: string; ingested: number };
      return trf("Ütemezett indexelés kész: {0} elem ({1}).", "Crawler finished: {0} ingested ({1}).", [
        answer.ingested,
        answer.status,
      ]);
    });
  // Pausing and enabling sends the rule back whole with `enabled` flipped; a failure says nothing.
  const toggleRule = (rule: WatchRule) =>
    request(
      `toggle:${rule.id}`,
      async () => {
        await api.brainWatchersUpdate(rule.id, {
          body: {
            name: rule.name,
            source_kind: rule.source_kind,
            target_path: rule.target_path,
            interval_minutes: rule.interval_minutes,
            sensitivity: rule.sensitivity,
            auto_enrich: rule.auto_enrich,
            enabled: !rule.enabled,
          },
        });
      },
      true,
    );
  // Deleting a rule asks nothing and says nothing when it fails.
  const deleteRule = (rule: WatchRule) =>
    request(
      `delete:${rule.id}`,
      async () => {
        await api.brainWatchersDelete(rule.id);
      },
      true,
    );
  // A rule's buttons: each named by its action, which keys its request, so that it waits while
  // that request is on its way.
  const ruleActions = (rule: WatchRule) => [
    { action: "run", className: "pj-btn", title: undefined, icon: <Play size={14} />, act: runRule },
    {
      action: "toggle",
      className: "pj-btn",
      title: rule.enabled ? tr("Szüneteltetés", "Pause") : tr("Engedélyezés", "Enable"),
      icon: rule.enabled ? <Pause size={14} /> : <Play size={14} />,
      act: toggleRule,
    },
    { action: "delete", className: "pj-btn danger", title: undefined, icon: <Trash2 size={14} />, act: deleteRule },
  ];

  return (
    <div className="kb-panel" data-testid="kb-panel-automation">
      <div className="pj-row">
        <TextInput
          className="pj-input"
          testId="kb-rule-name"
          placeholder={tr("Szabály neve", "Rule name")}
          value={ruleName}
          onValue={setRuleName}
          onKeyDown={saveOnEnter}
        />
        <Select
          className="pj-input"
          testId="kb-rule-kind"
          value={ruleKind}
          onChange={setRuleKind}
          options={WATCH_KINDS.map((name) => ({ value: name, label: kindLabel(name) }))}
        />
        <PathInput
          testId="kb-rule-path"
          placeholder={tr("Mappa", "Folder")}
          value={rulePath}
          onValue={setRulePath}
          onKeyDown={saveOnEnter}
          pickTitle={tr("Mappa kiválasztása", "Choose a folder")}
          onPick={() =>
            void pickFolder(rulePath.trim() || "local:///", tr("Figyelt mappa", "Watched folder")).then(
              (chosen) => chosen && setRulePath(chosen),
            )
          }
        />
        <Select
          className="pj-input"
          testId="kb-rule-interval"
          value={String(ruleInterval)}
          onChange={(minutes) => setRuleInterval(Number(minutes))}
          options={WATCH_INTERVALS.map((minutes) => ({
            value: String(minutes),
            label: trf("{0} perc", "{0} min", [minutes]),
          }))}
        />
        <Select
          className="pj-input"
          testId="kb-rule-sensitivity"
          value={ruleSensitivity}
          onChange={setRuleSensitivity}
          options={stateOptions(SENSITIVITIES, tr)}
        />
        <Checkbox
          className="kb-check"
          checked={ruleEnrich}
          onChange={setRuleEnrich}
          label={tr("Összefoglaló", "Summaries")}
        />
        <button
          className="pj-btn primary"
          data-testid="kb-rule-save"
          disabled={running.includes("save")}
          onClick={() => void saveRule()}
        >
          {tr("Mentés", "Save")}
        </button>
      </div>
      <ul className="card-rows kb-rules" data-testid="kb-rules">
        {rules.map((rule) => (
          <li key={rule.id} data-testid="kb-rule" data-name={rule.name}>
            <strong>{rule.name}</strong>
            <span>{kindLabel(rule.source_kind)}</span>
            <span>{trf("{0} perc", "{0} min", [rule.interval_minutes])}</span>
            <span className={rule.enabled ? "kb-ok" : "kb-warn"} data-testid="kb-rule-enabled">
              {rule.enabled ? tr("Aktív", "Enabled") : tr("Szünetel", "Paused")}
            </span>
            <span className="kb-path" data-testid="kb-rule-target">
              {rule.target_path || tr("Belső / Felhő források", "Internal / Cloud sources")}
            </span>
            <span className={runFailed(rule) ? "kb-warn" : ""} data-testid="kb-rule-status">
              {rule.last_run_ms > 0
                ? trf("Utolsó futás: {0} ({1} elem)", "Last run: {0} ({1} items)", [
                    new Date(rule.last_run_ms).toLocaleString(bcp47),
                    rule.last_ingested_count,
                  ])
                : tr("Még nem futott", "Never run yet")}
            </span>
            {ruleActions(rule).map(({ action, className, title, icon, act }) => (
              <button
                key={action}
                className={className}
                data-testid={`kb-rule-${action}`}
                disabled={running.includes(`${action}:${rule.id}`)}
                title={title}
                onClick={() => void act(rule)}
              >
                {icon}
              </button>
            ))}
          </li>
        ))}
      </ul>
      <ComplianceCard report={report} toast={toast} />
      {picker}
    </div>
  );
}
