// The editors' group chips (the catalogue's names as toggles, chosen names outside the catalogue
// as removable chips, a free name) and their inputs for the custom fields of their kind: the person
// editor types each by its field type, the company editor only numbers and dates.
import { useI18n } from "../../i18n/I18nProvider";
import { addFreeGroup, hasGroup, toggleGroup } from "./contact-rules";
import type { FieldDef } from "./contact-rules";
import { AddOnEnter, RemovableChip } from "./EditorInputs";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { LabelledField } from "./LabelledField";
import { ToggleButton } from "../../components/ToggleButton";

export function GroupToggles({
  testPrefix,
  catalogue,
  chosen,
  onChange,
}: {
  testPrefix: string;
  catalogue: string[];
  chosen: string[];
  onChange: (next: string[]) => void;
}) {
  const { tr } = useI18n();
  const outside = chosen.filter((group) => !hasGroup(catalogue, group));
  return (
    <div className="ct-field">
      <span>{tr("Csoportok", "Groups")}</span>
      <div className="ct-chips">
        {catalogue.map((name) => (
          <ToggleButton
            key={name}
            className="ct-chip"
            pressed={hasGroup(chosen, name)}
            testId={`${testPrefix}-group-toggle`}
            onClick={() => onChange(toggleGroup(chosen, name))}
          >
            {name}
          </ToggleButton>
        ))}
        {outside.map((name) => (
          <RemovableChip
            key={name}
            name={name}
            testId={`${testPrefix}-group-extra`}
            onRemove={() => onChange(chosen.filter((group) => group !== name))}
          />
        ))}
        <AddOnEnter
          testId={`${testPrefix}-group-input`}
          placeholder={tr("+ csoport", "+ group")}
          onAdd={(free) => onChange(addFreeGroup(chosen, free, catalogue))}
        />
      </div>
    </div>
  );
}

export function CustomFieldInputs({
  defs,
  scope,
  testPrefix,
  values,
  onChange,
}: {
  defs: FieldDef[];
  scope: "person" | "company";
  testPrefix: string;
  values: Record<string, unknown>;
  onChange: (next: Record<string, unknown>) => void;
}) {
  const { tr } = useI18n();
  const shown = defs.filter((def) => def.entity_scope === "both" || def.entity_scope === scope);
  // The company editor types only numbers and dates; every other field is plain text there.
  const typed = (type: string) => scope === "person" || type === "number" || type === "date";
  if (shown.length === 0) {
    if (scope === "company") return null;
    return (
      <p className="fc-muted">
        {tr(
          "Még nincs egyedi mező definiálva személyekhez. Hozz létre egyet az „Egyedi mezők” kezelőben!",
          "No custom fields defined for people yet. Create them in Custom Fields Manager!",
        )}
      </p>
    );
  }
  const set = (key: string, value: unknown) => onChange({ ...values, [key]: value });
  const text = (key: string) => {
    const value = values[key];
    return value === undefined || value === null ? "" : String(value);
  };
  return (
    <>
      {shown.map((def) => (
        <LabelledField key={def.key} label={def.label}>
          {def.field_type === "checkbox" && typed(def.field_type) ? (
            <input
              type="checkbox"
              data-testid={`${testPrefix}-custom-${def.key}`}
              checked={values[def.key] === true}
              onChange={(event) => set(def.key, event.target.checked)}
            />
          ) : def.field_type === "select" && def.options.length > 0 && typed(def.field_type) ? (
            <Select
              testId={`${testPrefix}-custom-${def.key}`}
              value={text(def.key)}
              onChange={(value) => set(def.key, value)}
              options={[{ value: "", label: "—" }, ...def.options.map((option) => ({ value: option, label: option }))]}
            />
          ) : (
            <TextInput
              type={
                !typed(def.field_type)
                  ? "text"
                  : def.field_type === "number"
                    ? "number"
                    : def.field_type === "date"
                      ? "date"
                      : def.field_type === "secret"
                        ? "password"
                        : "text"
              }
              testId={`${testPrefix}-custom-${def.key}`}
              value={text(def.key)}
              onValue={(value) => set(def.key, value)}
            />
          )}
        </LabelledField>
      ))}
    </>
  );
}
