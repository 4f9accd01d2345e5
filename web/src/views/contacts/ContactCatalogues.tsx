// The contacts view's two catalogues: the contact groups (name, colour, description) and the
// custom-field definitions (label, scope, type, options, highlighted), each a form over its list
// with a delete per row.
import { useState } from "react";
import type { FieldDef, GroupRow } from "./contact-rules";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { Modal } from "../../components/Modal";
import { useToastedAction } from "../../components/useToastedAction";
import { EnterInput } from "../../components/EnterInput";
import { ColorInput } from "./EditorInputs";
import { Select } from "../../components/Select";
import { valueOptions } from "../../components/select-options";
import { Checkbox } from "../../components/Checkbox";
import { commaList } from "../../helpers/typed-lists";
import { shownColour } from "../../helpers/shown-colour";
import { useCloseAsking } from "../../components/unsaved-close";

const kScopes = ["both", "person", "company"];
const kFieldTypes = ["text", "number", "date", "select", "checkbox", "url", "email", "secret"];

/**
 * A catalogue's form over its list. A change runs one at a time; the directory is read again after
 * it and `done` is told, a failure is told in a toast. `add` stores the form and empties it.
 */
function useCatalogue<F extends object>(empty: F, onChanged: () => Promise<void>, showToast: (text: string) => void) {
  const { busy, run } = useToastedAction(showToast);
  const [form, setForm] = useState(empty);
  const write = (change: () => Promise<unknown>, done?: string) =>
    run(async () => {
      await change();
      await onChanged();
      if (done) showToast(done);
    });
  /** The setter of one field of the form. */
  const field =
    <K extends keyof F>(key: K) =>
    (value: F[K]) =>
      setForm((old) => ({ ...old, [key]: value }));
  const add = (store: () => Promise<unknown>, done: string) =>
    write(async () => {
      await store();
      // Emptied only when unchanged: what was typed meanwhile for the next entry stays.
      setForm((old) => (old === form ? empty : old));
    }, done);
  // While a change runs another would not start: the catalogue's buttons wait disabled.
  return { form, field, add, write, busy, changed: JSON.stringify(form) !== JSON.stringify(empty) };
}

/** A catalogue row's delete button. */
function DeleteButton({ testId, onDelete, busy }: { testId: string; onDelete: () => void; busy: boolean }) {
  const { tr } = useI18n();
  return (
    <button type="button" data-testid={testId} disabled={busy} onClick={onDelete}>
      {tr("Törlés", "Delete")}
    </button>
  );
}

export function GroupCatalogueDialog({
  groups,
  onOpenAutomations,
  onClose,
  onChanged,
  showToast,
}: {
  groups: GroupRow[];
  onOpenAutomations?: () => void;
  onClose: () => void;
  onChanged: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const { form, field, add, write, busy, changed } = useCatalogue(
    { name: "", color: "#2563eb", description: "" },
    onChanged,
    showToast,
  );
  const save = async () => {
    if (!form.name.trim()) return;
    await add(
      () =>
        api.contactGroupsUpsert({
          body: { name: form.name.trim(), color: form.color, description: form.description.trim() },
        }),
      tr("Csoport létrehozva.", "Group created."),
    );
  };
  const close = useCloseAsking(changed, form.name.trim() || tr("Csoportok", "Groups"), onClose);
  return (
    <Modal title={tr("Csoportok", "Groups")} testId="contacts-groups-dialog" onClose={close}>
      <div className="ct-dialog-row">
        <EnterInput
          testId="group-name"
          value={form.name}
          placeholder={tr("Név", "Name")}
          onValue={field("name")}
          onEnter={() => void save()}
        />
        <ColorInput value={form.color} onValue={field("color")} />
        <EnterInput
          value={form.description}
          placeholder={tr("Leírás", "Description")}
          onValue={field("description")}
          onEnter={() => void save()}
        />
        <button type="button" data-testid="group-save" disabled={busy || !form.name.trim()} onClick={() => void save()}>
          {tr("Hozzáadás", "Add")}
        </button>
      </div>
      {onOpenAutomations && (
        <button
          type="button"
          onClick={() => {
            onClose();
            onOpenAutomations();
          }}
        >
          {tr("Csoportosító szabályok (automatizálás)", "Grouping rules (automations)")}
        </button>
      )}
      <ul className="ct-history">
        {groups.map((group) => (
          <li key={group.id} data-testid="group-row">
            <span className="ct-dot" style={{ background: shownColour(group.color) }} aria-hidden="true" />{" "}
            <strong>{group.name}</strong> <span className="fc-muted">{group.description}</span>{" "}
            <DeleteButton
              testId="group-delete"
              busy={busy}
              onDelete={() => void write(() => api.contactGroupsDelete(group.id))}
            />
          </li>
        ))}
      </ul>
    </Modal>
  );
}

export function CustomFieldCatalogueDialog({
  fields,
  onClose,
  onChanged,
  showToast,
}: {
  fields: FieldDef[];
  onClose: () => void;
  onChanged: () => Promise<void>;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const { form, field, add, write, busy, changed } = useCatalogue(
    { label: "", entity_scope: "both", field_type: "text", options: "", required: false },
    onChanged,
    showToast,
  );
  const save = async () => {
    if (!form.label.trim()) return;
    await add(
      () =>
        api.customFieldsUpsert({
          body: {
            label: form.label.trim(),
            entity_scope: form.entity_scope,
            field_type: form.field_type,
            options: form.field_type === "select" ? commaList(form.options) : [],
            required: form.required,
            sort_order: fields.length,
          },
        }),
      tr("Egyedi mező mentve.", "Custom field saved."),
    );
  };
  const close = useCloseAsking(changed, form.label.trim() || tr("Egyedi mezők", "Custom fields"), onClose);
  return (
    <Modal title={tr("Egyedi mezők", "Custom fields")} testId="contacts-fields-dialog" onClose={close}>
      <div className="ct-dialog-row">
        <EnterInput
          testId="field-label"
          value={form.label}
          placeholder={tr("Címke", "Label")}
          onValue={field("label")}
          onEnter={() => void save()}
        />
        <Select
          testId="field-scope"
          value={form.entity_scope}
          onChange={field("entity_scope")}
          options={valueOptions(kScopes)}
        />
        <Select
          testId="field-type"
          value={form.field_type}
          onChange={field("field_type")}
          options={valueOptions(kFieldTypes)}
        />
        {form.field_type === "select" && (
          <EnterInput
            testId="field-options"
            value={form.options}
            placeholder={tr("Opciók (vesszővel)", "Options (comma separated)")}
            onValue={field("options")}
            onEnter={() => void save()}
          />
        )}
        <Checkbox
          className=""
          checked={form.required}
          onChange={field("required")}
          label={<> {tr("Kiemelt mező", "Highlighted field")}</>}
        />
        <button
          type="button"
          data-testid="field-save"
          disabled={busy || !form.label.trim()}
          onClick={() => void save()}
        >
          {tr("Hozzáadás", "Add")}
        </button>
      </div>
      {fields.length === 0 && (
        <p className="fc-muted">{tr("Még nincs egyedi mező.", "No custom fields defined yet.")}</p>
      )}
      <ul className="ct-history">
        {fields.map((def) => (
          <li key={def.id} data-testid="field-row">
            <strong>{def.label}</strong>{" "}
            <span className="fc-muted">
              {def.entity_scope} · {def.field_type} · {def.key}
            </span>{" "}
            <DeleteButton
              testId="field-delete"
              busy={busy}
              onDelete={() => void write(() => api.customFieldsDelete(def.id))}
            />
          </li>
        ))}
      </ul>
    </Modal>
  );
}
