// The notes' small inputs: the colour picker (palette swatches storing their hex, a free colour
// storing its upper-case hex, a clear button storing "default") and the label input (chips, a
// comma, Enter or leaving the field commits, Backspace in an empty field removes the last one,
// suggestions of labels in use).
import { isEnter } from "../../helpers/keyboard";
import { X } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import {
  addLabel,
  isCustomColor,
  labelSuggestions,
  NOTE_PALETTE,
  noteColorHex,
  priorityOf,
  taskColumns,
  type ProjectRow,
  type ProjectTaskRow,
} from "./notes-rules";
import { TextInput } from "../../components/TextInput";

export function ColorPicker({ value, onChange }: { value: string; onChange: (color: string) => void }) {
  const { tr } = useI18n();
  const current = noteColorHex(value);
  return (
    <div className="pj-row nt-colors" data-testid="nt-color-picker">
      {NOTE_PALETTE.map((row) => (
        <button
          key={row.id}
          type="button"
          className={`nt-swatch${current === row.hex ? " on" : ""}`}
          data-testid="nt-swatch"
          data-hex={row.hex}
          title={tr(row.hu, row.en)}
          aria-label={tr(row.hu, row.en)}
          style={{ background: row.hex }}
          onClick={() => onChange(row.hex)}
        />
      ))}
      <input
        type="color"
        data-testid="nt-color-free"
        className={isCustomColor(value) ? "on" : ""}
        aria-label={tr("Egyéni szín", "Custom colour")}
        value={current && current.length === 7 ? current.toLowerCase() : "#000000"}
        onChange={(event) => onChange(event.target.value.toUpperCase())}
      />
      <button type="button" className="pj-btn small" data-testid="nt-color-clear" onClick={() => onChange("default")}>
        {tr("Nincs szín", "No colour")}
      </button>
    </div>
  );
}

export function LabelInput({
  labels,
  inUse,
  compact,
  onChange,
}: {
  labels: string[];
  inUse: string[];
  compact: boolean;
  onChange: (labels: string[]) => void;
}) {
  const { tr } = useI18n();
  const [text, setText] = useState("");
  const commit = (value: string) => {
    const next = addLabel(labels, value);
    if (next.length !== labels.length) onChange(next);
    setText("");
  };
  const suggestions = labelSuggestions(inUse, labels, compact);
  return (
    <div className="nt-labels" data-testid="nt-labels">
      <div className="nt-chips">
        {labels.map((label) => (
          <span key={label} className="nt-chip" data-testid="nt-label" data-label={label}>
            #{label}
            <button
              type="button"
              className="pj-icon"
              aria-label={tr("Eltávolítás", "Remove")}
              onClick={() => onChange(labels.filter((l) => l !== label))}
            >
              <X size={10} />
            </button>
          </span>
        ))}
        <TextInput
          className="pj-input"
          testId="nt-label-input"
          placeholder={tr("Címke…", "Label…")}
          value={text}
          onValue={(value) => {
            if (value.includes(",")) commit(value);
            else setText(value);
          }}
          onKeyDown={(event) => {
            if (isEnter(event)) {
              event.preventDefault();
              commit(text);
            } else if (event.key === "Backspace" && !text && labels.length) {
              onChange(labels.slice(0, -1));
            }
          }}
          onBlur={() => text.trim() && commit(text)}
        />
      </div>
      {suggestions.length > 0 && (
        <div className="nt-chips">
          {suggestions.map((label) => (
            <button
              key={label}
              type="button"
              className="nt-chip suggestion"
              data-testid="nt-label-suggestion"
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => commit(label)}
            >
              +#{label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** A linked task's column picker (its board's columns, and its own status when that is no
 *  column of the board) and its priority, as the card and the editor show them. */
export function TaskStatusControls({
  project,
  task,
  testId,
  onTaskStatus,
}: {
  project: ProjectRow;
  task: ProjectTaskRow;
  testId: string;
  onTaskStatus: (projectId: string, taskId: string, status: string) => void;
}) {
  const { tr } = useI18n();
  const columns = taskColumns(project, task, tr);
  const priority = priorityOf(task.priority);
  return (
    <>
      <select
        className="pj-input"
        data-testid={testId}
        value={task.status}
        onChange={(event) => onTaskStatus(project.id, task.id, event.target.value)}
      >
        {columns.map((column) => (
          <option key={column.id} value={column.id}>
            {column.name}
          </option>
        ))}
        {!columns.some((c) => c.id === task.status) && <option value={task.status}>{task.status}</option>}
      </select>
      <span className="nt-priority" style={{ color: priority.hex }}>
        {tr(priority.hu, priority.en)}
      </span>
    </>
  );
}
