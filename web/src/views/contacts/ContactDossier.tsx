// The dossier's head and overview of a person, company or agent: the name with its role, links
// to the company and the manager, the action buttons and star, the info cells with a copy button
// each, the person's and company's actions, the organisation seat, the quick tag and group edit,
// the company register card, the custom fields with their secrets masked, the merged sub-profiles
// and the notes.
import { statusBadge } from "../agents/agent-rules";
import { Check, Copy, Eye, EyeOff, GitMerge, Mail, Phone, QrCode } from "lucide-react";
import { ContactLink, StarButton } from "./ContactButtons";
import { useState, type ReactNode } from "react";
import { mailtoHref, telHref } from "../../helpers/mailto";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { errorText } from "../../components/error-text";
import { orToastFailure } from "../../components/toast-failure";
import { useToastedAction } from "../../components/useToastedAction";
import { saveContactFile } from "./contact-files";
import {
  dossierVcard,
  dossierVcardName,
  initials,
  type Agent,
  type Company,
  type Directory,
  type FieldDef,
  type MergedSummary,
  type Person,
} from "./contact-rules";
import { avatarIndex, companyTypeLabel, primaryProfile, roleLabel, type EntryKind } from "./directory-rules";
import type { PersonPreset } from "./ProfileEditors";
import type { OpenModule } from "./ContactActivity";
import { TextInput } from "../../components/TextInput";
import { factLine } from "../../helpers/format";
import { changedNone, GONE_RECORD_TEXT } from "../../helpers/stale-record";

export interface DossierTarget {
  kind: EntryKind;
  person?: Person;
  company?: Company;
  agent?: Agent;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function DossierHead({
  target,
  directory,
  starred,
  onSelect,
  onStar,
  onQr,
  onMerge,
  onEdit,
  onDelete,
  deleting = false,
  onOpen,
}: {
  onOpen?: OpenModule;
  target: DossierTarget;
  directory: Directory;
  starred: boolean;
  onSelect: (kind: EntryKind, id: string) => void;
  onStar: () => void;
  onQr: () => void;
  onMerge: () => void;
  onEdit: () => void;
  onDelete: () => void;
  /** While the profile's deletion runs. */
  deleting?: boolean;
}) {
  const { tr } = useI18n();
  const { person, company, agent, kind } = target;
  const name = person?.name ?? company?.name ?? agent?.name ?? "";
  // The company and the manager as they now are: one merged into another one is its primary.
  const live = (kindOf: "person" | "company", id: string) => {
    const primary = primaryProfile(directory, { kind: kindOf, id })?.id ?? id;
    const rows: Array<{ id: string; name: string }> = kindOf === "person" ? directory.people : directory.companies;
    return rows.find((row) => row.id === primary);
  };
  const linked = person?.company_id ? live("company", person.company_id) : undefined;
  const manager = person?.manager_contact_id ? live("person", person.manager_contact_id) : undefined;
  const role = person
    ? roleLabel(person.role_tag, tr)
    : company
      ? companyTypeLabel(company.company_type, tr)
      : factLine([agent?.provider, agent ? statusBadge(agent.status, tr) : ""]);
  return (
    <>
      <header className="ct-dossier-head">
        <span className={`ct-avatar ct-avatar-large ct-avatar-${kind} ct-avatar-${kind}-${avatarIndex(name)}`}>
          {initials(name)}
        </span>
        <div>
          <h3 data-testid="dossier-name">{name}</h3>
          <div className="fc-muted" data-testid="dossier-subtitle">
            {factLine([role, person?.org_position || person?.title, person?.department ?? company?.org_department])}
          </div>
          {person && (linked || manager) && (
            <div className="ct-links">
              {linked && (
                <ContactLink kind="company" id={linked.id} testId="dossier-company-link" onSelect={onSelect}>
                  {linked.name}
                </ContactLink>
              )}
              {manager && (
                <ContactLink kind="person" id={manager.id} testId="dossier-manager-link" onSelect={onSelect}>
                  {tr("Felettes", "Manager")}: {manager.name}
                </ContactLink>
              )}
            </div>
          )}
        </div>
        <StarButton starred={starred} testId="dossier-star" size={16} onClick={onStar} />
      </header>
      <div className="ct-actions">
        {kind !== "agent" && (
          <>
            <button type="button" data-testid="dossier-qr" onClick={onQr}>
              <QrCode size={14} aria-hidden="true" /> QR vCard
            </button>
            <button type="button" data-testid="dossier-merge" onClick={onMerge}>
              <GitMerge size={14} aria-hidden="true" /> {tr("Összevonás", "Merge")}
            </button>
          </>
        )}
        {onOpen && (
          <>
            <button
              type="button"
              data-testid="dossier-open-chat"
              onClick={() => onOpen(kind === "agent" ? "thaddrien" : "murrowen")}
            >
              {tr("Csevegés", "Chat")}
            </button>
            <button
              type="button"
              data-testid="dossier-open-organigram"
              onClick={() => onOpen("tollevarmiquen", { kind, id: (person ?? company ?? agent)!.id })}
            >
              {tr("Organigram", "Org chart")}
            </button>
            <button type="button" data-testid="dossier-open-roles" onClick={() => onOpen("gantrell")}>
              {tr("Szerepkörök", "Roles")}
            </button>
          </>
        )}
        <button type="button" data-testid="dossier-edit" onClick={onEdit}>
          {kind === "agent" ? tr("Besorolás", "Classify") : tr("Szerkesztés", "Edit")}
        </button>
        {(company || person?.source === "manual") && (
          <button type="button" className="danger" data-testid="dossier-delete" disabled={deleting} onClick={onDelete}>
            {tr("Törlés", "Delete")}
          </button>
        )}
      </div>
    </>
  );
}

function CopyCells({ cells, showToast }: { cells: Array<[string, string]>; showToast: (text: string) => void }) {
  const { trf } = useI18n();
  const [copied, setCopied] = useState("");
  const copy = async (label: string, value: string) => {
    try {
      await navigator.clipboard.writeText(value);
      setCopied(label);
      showToast(trf("{0} vágólapra másolva.", "{0} copied to clipboard.", [label]));
    } catch (error) {
      showToast(trf("Nem sikerült másolni: {0}", "Failed to copy: {0}", [errorText(error)]));
    }
  };
  return (
    <dl className="ct-cells">
      {cells
        .filter(([, value]) => value)
        .map(([label, value]) => (
          <div key={label} className="ct-cell" data-testid="dossier-cell">
            <dt>{label}</dt>
            <dd>
              <span>{value}</span>
              <button
                type="button"
                className="icon-button"
                data-testid="dossier-copy"
                aria-label={trf("{0} másolása", "Copy {0}", [label])}
                onClick={() => void copy(label, value)}
              >
                {copied === label ? <Check size={12} aria-hidden="true" /> : <Copy size={12} aria-hidden="true" />}
              </button>
            </dd>
          </div>
        ))}
    </dl>
  );
}

/** Chips with remove buttons and an input that adds one with Enter ("#" and blanks dropped). */
/** People as chips that open their dossier. */
function PersonChips({
  people,
  onSelect,
}: {
  people: Array<{ id: string; name: string }>;
  onSelect: (kind: EntryKind, id: string) => void;
}) {
  return (
    <div className="ct-chips">
      {people.map((row) => (
        <button key={row.id} type="button" className="ct-chip" onClick={() => onSelect("person", row.id)}>
          {row.name}
        </button>
      ))}
    </div>
  );
}

function QuickChips({
  testId,
  values,
  placeholder,
  onAdd,
  onRemove,
  hash,
  busy,
}: {
  testId: string;
  values: string[];
  placeholder: string;
  onAdd: (value: string) => Promise<boolean>;
  onRemove: (value: string) => void;
  hash?: boolean;
  /** A change runs: the chips and the box wait until it is answered (the box keeps its text). */
  busy: boolean;
}) {
  const [value, setValue] = useState("");
  return (
    <div className="ct-chips">
      {values.map((item) => (
        <span key={item} className="ct-chip" data-testid={testId}>
          {hash ? "#" : ""}
          {item}{" "}
          <button type="button" className="icon-button" aria-label="×" disabled={busy} onClick={() => onRemove(item)}>
            ×
          </button>
        </span>
      ))}
      <TextInput
        testId={`${testId}-input`}
        value={value}
        placeholder={placeholder}
        readOnly={busy}
        onValue={setValue}
        onKeyDown={async (event) => {
          const next = value.trim().replace(/^#/, "").trim();
          if (event.key !== "Enter" || !next || busy) return;
          if (await onAdd(next)) setValue("");
        }}
      />
    </div>
  );
}

export function DossierOverview({
  target,
  directory,
  fieldDefs,
  onChanged,
  onSelect,
  onAddPerson,
  onUnmerge,
  unmerging = false,
  showToast,
  activityMerged = [],
  revealed,
  onReveal,
}: {
  target: DossierTarget;
  directory: Directory;
  fieldDefs: FieldDef[];
  /** The merged sub-profiles the activity record lists, shown when the record itself has none. */
  activityMerged?: MergedSummary[];
  /** The keys of the secret custom fields shown in clear (kept by the view for its lifetime). */
  revealed: ReadonlySet<string>;
  onReveal: (key: string, shown: boolean) => void;
  /** Reads the directory again; resolves once the changed record is shown. */
  onChanged: () => Promise<void>;
  onSelect: (kind: EntryKind, id: string) => void;
  onAddPerson: (preset: PersonPreset) => void;
  onUnmerge: (child: MergedSummary) => void;
  /** An unmerge runs: the Unmerge buttons wait disabled until it is answered. */
  unmerging?: boolean;
  showToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const { person, company, agent, kind } = target;
  const record = (person ?? company ?? agent)!;
  const linked = person ? directory.companies.find((row) => row.id === person.company_id) : undefined;
  const cells: Array<[string, string]> = person
    ? [
        ["E-mail", person.email],
        [tr("Telefon", "Phone"), person.phone],
        [tr("Osztály", "Department"), person.department],
        [tr("Beosztás", "Position"), person.org_position || person.title],
        ["Quendrial ID", person.quendrial_id],
      ]
    : company
      ? [
          [tr("Adószám", "Tax number"), company.tax_number],
          [tr("Cégjegyzékszám", "Registration number"), company.registration_number],
          [tr("Iparág", "Industry"), company.industry],
          ["E-mail", company.email],
          [tr("Telefon", "Phone"), company.phone],
          ["IBAN", company.bank_iban],
          [tr("Cím", "Address"), company.address],
          [tr("Számlázási cím", "Billing address"), text(company.billing_address)],
          ["Web", company.website],
        ]
      : [
          [tr("Szolgáltató", "Provider"), agent!.provider],
          [tr("Modell", "Model"), agent!.model_name],
          [tr("Fajta", "Kind"), agent!.kind],
        ];

  // Quick tag and group edits: one bulk edit of this record, or the agent's whole metadata. One
  // at a time, until the directory read after it is in: an agent's edit sends its whole lists,
  // and one built from the lists before the last edit would take that edit back.
  const changing = useToastedAction(showToast);
  const change = (list: "tags" | "groups", add: string[], remove: string[]): Promise<boolean> =>
    changing.run(async () => {
      if (agent) {
        const current = list === "tags" ? agent.tags : agent.groups;
        const next = [
          ...current.filter((value) => !remove.includes(value)),
          ...add.filter((v) => !current.includes(v)),
        ];
        await api.agentContactMetaPut(agent.id, {
          body: {
            company_id: agent.company_id,
            organization_ids: agent.organization_ids,
            tags: list === "tags" ? next : agent.tags,
            groups: list === "groups" ? next : agent.groups,
            notes: agent.notes,
          },
        });
      } else {
        const answer = await api.contactsBulk({
          body: {
            entity_kind: kind,
            ids: [record.id],
            add_tags: list === "tags" ? add : [],
            remove_tags: list === "tags" ? remove : [],
            add_groups: list === "groups" ? add : [],
            remove_groups: list === "groups" ? remove : [],
          },
        });
        // No record changed: another window deleted this one, which the reload then shows.
        if (changedNone(answer)) {
          showToast(tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en));
          onChanged();
          return false;
        }
      }
      await onChanged();
    });

  // Into the folder the ORG line takes the person's own company text; downloaded, the linked
  // company's name first.
  const saveVcard = async () => {
    if (!person) return;
    const name = dossierVcardName(person.name);
    await orToastFailure(showToast, async () => {
      const path = await saveContactFile({
        fileName: name,
        content: dossierVcard(person, person.company),
        downloadContent: dossierVcard(person, linked?.name || person.company),
        mime: "text/vcard;charset=utf-8",
      });
      showToast(
        path
          ? trf("Mentve: {0}", "Saved: {0}", [path])
          : trf("vCard (.vcf) letöltve: {0}", "vCard (.vcf) downloaded: {0}", [name]),
      );
    });
  };

  const reports = person
    ? directory.people.filter((row) => row.manager_contact_id === person.id && !row.merged_into_id)
    : [];
  const members = company ? directory.people.filter((row) => row.company_id === company.id && !row.merged_into_id) : [];
  const custom = (record as { custom_fields?: Record<string, unknown> }).custom_fields ?? {};
  const shownFields = agent
    ? []
    : fieldDefs.filter(
        (def) =>
          (def.entity_scope === "both" || def.entity_scope === kind) &&
          custom[def.key] !== undefined &&
          custom[def.key] !== null &&
          String(custom[def.key]) !== "",
      );
  const own: MergedSummary[] = person?.merged_children ?? company?.merged_children ?? [];
  const merged = own.length > 0 || agent ? own : activityMerged;

  return (
    <>
      <CopyCells cells={cells} showToast={showToast} />
      {person && (
        <div className="ct-actions" data-testid="dossier-person-actions">
          {person.email && (
            <a className="button" href={mailtoHref([person.email.trim()])}>
              <Mail size={14} aria-hidden="true" /> {tr("Levél", "Mail")}
            </a>
          )}
          {person.phone && (
            <a className="button" href={telHref(person.phone)}>
              <Phone size={14} aria-hidden="true" /> {tr("Hívás", "Call")}
            </a>
          )}
          <button type="button" data-testid="dossier-vcard" onClick={() => void saveVcard()}>
            vCard
          </button>
          <button
            type="button"
            data-testid="dossier-add-report"
            onClick={() =>
              onAddPerson({
                company_id: person.company_id,
                company: linked?.name || person.company,
                manager_contact_id: person.id,
              })
            }
          >
            + {tr("Beosztott", "Direct report")}
          </button>
        </div>
      )}
      {company && (
        <div className="ct-actions" data-testid="dossier-company-actions">
          <button
            type="button"
            data-testid="dossier-add-person"
            onClick={() => onAddPerson({ company_id: company.id, company: company.name })}
          >
            + {tr("Személy", "Person")}
          </button>
          {company.website && (
            <a
              className="button"
              href={/^https?:\/\//i.test(company.website) ? company.website : `https://${company.website}`}
              target="_blank"
              rel="noreferrer noopener"
            >
              {tr("Weboldal", "Website")}
            </a>
          )}
        </div>
      )}
      {person && (
        <section className="ct-card" data-testid="dossier-seat">
          <h4>{tr("Szervezeti hely", "Organisation seat")}</h4>
          <div>
            {roleLabel(person.role_tag, tr)} · {person.department || tr("Nincs megadva", "Unassigned")}
            {(person.org_position || person.title) && ` · ${person.org_position || person.title}`}
          </div>
          {reports.length > 0 && <PersonChips people={reports} onSelect={onSelect} />}
        </section>
      )}
      {company && (
        <section className="ct-card" data-testid="dossier-seat">
          <h4>
            {tr("Kapcsolt személyek", "Linked people")} ({members.length})
          </h4>
          <PersonChips people={members} onSelect={onSelect} />
        </section>
      )}
      <section className="ct-card">
        <h4>{tr("Címkék és csoportok", "Tags and groups")}</h4>
        <QuickChips
          testId="dossier-tag"
          hash
          busy={changing.busy}
          values={record.tags}
          placeholder={tr("+ címke", "+ tag")}
          onAdd={(value) => change("tags", [value], [])}
          onRemove={(value) => void change("tags", [], [value])}
        />
        <QuickChips
          testId="dossier-group"
          busy={changing.busy}
          values={record.groups}
          placeholder={tr("+ csoport", "+ group")}
          onAdd={(value) => change("groups", [value], [])}
          onRemove={(value) => void change("groups", [], [value])}
        />
      </section>
      {company && <RegistryCard company={company} />}
      {shownFields.length > 0 && (
        <section className="ct-card" data-testid="dossier-custom-fields">
          <h4>{tr("Egyedi mezők", "Custom fields")}</h4>
          <dl className="ct-cells">
            {shownFields.map((def) => {
              const secret = def.field_type === "secret";
              const open = revealed.has(def.key);
              return (
                <div key={def.key} className="ct-cell" data-testid="dossier-custom-field">
                  <dt>{def.label}</dt>
                  <dd>
                    <span data-testid="dossier-custom-value">
                      {secret && !open ? "••••••••" : String(custom[def.key])}
                    </span>
                    {secret && (
                      <button
                        type="button"
                        className="icon-button"
                        data-testid="dossier-reveal"
                        aria-label={open ? tr("Elrejtés", "Hide") : tr("Megjelenítés", "Show")}
                        onClick={() => onReveal(def.key, !open)}
                      >
                        {open ? <EyeOff size={12} aria-hidden="true" /> : <Eye size={12} aria-hidden="true" />}
                      </button>
                    )}
                  </dd>
                </div>
              );
            })}
          </dl>
        </section>
      )}
      {merged.length > 0 && (
        <section data-testid="dossier-merged">
          <h4>
            <GitMerge size={14} aria-hidden="true" /> {tr("Összevont profilok", "Merged sub-profiles")}
          </h4>
          {merged.map((child) => (
            <div key={child.id} className="ct-merged" data-id={child.id}>
              <span>
                {[child.name, child.email, child.phone].filter((part) => part?.trim()).join(" · ")}
                {child.source ? ` [${child.source}]` : ""}
              </span>
              <button type="button" data-testid="dossier-unmerge" disabled={unmerging} onClick={() => onUnmerge(child)}>
                {tr("Feloldás", "Unmerge")}
              </button>
            </div>
          ))}
        </section>
      )}
      {record.notes && <p className="ct-notes">{record.notes}</p>}
    </>
  );
}

function RegistryCard({ company }: { company: Company }) {
  const { tr } = useI18n();
  const signatories = (company.authorized_signatories as Array<Record<string, string>> | undefined) ?? [];
  const owners = (company.owners_ubo as Array<Record<string, unknown>> | undefined) ?? [];
  const accounts = (company.bank_accounts as Array<Record<string, string>> | undefined) ?? [];
  const shown =
    company.short_name ||
    company.legal_form ||
    company.eu_vat_number ||
    text(company.ksh_stat_code) ||
    text(company.teaor_primary) ||
    signatories.length ||
    accounts.length;
  if (!shown) return null;
  const rows: Array<[string, ReactNode]> = [
    [tr("Rövid név", "Short name"), company.short_name],
    [
      tr("Cégforma", "Legal form"),
      company.legal_form && `${company.legal_form} (${text(company.company_status) || "active"})`,
    ],
    [tr("EU adószám", "EU VAT number"), company.eu_vat_number],
    [tr("KSH kód", "KSH code"), text(company.ksh_stat_code)],
    [tr("Fő TEÁOR", "Primary TEÁOR"), text(company.teaor_primary)],
    [
      tr("Jegyzett tőke", "Registered capital"),
      text(company.registered_capital) && `${text(company.registered_capital)} ${text(company.currency) || "HUF"}`,
    ],
    [
      tr("Cégjegyzésre jogosultak", "Signatories"),
      signatories.map((row) => `${row.name} (${row.role || row.signing_mode})`).join(", "),
    ],
    [
      tr("Tulajdonosok", "Owners"),
      owners.map((row) => `${String(row.name)} (${String(row.ownership_pct)}%)`).join(", "),
    ],
    [
      tr("Bankszámlák", "Bank accounts"),
      accounts.map((row) => `${row.bank_name}: ${row.iban} (${row.swift_bic})`).join(", "),
    ],
  ];
  return (
    <section className="ct-card" data-testid="dossier-registry">
      <h4>{tr("Cégjegyzék", "Company register")}</h4>
      <dl className="ct-cells">
        {rows
          .filter(([, value]) => value)
          .map(([label, value]) => (
            <div key={label} className="ct-cell">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
      </dl>
    </section>
  );
}
