// The person editor's group chips (the catalogue's names as toggles, chosen names outside the
// catalogue as removable chips, a free name) and its inputs for the person custom fields.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { addFreeGroup, hasGroup, toggleGroup } from "./contact-rules";
import type { FieldDef } from "./ContactCatalogues";

export function GroupToggles({
  catalogue,
  chosen,
  onChange,
}: {
  catalogue: string[];
  chosen: string[];
  onChange: (next: string[]) => void;
}) {
  const { tr } = useI18n();
  const [free, setFree] = useState("");
  const outside = chosen.filter((group) => !hasGroup(catalogue, group));
  return (
    <div className="ct-field">
      <span>{tr("Csoportok", "Groups")}</span>
      <div className="ct-chips">
        {catalogue.map((name) => (
          <button
            key={name}
            type="button"
            className={`ct-chip${hasGroup(chosen, name) ? " active" : ""}`}
            aria-pressed={hasGroup(chosen, name)}
            data-testid="person-group-toggle"
            onClick={() => onChange(toggleGroup(chosen, name))}
          >
            {name}
          </button>
        ))}
        {outside.map((name) => (
          <span key={name} className="ct-chip" data-testid="person-group-extra">
            {name}{" "}
            <button
              type="button"
              className="icon-button"
              aria-label="×"
              onClick={() => onChange(chosen.filter((group) => group !== name))}
            >
              ×
            </button>
          </span>
        ))}
        <input
          data-testid="person-group-input"
          value={free}
          placeholder={tr("+ csoport", "+ group")}
          onChange={(event) => setFree(event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            onChange(addFreeGroup(chosen, free, catalogue));
            setFree("");
          }}
        />
      </div>
    </div>
  );
}

export function CustomFieldInputs({
  defs,
  values,
  onChange,
}: {
  defs: FieldDef[];
  values: Record<string, unknown>;
  onChange: (next: Record<string, unknown>) => void;
}) {
  const { tr } = useI18n();
  const shown = defs.filter((def) => def.entity_scope === "both" || def.entity_scope === "person");
  if (shown.length === 0) {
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
        <label className="ct-field" key={def.key}>
          <span>{def.label}</span>
          {def.field_type === "checkbox" ? (
            <input
              type="checkbox"
              data-testid={`person-custom-${def.key}`}
              checked={values[def.key] === true}
              onChange={(event) => set(def.key, event.target.checked)}
            />
          ) : def.field_type === "select" && def.options.length > 0 ? (
            <select
              data-testid={`person-custom-${def.key}`}
              value={text(def.key)}
              onChange={(event) => set(def.key, event.target.value)}
            >
              <option value="">—</option>
              {def.options.map((option) => (
                <option key={option}>{option}</option>
              ))}
            </select>
          ) : (
            <input
              type={
                def.field_type === "number"
                  ? "number"
                  : def.field_type === "date"
                    ? "date"
                    : def.field_type === "secret"
                      ? "password"
                      : "text"
              }
              data-testid={`person-custom-${def.key}`}
              value={text(def.key)}
              onChange={(event) => set(def.key, event.target.value)}
            />
          )}
        </label>
      ))}
    </>
  );
}
