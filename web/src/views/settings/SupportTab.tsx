// The settings' support tab: help first, the diagnostics report (read-only text with refresh,
// copy, save, issue and e-mail), the ticket or feedback buttons, the status chips, the host's
// compatibility with the LAN thin-client bridge, the local support tickets and the crash log.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { currentTransport, diagnosticsSnapshot } from "../../shell/connection";
import { useI18n } from "../../i18n/I18nProvider";
import { callMobileHost } from "../../shell/bridge/detect";
import { openExternal } from "../../shell/bridge/commands";
import { identityPageUrl } from "../../shell/account";
import { copyToClipboard } from "../../shell/SignInPieces";
import { APP_VERSION, IDENTITY_SERVICE_URL, ISSUE_TRACKER_URL, SUPPORT_EMAIL } from "../../shell/build-settings";
import { CompatibilityCard } from "./CompatibilityCard";
import { LegalCard } from "./LegalCard";
import { errorText } from "../../components/error-text";
import { downloadText } from "../../helpers/saveFile";
import {
  crashLogText,
  diagnosticsReport,
  issueUrl,
  lanBridgeNote,
  mobileDeviceOf,
  reportVersion,
  storageChip,
  supportMailUrl,
  versionChip,
} from "./support-rules";
import { TextArea, TextInput } from "../../components/TextInput";
import { ActionOutcome } from "./ActionOutcome";
import { useReportedAction } from "./useReportedAction";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export interface SupportTabProps {
  authenticated?: boolean;
  currentVersion?: string | null;
  onOpenHelpFaq?: () => void;
  onOpenQuendrialAuth?: () => void;
  /** The ticket being written, held by the settings so that it outlives a visit to another tab. */
  ticketDraft?: TicketDraft;
  onTicketDraft?: (draft: TicketDraft) => void;
}

export interface TicketDraft {
  title: string;
  body: string;
}

export function SupportTab(props: SupportTabProps) {
  const { t, tr, lang } = useI18n();
  const [tickets, setTickets] = useState<Doc[]>([]);
  const [bridge, setBridge] = useState<Doc | null>(null);
  const [crashText, setCrashText] = useState("");
  const [service, setService] = useState<Doc | null>(null);
  const [serviceError, setServiceError] = useState<string | null>(null);
  const [gathering, setGathering] = useState(true);
  const [compatibility, setCompatibility] = useState<Doc | null>(null);
  const [ownDraft, setOwnDraft] = useState<TicketDraft>({ title: "", body: "" });
  const draft = props.ticketDraft ?? ownDraft;
  const setDraft = props.onTicketDraft ?? setOwnDraft;
  const { title, body } = draft;
  const setTitle = (text: string) => setDraft({ ...draft, title: text });
  const setBody = (text: string) => setDraft({ ...draft, body: text });
  const { busy, message, error, setMessage, run } = useReportedAction();

  const gather = useCallback(async () => {
    setGathering(true);
    const mobileLog = callMobileHost<string>("getLastCrashLog") ?? null;
    try {
      const [diagnostics, crash] = await Promise.all([
        api.diagnostics(),
        api.diagnosticsCrashLogGet().catch(() => null),
      ]);
      setService(diagnostics);
      setServiceError(null);
      setCrashText(crashLogText(mobileLog, String(crash?.content ?? crash?.text ?? crash?.log ?? "")));
    } catch (failure) {
      setService(null);
      setServiceError(errorText(failure));
      setCrashText(crashLogText(mobileLog, null));
    } finally {
      setGathering(false);
    }
    void api.systemCompatibility().then(setCompatibility, () => undefined);
    void api.lanBridgeGet().then(setBridge, () => undefined);
  }, []);
  useEffect(() => {
    void gather();
  }, [gather]);

  const reload = useCallback(() => {
    void api.ticketsList().then(
      (list: Doc) => setTickets(Array.isArray(list) ? list : []),
      () => undefined,
    );
  }, []);
  useEffect(reload, [reload]);

  const snapshot = diagnosticsSnapshot();
  const version = reportVersion({ service, currentVersion: props.currentVersion, appVersion: APP_VERSION });
  const report = diagnosticsReport({
    now: new Date(),
    appVersion: APP_VERSION,
    currentVersion: props.currentVersion,
    service,
    serviceError,
    loading: gathering,
    page: snapshot,
    uiAuthState: props.authenticated ? "authenticated" : "signed_out",
  });
  const volumes = Number(service?.storage?.volumes_count ?? 0);
  const device = mobileDeviceOf(snapshot.androidDevice);
  const sync = service?.sync;
  const copied = tr(
    "Diagnosztikai adatok a vágólapra másolva — illeszd be a hibajegybe (⌘/Ctrl+V).",
    "Diagnostics copied to clipboard — paste into the ticket form.",
  );
  const lanBridge = (
    <div data-testid="settings-lan-bridge">
      <h4>{tr("LAN Web-Híd", "LAN web bridge")}</h4>
      {bridge ? (
        <>
          <button
            type="button"
            data-testid="settings-lan-toggle"
            disabled={busy}
            onClick={() =>
              void run(async () => {
                setBridge(await api.lanBridgePut({ body: { enabled: bridge.enabled !== true } }));
                return null;
              })
            }
          >
            {bridge.enabled ? tr("Aktív (Kikapcsolás)", "Active (Disable)") : tr("Bekapcsolás LAN-on", "Enable on LAN")}
          </button>
          {bridge.enabled && (
            <>
              <ul className="settings-list">
                {(bridge.urls ?? []).map((url: string) => (
                  <li key={url}>
                    <code>{url}</code>{" "}
                    <button type="button" onClick={() => void copyToClipboard(url)}>
                      {tr("Másolás", "Copy")}
                    </button>
                  </li>
                ))}
              </ul>
              <p data-testid="settings-lan-pin">
                PIN: <code>{bridge.pin}</code>{" "}
                <button type="button" onClick={() => void copyToClipboard(String(bridge.pin ?? ""))}>
                  {tr("Másolás", "Copy")}
                </button>{" "}
                <button
                  type="button"
                  disabled={busy}
                  onClick={() =>
                    void run(async () => {
                      setBridge(await api.lanBridgePut({ body: { rotate_pin: true } }));
                      return null;
                    })
                  }
                >
                  {tr("Új PIN", "New PIN")}
                </button>
              </p>
            </>
          )}
          {bridge.damaged_file_notice && (
            <p className="settings-note" role="alert" data-testid="lan-bridge-damaged">
              {bridge.damaged_file_notice}
            </p>
          )}
          {bridge.note && <p className="settings-note">{lanBridgeNote(bridge.note, tr)}</p>}
        </>
      ) : (
        <p className="settings-note">{tr("A LAN híd nem érhető el.", "The LAN bridge is unavailable.")}</p>
      )}
    </div>
  );
  const openTicket = async () => {
    await copyToClipboard(report);
    setMessage(copied);
    window.setTimeout(() => setMessage((shown) => (shown === copied ? null : shown)), 3200);
    openExternal(identityPageUrl(IDENTITY_SERVICE_URL, lang, "/account/tickets/add"));
  };

  return (
    <div data-testid="settings-support">
      <section className="settings-card">
        <p>{t("settings.support.faq_first")}</p>
        <button type="button" data-testid="support-open-faq" onClick={() => props.onOpenHelpFaq?.()}>
          {t("settings.support.open_faq")}
        </button>
      </section>

      <section data-testid="support-contact">
        <p className="settings-note">{t("settings.support.desc")}</p>
        {props.authenticated ? (
          <button type="button" className="primary" data-testid="support-ticket" onClick={() => void openTicket()}>
            {tr("Hibajegy nyitása (Quendrial ID)", "Open Ticket (Quendrial ID)")}
          </button>
        ) : (
          <div className="settings-actions">
            <button
              type="button"
              className="primary"
              data-testid="support-feedback"
              onClick={() => openExternal(issueUrl(ISSUE_TRACKER_URL, report))}
            >
              {tr("Visszajelzés küldése (nyilvános hibakövető)", "Send feedback (public issue tracker)")}
            </button>
            <button type="button" data-testid="support-sign-in" onClick={() => props.onOpenQuendrialAuth?.()}>
              {tr("Belépés Quendrial ID-vel", "Sign in with Quendrial ID")}
            </button>
          </div>
        )}
      </section>

      <section className="settings-chips" data-testid="support-chips">
        <span className="settings-badge" data-testid="support-chip-version">
          {versionChip(version, device, snapshot.platform)}
        </span>
        <span className={`settings-badge ${serviceError ? "warn" : "ok"}`} data-testid="support-chip-link">
          {serviceError
            ? tr("Kapcsolati hiba", "Link error")
            : currentTransport() === "shell-ipc"
              ? "OK (Shell IPC)"
              : "OK (HTTP)"}
        </span>
        <span className="settings-badge" data-testid="support-chip-storage">
          {storageChip(device, service?.storage?.home_readable, volumes, tr)}
        </span>
        <span className="settings-badge">
          {props.authenticated ? tr("Belépve", "Signed in") : tr("Nincs belépve", "Signed out")} ·{" "}
          {sync
            ? `${sync.running ? "Sync OK" : "Paused"} ${sync.peers_online ?? 0}/${sync.peers_total ?? 0}`
            : "Sync —"}
        </span>
      </section>
      {device?.allFilesAccess === false && (
        <section className="settings-card" data-testid="support-storage-permission">
          <strong>{tr("Tárhely-hozzáférés szükséges", "Storage Permission Required")}</strong>
          <button
            type="button"
            onClick={() => {
              callMobileHost<boolean>("requestStoragePermission");
              void gather();
            }}
          >
            {tr("Jogosultság megnyitása", "Grant Access")}
          </button>
        </section>
      )}

      <section data-testid="settings-diagnostics-report">
        <h3>{tr("Diagnosztikai riport", "Diagnostics report")}</h3>
        <textarea className="settings-pre" readOnly rows={10} value={report} data-testid="support-report" />
        <div className="settings-actions">
          <button type="button" data-testid="support-refresh" onClick={() => void gather()}>
            {tr("Frissítés", "Refresh")}
          </button>
          <button
            type="button"
            data-testid="support-copy"
            onClick={() => void copyToClipboard(report).then(() => setMessage(copied))}
          >
            {t("settings.support.copy")}
          </button>
          <button
            type="button"
            data-testid="settings-diagnostics"
            onClick={() => downloadText(`quendrial-diagnostics-v${version}.txt`, report, "text/plain;charset=utf-8")}
          >
            {tr("Mentés fájlba", "Save to file")}
          </button>
          <button
            type="button"
            data-testid="support-issue"
            onClick={() => openExternal(issueUrl(ISSUE_TRACKER_URL, report))}
          >
            {t("settings.support.issue")}
          </button>
          <button
            type="button"
            data-testid="support-email"
            onClick={() => openExternal(supportMailUrl(SUPPORT_EMAIL, version, report))}
          >
            {t("settings.support.email")}
          </button>
        </div>
      </section>

      <section data-testid="settings-tickets">
        <h3>{tr("Hibajegyek", "Support tickets")}</h3>
        <div className="settings-form">
          <TextInput
            testId="settings-ticket-title"
            value={title}
            placeholder={tr("Tárgy", "Subject")}
            onValue={setTitle}
          />
          <TextArea value={body} placeholder={tr("Leírás", "Description")} onValue={setBody} />
          <button
            type="button"
            data-testid="settings-ticket-create"
            disabled={busy || !title.trim()}
            onClick={() =>
              void run(async () => {
                await api.ticketsCreate({ body: { title: title.trim(), body, category: "support" } });
                setDraft({ title: "", body: "" });
                reload();
                return tr("Hibajegy rögzítve.", "Ticket recorded.");
              })
            }
          >
            {tr("Új hibajegy", "New ticket")}
          </button>
        </div>
        <ul className="settings-list" data-testid="settings-ticket-list">
          {tickets.map((ticket) => (
            <li key={String(ticket.id)}>
              <span>
                <strong>{ticket.title}</strong> · {ticket.status} · {ticket.priority}
              </span>
              <span>
                {ticket.status !== "closed" && (
                  <button
                    type="button"
                    disabled={busy}
                    onClick={() =>
                      void run(async () => {
                        await api.ticketsUpdate(ticket.id, { body: { status: "closed" } });
                        reload();
                        return null;
                      })
                    }
                  >
                    {tr("Lezárás", "Close")}
                  </button>
                )}{" "}
                <button
                  type="button"
                  disabled={busy}
                  onClick={() =>
                    void run(async () => {
                      await api.ticketsDelete(ticket.id);
                      reload();
                      return null;
                    })
                  }
                >
                  {tr("Törlés", "Delete")}
                </button>
              </span>
            </li>
          ))}
        </ul>
      </section>

      <CompatibilityCard compatibility={compatibility}>{lanBridge}</CompatibilityCard>
      {!compatibility && lanBridge}
      <section data-testid="settings-crash-log">
        <h3>{tr("Összeomlási napló", "Crash log")}</h3>
        {crashText ? (
          <>
            <pre className="settings-pre">{crashText}</pre>
            <div className="settings-actions">
              <button type="button" onClick={() => void copyToClipboard(crashText)}>
                {tr("Másolás", "Copy")}
              </button>
              <button
                type="button"
                disabled={busy}
                onClick={() => {
                  callMobileHost("clearLastCrashLog");
                  void api.diagnosticsCrashLogDelete().catch(() => undefined);
                  setCrashText("");
                }}
              >
                {tr("Napló törlése", "Clear log")}
              </button>
            </div>
          </>
        ) : (
          <p className="settings-note" data-testid="support-crash-empty">
            {tr("Nincs rögzített összeomlás ezen az eszközön.", "No crash log recorded on this device.")}
          </p>
        )}
      </section>
      <LegalCard />
      <ActionOutcome message={message} error={error} messageTestId="settings-support-message" />
    </div>
  );
}
