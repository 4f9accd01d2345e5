// The person and company editors: tabs of fields over one form, the catalogue's groups as toggle
// chips, the custom fields of the editor's kind, and for companies the signatory, owner and bank
// account rows. A save sends the whole profile and the view reloads and selects it.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { chooseSide, mergeRecord, type FieldConflict, type MergeSide } from "../../helpers/record-merge";
import { changedFields, isStaleSave, RELOAD_TEXT, STALE_RECORD_TEXT } from "../../helpers/stale-record";
import { MergeConflicts } from "../../components/MergeConflicts";
import { Checkbox } from "../../components/Checkbox";
import { TextInput } from "../../components/TextInput";
import type { Company, Directory, FieldDef, GroupRow, Person } from "./contact-rules";
import {
  customFieldKey,
  FieldInput,
  flatProfile,
  ProfileDialog,
  str,
  unflatProfile,
  useProfileForm,
  type EditorTab,
  type ProfileForm,
  type ProfileState,
} from "./ProfileForm";
import { choiceLabel } from "./directory-rules";
import {
  companyBody,
  dateMs,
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
import { commaOrLineList } from "../../helpers/typed-lists";

const kStages = ["lead", "proposal", "active", "vip", "inactive"];

/** The CRM tab a person and a company share; the deal currencies offered differ. */
const crmTab = (currencies: string[]): EditorTab => [
  "crm",
  "CRM",
  "CRM",
  [
    ["crm_stage", "CRM státusz", "CRM stage", kStages],
    ["deal_value", "Üzlet értéke", "Deal value", "number"],
    ["deal_currency", "Pénznem", "Currency", currencies],
    ["owner_contact_id", "Felelős", "Owner", "anyone"],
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

export interface PersonPreset {
  company_id?: string;
  company?: string;
  manager_contact_id?: string;
}

/** What the person and the company editor are both given: the directory their fields choose
 *  from, the catalogues, and what they tell when a save is done. */
interface EditorProps {
  companies: Company[];
  people: Person[];
  groupCatalog: GroupRow[];
  fieldDefs: FieldDef[];
  onClose: () => void;
  onSaved: (id: string) => void;
  showToast: (text: string) => void;
}

/**
 * An editor's save and what both editors share around it: the save runs one at a time with a
 * failure in a toast, `done` tells the outcome, has the view select the saved profile and closes
 * the editor; `dialog` is what the profile dialog and its fields are given.
 */
function useEditor(prefix: "person" | "company", profile: ProfileForm, selfId: string, props: EditorProps) {
  const { companies, people, groupCatalog, fieldDefs, onClose, onSaved, showToast } = props;
  const { busy, run } = useToastedAction(showToast);
  const done = (text: string, id: string) => {
    showToast(text);
    onSaved(id);
    onClose();
  };
  const context = { prefix, form: profile.form, set: profile.set, companies, people, selfId };
  return { run, done, context, dialog: { prefix, profile, context, busy, groupCatalog, fieldDefs, onClose } };
}

export function PersonEditor({
  person,
  preset,
  ...props
}: EditorProps & {
  person: Person | null;
  preset?: PersonPreset;
}) {
  const { tr } = useI18n();
  const profile = useProfileForm(
    kPersonTabs,
    person,
    { ...(person ?? { source: "manual" }), ...(preset ?? {}) },
    {
      role_tag: "colleague",
      crm_stage: "active",
      deal_currency: "HUF",
      gdpr_consent_status: "unknown",
    },
  );
  const { name } = profile;
  // The person as the service last gave it: a save sends what differs from it, with its revision.
  const [loaded, setLoaded] = useState(person);
  // The save was refused for another window's change and the person could not be read again.
  const [stale, setStale] = useState(false);
  // The fields this editor and another window both changed: Save waits for the user's choice.
  const [conflicts, setConflicts] = useState<Array<FieldConflict<Record<string, unknown>>>>([]);
  const { run, done, dialog } = useEditor("person", profile, person?.id ?? "", props);
  // What a save sends: the whole profile for a new person, else the fields that differ from
  // `base`, with its revision.
  const bodyOf = ({ form, groups, customFields }: ProfileState, base: Person | null) => {
    const picked = props.companies.find((row) => row.id === form.company_id);
    const text = Object.fromEntries(
      Object.entries(form).map(([key, value]) => [key, typeof value === "string" ? value.trim() : value]),
    );
    const { next_followup: followup, ...fields } = text;
    const body = {
      ...(base ?? { source: "manual" }),
      ...fields,
      company: picked?.name ?? str(form.company).trim(),
      organization_ids: commaOrLineList(str(form.organization_ids)),
      tags: commaOrLineList(str(form.tags)),
      deal_value: numberOr0(str(form.deal_value)),
      next_followup_ms: dateMs(str(followup)),
      groups,
      custom_fields: customFields,
      notes: str(form.notes),
      merged_into_id: base?.merged_into_id ?? "",
    };
    return base
      ? {
          ...changedFields(base as Record<string, unknown>, body, Object.keys(body)),
          expected_updated_at_ms: base.updated_at_ms ?? 0,
        }
      : body;
  };
  // The person alone, asked by id (the directory's other people are not needed).
  const readPerson = async (id: string): Promise<Person | null> =>
    ((await api.contactsDirectory({ query: { ids: JSON.stringify([id]) } })) as Directory).people.find(
      (row) => row.id === id,
    ) ?? null;
  // A save refused because another window changed the person reads it again and puts what was
  // typed here back on it: without a field both changed it is sent again at once, else the
  // editor shows both values of each such field and waits for the user's choice and Save.
  const save = async () => {
    if (!name) return;
    await run(async () => {
      let base = loaded;
      let shown = profile.opened;
      let state = profile.current;
      for (let attempt = 0; ; attempt++) {
        try {
          const body = bodyOf(state, base);
          const saved = base
            ? await api.contactsPersonUpdate(base.id, { body })
            : await api.contactsPersonUpsert({ body });
          done(
            base ? tr("Kapcsolat frissítve.", "Contact updated.") : tr("Új személy mentve.", "New person saved."),
            saved.id,
          );
          return;
        } catch (error) {
          if (!isStaleSave(error)) throw error;
          const fresh = base && attempt < 3 ? await readPerson(base.id).catch(() => null) : null;
          if (!fresh) {
            setStale(true);
            return;
          }
          const theirs = profile.stateOf(fresh as unknown as Record<string, unknown>);
          const [from, mine, now] = [shown, state, theirs].map(flatProfile);
          const keys = [...new Set([...Object.keys(from), ...Object.keys(mine), ...Object.keys(now)])];
          const merge = mergeRecord(from, mine, now, keys);
          const merged = unflatProfile(merge.merged);
          profile.reopen(theirs, merged);
          setLoaded(fresh);
          setStale(false);
          if (merge.conflicts.length) {
            setConflicts(merge.conflicts);
            return;
          }
          props.showToast(
            tr(
              "A másik ablak változtatásai átvéve, a tieid megmaradtak.",
              "The other window's changes were taken in; yours were kept.",
            ),
          );
          [base, shown, state] = [fresh, theirs, merged];
        }
      }
    });
  };
  // After a refused save: the directory is read again and the editor closes, so the person is
  // opened again as stored.
  const reload = () => {
    if (person) props.onSaved(person.id);
    props.onClose();
  };
  // The user's choice for one field both windows changed: "theirs" puts the stored value in.
  const choose = (conflict: FieldConflict<Record<string, unknown>>, side: MergeSide) => {
    if (side === "theirs") profile.show(unflatProfile(chooseSide(flatProfile(profile.current), conflict, side)));
    setConflicts((list) => list.filter((held) => held.field !== conflict.field));
  };
  const fieldLabels = new Map(
    kPersonTabs.flatMap(([, , , fields]) => fields.map(([key, hu, en]) => [key, tr(hu, en)] as const)),
  );
  const conflictLabel = (field: string) =>
    field === "groups"
      ? tr("Csoportok", "Groups")
      : (fieldLabels.get(field) ??
        props.fieldDefs.find((def) => def.key === customFieldKey(field))?.label ??
        customFieldKey(field) ??
        field);
  // A company or a person picked is shown by its name.
  const conflictValue = (field: string, value: unknown): string | undefined => {
    if (typeof value !== "string" || !value) return undefined;
    if (field === "company_id") return props.companies.find((row) => row.id === value)?.name;
    if (field === "manager_contact_id" || field === "owner_contact_id")
      return props.people.find((row) => row.id === value)?.name;
    return undefined;
  };
  return (
    <ProfileDialog
      {...dialog}
      title={person ? tr("Személy szerkesztése", "Edit person") : tr("Új személy", "New person")}
      tabs={kPersonTabs}
      customTab="custom"
      onSave={() => void save()}
      saveBlocked={conflicts.length > 0}
      notice={
        <>
          <MergeConflicts
            conflicts={conflicts}
            label={(field) => conflictLabel(String(field))}
            show={(field, value) => conflictValue(String(field), value)}
            onChoose={choose}
          />
          {stale && (
            <div className="ct-stale" data-testid="person-stale" role="alert">
              {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
              <button type="button" data-testid="person-reload" onClick={reload}>
                {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
              </button>
            </div>
          )}
        </>
      }
    />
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
              <Checkbox
                key={key}
                className=""
                checked={Boolean(row[key])}
                onChange={(checked) => change(index, key, checked)}
                label={<> {label}</>}
              />
            ) : (
              <TextInput
                key={key}
                testId={`${testId}-${key}`}
                type={kind === "number" ? "number" : "text"}
                step={kind === "number" ? 0.1 : undefined}
                placeholder={label}
                aria-label={label}
                value={String(row[key] ?? "")}
                onValue={(value) => change(index, key, value)}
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

/** The row lists of a company the editor keeps beside its form. */
interface CompanyRows {
  authorized_signatories: Signatory[];
  owners_ubo: Owner[];
  bank_accounts: BankAccount[];
}

const companyRows = (company: Company | null): CompanyRows => ({
  authorized_signatories: (company?.authorized_signatories as Signatory[] | undefined) ?? [],
  owners_ubo: (company?.owners_ubo as Owner[] | undefined) ?? [],
  bank_accounts: (company?.bank_accounts as BankAccount[] | undefined) ?? [],
});

// A company editor's state as one record for the merge of two windows: the profile's fields,
// each row list one field of it.
const flatCompany = (state: ProfileState, rows: CompanyRows): Record<string, unknown> => ({
  ...flatProfile(state),
  ...rows,
});

function splitCompany(flat: Record<string, unknown>): [ProfileState, CompanyRows] {
  const { authorized_signatories, owners_ubo, bank_accounts, ...profile } = flat;
  return [
    unflatProfile(profile),
    {
      authorized_signatories: (authorized_signatories as Signatory[] | undefined) ?? [],
      owners_ubo: (owners_ubo as Owner[] | undefined) ?? [],
      bank_accounts: (bank_accounts as BankAccount[] | undefined) ?? [],
    },
  ];
}

export function CompanyEditor({ company, ...props }: EditorProps & { company: Company | null }) {
  const { tr } = useI18n();
  const profile = useProfileForm(
    kCompanyTabs,
    company,
    { ...(company ?? {}), notes: company?.notes ?? "" },
    {
      company_type: "client",
      company_status: "active",
      currency: "HUF",
      crm_stage: "active",
      deal_currency: "HUF",
      payment_terms_days: "30",
      headcount_tier: "",
      notes: company?.notes ?? "",
    },
  );
  const { name } = profile;
  const [signatories, setSignatories] = useState<Signatory[]>(companyRows(company).authorized_signatories);
  const [owners, setOwners] = useState<Owner[]>(companyRows(company).owners_ubo);
  const [accounts, setAccounts] = useState<BankAccount[]>(companyRows(company).bank_accounts);
  // The company as the service last gave it, and its rows as opened: a save names its revision.
  const [loaded, setLoaded] = useState(company);
  const [openedRows, setOpenedRows] = useState<CompanyRows>(() => companyRows(company));
  // The save was refused for another window's change and the company could not be read again.
  const [stale, setStale] = useState(false);
  // The fields this editor and another window both changed: Save waits for the user's choice.
  const [conflicts, setConflicts] = useState<Array<FieldConflict<Record<string, unknown>>>>([]);
  const { run, done, context, dialog } = useEditor("company", profile, company?.id ?? "", props);
  const currentRows: CompanyRows = { authorized_signatories: signatories, owners_ubo: owners, bank_accounts: accounts };
  const showRows = (rows: CompanyRows) => {
    setSignatories(rows.authorized_signatories);
    setOwners(rows.owners_ubo);
    setAccounts(rows.bank_accounts);
  };
  // A save sends the whole company (the service replaces it), with the revision of `base`.
  const bodyOf = ({ form, groups, customFields }: ProfileState, rows: CompanyRows, base: Company | null) => ({
    ...(base ?? {}),
    ...companyBody(form, {
      signatories: rows.authorized_signatories,
      owners: rows.owners_ubo,
      accounts: rows.bank_accounts,
    }),
    groups,
    custom_fields: customFields,
    merged_into_id: base?.merged_into_id ?? "",
    ...(base ? { expected_updated_at_ms: base.updated_at_ms ?? 0 } : {}),
  });
  const readCompany = async (id: string): Promise<Company | null> =>
    ((await api.contactsDirectory({ query: { limit: 0 } })) as Directory).companies.find((row) => row.id === id) ??
    null;
  // As for a person: a save refused because another window changed the company reads it again
  // and puts what was typed here back on it; without a field both changed it is sent again at
  // once, else the editor shows both values of each such field and waits for the choice and Save.
  const save = async () => {
    if (!name) return;
    await run(async () => {
      let base = loaded;
      let shown = flatCompany(profile.opened, openedRows);
      let mine = flatCompany(profile.current, currentRows);
      for (let attempt = 0; ; attempt++) {
        try {
          const [state, rows] = splitCompany(mine);
          const body = bodyOf(state, rows, base);
          const saved = base
            ? await api.companiesUpdate(base.id, { body })
            : await api.companiesUpsert({ body: body as typeof body & { name: string } });
          done(
            base
              ? tr("Cégprofil frissítve.", "Company profile updated.")
              : tr("Új cég létrehozva.", "New company created."),
            saved.id,
          );
          return;
        } catch (error) {
          if (!isStaleSave(error)) throw error;
          const fresh = base && attempt < 3 ? await readCompany(base.id).catch(() => null) : null;
          if (!fresh) {
            setStale(true);
            return;
          }
          const theirState = profile.stateOf(fresh as unknown as Record<string, unknown>);
          theirState.form.notes = fresh.notes ?? "";
          const theirs = flatCompany(theirState, companyRows(fresh));
          const keys = [...new Set([...Object.keys(shown), ...Object.keys(mine), ...Object.keys(theirs)])];
          const merge = mergeRecord(shown, mine, theirs, keys);
          const [mergedState, mergedRows] = splitCompany(merge.merged);
          profile.reopen(theirState, mergedState);
          showRows(mergedRows);
          setLoaded(fresh);
          setOpenedRows(companyRows(fresh));
          setStale(false);
          if (merge.conflicts.length) {
            setConflicts(merge.conflicts);
            return;
          }
          props.showToast(
            tr(
              "A másik ablak változtatásai átvéve, a tieid megmaradtak.",
              "The other window's changes were taken in; yours were kept.",
            ),
          );
          [base, shown, mine] = [fresh, theirs, merge.merged];
        }
      }
    });
  };
  // After a refused save: the directory is read again and the editor closes, so the company is
  // opened again as stored.
  const reload = () => {
    if (company) props.onSaved(company.id);
    props.onClose();
  };
  // The user's choice for one field both windows changed: "theirs" puts the stored value in.
  const choose = (conflict: FieldConflict<Record<string, unknown>>, side: MergeSide) => {
    if (side === "theirs") {
      const [state, rows] = splitCompany(chooseSide(flatCompany(profile.current, currentRows), conflict, side));
      profile.show(state);
      showRows(rows);
    }
    setConflicts((list) => list.filter((held) => held.field !== conflict.field));
  };
  const fieldLabels = new Map<string, string>([
    ...kCompanyTabs.flatMap(([, , , fields]) => fields.map(([key, hu, en]) => [key, tr(hu, en)] as const)),
    ["notes", tr("Jegyzet", "Notes")],
    ["groups", tr("Csoportok", "Groups")],
    ["authorized_signatories", tr("Cégjegyzésre jogosultak", "Authorised signatories")],
    ["owners_ubo", tr("Tulajdonosok (UBO)", "Owners (UBO)")],
    ["bank_accounts", tr("Bankszámlák", "Bank accounts")],
  ]);
  const conflictLabel = (field: string) =>
    fieldLabels.get(field) ??
    props.fieldDefs.find((def) => def.key === customFieldKey(field))?.label ??
    customFieldKey(field) ??
    field;
  // A parent company or an owner picked is shown by its name; rows by their names.
  const conflictValue = (field: string, value: unknown): string | undefined => {
    if (Array.isArray(value) && field in openedRows)
      return (value as Array<{ name?: string; bank_name?: string; iban?: string }>)
        .map((row) => row.name ?? [row.bank_name, row.iban].filter(Boolean).join(" "))
        .join(", ");
    if (typeof value !== "string" || !value) return undefined;
    if (field === "parent_company_id") return props.companies.find((row) => row.id === value)?.name;
    if (field === "owner_contact_id") return props.people.find((row) => row.id === value)?.name;
    return undefined;
  };
  const tab = profile.tab;
  return (
    <ProfileDialog
      {...dialog}
      title={company ? tr("Cég szerkesztése", "Edit company") : tr("Új cég", "New company")}
      tabs={kCompanyTabs}
      customTab="crm"
      onSave={() => void save()}
      saveBlocked={conflicts.length > 0}
      notice={
        <>
          <MergeConflicts
            conflicts={conflicts}
            label={(field) => conflictLabel(String(field))}
            show={(field, value) => conflictValue(String(field), value)}
            onChoose={choose}
          />
          {stale && (
            <div className="ct-stale" data-testid="company-stale" role="alert">
              {tr(STALE_RECORD_TEXT.hu, STALE_RECORD_TEXT.en)}{" "}
              <button type="button" data-testid="company-reload" onClick={reload}>
                {tr(RELOAD_TEXT.hu, RELOAD_TEXT.en)}
              </button>
            </div>
          )}
        </>
      }
    >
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
      {tab === "crm" && <FieldInput spec={["notes", "Jegyzet", "Notes", "textarea"]} {...context} />}
    </ProfileDialog>
  );
}
