// The projects view's small inputs: the priority, department, parent and agent drop-downs (the
// first three also under their field name), the folder chips, a location box with its browse
// button, a box with its Add button, a row's delete icon, the colour swatches, and the Enter key
// that adds what a field holds (a member, a column, a checklist item) instead of submitting the
// form.
import { isEnter } from "../../helpers/keyboard";
import { FolderOpen, Trash2 } from "lucide-react";
import type { ComponentType, KeyboardEvent } from "react";
import { IconButton } from "../../components/IconButton";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { useI18n } from "../../i18n/I18nProvider";
import { DEPARTMENT_PRESETS, PRIORITIES, priorityLabel } from "./project-rules";
import { namedOptions, withAllOption } from "../../components/select-options";
import { codeOptions } from "../../components/code-options";
import type { AgentRow } from "./project-data";

type PrioritySelectProps = {
  value: string;
  onChange: (priority: string) => void;
  testId?: string;
  ariaLabel?: string;
  /** The label of an "any priority" choice stored as "all" (the filters have one). */
  anyLabel?: string;
};

export function PrioritySelect({ value, onChange, testId, ariaLabel, anyLabel }: PrioritySelectProps) {
  const { tr } = useI18n();
  const options = codeOptions(PRIORITIES, priorityLabel, tr);
  return (
    <Select
      testId={testId}
      aria-label={ariaLabel}
      value={value}
      onChange={onChange}
      options={anyLabel ? withAllOption(anyLabel, options) : options}
    />
  );
}

type DepartmentSelectProps = {
  value: string;
  onChange: (department: string) => void;
  testId: string;
  withNone?: boolean;
  keepUnknown?: boolean;
};

/** The department presets' drop-down, with a "none" choice stored as "" when `withNone`; with
 *  `keepUnknown`, a stored department that is no preset stays a choice of its own, last. */
export function DepartmentSelect({ value, onChange, testId, withNone, keepUnknown }: DepartmentSelectProps) {
  const { tr, isHu } = useI18n();
  const options = DEPARTMENT_PRESETS.map((preset) => ({ value: preset.id, label: preset.label[isHu ? 0 : 1] }));
  if (keepUnknown && value && !options.some((option) => option.value === value)) options.push({ value, label: value });
  return (
    <Select
      testId={testId}
      value={value}
      onChange={onChange}
      options={withNone ? [{ value: "", label: kNone(tr) }, ...options] : options}
    />
  );
}

type ParentSelectProps = {
  value: string;
  onChange: (parentId: string) => void;
  testId: string;
  projects: readonly { id: string; name: string }[];
};

/** The parent project's drop-down: "none" stored as "", then the projects by name. */
export function ParentSelect({ value, onChange, testId, projects }: ParentSelectProps) {
  const { tr } = useI18n();
  return (
    <Select
      testId={testId}
      value={value}
      onChange={onChange}
      options={[{ value: "", label: kNone(tr) }, ...namedOptions(projects)]}
    />
  );
}

const kNone = (tr: (hu: string, en: string) => string) => tr("— nincs —", "— none —");

/** A drop-down under its field name, as the project and task forms show it. */
function namedField<Props extends object>(Control: ComponentType<Props>, name: readonly [string, string]) {
  return function NamedField(props: Props) {
    const { tr } = useI18n();
    return (
      <label>
        {tr(...name)}
        <Control {...props} />
      </label>
    );
  };
}

export const PriorityField = namedField(PrioritySelect, ["Prioritás", "Priority"]);
export const DepartmentField = namedField(DepartmentSelect, ["Részleg", "Department"]);
export const ParentField = namedField(ParentSelect, ["Szülő projekt", "Parent project"]);

/** The registered agents' drop-down, each agent named with its provider. */
export function AgentSelect({
  agents,
  ...rest
}: {
  agents: readonly AgentRow[];
  value: string;
  onChange: (agentId: string) => void;
  testId: string;
  className?: string;
}) {
  return (
    <Select
      {...rest}
      options={agents.map((agent) => ({ value: agent.id, label: `${agent.name} (${agent.provider})` }))}
    />
  );
}

/** One round button a colour, named by its code; the chosen one is marked "on". */
export function ColorSwatches(props: { colors: readonly string[]; value: string; onChange: (color: string) => void }) {
  return props.colors.map((swatch) => (
    <button
      key={swatch}
      type="button"
      aria-label={swatch}
      className={`pj-swatch${swatch === props.value ? " on" : ""}`}
      style={{ background: swatch }}
      onClick={() => props.onChange(swatch)}
    />
  ));
}

/** The trash-can icon button that deletes a row; `label` is its accessible name. */
export function DeleteIconButton(props: { label?: string; disabled?: boolean; onClick: () => void }) {
  return (
    <IconButton label={props.label} disabled={props.disabled} onClick={props.onClick}>
      <Trash2 size={13} />
    </IconButton>
  );
}

/** The project's folders as chips, one click taking a folder's address. */
export function FolderChoices({
  choices,
  testId,
  onChoose,
}: {
  choices: readonly { uri: string; label: string }[];
  testId: string;
  onChoose: (uri: string) => void;
}) {
  return choices.map((c) => (
    <button
      key={c.uri}
      type="button"
      className="pj-chip"
      data-testid={testId}
      data-uri={c.uri}
      title={c.uri}
      onClick={() => onChoose(c.uri)}
    >
      {c.label}
    </button>
  ));
}

/** What a row's text box shows and where its text goes. */
type RowTextProps = {
  testId: string;
  value: string;
  onValue: (text: string) => void;
  placeholder: string;
};

/** The text box that fills the rest of its row. */
export function RowText(props: RowTextProps & { onKeyDown?: (event: KeyboardEvent) => void }) {
  return (
    <TextInput
      testId={props.testId}
      className="pj-grow"
      value={props.value}
      placeholder={props.placeholder}
      onValue={props.onValue}
      onKeyDown={props.onKeyDown}
    />
  );
}

/** A location box and the icon button beside it that opens the picker for it. */
export function BrowseField(props: RowTextProps & { browseTestId: string; onBrowse: () => void }) {
  const { tr } = useI18n();
  return (
    <>
      <RowText {...props} />
      <IconButton testId={props.browseTestId} label={tr("Tallózás", "Browse")} onClick={props.onBrowse}>
        <FolderOpen size={14} />
      </IconButton>
    </>
  );
}

/** A box and its Add button: Enter in the box or the button adds what the box holds. */
/** A text and its Add button; while `busy` (the add runs) the button waits. */
export function AddRow({ busy = false, ...props }: RowTextProps & { onAdd: () => void; busy?: boolean }) {
  const { tr } = useI18n();
  return (
    <div className="pj-row">
      <RowText {...props} onKeyDown={addOnEnter(props.onAdd)} />
      <button type="button" disabled={busy} onClick={props.onAdd}>
        {tr("Hozzáadás", "Add")}
      </button>
    </div>
  );
}

/** A key handler that runs `add` on Enter and keeps the Enter from reaching the form. */
export function addOnEnter(add: () => void) {
  return (event: KeyboardEvent) => {
    if (isEnter(event)) {
      event.preventDefault();
      add();
    }
  };
}
