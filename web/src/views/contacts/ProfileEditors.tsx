// The person and company editors: tabs of fields over one form, the catalogue's groups as toggle
// chips, the custom fields of the editor's kind, and for companies the signatory, owner and bank
// account rows. A save sends the whole profile and the view reloads and selects it.
import { useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { changedFields, isStaleSave, RELOAD_TEXT, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { FormDialog } from "../../components/FormDialog";
import { errorText } from "../../components/error-text";
import { CustomFieldInputs, GroupToggles } from "./PersonGroupsAndFields";
import type { Company, FieldDef, GroupRow, Person } from "./contact-rules";
import { choiceLabel } from "./directory-rules";
import {
  commaList,
  companyBody,
  dateMs,
  isoDate,
  newBankAccount,
  newOwner,
  newSignatory,
  numberOr0,
  type BankAccount,
  type Owner,
  type Signatory,
} from "./editor-rules";
import { Select } from "../../components/Select";
import { useToastedAction } from "../../components/useToastedAction";

type Kind = "text" | "textarea" | "date" | "number" | "company" | "person" | "chips" | string[];
type FieldSpec = [key: string, hu: string, en: string, kind?: Kind];
type Form = Record<string, unknown>;

const kStages = ["lead", "proposal", "active", "vip", "inactive"];

type EditorTab = [string, string, string, FieldSpec[]];

/** The CRM tab a person and a company share; the deal currencies offered differ. */
const crmTab = (currencies: string[]): EditorTab => [
  "crm",
  "CRM",
  "CRM",
  [
    ["crm_stage", "CRM státusz", "CRM stage", kStages],
    ["deal_value", "Üzlet értéke", "Deal value", "number"],
    ["deal_currency", "Pénznem", "Currency", currencies],
    ["owner_contact_id", "Felelős", "Owner", "person"],
    ["next_followup", "Következő teendő", "Next follow-up", "date"],
    ["tags", "Címkék", "Tags"],
  ],
];

const kPersonTabs: EditorTab[] = [
  [
    "basic",
    "Alap",
    "Basic",
    [
      ["name", "Név", "Name"],
      ["salutation", "Megszólítás", "Salutation"],
      ["last_name", "Vezetéknév", "Last name"],
      ["first_name", "Keresztnév", "First name"],
      ["email", "E-mail", "E-mail"],
      ["phone", "Telefon", "Phone"],
      ["title", "Titulus", "Title"],
      ["role_tag", "Szerep", "Role", ["colleague", "owner", "client", "supplier", "partner"]],
    ],
  ],
  [
    "channels",
    "Csatornák",
    "Channels",
    [
      ["whatsapp", "WhatsApp", "WhatsApp"],
      ["telegram", "Telegram", "Telegram"],
      ["signal_handle", "Signal", "Signal"],
      ["linkedin_url", "LinkedIn", "LinkedIn"],
      ["website", "Weboldal", "Website"],
      ["address", "Cím", "Address"],
      ["preferred_language", "Nyelv", "Language"],
      ["timezone", "Időzóna", "Time zone"],
      ["birthday", "Születésnap", "Birthday", "date"],
      ["nameday", "Névnap", "Name day"],
      ["extra_emails", "További e-mailek", "Other e-mails", "chips"],
      ["extra_phones", "További telefonok", "Other phones", "chips"],
    ],
  ],
  [
    "org",
    "Szervezet",
    "Organisation",
    [
      ["company_id", "Cég", "Company", "company"],
      ["company", "Cég (szöveg)", "Company (text)"],
      ["department", "Osztály", "Department"],
      ["org_position", "Beosztás", "Position"],
      ["manager_contact_id", "Felettes", "Manager", "person"],
      ["quendrial_id", "Quendrial ID", "Quendrial ID"],
      ["tax_id", "Adóazonosító", "Tax id"],
      ["organization_ids", "Szervezet azonosítók", "Organisation ids"],
    ],
  ],
  crmTab(["HUF", "EUR", "USD", "GBP", "RON", "TRY"]),
  ["custom", "Egyedi", "Custom", []],
  [
    "gdpr",
    "GDPR",
    "GDPR",
    [
      [
        "gdpr_consent_status",
        "Hozzájárulás",
        "Consent",
        ["unknown", "granted", "legitimate_interest", "contract", "withdrawn"],
      ],
      ["gdpr_legal_basis", "Jogalap", "Legal basis"],
      ["gdpr_consent_date", "Hozzájárulás dátuma", "Consent date"],
      ["notes", "Jegyzet", "Notes", "textarea"],
    ],
  ],
];

const kCompanyTabs: EditorTab[] = [
  [
    "basic",
    "Alap",
    "Basic",
    [
      ["name", "Név", "Name"],
      ["short_name", "Rövid név", "Short name"],
      ["legal_form", "Cégforma", "Legal form"],
      ["company_type", "Típus", "Type", ["client", "supplier", "partner", "group", "own"]],
      ["company_status", "Állapot", "Status", ["active", "under_liquidation", "suspended", "dissolved"]],
      ["parent_company_id", "Anyacég", "Parent company", "company"],
      ["email", "E-mail", "E-mail"],
      ["phone", "Telefon", "Phone"],
    ],
  ],
  [
    "registry",
    "Cégjegyzék",
    "Registry",
    [
      ["tax_number", "Adószám", "Tax number"],
      ["eu_vat_number", "EU adószám", "EU VAT number"],
      ["registration_number", "Cégjegyzékszám", "Registration number"],
      ["ksh_stat_code", "KSH kód", "KSH code"],
      ["founding_date", "Alapítás", "Founded"],
      ["teaor_primary", "Fő TEÁOR", "Primary TEÁOR"],
      ["teaor_secondary", "További TEÁOR", "Other TEÁOR"],
      ["registered_capital", "Jegyzett tőke", "Registered capital"],
      ["currency", "Pénznem", "Currency", ["HUF", "EUR", "USD", "GBP"]],
      ["industry", "Iparág", "Industry"],
      ["headcount_tier", "Létszám", "Headcount", ["", "1-9", "10-49", "50-249", "250+"]],
      ["annual_revenue_tier", "Árbevétel", "Revenue"],
    ],
  ],
  ["governance", "Képviselet", "Governance", []],
  [
    "finance",
    "Pénzügy",
    "Finance",
    [
      ["billing_address", "Számlázási cím", "Billing address"],
      ["billing_email", "Számlázási e-mail", "Billing e-mail"],
      ["payment_terms_days", "Fizetési határidő (nap)", "Payment terms (days)", "number"],
      ["bank_iban", "Elsődleges IBAN", "Primary IBAN"],
    ],
  ],
  [
    "sites",
    "Telephelyek",
    "Sites",
    [
      ["address", "Cím", "Address"],
      ["website", "Weboldal", "Website"],
      ["linkedin_url", "LinkedIn", "LinkedIn"],
      ["org_department", "Kapcsolt osztály", "Department"],
      ["sla_level", "SLA szint", "SLA level"],
      ["quendrial_org_id", "Quendrial szervezet", "Quendrial organisation"],
      ["quendrial_org_name", "Szervezet neve", "Organisation name"],
      ["sites_branches", "Telephelyek", "Sites and branches", "chips"],
    ],
  ],
  crmTab(["HUF", "EUR", "USD"]),
];

const live = <T extends { merged_into_id: string }>(rows: T[]) => rows.filter((row) => !row.merged_into_id);
const str = (value: unknown) => (value === undefined || value === null ? "" : String(value));

function ChipList({ testId, values, onChange }: { testId: string; values: string[]; onChange: (v: string[]) => void }) {
  const { tr } = useI18n();
  const [value, setValue] = useState("");
  return (
    <div className="ct-chips">
      {values.map((item) => (
        <span key={item} className="ct-chip">
          {item}{" "}
          <button
            type="button"
            className="icon-button"
            aria-label="×"
            onClick={() => onChange(values.filter((other) => other !== item))}
          >
            ×
          </button>
        </span>
      ))}
      <input
        data-testid={testId}
        value={value}
        placeholder={tr("+ hozzáadás", "+ add")}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          const next = value.trim();
          if (next && !values.includes(next)) onChange([...values, next]);
          setValue("");
        }}
      />
    </div>
  );
}

/** What every field of an editor works on: its form, the setter, and the records a pick lists. */
interface FieldContext {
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
function FieldInput({ prefix, spec, form, set, companies, people, selfId }: FieldContext & { spec: FieldSpec }) {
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
  } else if (kind === "company" || kind === "person") {
    const choices =
      kind === "company"
        ? live(companies)
            .filter((company) => company.id !== selfId)
            .map((company) => [company.id, company.short_name || company.name])
        : live(people)
            .filter((person) => person.id !== selfId)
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
    input = <textarea data-testid={testId} value={str(form[key])} onChange={(event) => set(key, event.target.value)} />;
  } else {
    input = (
      <input
        type={kind === "date" ? "date" : kind === "number" ? "number" : "text"}
        data-testid={testId}
        value={str(form[key])}
        onChange={(event) => set(key, event.target.value)}
      />
    );
  }
  return (
    <label className="ct-field">
      <span>{tr(hu, en)}</span>
      {input}
    </label>
  );
}

function EditorTabs({
  tabs,
  tab,
  onTab,
  prefix,
}: {
  tabs: Array<[string, string, string, FieldSpec[]]>;
  tab: string;
  onTab: (tab: string) => void;
  prefix: string;
}) {
  const { tr } = useI18n();
  return (
    <div className="ct-tabs" role="tablist">
      {tabs.map(([id, hu, en]) => (
        <button
          key={id}
          type="button"
          role="tab"
          aria-selected={tab === id}
          className={tab === id ? "active" : ""}
          data-testid={`${prefix}-tab-${id}`}
          onClick={() => onTab(id)}
        >
          {tr(hu, en)}
        </button>
      ))}
    </div>
  );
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

export interface PersonPreset {
  company_id?: string;
  company?: string;
  manager_contact_id?: string;
}

export function PersonEditor({
  person,
  preset,
  companies,
  people,
  groupCatalog,
  fieldDefs,
  onClose,
  onSaved,
  showToast,
}: {
  person: Person | null;
  preset?: PersonPreset;
  companies: Company[];
  people: Person[];
  groupCatalog: GroupRow[];
  fieldDefs: FieldDef[];
  onClose: () => void;
  onSaved: (id: string) => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const specs = kPersonTabs.flatMap(([, , , fields]) => fields);
  const [form, setForm] = useState<Form>(() =>
    initialForm({ ...(person ?? { source: "manual" }), ...(preset ?? {}) }, specs, {
      role_tag: "colleague",
      crm_stage: "active",
      deal_currency: "HUF",
      gdpr_consent_status: "unknown",
    }),
  );
  const [groups, setGroups] = useState<string[]>(person?.groups ?? []);
  const [customFields, setCustomFields] = useState<Record<string, unknown>>(
    (person?.custom_fields as Record<string, unknown> | undefined) ?? {},
  );
  const [tab, setTab] = useState("basic");
  const [busy, setBusy] = useState(false);
  const [stale, setStale] = useState(false);
  const set = (key: string, value: unknown) => setForm((old) => ({ ...old, [key]: value }));
  const name = str(form.name).trim();
  const save = async () => {
    if (!name) return;
    setBusy(true);
    const picked = companies.find((row) => row.id === form.company_id);
    const text = Object.fromEntries(
      Object.entries(form).map(([key, value]) => [key, typeof value === "string" ? value.trim() : value]),
    );
    const { next_followup: followup, ...fields } = text;
    const body = {
      ...(person ?? { source: "manual" }),
      ...fields,
      company: picked?.name ?? str(form.company).trim(),
      organization_ids: commaList(str(form.organization_ids)),
      tags: commaList(str(form.tags)),
      deal_value: numberOr0(str(form.deal_value)),
      next_followup_ms: dateMs(str(followup)),
      groups,
      custom_fields: customFields,
      notes: str(form.notes),
      merged_into_id: person?.merged_into_id ?? "",
    };
    try {
      // An existing person: only the fields changed since it was loaded, with its revision.
      const saved = person
        ? await api.contactsPersonUpdate(person.id, {
            body: {
              ...changedFields(person as Record<string, unknown>, body, Object.keys(body)),
              expected_updated_at_ms: person.updated_at_ms ?? 0,
            },
          })
        : await api.contactsPersonUpsert({ body });
      showToast(
        person ? tr("Kapcsolat frissítve.", "Contact updated.") : tr("Új személy mentve.", "New person saved."),
      );
      onSaved(saved.id);
      onClose();
    } catch (error) {
      if (isStaleSave(error)) setStale(true);
      else showToast(errorText(error));
    } finally {
      setBusy(false);
    }
  };
  // After a refused save: the directory is read again and the editor closes, so the person is
  // opened again as stored.
  const reload = () => {
    if (person) onSaved(person.id);
    onClose();
  };
  const fields = kPersonTabs.find(([id]) => id === tab)?.[3] ?? [];
  const context = { prefix: "person", form, set, companies, people, selfId: person?.id ?? "" };
  return (
    <FormDialog
      title={person ? tr("Személy szerkesztése", "Edit person") : tr("Új személy", "New person")}
      testId="contacts-person-editor"
      onClose={onClose}
      busy={busy}
      wide
      onSubmit={() => void save()}
      submitTestId="person-save"
      submitDisabled={!name}
    >
      {stale && (
        <div className="ct-stale" data-testid="person-stale" role="alert">
          {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
          <button type="button" data-testid="person-reload" onClick={reload}>
            {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
          </button>
        </div>
      )}
      <EditorTabs tabs={kPersonTabs} tab={tab} onTab={setTab} prefix="person" />
      <div className="ct-editor-grid">
        <FieldInputs specs={fields} context={context} />
      </div>
      {tab === "crm" && (
        <GroupToggles
          testPrefix="person"
          catalogue={groupCatalog.map((row) => row.name)}
          chosen={groups}
          onChange={setGroups}
        />
      )}
      {tab === "custom" && (
        <CustomFieldInputs
          defs={fieldDefs}
          scope="person"
          testPrefix="person"
          values={customFields}
          onChange={setCustomFields}
        />
      )}
    </FormDialog>
  );
}

function Rows<T extends object>({
  title,
  rows,
  columns,
  make,
  onChange,
  testId,
}: {
  title: string;
  rows: T[];
  columns: Array<[keyof T & string, string, ("text" | "number" | "check" | string[])?]>;
  make: () => T;
  onChange: (rows: T[]) => void;
  testId: string;
}) {
  const { tr } = useI18n();
  const change = (index: number, key: keyof T, value: unknown) =>
    onChange(rows.map((row, at) => (at === index ? { ...row, [key]: value } : row)));
  return (
    <section className="ct-rows" data-testid={testId}>
      <h4>{title}</h4>
      {rows.map((row, index) => (
        <div key={index} className="ct-dialog-row" data-testid={`${testId}-row`}>
          {columns.map(([key, label, kind = "text"]) =>
            Array.isArray(kind) ? (
              <Select
                key={key}
                aria-label={label}
                value={String(row[key])}
                onChange={(value) => change(index, key, value)}
                options={kind.map((option) => ({ value: option, label: choiceLabel(String(key), option, tr) }))}
              />
            ) : kind === "check" ? (
              <label key={key}>
                <input
                  type="checkbox"
                  checked={Boolean(row[key])}
                  onChange={(event) => change(index, key, event.target.checked)}
                />{" "}
                {label}
              </label>
            ) : (
              <input
                key={key}
                data-testid={`${testId}-${key}`}
                type={kind === "number" ? "number" : "text"}
                step={kind === "number" ? 0.1 : undefined}
                placeholder={label}
                aria-label={label}
                value={String(row[key] ?? "")}
                onChange={(event) => change(index, key, event.target.value)}
              />
            ),
          )}
          <button
            type="button"
            className="icon-button"
            aria-label="×"
            onClick={() => onChange(rows.filter((_, at) => at !== index))}
          >
            ×
          </button>
        </div>
      ))}
      <button type="button" data-testid={`${testId}-add`} onClick={() => onChange([...rows, make()])}>
        + {tr("Sor", "Row")}
      </button>
    </section>
  );
}

export function CompanyEditor({
  company,
  companies,
  people,
  groupCatalog,
  fieldDefs,
  onClose,
  onSaved,
  showToast,
}: {
  company: Company | null;
  companies: Company[];
  people: Person[];
  groupCatalog: GroupRow[];
  fieldDefs: FieldDef[];
  onClose: () => void;
  onSaved: (id: string) => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const specs = kCompanyTabs.flatMap(([, , , fields]) => fields);
  const [form, setForm] = useState<Form>(() =>
    initialForm({ ...(company ?? {}), notes: company?.notes ?? "" }, specs, {
      company_type: "client",
      company_status: "active",
      currency: "HUF",
      crm_stage: "active",
      deal_currency: "HUF",
      payment_terms_days: "30",
      headcount_tier: "",
      notes: company?.notes ?? "",
    }),
  );
  const [signatories, setSignatories] = useState<Signatory[]>(
    (company?.authorized_signatories as Signatory[] | undefined) ?? [],
  );
  const [owners, setOwners] = useState<Owner[]>((company?.owners_ubo as Owner[] | undefined) ?? []);
  const [accounts, setAccounts] = useState<BankAccount[]>((company?.bank_accounts as BankAccount[] | undefined) ?? []);
  const [groups, setGroups] = useState<string[]>(company?.groups ?? []);
  const [customFields, setCustomFields] = useState<Record<string, unknown>>(
    (company?.custom_fields as Record<string, unknown> | undefined) ?? {},
  );
  const [tab, setTab] = useState("basic");
  const { busy, run } = useToastedAction(showToast);
  const set = (key: string, value: unknown) => setForm((old) => ({ ...old, [key]: value }));
  const name = str(form.name).trim();
  const save = async () => {
    if (!name) return;
    const body = {
      ...(company ?? {}),
      ...companyBody(form, { signatories, owners, accounts }),
      groups,
      custom_fields: customFields,
      merged_into_id: company?.merged_into_id ?? "",
    };
    await run(async () => {
      const saved = company
        ? await api.companiesUpdate(company.id, { body })
        : await api.companiesUpsert({ body: body as typeof body & { name: string } });
      showToast(
        company
          ? tr("Cégprofil frissítve.", "Company profile updated.")
          : tr("Új cég létrehozva.", "New company created."),
      );
      onSaved(saved.id);
      onClose();
    });
  };
  const fields = kCompanyTabs.find(([id]) => id === tab)?.[3] ?? [];
  const context = { prefix: "company", form, set, companies, people, selfId: company?.id ?? "" };
  return (
    <FormDialog
      title={company ? tr("Cég szerkesztése", "Edit company") : tr("Új cég", "New company")}
      testId="contacts-company-editor"
      onClose={onClose}
      busy={busy}
      wide
      onSubmit={() => void save()}
      submitTestId="company-save"
      submitDisabled={!name}
    >
      <EditorTabs tabs={kCompanyTabs} tab={tab} onTab={setTab} prefix="company" />
      <div className="ct-editor-grid">
        <FieldInputs specs={fields} context={context} />
      </div>
      {tab === "governance" && (
        <>
          <Rows
            title={tr("Cégjegyzésre jogosultak", "Authorised signatories")}
            testId="company-signatories"
            rows={signatories}
            make={newSignatory}
            onChange={setSignatories}
            columns={[
              ["name", tr("Név", "Name")],
              ["role", tr("Tisztség", "Role")],
              ["signing_mode", tr("Képviselet", "Signing"), ["individual", "joint"]],
              ["email", "E-mail"],
              ["phone", tr("Telefon", "Phone")],
            ]}
          />
          <Rows
            title={tr("Tulajdonosok (UBO)", "Owners (UBO)")}
            testId="company-owners"
            rows={owners}
            make={newOwner}
            onChange={setOwners}
            columns={[
              ["name", tr("Név", "Name")],
              ["ownership_pct", "%", "number"],
              ["tax_or_id", tr("Adó- / azonosító", "Tax or id")],
              ["role_note", tr("Megjegyzés", "Note")],
            ]}
          />
        </>
      )}
      {tab === "finance" && (
        <Rows
          title={tr("Bankszámlák", "Bank accounts")}
          testId="company-accounts"
          rows={accounts}
          make={() => newBankAccount(accounts)}
          onChange={setAccounts}
          columns={[
            ["bank_name", tr("Bank", "Bank")],
            ["iban", "IBAN"],
            ["swift_bic", "SWIFT"],
            ["currency", tr("Pénznem", "Currency")],
            ["is_primary", tr("Elsődleges", "Primary"), "check"],
          ]}
        />
      )}
      {tab === "crm" && (
        <>
          <GroupToggles
            testPrefix="company"
            catalogue={groupCatalog.map((row) => row.name)}
            chosen={groups}
            onChange={setGroups}
          />
          <CustomFieldInputs
            defs={fieldDefs}
            scope="company"
            testPrefix="company"
            values={customFields}
            onChange={setCustomFields}
          />
          <FieldInput spec={["notes", "Jegyzet", "Notes", "textarea"]} {...context} />
        </>
      )}
    </FormDialog>
  );
}
