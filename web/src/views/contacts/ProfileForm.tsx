// The form both profile editors are made of: tabs of fields over one form (text, dates, numbers,
// choices, a company or person pick, chips), the catalogue's groups and the custom fields of the
// editor's kind, in the editor's dialog.
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { TabStrip } from "../../components/TabStrip";
import { TextArea, TextInput } from "../../components/TextInput";
import { AddOnEnter, RemovableChip } from "./EditorInputs";
import { CustomFieldInputs, GroupToggles } from "./PersonGroupsAndFields";
import type { Company, FieldDef, GroupRow, Person } from "./contact-rules";
import { choiceLabel } from "./directory-rules";
import { isoDate } from "./editor-rules";
import { LabelledField } from "./LabelledField";
import { useCloseAsking } from "../../components/unsaved-close";

/** A field's input; "person" picks another person, "anyone" any person, the profile itself too. */
export type Kind = "text" | "textarea" | "date" | "number" | "company" | "person" | "anyone" | "chips" | string[];
export type FieldSpec = [key: string, hu: string, en: string, kind?: Kind];
export type Form = Record<string, unknown>;
/** A tab of an editor: its id, its Hungarian and English names, its fields. */
export type EditorTab = [string, string, string, FieldSpec[]];

const live = <T extends { merged_into_id: string }>(rows: T[]) => rows.filter((row) => !row.merged_into_id);
export const str = (value: unknown) => (value === undefined || value === null ? "" : String(value));

function ChipList({ testId, values, onChange }: { testId: string; values: string[]; onChange: (v: string[]) => void }) {
  const { tr } = useI18n();
  return (
    <div className="ct-chips">
      {values.map((item) => (
        <RemovableChip key={item} name={item} onRemove={() => onChange(values.filter((other) => other !== item))} />
      ))}
      <AddOnEnter
        testId={testId}
        placeholder={tr("+ hozzáadás", "+ add")}
        onAdd={(text) => {
          const next = text.trim();
          if (next && !values.includes(next)) onChange([...values, next]);
        }}
      />
    </div>
  );
}

/** What every field of an editor works on: its form, the setter, and the records a pick lists. */
export interface FieldContext {
  prefix: string;
  form: Form;
  set: (key: string, value: unknown) => void;
  companies: Company[];
  people: Person[];
  selfId: string;
}

/** The inputs of the given fields, each in the editor's grid order. */
function FieldInputs({ specs, context }: { specs: readonly FieldSpec[]; context: FieldContext }) {
  return specs.map((spec) => <FieldInput key={spec[0]} spec={spec} {...context} />);
}

/** One field of an editor's tab, by its kind. */
export function FieldInput({ prefix, spec, form, set, companies, people, selfId }: FieldContext & { spec: FieldSpec }) {
  const { tr } = useI18n();
  const [key, hu, en, kind = "text"] = spec;
  const testId = `${prefix}-${key}`;
  let input: ReactNode;
  if (Array.isArray(kind)) {
    input = (
      <Select
        testId={testId}
        value={str(form[key])}
        onChange={(value) => set(key, value)}
        options={kind.map((option) => ({ value: option, label: option ? choiceLabel(key, option, tr) : "—" }))}
      />
    );
  } else if (kind === "company" || kind === "person" || kind === "anyone") {
    const choices =
      kind === "company"
        ? live(companies)
            .filter((company) => company.id !== selfId)
            .map((company) => [company.id, company.short_name || company.name])
        : live(people)
            .filter((person) => kind === "anyone" || person.id !== selfId)
            .map((person) => [person.id, person.name]);
    input = (
      <Select
        testId={testId}
        value={str(form[key])}
        onChange={(value) => set(key, value)}
        options={[{ value: "", label: "—" }, ...choices.map(([id, name]) => ({ value: id, label: name }))]}
      />
    );
  } else if (kind === "chips") {
    input = <ChipList testId={testId} values={(form[key] as string[]) ?? []} onChange={(values) => set(key, values)} />;
  } else if (kind === "textarea") {
    input = <TextArea testId={testId} value={str(form[key])} onValue={(value) => set(key, value)} />;
  } else {
    input = (
      <TextInput
        type={kind === "date" ? "date" : kind === "number" ? "number" : "text"}
        testId={testId}
        value={str(form[key])}
        onValue={(value) => set(key, value)}
      />
    );
  }
  return <LabelledField label={tr(hu, en)}>{input}</LabelledField>;
}

/** The form of a profile: every field as stored, lists typed as comma lists, the follow-up as a date. */
function initialForm(record: Record<string, unknown>, specs: FieldSpec[], defaults: Form): Form {
  const form: Form = { ...defaults };
  for (const [key, , , kind = "text"] of specs) {
    const value = record[key === "next_followup" ? "next_followup_ms" : key];
    if (key === "next_followup") form[key] = isoDate(value);
    else if (kind === "chips") form[key] = Array.isArray(value) ? value : [];
    else if (Array.isArray(value)) form[key] = value.join(", ");
    else if (kind === "number") form[key] = value === undefined || value === 0 ? str(defaults[key]) : str(value);
    else if (value !== undefined && value !== null && value !== "") form[key] = str(value);
    else form[key] ??= "";
  }
  return form;
}

/** What an editor holds of a profile: the form, the groups and the custom fields. */
export interface ProfileState {
  form: Form;
  groups: string[];
  customFields: Record<string, unknown>;
}

const kCustomFieldPrefix = "custom_fields.";

/** A profile state as one record, each custom field a field of it: two copies of a profile compare
 *  field by field (two windows that changed two custom fields changed two fields). */
export function flatProfile(state: ProfileState): Record<string, unknown> {
  const custom = Object.entries(state.customFields).map(([key, value]) => [kCustomFieldPrefix + key, value]);
  return { ...state.form, groups: state.groups, ...Object.fromEntries(custom) };
}

export function unflatProfile(flat: Record<string, unknown>): ProfileState {
  const state: ProfileState = { form: {}, groups: [], customFields: {} };
  for (const [key, value] of Object.entries(flat)) {
    if (key === "groups") state.groups = (value as string[]) ?? [];
    else if (key.startsWith(kCustomFieldPrefix)) state.customFields[key.slice(kCustomFieldPrefix.length)] = value;
    else state.form[key] = value;
  }
  return state;
}

/** The custom field a key of `flatProfile` names, when it names one. */
export function customFieldKey(key: string): string | null {
  return key.startsWith(kCustomFieldPrefix) ? key.slice(kCustomFieldPrefix.length) : null;
}

/** The state of an editor's form: the fields of every tab, the groups, the custom fields and
 *  the open tab (the first one to begin with). */
export function useProfileForm(
  tabs: EditorTab[],
  record: { groups?: string[]; custom_fields?: unknown } | null,
  start: Record<string, unknown>,
  defaults: Form,
) {
  const specs = tabs.flatMap(([, , , fields]) => fields);
  // The form, groups and custom fields as opened, which tell whether anything was changed since.
  const [opened, setOpened] = useState<ProfileState>(() => ({
    form: initialForm(start, specs, defaults),
    groups: record?.groups ?? [],
    customFields: (record?.custom_fields as Record<string, unknown> | undefined) ?? {},
  }));
  const [form, setForm] = useState<Form>(opened.form);
  const [groups, setGroups] = useState<string[]>(opened.groups);
  const [customFields, setCustomFields] = useState<Record<string, unknown>>(opened.customFields);
  const [tab, setTab] = useState(tabs[0][0]);
  const set = (key: string, value: unknown) => setForm((old) => ({ ...old, [key]: value }));
  const fields = tabs.find(([id]) => id === tab)?.[3] ?? [];
  const show = (state: ProfileState) => {
    setForm(state.form);
    setGroups(state.groups);
    setCustomFields(state.customFields);
  };
  return {
    form,
    set,
    name: str(form.name).trim(),
    groups,
    setGroups,
    customFields,
    setCustomFields,
    tab,
    setTab,
    fields,
    changed:
      JSON.stringify([form, groups, customFields]) !==
      JSON.stringify([opened.form, opened.groups, opened.customFields]),
    current: { form, groups, customFields } as ProfileState,
    opened,
    /** A stored copy of the profile as the editor would open on it. */
    stateOf: (stored: Record<string, unknown>): ProfileState => ({
      form: initialForm(stored, specs, defaults),
      groups: (stored.groups as string[] | undefined) ?? [],
      customFields: (stored.custom_fields as Record<string, unknown> | undefined) ?? {},
    }),
    show,
    /** The editor now stands on another stored copy (`stored`) and shows `shown`. */
    reopen: (stored: ProfileState, shown: ProfileState) => {
      setOpened(stored);
      show(shown);
    },
  };
}

export type ProfileForm = ReturnType<typeof useProfileForm>;

/** An editor's dialog: its tabs, the open tab's fields in a grid, the groups on the CRM tab, the
 *  custom fields on `customTab`, then the editor's own parts. */
export function ProfileDialog({
  prefix,
  title,
  tabs,
  profile,
  context,
  busy,
  groupCatalog,
  fieldDefs,
  customTab,
  onClose,
  onSave,
  notice,
  saveBlocked = false,
  children,
}: {
  prefix: "person" | "company";
  title: string;
  tabs: EditorTab[];
  profile: ProfileForm;
  context: FieldContext;
  busy: boolean;
  groupCatalog: GroupRow[];
  fieldDefs: FieldDef[];
  customTab: string;
  onClose: () => void;
  onSave: () => void;
  /** Shown above the tabs (a refused save). */
  notice?: ReactNode;
  /** Save waits (a choice between two windows' values is open). */
  saveBlocked?: boolean;
  children?: ReactNode;
}) {
  const { tr } = useI18n();
  const close = useCloseAsking(profile.changed, profile.name || title, onClose);
  return (
    <FormDialog
      title={title}
      testId={`contacts-${prefix}-editor`}
      onClose={close}
      busy={busy}
      wide
      onSubmit={onSave}
      submitTestId={`${prefix}-save`}
      submitDisabled={!profile.name || saveBlocked}
    >
      {notice}
      <TabStrip
        className="ct-tabs"
        tabs={tabs.map(([id, hu, en]) => ({ id, label: tr(hu, en), testId: `${prefix}-tab-${id}` }))}
        value={profile.tab}
        onChange={profile.setTab}
      />
      <div className="ct-editor-grid">
        <FieldInputs specs={profile.fields} context={context} />
      </div>
      {profile.tab === "crm" && (
        <GroupToggles
          testPrefix={prefix}
          catalogue={groupCatalog.map((row) => row.name)}
          chosen={profile.groups}
          onChange={profile.setGroups}
        />
      )}
      {profile.tab === customTab && (
        <CustomFieldInputs
          defs={fieldDefs}
          scope={prefix}
          testPrefix={prefix}
          values={profile.customFields}
          onChange={profile.setCustomFields}
        />
      )}
      {children}
    </FormDialog>
  );
}
