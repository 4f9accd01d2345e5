// The directory's row of tabs that show how many records each one holds ("People (12)"); a tab
// without a count shows its label alone.
import { TabStrip } from "../../components/TabStrip";

export function CountedTabs<T extends string>({
  tabs,
  testIdPrefix,
  value,
  onChange,
}: {
  /** Each tab's id, label and count (null: no count shown). */
  tabs: ReadonlyArray<readonly [T, string, number | null]>;
  /** Put before the tab's id to make its test id. */
  testIdPrefix: string;
  value: T;
  onChange: (id: T) => void;
}) {
  return (
    <TabStrip
      className="ct-tabs"
      tabs={tabs.map(([id, label, count]) => ({
        id,
        label: count !== null ? `${label} (${count})` : label,
        testId: `${testIdPrefix}${id}`,
      }))}
      value={value}
      onChange={onChange}
    />
  );
}
