// Assigning a catalogue's entry to the dossier's contact: the catalogue read once when the tab
// opens (its first entry chosen), and a row with the drop-down and the Assign button.
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { Select } from "../../components/Select";
import { useLiveLoad } from "../../components/useLiveLoad";

/** The entries of a catalogue (none when it cannot be read) and the chosen one's id. */
export function usePickList<T extends { id: string }>(load: () => Promise<T[]>) {
  const [list, setList] = useState<T[]>([]);
  const [chosen, setChosen] = useState("");
  // The catalogue is read once, when the tab opens.
  useLiveLoad(
    null,
    load,
    (rows) => {
      setList(rows);
      setChosen((old) => old || rows[0]?.id || "");
    },
    () => setList([]),
  );
  return { list, chosen, setChosen, picked: list.find((row) => row.id === chosen) };
}

export function AssignPicker<T extends { id: string }>({
  pick,
  label,
  testId,
  assignTestId,
  onAssign,
  busy = false,
}: {
  pick: ReturnType<typeof usePickList<T>>;
  label: (row: T) => ReactNode;
  testId: string;
  assignTestId: string;
  /** Called with the chosen entry. */
  onAssign: (row: T) => void;
  /** A change of the dossier's runs: Assign waits disabled until it is answered. */
  busy?: boolean;
}) {
  const { tr } = useI18n();
  if (pick.list.length === 0) return null;
  return (
    <div className="ct-dialog-row">
      <Select
        testId={testId}
        value={pick.chosen}
        onChange={pick.setChosen}
        options={pick.list.map((row) => ({ value: row.id, label: label(row) }))}
      />
      <button
        type="button"
        data-testid={assignTestId}
        disabled={busy || !pick.chosen}
        onClick={() => pick.picked && onAssign(pick.picked)}
      >
        {tr("Hozzárendelés", "Assign")}
      </button>
    </div>
  );
}
