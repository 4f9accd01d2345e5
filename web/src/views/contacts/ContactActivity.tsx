// The dossier's tabs: the overview (the badges of every module that holds something about the
// entry, then the caller's overview cards), the CRM timeline with its log form (kind, direction,
// subject, body) and a delete per entry, the machines, the roles, the anonymised and knowledge-base
// documents, and the history rows of every module with a filter chip per source.
import { isEnter } from "../../helpers/keyboard";
import { useEffect, useState, type ReactNode } from "react";
import { readCrmDraft, writeCrmDraft } from "./crm-drafts";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { countText, factLine, formatDateTime } from "../../helpers/format";
import { orToastFailure } from "../../components/toast-failure";
import { useToastedAction } from "../../components/useToastedAction";
import { ContactPermissions, type HeldRoleSummary } from "./ContactPermissions";
import { ContactDevices } from "./ContactDevices";
import type { Device } from "../organigram/organigram-rules";
import { stageLabel } from "./directory-rules";
import { stateText } from "../../helpers/state-names";
import { dateMs } from "./editor-rules";
import type { ModuleHandOver } from "../../shell/views";
import { Select } from "../../components/Select";
import { codeLabel, type LabelTable } from "../../helpers/code-label";
import { TextArea, TextInput } from "../../components/TextInput";
import { ToggleButton } from "../../components/ToggleButton";
import { CountedTabs } from "./CountedTabs";
import { LabelledSelect } from "../../components/LabelledSelect";
import type { MergedSummary } from "./contact-rules";

/** The app ids of the activity's badges and allowed programs that open a module. */
export const kOpenableApps = new Set([
  "kelvastrope",
  "gantrell",
  "palquinder",
  "ysmerwood",
  "murrowen",
  "draevolinth",
  "haldervinor",
  "wendolary",
  "thaddrien",
  "tollevarmiquen",
]);

export type OpenModule = (id: string, handOver?: ModuleHandOver) => void;

export interface Activity {
  roles: HeldRoleSummary[];
  devices: Device[];
  allowed_programs: string[];
  touched_apps: Array<{ app_id: string; label: string; count: number }>;
  conversations: Array<{
    source_app: string;
    provider?: string;
    channel_name: string;
    sender: string;
    preview: string;
    created_at_ms: number;
  }>;
  projects: Array<{
    project_name: string;
    task_title: string;
    status: string;
    role_hint: string;
    updated_at_ms: number;
  }>;
  notes: Array<{ id: string; title: string; preview: string; updated_at_ms: number }>;
  share_links: Array<{ id: string; target_name: string; permission: string; download_count: number }>;
  audit_history: Array<{ seq: number; action: string; actor: string; target: string; ts_ms: number }>;
  anonymized_docs: Array<{
    item_id: string;
    file_name: string;
    pii_tokens_count: number;
    secrets_redacted_count: number;
    source_path: string;
    output_md_path: string;
    anon_tokens: string[];
  }>;
  brain_docs: Array<{ id: string; title: string; sensitivity: string; source_kind: string; source_uri: string }>;
  interactions: Array<{
    id: string;
    kind: string;
    direction: string;
    subject: string;
    body: string;
    occurred_at_ms: number;
    next_followup_ms?: number;
  }>;
  /** The profiles merged into this one, when the directory record does not list them. */
  merged_children?: MergedSummary[];
}

/** A follow-up is a calendar day stored as its UTC midnight: it is shown in UTC, so that it
 *  keeps its day in every time zone. */
const kFollowupZone = "UTC";

/** The CRM fields of the dossier's person or company. */
export interface CrmState {
  stage: string;
  /** A stage change runs: the drop-down waits until it is answered. */
  changing?: boolean;
  dealValue: number;
  dealCurrency: string;
  nextFollowupMs: number;
  /** The time the follow-up counts as overdue against. */
  now: number;
}

interface Row {
  source: string;
  title: string;
  detail: string;
  at: number;
}

/** What the dossier shows while the activity loads or when it could not be read. */
export const kNoActivity: Activity = {
  roles: [],
  devices: [],
  allowed_programs: [],
  touched_apps: [],
  conversations: [],
  projects: [],
  notes: [],
  share_links: [],
  audit_history: [],
  anonymized_docs: [],
  brain_docs: [],
  interactions: [],
};

/** The kinds and directions of a CRM interaction, which the service stores as codes. */
const kInteractionKinds: LabelTable = {
  call: ["Hívás", "Call"],
  meeting: ["Megbeszélés", "Meeting"],
  email: ["E-mail", "E-mail"],
  contract: ["Szerződés", "Contract"],
  task: ["Feladat", "Task"],
  note: ["Jegyzet", "Note"],
};
const kDirections: LabelTable = {
  outbound: ["Kimenő", "Outbound"],
  inbound: ["Bejövő", "Inbound"],
  internal: ["Belső", "Internal"],
};

type DossierTab = "overview" | "crm" | "devices" | "permissions" | "anonim" | "history";
type HistoryFilter = "all" | "conversations" | "projects" | "notes" | "shares" | "audit";

function historyRows(activity: Activity, tr: (hu: string, en: string) => string): Row[] {
  return [
    ...activity.conversations.map((c) => ({
      source: "conversations",
      title: factLine([
        c.source_app === "draevolinth" ? `Draevolinth${c.provider ? ` (${c.provider})` : ""}` : "Murrowen",
        c.channel_name,
        c.sender,
      ]),
      detail: c.preview,
      at: c.created_at_ms,
    })),
    ...activity.projects.map((p) => ({
      source: "projects",
      title: p.task_title ? `${p.project_name} · ${p.task_title}` : p.project_name,
      detail: factLine([stateText(p.status, tr), stateText(p.role_hint, tr)]),
      at: p.updated_at_ms,
    })),
    ...activity.notes.map((n) => ({
      source: "notes",
      title: n.title || tr("Cím nélküli jegyzet", "Untitled note"),
      detail: n.preview,
      at: n.updated_at_ms,
    })),
    ...activity.share_links.map((s) => ({
      source: "shares",
      title: s.target_name,
      detail: `${s.permission} · ${s.download_count}`,
      at: 0,
    })),
    ...activity.audit_history.map((a) => ({
      source: "audit",
      title: `#${a.seq} ${a.action}`,
      detail: `${a.actor} → ${a.target}`,
      at: a.ts_ms,
    })),
  ];
}

/** A list of documents under a heading with a button that opens their module; a dash when the
 *  list is empty. */
function DocsSection(props: { title: string; app: [string, string]; onOpen?: OpenModule; children: ReactNode[] }) {
  const { onOpen } = props;
  const [app, appName] = props.app;
  return (
    <>
      <h4>
        {props.title}{" "}
        {onOpen && (
          <button type="button" onClick={() => onOpen(app)}>
            {appName}
          </button>
        )}
      </h4>
      {props.children.length === 0 && <p className="fc-muted">—</p>}
      <ul className="ct-history">{props.children}</ul>
    </>
  );
}

export function ContactActivity({
  activity,
  kind,
  id,
  name,
  subjectType,
  companyId,
  overview,
  crm,
  onStage,
  onLogged,
  onOpen,
  showToast,
}: {
  onOpen?: OpenModule;
  activity: Activity | null;
  kind: "person" | "company" | "agent";
  id: string;
  name: string;
  subjectType: string;
  companyId: string;
  overview: ReactNode;
  crm: CrmState | null;
  onStage: (stage: string) => void;
  onLogged: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  // The entry being written starts from this person's or company's kept draft and is kept as typed.
  const draftKey = `${kind}:${id}`;
  const [kept] = useState(() => readCrmDraft(draftKey));
  const [subject, setSubject] = useState(kept.subject);
  const [interactionKind, setInteractionKind] = useState(kept.kind);
  const [direction, setDirection] = useState(kept.direction);
  const [body, setBody] = useState(kept.body);
  const [followup, setFollowup] = useState(kept.followup);
  useEffect(() => {
    if (kind !== "agent") writeCrmDraft(draftKey, { subject, body, followup, kind: interactionKind, direction });
  }, [draftKey, kind, subject, body, followup, interactionKind, direction]);
  const [tab, setTab] = useState<DossierTab>("overview");
  const [filter, setFilter] = useState<HistoryFilter>("all");
  const loaded = activity ?? kNoActivity;
  const rows = historyRows(loaded, tr);
  const shownRows = rows.filter((row) => filter === "all" || row.source === filter);
  // One entry per press: a second press while the first is stored would log it twice.
  const logging = useToastedAction(showToast);
  const log = async () => {
    if (!subject.trim() && !body.trim()) return;
    await logging.run(async () => {
      await api.contactInteractionsCreate({
        body: {
          entity_kind: kind,
          entity_id: id,
          kind: interactionKind,
          direction,
          subject: subject.trim(),
          body: body.trim(),
          next_followup_ms: dateMs(followup),
        },
      });
      // Each field is emptied only when it still holds what was logged: what was typed meanwhile
      // for the next entry stays.
      setSubject((now) => (now === subject ? "" : now));
      setBody((now) => (now === body ? "" : now));
      setFollowup((now) => (now === followup ? "" : now));
      showToast(tr("CRM esemény rögzítve.", "CRM interaction logged."));
      onLogged();
    });
  };
  const removeInteraction = async (interactionId: string) => {
    await orToastFailure(showToast, async () => {
      await api.contactInteractionsDelete(interactionId);
      onLogged();
    });
  };
  const tabs: Array<[DossierTab, string, number | null]> = [
    ["overview", tr("Áttekintés", "Overview"), null],
    ...(kind === "agent" ? [] : ([["crm", "CRM", loaded.interactions.length]] as Array<[DossierTab, string, number]>)),
    ["devices", tr("Gépek", "Devices"), loaded.devices.length + loaded.allowed_programs.length],
    ["permissions", tr("Jogosultságok", "Permissions"), loaded.roles.length],
    ["anonim", tr("Anonimizált", "Anonymised"), loaded.anonymized_docs.length + loaded.brain_docs.length],
    [
      "history",
      tr("Előzmények", "History"),
      loaded.conversations.length + loaded.projects.length + loaded.notes.length + loaded.audit_history.length,
    ],
  ];
  const filters: Array<[HistoryFilter, string]> = [
    ["all", tr("Mind", "All")],
    ["conversations", tr("Beszélgetések", "Conversations")],
    ["projects", tr("Projektek", "Projects")],
    ["notes", tr("Jegyzetek", "Notes")],
    // Share links have a chip only when there are any.
    ...(loaded.share_links.length > 0
      ? ([["shares", tr("Megosztások", "Shares")]] as Array<[HistoryFilter, string]>)
      : []),
    ["audit", "Audit"],
  ];
  return (
    <section className="ct-activity" data-testid="dossier-activity">
      <div className="ct-chips" data-testid="dossier-apps">
        {!activity && <span className="fc-muted">{tr("Elemzés...", "Scanning...")}</span>}
        {loaded.touched_apps.map((badge) => (
          <button
            key={badge.app_id}
            type="button"
            className="ct-chip"
            data-testid="activity-badge"
            data-app={badge.app_id}
            onClick={() => kOpenableApps.has(badge.app_id) && onOpen?.(badge.app_id)}
          >
            {badge.label} ({badge.count})
          </button>
        ))}
      </div>
      <CountedTabs tabs={tabs} testIdPrefix="dossier-tab-" value={tab} onChange={setTab} />
      {tab === "overview" && overview}
      {tab === "devices" && (
        <ContactDevices
          devices={loaded.devices}
          allowedPrograms={loaded.allowed_programs}
          kind={kind}
          id={id}
          name={name}
          companyId={companyId}
          onChanged={onLogged}
          onOpen={onOpen}
          showToast={showToast}
        />
      )}
      {tab === "permissions" && (
        <ContactPermissions
          roles={loaded.roles}
          subjectId={id}
          subjectLabel={name}
          fallbackSubjectType={subjectType}
          onChanged={onLogged}
          showToast={showToast}
        />
      )}
      {tab === "anonim" && (
        <>
          <DocsSection
            title={tr("Anonimizált dokumentumok", "Anonymised documents")}
            app={["palquinder", "Palquinder"]}
            onOpen={onOpen}
          >
            {loaded.anonymized_docs.map((doc) => (
              <li key={doc.item_id} data-testid="dossier-anonim-doc">
                <strong>{doc.file_name}</strong>{" "}
                <span className="fc-muted">
                  {doc.pii_tokens_count} PII ·{" "}
                  {countText(trf, doc.secrets_redacted_count, "{0} titok", "{0} secret", "{0} secrets")} ·{" "}
                  {doc.source_path} → {doc.output_md_path}
                </span>
                <div className="ct-chips">
                  {doc.anon_tokens.map((token) => (
                    <span key={token} className="ct-chip">
                      {token}
                    </span>
                  ))}
                </div>
              </li>
            ))}
          </DocsSection>
          <DocsSection title={tr("Tudásbázis", "Knowledge base")} app={["ysmerwood", "Ysmerwood"]} onOpen={onOpen}>
            {loaded.brain_docs.map((doc) => (
              <li key={doc.id} data-testid="dossier-brain-doc">
                <strong>{doc.title}</strong>{" "}
                <span className="fc-muted">
                  {doc.sensitivity} · {doc.source_kind} · {doc.source_uri}
                </span>
              </li>
            ))}
          </DocsSection>
        </>
      )}
      {tab === "history" && (
        <>
          <div className="ct-chips">
            {filters.map(([value, label]) => (
              <ToggleButton
                key={value}
                className="ct-chip"
                pressed={filter === value}
                testId={`history-filter-${value}`}
                onClick={() => setFilter(value)}
              >
                {label}
              </ToggleButton>
            ))}
          </div>
          {shownRows.length === 0 && <p className="fc-muted">{tr("Nincs előzmény.", "No history yet.")}</p>}
          <ul className="ct-history">
            {shownRows.map((row, index) => (
              <li key={`${row.source}:${index}`} data-testid="activity-row" data-source={row.source}>
                <strong>{serviceText(row.title, tr)}</strong>{" "}
                <span className="fc-muted">{serviceText(row.detail, tr)}</span>
                <span className="fc-muted"> · {row.at > 0 ? formatDateTime(row.at, bcp47) : "—"}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {tab === "crm" && (
        <>
          <h4>{tr("CRM idővonal", "CRM timeline")}</h4>
          {crm && (
            <div className="ct-dialog-row" data-testid="crm-state">
              <LabelledSelect
                label={`${tr("Státusz", "Stage")} `}
                testId="crm-stage"
                disabled={crm.changing}
                value={crm.stage || "active"}
                onChange={onStage}
                options={["lead", "proposal", "active", "vip", "inactive"].map((value) => ({
                  value,
                  label: stageLabel(value, tr),
                }))}
              />
              {crm.dealValue > 0 && (
                <span data-testid="crm-deal">
                  {crm.dealValue.toLocaleString(bcp47)} {crm.dealCurrency || "HUF"}
                </span>
              )}
              {crm.nextFollowupMs > 0 && (
                <span data-testid="crm-followup" className={crm.nextFollowupMs < crm.now ? "ct-overdue" : "fc-muted"}>
                  {crm.nextFollowupMs < crm.now
                    ? tr("Lejárt teendő:", "Overdue follow-up:")
                    : tr("Követés:", "Follow-up:")}{" "}
                  {formatDateTime(crm.nextFollowupMs, bcp47, kFollowupZone)}
                </span>
              )}
            </div>
          )}
          <div className="ct-dialog-row">
            <Select
              value={interactionKind}
              onChange={setInteractionKind}
              options={Object.keys(kInteractionKinds).map((value) => ({
                value,
                label: codeLabel(kInteractionKinds, value, tr),
              }))}
            />
            <Select
              testId="interaction-direction"
              value={direction}
              onChange={setDirection}
              options={Object.keys(kDirections).map((value) => ({ value, label: codeLabel(kDirections, value, tr) }))}
            />
            <TextInput
              testId="interaction-subject"
              value={subject}
              placeholder={tr("Tárgy", "Subject")}
              onValue={setSubject}
              onKeyDown={(event) => isEnter(event) && void log()}
            />
            <TextInput
              type="date"
              testId="interaction-followup"
              aria-label={tr("Következő teendő", "Next follow-up")}
              value={followup}
              onValue={setFollowup}
            />
            <button type="button" data-testid="interaction-log" disabled={logging.busy} onClick={log}>
              {tr("Rögzítés", "Log")}
            </button>
          </div>
          <TextArea
            testId="interaction-body"
            rows={2}
            value={body}
            placeholder={tr("Részletek", "Details")}
            onValue={setBody}
          />
          {loaded.interactions.length === 0 && (
            <p className="fc-muted">
              {tr("Még nincs rögzített CRM interakció ennél a kontaktnál.", "No CRM interactions logged yet.")}
            </p>
          )}
          <ul className="ct-history">
            {loaded.interactions.map((entry) => (
              <li key={entry.id} data-testid="interaction-row">
                <strong>{entry.subject || tr("Bejegyzés", "Entry")}</strong>{" "}
                <span className="fc-muted">
                  {codeLabel(kInteractionKinds, entry.kind, tr)} · {codeLabel(kDirections, entry.direction, tr)} ·{" "}
                  {formatDateTime(entry.occurred_at_ms, bcp47)}
                </span>
                {entry.body && <div className="fc-muted">{entry.body}</div>}
                {(entry.next_followup_ms ?? 0) > 0 && (
                  <div className="fc-muted">
                    {tr("Követés:", "Follow-up:")} {formatDateTime(entry.next_followup_ms ?? 0, bcp47, kFollowupZone)}
                  </div>
                )}{" "}
                <button type="button" data-testid="interaction-delete" onClick={() => void removeInteraction(entry.id)}>
                  {tr("Törlés", "Delete")}
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
