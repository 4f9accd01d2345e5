// One phrase of the language studio's list: its group, key and state badges, the Hungarian and
// English sources (and the reference language's text), the text being written (a box for long
// phrases), and for an editable language the copy, revert and placeholder actions.
import { TextArea, TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import type { RowStatus, StudioRow } from "./studio-rules";

export function StudioRowFields(props: {
  row: StudioRow;
  text: string;
  /** The text as the language stores it (before this session's edits). */
  stored: string;
  status: RowStatus;
  reference: string;
  editable: boolean;
  rtl: boolean;
  onText: (value: string) => void;
}) {
  const { tr } = useI18n();
  const { row, text, editable, rtl } = props;
  const s = props.status;
  const ref = props.reference;
  const setText = props.onText;
  const modified = text.trim() !== props.stored.trim();
  const long = row.en.length > 70 || text.length > 70;
  return (
    <>
      <div className="studio-row-head">
        <span className="studio-group">{row.group}</span>
        <code>{row.id}</code>
        {modified && <span className="muted-pill studio-badge">Modified</span>}
        {s === "missing" && <span className="muted-pill studio-badge warn">Missing</span>}
        {s === "placeholder_error" && <span className="muted-pill studio-badge err">Placeholder!</span>}
        {s === "hu_leak" && <span className="muted-pill studio-badge err">HU leak</span>}
      </div>
      <div className="studio-sources">
        <span>HU: {row.hu}</span>
        {row.en !== row.id && <span>EN: {row.en}</span>}
        {ref && <span>REF: {ref}</span>}
      </div>
      {long ? (
        <TextArea
          rows={2}
          dir={rtl ? "rtl" : "ltr"}
          value={text}
          readOnly={!editable}
          placeholder={row.en}
          onValue={setText}
        />
      ) : (
        <TextInput
          dir={rtl ? "rtl" : "ltr"}
          value={text}
          readOnly={!editable}
          placeholder={row.en}
          onValue={setText}
          testId="studio-input"
        />
      )}
      {/* The placeholders show on every row (present or missing); only an editable
          row offers the copy, revert and insert actions. */}
      {(editable || row.placeholders.length > 0) && (
        <div className="studio-row-actions">
          {editable && (
            <>
              <button type="button" onClick={() => setText(row.en)}>
                EN
              </button>
              <button type="button" onClick={() => setText(row.hu)}>
                HU
              </button>
              {modified && (
                <button type="button" onClick={() => setText(props.stored)}>
                  {tr("Visszaállítás", "Revert")}
                </button>
              )}
            </>
          )}
          {row.placeholders.map((p) => {
            const present = text.includes(`{${p}}`);
            return (
              <button
                key={p}
                type="button"
                className={`studio-chip ${present ? "present" : "missing"}`}
                disabled={!editable}
                onClick={() =>
                  !present && setText(text === "" || text.endsWith(" ") ? `${text}{${p}}` : `${text} {${p}}`)
                }
              >
                {`{${p}}`}
              </button>
            );
          })}
        </div>
      )}
    </>
  );
}
