// The dossier's activity: one badge per module that holds something about the entry, the
// history rows of every module (conversations, projects, notes, share links, audit entries) and
// the CRM timeline with its log form (kind, direction, subject, body) and a delete per entry.
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { formatDateTime } from "../../helpers/format";
import { errorText } from "../commander/Modal";
import { ContactPermissions, type HeldRoleSummary } from "./ContactPermissions";
import { ContactDevices } from "./ContactDevices";
import type { Device } from "../organigram/organigram-rules";

export interface Activity {
  roles: HeldRoleSummary[];
  devices: Device[];
  allowed_programs: string[];
  touched_apps: Array<{ app_id: string; label: string; count: number }>;
  conversations: Array<{
    source_app: string;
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
  interactions: Array<{
    id: string;
    kind: string;
    direction: string;
    subject: string;
    body: string;
    occurred_at_ms: number;
  }>;
}

interface Row {
  source: string;
  title: string;
  detail: string;
  at: number;
}

function historyRows(activity: Activity): Row[] {
  return [
    ...activity.conversations.map((c) => ({
      source: "conversations",
      title: `${c.channel_name} · ${c.sender}`,
      detail: c.preview,
      at: c.created_at_ms,
    })),
    ...activity.projects.map((p) => ({
      source: "projects",
      title: p.task_title ? `${p.project_name} · ${p.task_title}` : p.project_name,
      detail: `${p.status} · ${p.role_hint}`,
      at: p.updated_at_ms,
    })),
    ...activity.notes.map((n) => ({ source: "notes", title: n.title, detail: n.preview, at: n.updated_at_ms })),
    ...activity.share_links.map((s) => ({
      source: "shares",
      title: s.target_name,
      detail: `${s.permission} · ${s.download_count}`,
      at: 0,
    })),
    ...activity.audit_history.map((a) => ({
      source: "audit",
      title: a.action,
      detail: `${a.actor} → ${a.target}`,
      at: a.ts_ms,
    })),
  ];
}

export function ContactActivity({
  activity,
  kind,
  id,
  name,
  subjectType,
  companyId,
  onLogged,
  showToast,
}: {
  activity: Activity | null;
  kind: "person" | "company";
  id: string;
  name: string;
  subjectType: string;
  companyId: string;
  onLogged: () => void;
  showToast: (text: string) => void;
}) {
  const { tr, bcp47 } = useI18n();
  const [subject, setSubject] = useState("");
  const [interactionKind, setInteractionKind] = useState("call");
  const [direction, setDirection] = useState("outbound");
  const [body, setBody] = useState("");
  if (!activity) return <p className="fc-muted">{tr("Elemzés...", "Scanning...")}</p>;
  const rows = historyRows(activity);
  const log = async () => {
    if (!subject.trim() && !body.trim()) return;
    try {
      await api.contactInteractionsCreate({
        body: {
          entity_kind: kind,
          entity_id: id,
          kind: interactionKind,
          direction,
          subject: subject.trim(),
          body: body.trim(),
        },
      });
      setSubject("");
      setBody("");
      onLogged();
    } catch (error) {
      showToast(errorText(error));
    }
  };
  const removeInteraction = async (interactionId: string) => {
    try {
      await api.contactInteractionsDelete(interactionId);
      onLogged();
    } catch {
      // a failed delete shows nothing
    }
  };
  return (
    <section className="ct-activity" data-testid="dossier-activity">
      <div className="ct-chips">
        {activity.touched_apps.map((badge) => (
          <span key={badge.app_id} className="ct-chip" data-testid="activity-badge" data-app={badge.app_id}>
            {badge.label} ({badge.count})
          </span>
        ))}
      </div>
      <ContactDevices
        devices={activity.devices}
        kind={kind}
        id={id}
        name={name}
        companyId={companyId}
        onChanged={onLogged}
        showToast={showToast}
      />
      <ContactPermissions
        roles={activity.roles}
        allowedPrograms={activity.allowed_programs}
        subjectId={id}
        subjectLabel={name}
        fallbackSubjectType={subjectType}
        onChanged={onLogged}
        showToast={showToast}
      />
      <h4>{tr("Előzmények", "History")}</h4>
      {rows.length === 0 && <p className="fc-muted">{tr("Nincs előzmény.", "No history yet.")}</p>}
      <ul className="ct-history">
        {rows.map((row, index) => (
          <li key={`${row.source}:${index}`} data-testid="activity-row" data-source={row.source}>
            <strong>{row.title}</strong> <span className="fc-muted">{row.detail}</span>
            {row.at > 0 && <span className="fc-muted"> · {formatDateTime(row.at, bcp47)}</span>}
          </li>
        ))}
      </ul>
      <h4>{tr("CRM idővonal", "CRM timeline")}</h4>
      <div className="ct-dialog-row">
        <select value={interactionKind} onChange={(event) => setInteractionKind(event.target.value)}>
          {["call", "meeting", "email", "contract", "task", "note"].map((value) => (
            <option key={value}>{value}</option>
          ))}
        </select>
        <select
          data-testid="interaction-direction"
          value={direction}
          onChange={(event) => setDirection(event.target.value)}
        >
          {["outbound", "inbound", "internal"].map((value) => (
            <option key={value}>{value}</option>
          ))}
        </select>
        <input
          data-testid="interaction-subject"
          value={subject}
          placeholder={tr("Tárgy", "Subject")}
          onChange={(event) => setSubject(event.target.value)}
          onKeyDown={(event) => event.key === "Enter" && void log()}
        />
        <button type="button" data-testid="interaction-log" onClick={log}>
          {tr("Rögzítés", "Log")}
        </button>
      </div>
      <textarea
        data-testid="interaction-body"
        rows={2}
        value={body}
        placeholder={tr("Részletek", "Details")}
        onChange={(event) => setBody(event.target.value)}
      />
      {activity.interactions.length === 0 && (
        <p className="fc-muted">
          {tr("Még nincs rögzített CRM interakció ennél a kontaktnál.", "No CRM interactions logged yet.")}
        </p>
      )}
      <ul className="ct-history">
        {activity.interactions.map((entry) => (
          <li key={entry.id} data-testid="interaction-row">
            <strong>{entry.subject || tr("Bejegyzés", "Entry")}</strong>{" "}
            <span className="fc-muted">
              {entry.kind} · {entry.direction} · {formatDateTime(entry.occurred_at_ms, bcp47)}
            </span>
            {entry.body && <div className="fc-muted">{entry.body}</div>}{" "}
            <button type="button" data-testid="interaction-delete" onClick={() => void removeInteraction(entry.id)}>
              {tr("Törlés", "Delete")}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}
