// The e-signature home: three cards that start an envelope in a signing scenario, the counters,
// and the document list with its tabs, search and the actions of each envelope.
import { ReadFailure } from "../../components/ReadFailure";
import { FileSignature, FolderOpen, PenLine, ShieldCheck, Trash2, Users, UserRoundPlus } from "lucide-react";
import { useState } from "react";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import { levelName, statusLabel, type Envelope } from "./esign-rules";
import {
  canRemind,
  DOC_TABS,
  inTab,
  matchesSearch,
  statusTone,
  tabCounts,
  type DocTab,
  type Scenario,
} from "./studio-rules";
import { linkedTaskOpener, openSignedPdf } from "./Reports";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { errorText, useTessorin } from "./useTessorin";
import { orToastFailure } from "../../components/toast-failure";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/esign";
import { TextInput } from "../../components/TextInput";
import { TabStrip } from "../../components/TabStrip";
import { RefreshButton } from "../../components/RefreshButton";
import { useBusyIds } from "../../components/useBusyIds";

const kRowPage = 100;

export function EnvelopeList(props: ModuleViewProps) {
  const ctl = useTessorin();
  const openTask = linkedTaskOpener(
    props.onOpenProjectTask,
    ctl.lists,
    ctl.notify,
    ctl.tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en),
  );
  const { tr, trf, me } = ctl;
  const [tab, setTab] = useState<DocTab>("all");
  const [search, setSearch] = useState("");
  // Rows drawn: a page at a time, so thousands of envelopes open at once.
  const [rowLimit, setRowLimit] = useState(kRowPage);
  const store = ctl.state?.store;
  const envelopes = ctl.envelopes;
  const templates = store?.templates ?? [];
  const counts = tabCounts(envelopes, templates.length, me);
  const shown = envelopes.filter((e) => inTab(e, tab, me) && matchesSearch(e, search));

  const tabLabels: Record<DocTab, string> = {
    all: tr("Összes", "All"),
    drafts: tr("Tervezetek", "Drafts"),
    inbox: tr("Aláírásra vár", "Needs my signature"),
    sent: tr("Kiküldve", "Sent"),
    completed: tr("Lezárva", "Completed"),
    templates: tr("Sablonok", "Templates"),
  };
  const cards: { scenario: Scenario; icon: typeof PenLine; title: string; text: string }[] = [
    {
      scenario: "self",
      icon: PenLine,
      title: tr("Csak én írom alá", "Only me"),
      text: tr("Saját aláírás helyben, 0 Ft PAdES-szel.", "Sign it yourself locally with free PAdES."),
    },
    {
      scenario: "me_and_others",
      icon: Users,
      title: tr("Én és mások", "Me & others"),
      text: tr("Aláírod, majd továbbküldöd a többieknek.", "You sign first, then it goes to the others."),
    },
    {
      scenario: "others",
      icon: UserRoundPlus,
      title: tr("Csak mások", "Only others"),
      text: tr("Kiküldés aláírásra másoknak.", "Send it to others for signature."),
    },
  ];

  // A list action's refusal is told with the service's text (these actions word none of their
  // own); the reload then shows the list as the service has it. While one runs on an envelope,
  // that row's reminder and delete wait: a slow answer never sends the signers a second reminder.
  const acting = useBusyIds();
  const act = (id: string, work: () => Promise<unknown>) =>
    acting.run(id, async () => {
      await orToastFailure(ctl.notify, work, (failure) => serviceText(errorText(failure), tr));
      await ctl.reload();
    });

  const row = (envelope: Envelope) => {
    const signers = envelope.signers ?? [];
    const fieldCount = (envelope.fields ?? []).length;
    return (
      <div
        className="es-env-row"
        key={envelope.id}
        data-testid="es-row"
        data-status={envelope.status}
        data-id={envelope.id}
      >
        <div className="es-env-main">
          <div className="es-row">
            <strong className="es-env-title">{envelope.title}</strong>
            <span className={`es-pill tone-${statusTone(envelope.status)}`} data-testid="es-status">
              {statusLabel(envelope.status, tr)}
            </span>
            {envelope.reminder_count > 0 ? (
              <span className="es-muted">{trf("{0} emlékeztető", "{0} reminders", [envelope.reminder_count])}</span>
            ) : null}
          </div>
          <div className="es-muted">{envelope.source_file_name}</div>
          <div className="es-muted" data-testid="es-row-signers">
            {signers.length
              ? signers.map((s) => `${s.status === "signed" ? "✓" : "⏳"} ${s.name}`).join(", ")
              : tr("Saját helyi aláírás", "Self-sign / Draft")}
            {fieldCount ? ` · ${trf("{0} mező", "{0} fields", [fieldCount])}` : ""}
          </div>
        </div>
        <div className="es-actions">
          {envelope.status === "completed" ? (
            <button data-testid="es-row-preview" onClick={() => ctl.openEnvelope(envelope, 4)}>
              {tr("Előnézet", "Preview")}
            </button>
          ) : (
            <button className="primary" data-testid="es-row-continue" onClick={() => ctl.openEnvelope(envelope, 3)}>
              {tr("Folytatás", "Continue")}
            </button>
          )}
          {canRemind(envelope.status) ? (
            <button
              data-testid="es-row-remind"
              disabled={acting.has(envelope.id)}
              onClick={() =>
                void act(envelope.id, async () => {
                  await api.tessorinVoidOrRemind(envelope.id, "remind", { body: {} });
                  ctl.notify(tr("Emlékeztető elküldve.", "Reminder sent."));
                })
              }
            >
              {tr("Emlékeztető", "Remind")}
            </button>
          ) : null}
          {envelope.project_id && envelope.project_task_id && openTask ? (
            <button data-testid="es-open-task" onClick={() => openTask(envelope.project_id, envelope.project_task_id)}>
              {tr("Projektfeladat", "Project task")}
            </button>
          ) : null}
          {envelope.local_signed_pdf_path && props.onOpenUriInVarmello ? (
            <button
              data-testid="es-open-signed"
              title={envelope.local_signed_pdf_path}
              onClick={() => openSignedPdf(props.onOpenUriInVarmello, envelope.local_signed_pdf_path)}
            >
              <FolderOpen size={13} /> {tr("Aláírt PDF", "Signed PDF")}
            </button>
          ) : null}
          <button
            data-testid="es-row-delete"
            aria-label={tr("Törlés", "Delete")}
            disabled={acting.has(envelope.id)}
            onClick={() => {
              if (!window.confirm(tr("Törlöd a borítékot?", "Delete this envelope?"))) return;
              void act(envelope.id, async () => {
                await api.tessorinDeleteEnvelope(envelope.id);
                if (ctl.selectedId === envelope.id) ctl.setSelectedId("");
              });
            }}
          >
            <Trash2 size={13} />
          </button>
        </div>
      </div>
    );
  };

  return (
    <div className="es-content es-home" data-testid="es-home">
      <div className="es-cards">
        {cards.map(({ scenario, icon: Icon, title, text }) => (
          <button
            key={scenario}
            className="es-start-card"
            data-testid={`es-start-${scenario}`}
            onClick={() => ctl.startScenario(scenario)}
          >
            <Icon size={22} />
            <strong>{title}</strong>
            <span>{text}</span>
          </button>
        ))}
      </div>
      <div className="es-counters">
        {(
          [
            ["stamps", (store?.stamps ?? []).length, tr("Vizuális aláírás", "Visual signatures")],
            ["open", envelopes.filter((e) => e.status !== "completed").length, tr("Folyamatban", "In progress")],
            ["completed", envelopes.filter((e) => e.status === "completed").length, tr("Lezárva", "Completed")],
          ] as const
        ).map(([id, count, label]) => (
          <div key={id} className="es-counter" data-testid={`es-count-${id}`}>
            <strong>{count}</strong>
            <span>{label}</span>
          </div>
        ))}
        <div className="es-row">
          {(
            [
              [
                "es-new-stamp",
                "signatures",
                FileSignature,
                tr("Vizuális aláírás készítése", "Create visual signature"),
              ],
              ["es-verify-pdf", "verify", ShieldCheck, tr("PDF ellenőrzése", "Verify a PDF")],
            ] as const
          ).map(([testId, toolsTab, Icon, label]) => (
            <button
              key={testId}
              data-testid={testId}
              onClick={() => {
                ctl.setToolsTab(toolsTab);
                // Creating a signature opens its dialog over the gallery.
                ctl.setToolsDialog(toolsTab === "signatures");
                ctl.setMode("tools");
              }}
            >
              <Icon size={14} /> {label}
            </button>
          ))}
          <RefreshButton onClick={() => void ctl.reload()} />
        </div>
      </div>
      <div className="es-card">
        <div className="es-row es-doc-bar">
          <TabStrip
            className="es-tabs"
            tabs={DOC_TABS.map((t) => ({
              id: t,
              label: (
                <>
                  {tabLabels[t]} <span className="es-count">{counts[t]}</span>
                </>
              ),
              testId: `es-doc-tab-${t}`,
            }))}
            value={tab}
            onChange={setTab}
          />
          <TextInput
            testId="es-filter"
            type="search"
            placeholder={tr("Keresés cím, szolgáltató, aláíró szerint…", "Search title, provider, signer…")}
            value={search}
            onValue={setSearch}
          />
        </div>
        {tab === "templates" ? (
          ctl.readError && templates.length === 0 ? (
            <ReadFailure error={ctl.readError} onRetry={() => void ctl.reload()} />
          ) : templates.length === 0 ? (
            <p className="es-muted" data-testid="es-empty">
              {tr("Még nincs mentett aláírási sablon", "No saved signing templates yet")}
            </p>
          ) : (
            templates.map((template) => (
              <div className="es-env-row" key={template.id} data-testid="es-template-row">
                <div className="es-env-main">
                  <strong>{serviceText(template.name, tr)}</strong>
                  <div className="es-muted">
                    {serviceText(template.description || template.category || "", tr)} ·{" "}
                    {levelName(template.requested_level)}
                  </div>
                </div>
                <div className="es-actions">
                  <button
                    className="primary"
                    data-testid="es-template-use"
                    onClick={() => ctl.startScenario("others", { id: template.id, name: template.name })}
                  >
                    {tr("Új boríték a sablonnal", "New envelope from template")}
                  </button>
                </div>
              </div>
            ))
          )
        ) : ctl.readError && shown.length === 0 ? (
          <ReadFailure error={ctl.readError} onRetry={() => void ctl.reload()} />
        ) : shown.length === 0 ? (
          <p className="es-muted" data-testid="es-empty">
            {tr("Nincs megjeleníthető dokumentum.", "No documents to show.")}
          </p>
        ) : (
          <div data-testid="es-list">
            {shown.slice(0, rowLimit).map(row)}
            {shown.length > rowLimit && (
              <button type="button" data-testid="es-more" onClick={() => setRowLimit(rowLimit + kRowPage)}>
                {trf("Továbbiak ({0})", "More ({0})", [shown.length - rowLimit])}
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
