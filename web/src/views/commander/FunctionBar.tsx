// The function-key bar below the panes: ten buttons doing what their keys do.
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
        <button key={key} type="button" data-testid={`fkey-${action}`} onClick={() => onKey(action)}>
          <kbd>{keyLabel(key)}</kbd> {label}
        </button>
      ))}
    </div>
  );
}
