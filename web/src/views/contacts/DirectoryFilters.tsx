// The directory's filter row and drawer: the role chips of the people tab and the type chips of
// the companies tab, and the drawer with company, department, role, tag, group and CRM-stage
// filters, the overdue and organisation-only switches and "clear all filters".
import { Fragment } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import type { Role } from "../organigram/organigram-rules";
import type { Company } from "./contact-rules";
import { kCompanyTypeLabels, kRoleLabels, stageLabel, type Filters } from "./directory-rules";
import { Select } from "../../components/Select";
import { Checkbox } from "../../components/Checkbox";
import { LabelledField } from "./LabelledField";
import { ToggleButton } from "../../components/ToggleButton";
import { withAllOption } from "../../components/select-options";

type Set = (change: Partial<Filters>) => void;

function Chips({
  testId,
  values,
  active,
  label,
  onPick,
}: {
  testId: string;
  values: string[];
  active: string;
  label: (value: string) => string;
  onPick: (value: string) => void;
}) {
  return (
    <div className="ct-chips">
      {values.map((value) => (
        <ToggleButton
          key={value}
          className="ct-chip"
          pressed={active === value}
          testId={testId}
          onClick={() => onPick(active === value ? "all" : value)}
        >
          {label(value)}
        </ToggleButton>
      ))}
    </div>
  );
}

/** The tabs that have kind chips: the chips' test id, their labels and the filter they set. */
const kKindChips: Partial<
  Record<Filters["tab"], { testId: string; labels: Record<string, [string, string]>; key: "roleChip" | "typeChip" }>
> = {
  people: { testId: "contacts-role-chip", labels: kRoleLabels, key: "roleChip" },
  companies: { testId: "contacts-type-chip", labels: kCompanyTypeLabels, key: "typeChip" },
};

/** The people tab's role chips or the companies tab's type chips. */
export function KindChips({ filters, set }: { filters: Filters; set: Set }) {
  const { tr } = useI18n();
  const chips = kKindChips[filters.tab];
  if (!chips) return null;
  return (
    <Chips
      testId={chips.testId}
      values={["all", ...Object.keys(chips.labels)]}
      active={filters[chips.key]}
      label={(value) => (value === "all" ? tr("Mind", "All") : tr(...chips.labels[value]))}
      onPick={(value) => set({ [chips.key]: value })}
    />
  );
}

export function FilterDrawer({
  filters,
  set,
  onClear,
  companies,
  departments,
  roles,
  tags,
  groups,
}: {
  filters: Filters;
  set: Set;
  onClear: () => void;
  companies: Company[];
  departments: string[];
  roles: Role[];
  tags: string[];
  groups: string[];
}) {
  const { tr } = useI18n();
  const select = (
    key: "company" | "department" | "role" | "stage",
    label: string,
    options: Array<[string, string]>,
  ) => (
    <LabelledField label={label}>
      <Select
        testId={`filter-${key}`}
        value={filters[key]}
        onChange={(value) => set({ [key]: value })}
        options={withAllOption(
          tr("Mind", "All"),
          options.map(([value, text]) => ({ value, label: text })),
        )}
      />
    </LabelledField>
  );
  return (
    <section className="ct-drawer" data-testid="contacts-filter-drawer">
      <div className="ct-editor-grid">
        {select(
          "company",
          tr("Cég", "Company"),
          companies.filter((c) => !c.merged_into_id).map((c) => [c.id, c.short_name || c.name]),
        )}
        {select(
          "department",
          tr("Osztály", "Department"),
          departments.map((d) => [d, d]),
        )}
        {select(
          "role",
          tr("Gantrell szerepkör", "Gantrell role"),
          roles.map((r) => [r.id, serviceText(r.name, tr)]),
        )}
        {select(
          "stage",
          tr("CRM státusz", "CRM stage"),
          ["lead", "proposal", "active", "vip", "inactive"].map((s) => [s, stageLabel(s, tr)]),
        )}
      </div>
      {(
        [
          ["tag", tr("Címkék", "Tags"), tags, (value: string) => `#${value}`],
          ["group", tr("Csoportok", "Groups"), groups, (value: string) => value],
        ] as const
      ).map(
        ([key, title, values, label]) =>
          values.length > 0 && (
            <Fragment key={key}>
              <span className="fc-muted">{title}</span>
              <Chips
                testId={`filter-${key}`}
                values={values}
                active={filters[key]}
                label={label}
                onPick={(value) => set({ [key]: value })}
              />
            </Fragment>
          ),
      )}
      <div className="ct-dialog-row">
        {(
          [
            ["overdue", "filter-overdue", tr("Lejárt teendők", "Overdue follow-ups")],
            ["orgOnly", "filter-org-only", tr("Csak szervezethez rendeltek", "Only with an organisation")],
          ] as const
        ).map(([key, testId, label]) => (
          <Checkbox
            key={key}
            className="ct-check"
            testId={testId}
            checked={filters[key]}
            onChange={(on) => set({ [key]: on })}
            label={label}
          />
        ))}
        <button type="button" data-testid="filter-clear" onClick={onClear}>
          {tr("Összes szűrő törlése", "Clear all filters")}
        </button>
      </div>
    </section>
  );
}
