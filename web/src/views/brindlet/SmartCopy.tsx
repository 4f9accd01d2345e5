// Smart copy (module `brindlet`): plans what fits on the destination, fills it by a strategy,
// starts copy or move jobs with their options, keeps presets, and shows the queue and history.
// The same view is the module, its pop-out window and the F5/F6 dialog of the file commander.
import { NamedIconButton } from "./NamedIconButton";
import { ExternalLink } from "lucide-react";
import type { ReactNode } from "react";
import { formatBytes } from "../../helpers/format";
import { DialogBox } from "../../components/DialogBox";
import { isActiveJob } from "../commander/transfer-rules";

import { useSmartCopy, type SmartCopyProps } from "./useSmartCopy";
import { HistoryView } from "./SmartCopyHistory";
import { PlanView } from "./SmartCopyPlan";
import { QueueView } from "./SmartCopyQueue";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { StatusNotes } from "../../components/StatusNotes";

export default function SmartCopy(props: SmartCopyProps) {
  const model = useSmartCopy(props);
  const {
    presentation,
    jobs,
    tr,
    trf,
    modal,
    tab,
    setTab,
    windowMode,
    starting,
    error,
    status,
    hint,
    picker,
    mode,
    fit,
    start,
    popOut,
  } = model;
  const activeCount = jobs.filter(isActiveJob).length;
  // Docking leaves the transfers to the commander's bottom strip: the dialog closes, the module
  // hands back to the commander.
  const dock = modal ? props.onClose : props.onDock;
  const tabs: Array<[typeof tab, ReactNode]> = [
    ["copy", tr("Másolás", "Copy")],
    ["move", tr("Áthelyezés", "Move")],
    [
      "queue",
      <>
        {trf("Aktív & Sor ({0})", "Queue & Jobs ({0})", [jobs.length])}
        {activeCount > 0 ? ` •${activeCount}` : ""}
      </>,
    ],
    ["history", tr("Előzmények & Felhő", "History & Cloud")],
  ];
  const body = (
    <div className={`brindlet brindlet-${presentation}`} data-testid="smart-copy" data-mode={mode}>
      <header className="bc-head">
        <strong>Brindlet</strong>{" "}
        <span className="fc-badge">{tr("Tárhely-tervező & Brisquell BLAKE3", "Smart Capacity & Brisquell")}</span>
        <span className="fc-tabs-inline">
          <ChoiceButtons
            choices={tabs.map(([id, label]) => ({ id, label, testId: `bc-tab-${id}` }))}
            value={tab}
            onChange={setTab}
          />
        </span>
        <span className="header-spacer" />
        {presentation !== "popout" && (
          <button type="button" onClick={() => void popOut()} title={tr("Külön ablakban", "Pop out")}>
            <ExternalLink size={13} />
          </button>
        )}
        {props.canDock && dock && (
          <button
            type="button"
            data-testid="bc-dock"
            title={tr("Letétel az alsó sávba", "Dock to bottom bar")}
            aria-label={tr("Letétel az alsó sávba", "Dock to bottom bar")}
            onClick={dock}
          >
            ⤓
          </button>
        )}
        {modal && (
          <NamedIconButton testId="bc-close" name={tr("Bezárás", "Close")} onClick={props.onClose}>
            ×
          </NamedIconButton>
        )}
      </header>
      <StatusNotes error={error} status={status} testIdPrefix="bc" />
      {hint && <p className="fc-muted">{hint}</p>}
      <div className="bc-body">
        {tab === "queue" ? (
          <QueueView model={model} />
        ) : tab === "history" ? (
          <HistoryView model={model} />
        ) : (
          <PlanView model={model} />
        )}
      </div>
      {(tab === "copy" || tab === "move") && (
        <footer className="bc-foot">
          <span className="fc-muted">
            {fit.selectedFiles} {tr("fájl", "files")} · {formatBytes(fit.selectedBytes)}
          </span>
          {modal && (
            <button type="button" onClick={props.onClose}>
              {tr("Mégse", "Cancel")}
            </button>
          )}
          {props.canDock && windowMode === "stay" && (
            <button type="button" disabled={starting} onClick={() => void start(true)}>
              {tr("Indítás & letétel alulra", "Start & Dock Bottom")}
            </button>
          )}
          <button
            type="button"
            className="primary"
            data-testid="bc-start"
            disabled={starting}
            onClick={() => void start(false)}
          >
            {mode === "move" ? tr("Áthelyezés indítása", "Start Move") : tr("Másolás indítása", "Start Copy")}
          </button>
        </footer>
      )}
    </div>
  );
  if (!modal)
    return (
      <>
        {body}
        {picker}
      </>
    );
  // The F5/F6 dialog: Escape closes it, Enter starts the copy (the footer's primary button).
  return (
    <DialogBox
      testId="dialog-copy"
      className="fc-modal fc-modal-wide"
      busy={starting}
      onClose={() => props.onClose?.()}
      outside={picker}
    >
      {body}
    </DialogBox>
  );
}
