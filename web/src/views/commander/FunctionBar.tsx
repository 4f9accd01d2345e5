// The function-key bar below the panes: ten buttons doing what their keys do.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { keyLabel } from "../../helpers/keyboard";
import type { CommanderKey } from "./commander-keys";

export function FunctionBar({ onKey }: { onKey: (key: CommanderKey) => void }) {
  const { tr } = useI18n();
  const buttons: Array<[string, string, CommanderKey]> = [
    ["F1", tr("Új MD", "New MD"), "new-md"],
    ["F2", tr("Új fájl", "New file"), "new-file"],
    ["F3", tr("Nézet", "View"), "view"],
    ["F4", tr("Szerkeszt", "Edit"), "edit"],
    ["F5", tr("Másol", "Copy"), "copy"],
    ["F6", tr("Mozgat", "Move"), "move"],
    ["F7", tr("Új mappa", "New folder"), "mkdir"],
    ["F8", tr("Töröl", "Delete"), "delete"],
    ["Alt+F5", "ZIP", "pack"],
    ["Alt+F9", tr("Kibont", "Unzip"), "unpack"],
  ];
  return (
    <div className="fc-fkeys" data-testid="fkeys">
      {buttons.map(([key, label, action]) => (
        <button key={key} type="button" data-testid={`fkey-${action}`} title={`${keyLabel(key)} ${label}`} onClick={() => onKey(action)}>
          <kbd>{keyLabel(key)}</kbd> {label}
        </button>
      ))}
    </div>
  );
}

/** The phone layout's action bar: new and select while nothing is selected, else the actions on
 *  the selection and a select-all toggle. */
export function PhoneActionBar({ selectedCount, allSelected, selecting, onKey, onSelecting, onSelectAll, onSwitchSide, otherTitle }: {
  selectedCount: number; allSelected: boolean; selecting: boolean; onKey: (key: CommanderKey) => void;
  onSelecting: (on: boolean) => void; onSelectAll: () => void; onSwitchSide: () => void; otherTitle: string;
}) {
  const { tr } = useI18n();
  const [sheet, setSheet] = useState(false);
  const idle = selectedCount === 0 && !selecting;
  return (
    <div className="fc-phone-bar" data-testid="phone-bar">
      <button type="button" onClick={onSwitchSide}>⇄ {otherTitle}</button>
      {idle ? (
        <>
          <button type="button" onClick={() => setSheet((open) => !open)}>{tr("Új +", "New +")}</button>
          <button type="button" onClick={() => onSelecting(true)}>{tr("Kijelöl", "Select")}</button>
        </>
      ) : (
        <>
          <button type="button" onClick={() => onKey("copy")}>{tr("Másol", "Copy")} ({selectedCount})</button>
          <button type="button" onClick={() => onKey("move")}>{tr("Mozgat", "Move")}</button>
          <button type="button" onClick={() => setSheet((open) => !open)}>{tr("Új", "New")}</button>
          <button type="button" onClick={() => onKey("view")}>{tr("Nézet", "View")}</button>
          <button type="button" onClick={() => onKey("delete")}>{tr("Töröl", "Delete")}</button>
          {selectedCount > 0
            ? <button type="button" onClick={onSelectAll}>{allSelected ? tr("Egyik sem", "None") : tr("Mind", "All")}</button>
            : <button type="button" onClick={() => onSelecting(false)}>{tr("Kész", "Done")}</button>}
        </>
      )}
      {sheet && (
        <div className="fc-menu fc-sheet" role="menu">
          {([["new-md", tr("Új Markdown", "New Markdown")], ["new-file", tr("Új fájl", "New file")], ["mkdir", tr("Új mappa", "New folder")], ["edit", tr("Szerkesztés", "Edit")], ["pack", "ZIP"]] as Array<[CommanderKey, string]>)
            .map(([key, label]) => <button key={key} type="button" onClick={() => { setSheet(false); onKey(key); }}>{label}</button>)}
        </div>
      )}
    </div>
  );
}
