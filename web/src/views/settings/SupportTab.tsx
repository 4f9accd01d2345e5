// The settings' support tab: the diagnostics report (service and page state, downloaded as
// JSON), support tickets, the LAN thin-client bridge and the crash log.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../shell/api";
import { diagnosticsSnapshot } from "../../shell/connection";
import { useI18n } from "../../i18n/I18nProvider";
import { downloadText, failureText } from "./settings-shared";
import { lanBridgeNote } from "./support-rules";

type Doc = Record<string, any>; // eslint-disable-line @typescript-eslint/no-explicit-any

export function SupportTab() {
  const { tr } = useI18n();
  const [tickets, setTickets] = useState<Doc[]>([]);
  const [bridge, setBridge] = useState<Doc | null>(null);
  const [crash, setCrash] = useState<Doc | null>(null);
  const [title, setTitle] = useState("");
  const [body, setBody] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  const reload = useCallback(() => {
    void api.ticketsList().then(
      (list: Doc) => setTickets(Array.isArray(list) ? list : []),
      () => undefined,
    );
    void api.lanBridgeGet().then(setBridge, () => undefined);
    void api.diagnosticsCrashLogGet().then(setCrash, () => undefined);
  }, []);
  useEffect(reload, [reload]);

  const run = async (work: () => Promise<string | null>) => {
    setBusy(true);
    setMessage(null);
    setError(null);
    try {
      setMessage(await work());
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  const crashText = String(crash?.content ?? crash?.text ?? crash?.log ?? "");

  return (
    <div data-testid="settings-support">
      <section>
        <h3>{tr("Diagnosztikai riport", "Diagnostics report")}</h3>
        <button
          type="button"
          data-testid="settings-diagnostics"
          disabled={busy}
          onClick={() =>
            void run(async () => {
              const service: unknown = await api.diagnostics();
              const report = { generated_at_ms: Date.now(), service, page: diagnosticsSnapshot() };
              downloadText(
                `quendrial-diagnostics-${Date.now()}.json`,
                JSON.stringify(report, null, 2),
                "application/json;charset=utf-8",
              );
              return tr("Diagnosztikai riport letöltve.", "Diagnostics report downloaded.");
            })
          }
        >
          {tr("Riport letöltése", "Download report")}
        </button>
      </section>

      <section data-testid="settings-tickets">
        <h3>{tr("Hibajegyek", "Support tickets")}</h3>
        <div className="settings-form">
          <input
            data-testid="settings-ticket-title"
            value={title}
            placeholder={tr("Tárgy", "Subject")}
            onChange={(e) => setTitle(e.target.value)}
          />
          <textarea value={body} placeholder={tr("Leírás", "Description")} onChange={(e) => setBody(e.target.value)} />
          <button
            type="button"
            data-testid="settings-ticket-create"
            disabled={busy || !title.trim()}
            onClick={() =>
              void run(async () => {
                await api.ticketsCreate({ body: { title: title.trim(), body, category: "support" } });
                setTitle("");
                setBody("");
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

      <section data-testid="settings-lan-bridge">
        <h3>{tr("LAN Web-Híd", "LAN web bridge")}</h3>
        {bridge ? (
          <>
            <label className="settings-check">
              <input
                type="checkbox"
                data-testid="settings-lan-enabled"
                checked={bridge.enabled === true}
                disabled={busy}
                onChange={(e) =>
                  void run(async () => {
                    setBridge(await api.lanBridgePut({ body: { enabled: e.target.checked } }));
                    return null;
                  })
                }
              />
              {bridge.running ? tr("Fut", "Running") : tr("Kikapcsolva", "Off")}
            </label>
            {bridge.enabled && (
              <>
                <p data-testid="settings-lan-pin">
                  PIN: <code>{bridge.pin}</code>{" "}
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
                <ul className="settings-list">
                  {(bridge.urls ?? []).map((url: string) => (
                    <li key={url}>
                      <code>{url}</code>
                    </li>
                  ))}
                </ul>
              </>
            )}
            {bridge.note && <p className="settings-note">{lanBridgeNote(bridge.note, tr)}</p>}
          </>
        ) : (
          <p className="settings-note">{tr("A LAN híd nem érhető el.", "The LAN bridge is unavailable.")}</p>
        )}
      </section>

      <section data-testid="settings-crash-log">
        <h3>{tr("Összeomlási napló", "Crash log")}</h3>
        {crashText ? (
          <>
            <pre className="settings-pre">{crashText}</pre>
            <button
              type="button"
              disabled={busy}
              onClick={() =>
                void run(async () => {
                  await api.diagnosticsCrashLogDelete();
                  setCrash(null);
                  return null;
                })
              }
            >
              {tr("Napló törlése", "Clear log")}
            </button>
          </>
        ) : (
          <p className="settings-note">{tr("Nincs rögzített összeomlás.", "No crash recorded.")}</p>
        )}
      </section>
      {message && <p data-testid="settings-support-message">{message}</p>}
      {error && (
        <p className="settings-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
