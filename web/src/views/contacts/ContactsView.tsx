// The contacts module (Benthalursia): people and companies in one A–Z directory with a dossier
// for the selected entry, import and export (CSV, vCard), the QR vCard, duplicate detection with
// merge and unmerge, and the person editor.
import { Building2, Contact, Copy, GitMerge, QrCode, RefreshCw, Upload, UserPlus } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { errorText } from "../commander/Modal";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import { CompanyEditor, DuplicatesDialog, ImportExportDialog, PersonEditor, QrDialog } from "./ContactsDialogs";
import { ContactActivity, type Activity } from "./ContactActivity";
import { dossierSubjectType } from "./ContactPermissions";
import { CustomFieldCatalogueDialog, GroupCatalogueDialog } from "./ContactCatalogues";
import { SelectionBar } from "./SelectionBar";
import {
  buildEntries,
  filterEntries,
  initials,
  type Company,
  type Directory,
  type DuplicateCluster,
  type Entry,
  type MergedSummary,
  type Person,
} from "./contact-rules";
import "../../styles/commander.css";
import "../../styles/contacts.css";

const kCacheKey = "benthalursia_v2";
type Tab = "people" | "companies" | "all";
type Dialog = "import" | "qr" | "duplicates" | "editor" | "new-person" | "new-company" | "groups" | "fields" | null;
const kLetters = [..."ABCDEFGHIJKLMNOPQRSTUVWXYZ", "#"];

export default function ContactsView({ moduleId, showToast }: ModuleViewProps) {
  const { tr, bcp47 } = useI18n();
  const cached = useMemo(() => readViewCache<{ dir: Directory }>(kCacheKey), []);
  const [directory, setDirectory] = useState<Directory | null>(cached?.dir ?? null);
  const [loading, setLoading] = useState(false);
  const [tab, setTab] = useState<Tab>("people");
  const [search, setSearch] = useState("");
  const [letter, setLetter] = useState("");
  const [selected, setSelected] = useState<{ kind: string; id: string } | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [clusters, setClusters] = useState<DuplicateCluster[]>([]);
  const [activity, setActivity] = useState<Activity | null>(null);
  const [activityRound, setActivityRound] = useState(0);
  const [ticked, setTicked] = useState<string[]>([]);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const dir = (await api.contactsDirectory()) as Directory;
      setDirectory(dir);
      writeViewCache(kCacheKey, { dir });
    } catch (error) {
      showToast(errorText(error));
    } finally {
      setLoading(false);
    }
  }, [showToast]);

  useEffect(() => {
    void load();
  }, [load]);

  // The dossier's activity, read again when the selection changes and after each change here.
  useEffect(() => {
    if (!selected) return;
    let live = true;
    setActivity(null);
    api
      .contactsActivity({ query: { kind: selected.kind, id: selected.id } })
      .then((next: Activity) => live && setActivity(next))
      .catch(() => live && setActivity(null));
    return () => {
      live = false;
    };
  }, [selected, activityRound]);

  const collator = useMemo(() => new Intl.Collator(bcp47), [bcp47]);
  const entries = useMemo(() => (directory ? buildEntries(directory) : []), [directory]);
  const shown = useMemo(() => {
    const kinds: Record<Tab, string[]> = { people: ["person"], companies: ["company"], all: ["person", "company"] };
    return filterEntries(
      entries.filter((entry) => kinds[tab].includes(entry.kind)),
      search,
      letter,
      collator,
    );
  }, [entries, tab, search, letter, collator]);
  const groups = useMemo(() => {
    const out = new Map<string, Entry[]>();
    for (const entry of shown) out.set(entry.letter, [...(out.get(entry.letter) ?? []), entry]);
    return [...out.entries()].sort(([a], [b]) => (a === "#" ? 1 : b === "#" ? -1 : a.localeCompare(b, "en")));
  }, [shown]);
  const letters = useMemo(() => new Set(entries.map((entry) => entry.letter)), [entries]);

  const person = selected?.kind === "person" ? directory?.people.find((row) => row.id === selected.id) : undefined;
  const company = selected?.kind === "company" ? directory?.companies.find((row) => row.id === selected.id) : undefined;
  const linkedCompany = person ? directory?.companies.find((row) => row.id === person.company_id) : undefined;

  const openDuplicates = async () => {
    try {
      setClusters(await api.contactsDuplicates());
      setDialog("duplicates");
    } catch (error) {
      showToast(errorText(error));
    }
  };

  const unmerge = async (child: MergedSummary) => {
    await api
      .contactsUnmerge({ body: { entity_kind: company ? "company" : "person", child_id: child.id } })
      .then(() => showToast(tr("Összevonás feloldva.", "Sub-profile unmerged.")))
      .catch(() => undefined);
    await load();
    setActivityRound((round) => round + 1);
  };

  const remove = async () => {
    try {
      if (company) {
        await api.companiesDelete(company.id);
        showToast(tr("Cég törölve.", "Company deleted."));
      } else if (person) {
        await api.contactsDelete(person.id);
        showToast(tr("Személy törölve.", "Person deleted."));
      }
      setSelected(null);
      await load();
    } catch (error) {
      showToast(errorText(error));
    }
  };

  if (!directory) {
    return loading ? (
      <LoadingPlaceholder moduleId={moduleId} />
    ) : (
      <section className="ct-view" data-testid="contacts-view" />
    );
  }

  return (
    <section className="ct-view" data-testid="contacts-view">
      <header className="ct-head">
        <h2>
          <Contact size={18} aria-hidden="true" /> Benthalursia
          <span className="fc-muted" data-testid="contacts-count">
            {entries.filter((entry) => entry.kind === "person").length} {tr("személy", "people")} ·{" "}
            {entries.filter((entry) => entry.kind === "company").length} {tr("cég", "companies")}
          </span>
        </h2>
        <div className="ct-actions">
          <button type="button" data-testid="contacts-new-person" onClick={() => setDialog("new-person")}>
            <UserPlus size={14} aria-hidden="true" /> {tr("Új személy", "New person")}
          </button>
          <button type="button" data-testid="contacts-new-company" onClick={() => setDialog("new-company")}>
            <Building2 size={14} aria-hidden="true" /> {tr("Új cég", "New company")}
          </button>
          <button type="button" data-testid="contacts-import" onClick={() => setDialog("import")}>
            <Upload size={14} aria-hidden="true" /> {tr("Import / export", "Import / export")}
          </button>
          <button type="button" data-testid="contacts-duplicates" onClick={openDuplicates}>
            <Copy size={14} aria-hidden="true" /> {tr("Duplikátumok", "Duplicates")} ({directory.duplicates_count})
          </button>
          <button type="button" data-testid="contacts-groups" onClick={() => setDialog("groups")}>
            {tr("Csoportok", "Groups")}
          </button>
          <button type="button" data-testid="contacts-fields" onClick={() => setDialog("fields")}>
            {tr("Egyedi mezők", "Custom fields")}
          </button>
          <button type="button" aria-label={tr("Frissítés", "Refresh")} onClick={() => void load()}>
            <RefreshCw size={14} aria-hidden="true" />
          </button>
        </div>
      </header>
      <div className="ct-tabs" role="tablist">
        {(
          [
            ["people", tr("Személyek", "People")],
            ["companies", tr("Cégek", "Companies")],
            ["all", tr("Mind", "All")],
          ] as const
        ).map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            className={tab === id ? "active" : ""}
            data-testid={`contacts-tab-${id}`}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
        <input
          className="ct-search"
          data-testid="contacts-search"
          placeholder={tr("Keresés…", "Search…")}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      {ticked.length > 0 && (
        <SelectionBar
          keys={ticked}
          directory={directory}
          onClear={() => setTicked([])}
          onChanged={(target) => {
            if (target) setSelected(target);
            void load();
          }}
          showToast={showToast}
        />
      )}
      <div className="ct-body">
        <nav className="ct-letters" aria-label="A–Z">
          {kLetters.map((value) => (
            <button
              key={value}
              type="button"
              disabled={!letters.has(value)}
              className={letter === value ? "active" : ""}
              onClick={() => setLetter(letter === value ? "" : value)}
            >
              {value}
            </button>
          ))}
        </nav>
        <div className="ct-list" data-testid="contacts-list">
          {groups.length === 0 && <p className="fc-muted">{tr("Nincs találat.", "No contacts.")}</p>}
          {groups.map(([key, rows]) => (
            <div key={key} className="ct-group">
              <div className="ct-group-letter">{key}</div>
              {rows.map((entry) => (
                <div key={`${entry.kind}:${entry.id}`} className="ct-row-line">
                  <input
                    type="checkbox"
                    data-testid="contact-select"
                    aria-label={entry.name}
                    checked={ticked.includes(`${entry.kind}:${entry.id}`)}
                    onChange={(event) => {
                      const key = `${entry.kind}:${entry.id}`;
                      setTicked((old) => (event.target.checked ? [...old, key] : old.filter((k) => k !== key)));
                    }}
                  />
                  <button
                    type="button"
                    data-testid="contact-row"
                    data-id={entry.id}
                    className={`ct-row${selected?.id === entry.id ? " selected" : ""}`}
                    onClick={() => setSelected({ kind: entry.kind, id: entry.id })}
                  >
                    <span className={`ct-avatar ct-avatar-${entry.kind}`}>{initials(entry.name)}</span>
                    <span className="ct-row-text">
                      <span className="ct-row-name">
                        {entry.name}
                        {entry.merged > 0 && <span className="ct-badge">+{entry.merged}</span>}
                      </span>
                      <span className="fc-muted">{entry.subtitle}</span>
                    </span>
                  </button>
                </div>
              ))}
            </div>
          ))}
        </div>
        <Dossier
          person={person}
          company={company}
          linkedCompany={linkedCompany}
          people={directory.people}
          onQr={() => setDialog("qr")}
          onEdit={() => setDialog("editor")}
          onDelete={remove}
          onUnmerge={unmerge}
          onChanged={() => void load()}
          renderActivity={(overview) =>
            selected && (person || company) ? (
              <ContactActivity
                key={`${selected.kind}:${selected.id}`}
                activity={activity}
                overview={overview}
                kind={company ? "company" : "person"}
                id={selected.id}
                name={company?.name ?? person?.name ?? ""}
                subjectType={dossierSubjectType(person ?? null, company ?? null)}
                companyId={person?.company_id ?? ""}
                onLogged={() => setActivityRound((round) => round + 1)}
                showToast={showToast}
              />
            ) : null
          }
        />
      </div>
      {dialog === "groups" && (
        <GroupCatalogueDialog onClose={() => setDialog(null)} onChanged={() => void load()} showToast={showToast} />
      )}
      {dialog === "fields" && (
        <CustomFieldCatalogueDialog
          onClose={() => setDialog(null)}
          onChanged={() => void load()}
          showToast={showToast}
        />
      )}
      {dialog === "import" && (
        <ImportExportDialog directory={directory} onClose={() => setDialog(null)} onDone={load} showToast={showToast} />
      )}
      {dialog === "qr" && (person || company) && (
        <QrDialog
          person={person}
          company={company}
          linkedCompany={linkedCompany}
          onClose={() => setDialog(null)}
          showToast={showToast}
        />
      )}
      {dialog === "duplicates" && (
        <DuplicatesDialog initial={clusters} onClose={() => setDialog(null)} onMerged={load} showToast={showToast} />
      )}
      {((dialog === "editor" && company) || dialog === "new-company") && (
        <CompanyEditor
          company={dialog === "editor" ? (company ?? null) : null}
          onClose={() => setDialog(null)}
          onSaved={(id) => {
            setSelected({ kind: "company", id });
            void load();
          }}
          showToast={showToast}
        />
      )}
      {((dialog === "editor" && person) || dialog === "new-person") && (
        <PersonEditor
          person={dialog === "editor" ? (person ?? null) : null}
          companies={directory.companies}
          onClose={() => setDialog(null)}
          onSaved={(id) => {
            setSelected({ kind: "person", id });
            void load();
          }}
          showToast={showToast}
        />
      )}
    </section>
  );
}

function Dossier({
  person,
  company,
  linkedCompany,
  people,
  onQr,
  onEdit,
  onDelete,
  onUnmerge,
  onChanged,
  renderActivity,
}: {
  person?: Person;
  company?: Company;
  linkedCompany?: Company;
  people: Person[];
  onQr: () => void;
  onEdit: () => void;
  onDelete: () => void;
  onUnmerge: (child: MergedSummary) => void;
  onChanged: () => void;
  renderActivity: (overview: ReactNode) => ReactNode;
}) {
  const { tr } = useI18n();
  const record = person ?? company;
  if (!record) {
    return (
      <aside className="ct-dossier" data-testid="contact-dossier">
        <p className="fc-muted">{tr("Válassz egy kontaktot a listából.", "Pick a contact from the list.")}</p>
      </aside>
    );
  }
  const cells: Array<[string, string]> = person
    ? [
        ["E-mail", person.email],
        [tr("Telefon", "Phone"), person.phone],
        [tr("Cég", "Company"), linkedCompany?.name || person.company],
        [tr("Osztály", "Department"), person.department],
        [tr("Beosztás", "Position"), person.org_position || person.title],
        ["Quendrial ID", person.quendrial_id],
        [tr("További e-mailek", "Other e-mails"), person.extra_emails.join(", ")],
        [tr("További telefonok", "Other phones"), person.extra_phones.join(", ")],
      ]
    : [
        [tr("Adószám", "Tax number"), company!.tax_number],
        [tr("Cégjegyzékszám", "Registration number"), company!.registration_number],
        [tr("Iparág", "Industry"), company!.industry],
        ["E-mail", company!.email],
        [tr("Telefon", "Phone"), company!.phone],
        ["IBAN", company!.bank_iban],
        [tr("Cím", "Address"), company!.address],
        ["Web", company!.website],
      ];
  const reports = person ? people.filter((row) => row.manager_contact_id === person.id && !row.merged_into_id) : [];
  return (
    <aside className="ct-dossier" data-testid="contact-dossier" data-id={record.id}>
      <header className="ct-dossier-head">
        <span className={`ct-avatar ct-avatar-large ct-avatar-${person ? "person" : "company"}`}>
          {initials(record.name)}
        </span>
        <div>
          <h3 data-testid="dossier-name">{record.name}</h3>
          <div className="fc-muted">{person ? person.role_tag : company!.company_type}</div>
        </div>
      </header>
      <div className="ct-actions">
        <button type="button" data-testid="dossier-qr" onClick={onQr}>
          <QrCode size={14} aria-hidden="true" /> QR vCard
        </button>
        <button type="button" data-testid="dossier-edit" onClick={onEdit}>
          {tr("Szerkesztés", "Edit")}
        </button>
        {(company || person?.source === "manual") && (
          <button type="button" className="danger" data-testid="dossier-delete" onClick={onDelete}>
            {tr("Törlés", "Delete")}
          </button>
        )}
      </div>
      {renderActivity(
        <>
          <dl className="ct-cells">
            {cells
              .filter(([, value]) => value)
              .map(([label, value]) => (
                <div key={label} className="ct-cell">
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
          </dl>
          <TagEditor kind={person ? "person" : "company"} id={record.id} tags={record.tags} onChanged={onChanged} />
          {reports.length > 0 && (
            <section>
              <h4>{tr("Beosztottak", "Direct reports")}</h4>
              <div className="ct-chips">
                {reports.map((row) => (
                  <span key={row.id} className="ct-chip">
                    {row.name}
                  </span>
                ))}
              </div>
            </section>
          )}
          {record.merged_children.length > 0 && (
            <section data-testid="dossier-merged">
              <h4>
                <GitMerge size={14} aria-hidden="true" /> {tr("Összevont profilok", "Merged sub-profiles")}
              </h4>
              {record.merged_children.map((child) => (
                <div key={child.id} className="ct-merged" data-id={child.id}>
                  <span>
                    {child.name} · {child.email} · {child.phone} [{child.source}]
                  </span>
                  <button type="button" data-testid="dossier-unmerge" onClick={() => onUnmerge(child)}>
                    {tr("Feloldás", "Unmerge")}
                  </button>
                </div>
              ))}
            </section>
          )}
          {record.notes && <p className="ct-notes">{record.notes}</p>}
        </>,
      )}
    </aside>
  );
}

/** The quick tag edit of a person or company: one bulk edit of this one record per change. */
function TagEditor({
  kind,
  id,
  tags,
  onChanged,
}: {
  kind: "person" | "company";
  id: string;
  tags: string[];
  onChanged: () => void;
}) {
  const { tr } = useI18n();
  const [value, setValue] = useState("");
  const change = async (add: string[], remove: string[]) => {
    await api
      .contactsBulk({ body: { entity_kind: kind, ids: [id], add_tags: add, remove_tags: remove } })
      .then(onChanged)
      .catch(() => undefined);
  };
  return (
    <div className="ct-chips">
      {tags.map((tag) => (
        <span key={tag} className="ct-chip" data-testid="dossier-tag">
          #{tag}{" "}
          <button type="button" className="icon-button" aria-label="×" onClick={() => void change([], [tag])}>
            ×
          </button>
        </span>
      ))}
      <input
        data-testid="dossier-tag-input"
        value={value}
        placeholder={tr("+ címke", "+ tag")}
        onChange={(event) => setValue(event.target.value)}
        onKeyDown={(event) => {
          const tag = value.trim().replace(/^#/, "");
          if (event.key !== "Enter" || !tag) return;
          setValue("");
          void change([tag], []);
        }}
      />
    </div>
  );
}
