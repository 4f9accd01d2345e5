// The software tab: the installed applications with their live load, filtered by state and
// publisher, searched and sorted, shown as a grid or a list; smart watch and the stop buttons.
import { useState } from "react";
import { Select } from "../../components/Select";
import { valueOptions, withAllOption } from "../../components/select-options";
import { TextInput } from "../../components/TextInput";
import { formatBytes } from "../../helpers/format";
import { useI18n } from "../../i18n/I18nProvider";
import { AppIcon } from "./AppIcon";
import { ChoiceButtons } from "./ChoiceButtons";
import {
  canStop,
  softwarePublishers,
  toggleWatched,
  visibleSoftware,
  type MonitorRules,
  type SoftwareFilter,
  type SoftwareSort,
} from "./monitor-rules";
import type { SoftwareItem, Snapshot } from "./monitor-types";
import { StopButtons, type StopButtonsProps } from "./StopButtons";
import { anomalyLabel } from "./monitor-texts";

export interface SoftwareTabProps {
  snapshot: Snapshot;
  rules: MonitorRules;
  saveRules: (next: MonitorRules, success: string) => Promise<void>;
  /** A rule save is under way: the watch buttons wait for it. */
  saving?: boolean;
  terminate: StopButtonsProps["terminate"];
  /** Asks to confirm a hard stop. */
  onHardKill: StopButtonsProps["onHardKill"];
  terminating: StopButtonsProps["terminating"];
}

/** The process ids a running application is stopped by: its list, else its main process. */
const pidsOf = (item: SoftwareItem): number[] =>
  item.pids?.length ? item.pids : item.primary_pid != null ? [item.primary_pid] : [];

export function SoftwareTab({ snapshot, rules, saveRules, saving = false, ...stop }: SoftwareTabProps) {
  const { tr, trf } = useI18n();
  const [filter, setFilter] = useState<SoftwareFilter>("all");
  const [publisher, setPublisher] = useState("all");
  const [sort, setSort] = useState<SoftwareSort>("running");
  const [layout, setLayout] = useState<"grid" | "list">("grid");
  const [search, setSearch] = useState("");
  const items = snapshot.installed_software;
  const watchedCount = items.filter((item) => item.smart_watch).length;
  const shown = visibleSoftware(items, filter, search, sort, publisher);
  // Watching is switched by the rules' list (without case); the toast says which way it went.
  const toggleWatch = (name: string) => {
    const lower = name.toLowerCase();
    const watched = rules.watched_apps.some((entry) => entry.toLowerCase() === lower);
    void saveRules(
      { ...rules, watched_apps: toggleWatched(rules.watched_apps, name) },
      watched
        ? trf("{0} figyelése leállítva", "Stopped smart watch for {0}", [name])
        : trf("{0} okos figyelése aktív", "Smart watch active for {0}", [name]),
    );
  };
  return (
    <div className="mon-card" data-testid="monitor-software">
      <strong>
        {trf("Telepített szoftverek ({0})", "Installed Software ({0})", [snapshot.installed_software_count])}
        {snapshot.running_apps_count > 0 && (
          <small> · {trf("{0} fut most", "{0} running", [snapshot.running_apps_count])}</small>
        )}
      </strong>
      <div className="mon-card-head">
        <TextInput
          className="mon-search"
          testId="monitor-software-search"
          value={search}
          aria-label={tr("Keresés", "Search")}
          placeholder={tr("Keresés…", "Search…")}
          onValue={setSearch}
        />
        <ChoiceButtons
          choices={(
            [
              ["all", tr("Mind", "All")],
              ["running", trf("Fut ({0})", "Running ({0})", [snapshot.running_apps_count])],
              [
                "watched",
                watchedCount > 0 ? `${tr("Figyelt", "Watched")} (${watchedCount})` : tr("Figyelt", "Watched"),
              ],
            ] as Array<[SoftwareFilter, string]>
          ).map(([id, label]) => ({ id, label, testId: `monitor-software-filter-${id}` }))}
          value={filter}
          onChange={setFilter}
        />
        <Select
          className="mon-select"
          testId="monitor-software-publisher"
          aria-label={tr("Kiadó", "Publisher")}
          value={publisher}
          onChange={setPublisher}
          options={withAllOption(tr("Minden kiadó", "All publishers"), valueOptions(softwarePublishers(items)))}
        />
        <Select<SoftwareSort>
          className="mon-select"
          aria-label={tr("Rendezés", "Sort")}
          value={sort}
          onChange={setSort}
          options={[
            { value: "running", label: tr("Futó elöl", "Running first") },
            { value: "cpu", label: "CPU" },
            { value: "ram", label: "RAM" },
            { value: "name", label: tr("Név", "Name") },
          ]}
        />
        <button
          className="mon-chip"
          data-testid="monitor-software-layout"
          onClick={() => setLayout((current) => (current === "grid" ? "list" : "grid"))}
        >
          {layout === "grid" ? tr("Lista", "List") : tr("Rács", "Grid")}
        </button>
      </div>
      {shown.length === 0 && (
        <small data-testid="monitor-software-empty">
          {tr("Nincs találat a telepített szoftverek között.", "No installed software matched your query.")}
        </small>
      )}
      <div className={layout === "grid" ? "mon-grid" : "mon-list"} data-layout={layout}>
        {shown.map((s) => {
          const pids = pidsOf(s);
          return (
            <div
              className={s.anomaly_status && s.anomaly_status !== "normal" ? "mon-app warn" : "mon-app"}
              key={s.name}
              data-testid="monitor-software-item"
              data-name={s.name}
            >
              <AppIcon name={s.name} icon={s.has_icon ? s.name : null} />
              <span className="mon-row-name">
                {s.name}
                {s.smart_watch && " 👁"}
              </span>
              {s.version && <small>v{s.version}</small>}
              {s.is_running && (
                <small>
                  {s.cpu_pct.toFixed(1)}% · {formatBytes(s.memory_bytes)}
                </small>
              )}
              {s.anomaly_status && s.anomaly_status !== "normal" && (
                <small className="mon-badge warn">{anomalyLabel(s.anomaly_status, tr)}</small>
              )}
              <small>{[s.publisher, s.category].filter(Boolean).join(" · ")}</small>
              <button
                className={s.smart_watch ? "mon-chip active" : "mon-chip"}
                data-testid="monitor-software-watch"
                disabled={saving}
                onClick={() => toggleWatch(s.name)}
              >
                {tr("Figyelés", "Watch")}
              </button>
              {s.is_running && pids.some(canStop) && (
                <StopButtons name={s.name} pids={pids} hardTestId="monitor-software-hard" {...stop} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
