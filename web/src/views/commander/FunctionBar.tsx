// The function-key bar below the panes: a button for each action of the table that has a bar
// label, doing what its key does.
import { useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { keyLabel } from "../../helpers/keyboard";
import { COMMANDER_ACTIONS, type CommanderKey } from "../../shell/commander-actions";
import { useDismiss } from "../../helpers/useDismiss";
import { useOrbKeepsClear } from "../../shell/orb-clearance";

/** The keyed catalogue's names of the bar's keys, translated into every interface language; the
 *  action table's pair stands in for an action without one. */
const kBarKeys: Partial<Record<CommanderKey, string>> = {
  "new-md": "fkey.new_md",
  "new-file": "fkey.new_file",
  view: "fkey.view",
  edit: "fkey.edit",
  copy: "fkey.copy",
  move: "fkey.move",
  mkdir: "fkey.mkdir",
  delete: "fkey.delete",
  pack: "fkey.zip",
  unpack: "fkey.unzip",
};

export function FunctionBar({ onKey }: { onKey: (key: CommanderKey) => void }) {
  const { t, tr } = useI18n();
  return (
    <div className="fc-fkeys" data-testid="fkeys">
      {COMMANDER_ACTIONS.filter((action) => action.bar).map(({ id, keys, bar }) => {
        const key = keyLabel(keys[0]);
        const catalogueKey = kBarKeys[id];
        const label = catalogueKey ? t(catalogueKey) : tr(bar![0], bar![1]);
        return (
          <button
            key={keys[0]}
            type="button"
            data-testid={`fkey-${id}`}
            title={`${key} ${label}`}
            onClick={() => onKey(id)}
          >
            <kbd>{key}</kbd> {label}
          </button>
        );
      })}
    </div>
  );
}

/** The phone layout's action bar: new and select while nothing is selected, else the actions on
 *  the selection and a select-all toggle. */
export function PhoneActionBar({
  selectedCount,
  allSelected,
  selecting,
  onKey,
  onSelecting,
  onSelectAll,
  onSwitchSide,
  otherTitle,
}: {
  selectedCount: number;
  allSelected: boolean;
  selecting: boolean;
  onKey: (key: CommanderKey) => void;
  onSelecting: (on: boolean) => void;
  onSelectAll: () => void;
  onSwitchSide: () => void;
  otherTitle: string;
}) {
  const { tr } = useI18n();
  const [sheet, setSheet] = useState(false);
  // the sheet lies over the bar's own toggle: a press outside the bar or Escape closes it
  const bar = useRef<HTMLDivElement | null>(null);
  useDismiss(sheet, bar, () => setSheet(false));
  // the floating chat orb keeps above the bar, so that its right-hand buttons can be tapped
  useOrbKeepsClear(bar);
  const idle = selectedCount === 0 && !selecting;
  return (
    <div ref={bar} className="fc-phone-bar" data-testid="phone-bar">
      <button type="button" onClick={onSwitchSide}>
        ⇄ {otherTitle}
      </button>
      {idle ? (
        <>
          <button type="button" onClick={() => setSheet((open) => !open)}>
            {tr("Új +", "New +")}
          </button>
          <button type="button" onClick={() => onSelecting(true)}>
            {tr("Kijelöl", "Select")}
          </button>
        </>
      ) : (
        <>
          <button type="button" onClick={() => onKey("copy")}>
            {tr("Másol", "Copy")} ({selectedCount})
          </button>
          <button type="button" onClick={() => onKey("move")}>
            {tr("Mozgat", "Move")}
          </button>
          <button type="button" onClick={() => setSheet((open) => !open)}>
            {tr("Új", "New")}
          </button>
          <button type="button" onClick={() => onKey("view")}>
            {tr("Nézet", "View")}
          </button>
          <button type="button" onClick={() => onKey("delete")}>
            {tr("Töröl", "Delete")}
          </button>
          {selectedCount > 0 ? (
            // one toggle: pressed while every entry is selected, when a press clears the selection
            <button type="button" data-testid="phone-select-all" aria-pressed={allSelected} onClick={onSelectAll}>
              {tr("Mind", "All")}
            </button>
          ) : (
            <button type="button" onClick={() => onSelecting(false)}>
              {tr("Kész", "Done")}
            </button>
          )}
        </>
      )}
      {sheet && (
        <div className="fc-menu fc-sheet" role="menu">
          {(
            [
              ["new-md", tr("Új Markdown", "New Markdown")],
              ["new-file", tr("Új fájl", "New file")],
              ["mkdir", tr("Új mappa", "New folder")],
              ["edit", tr("Szerkesztés", "Edit")],
              ["pack", "ZIP"],
            ] as Array<[CommanderKey, string]>
          ).map(([key, label]) => (
            <button
              key={key}
              type="button"
              onClick={() => {
                setSheet(false);
                onKey(key);
              }}
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
