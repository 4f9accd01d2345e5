// E-signature (module `tessorin`): the envelope list with its actions, the four-step studio and
// the tools. The list follows the service's envelope events on the local event channel through
// the frame's refresh and reloads on every change made here.
import { FilePlus2, RefreshCw, Wrench } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { tessorinPdfUrl } from "../../shell/addresses";
import type { ModuleViewProps } from "../../shell/views";
import { parentFolderLocation } from "../picker/paths";
import { statusLabel, type EnvelopeSummary } from "./esign-rules";
import { Studio } from "./Studio";
import { Tools } from "./Tools";
import "./esign.css";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
type Tab = "list" | "studio" | "tools";

export default function TessorinView({
  showToast,
  onOpenProjectTask,
  onOpenUriInVarmello,
  moduleHandOver,
}: ModuleViewProps) {
  const { tr, trf } = useI18n();
  // A PDF handed over (the file commander's send-to item) opens the studio on it, once.
  const handedPdf = moduleHandOver?.uri ? { uri: moduleHandOver.uri, name: moduleHandOver.name ?? "" } : null;
  const [source, setSource] = useState(handedPdf);
  const [tab, setTab] = useState<Tab>(handedPdf ? "studio" : "list");
  const taken = useRef(moduleHandOver);
  useEffect(() => {
    if (moduleHandOver === taken.current) return;
    taken.current = moduleHandOver;
    if (moduleHandOver?.uri) {
      setSource({ uri: moduleHandOver.uri, name: moduleHandOver.name ?? "" });
      setTab("studio");
    }
  }, [moduleHandOver]);
  const [rows, setRows] = useState<EnvelopeSummary[]>([]);
  // eslint-disable-next-line @typescript-eslint/no-explicit-any
  const [store, setStore] = useState<any>(null);
  const [filter, setFilter] = useState("");

  const reload = useCallback(async () => {
    try {
      const [summary, state] = await Promise.all([api.tessorinSummary(), api.tessorinState()]);
      setRows(summary);
      setStore(state.store);
      // A damaged store file was set aside: the page shows the empty store until a change.
      const notice = (state as { damaged_file_notice?: string }).damaged_file_notice;
      if (notice) showToast(notice);
    } catch (failure) {
      showToast(errorText(failure));
    }
  }, [showToast]);

  // The list is read afresh whenever it is shown: the studio and the tools change envelopes and
  // the store while it is hidden.
  useEffect(() => {
    if (tab === "list") void reload();
  }, [reload, tab]);

  const act = async (work: () => Promise<unknown>) => {
    try {
      await work();
    } catch (failure) {
      showToast(errorText(failure));
    }
    void reload();
  };
  const download = async (id: string) => window.open(await tessorinPdfUrl(id), "_blank", "noopener");
  const shown = rows.filter((row) => !filter || row.title.toLowerCase().includes(filter.toLowerCase()));

  return (
    <div className="es-view" data-testid="tessorin-view">
      <div className="es-toolbar">
        <div className="es-tabs">
          <button data-testid="es-tab-list" className={tab === "list" ? "active" : ""} onClick={() => setTab("list")}>
            {tr("Borítékok", "Envelopes")}
          </button>
          <button
            data-testid="es-tab-studio"
            className={tab === "studio" ? "active" : ""}
            onClick={() => setTab("studio")}
          >
            <FilePlus2 size={14} /> {tr("Új aláírás", "New signature")}
          </button>
          <button
            data-testid="es-tab-tools"
            className={tab === "tools" ? "active" : ""}
            onClick={() => setTab("tools")}
          >
            <Wrench size={14} /> {tr("Eszközök", "Tools")}
          </button>
        </div>
        <button aria-label={tr("Frissítés", "Refresh")} onClick={() => void reload()}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="es-content">
        {tab === "list" ? (
          <div className="es-card">
            <input
              data-testid="es-filter"
              placeholder={tr("Keresés a borítékokban…", "Search envelopes…")}
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
            {shown.length === 0 ? (
              <p className="es-muted" data-testid="es-empty">
                {tr("Még nincs boríték. Kezdj egy új aláírást.", "No envelopes yet. Start a new signature.")}
              </p>
            ) : (
              <div className="es-table-scroll">
                <table className="es-table" data-testid="es-list">
                  <thead>
                    <tr>
                      <th>{tr("Cím", "Title")}</th>
                      <th>{tr("Állapot", "Status")}</th>
                      <th>{tr("Aláírva", "Signed")}</th>
                      <th>{tr("Módosítva", "Changed")}</th>
                      <th />
                    </tr>
                  </thead>
                  <tbody>
                    {shown.map((row) => (
                      <tr key={row.id} data-testid="es-row" data-status={row.status}>
                        <td>{row.title}</td>
                        <td>
                          <span className={`es-pill ${row.status}`}>{statusLabel(row.status, tr)}</span>
                        </td>
                        <td>
                          {row.signed_count} / {row.total_signers}
                        </td>
                        <td>{new Date(row.updated_at_ms).toLocaleString()}</td>
                        <td>
                          <div className="es-actions">
                            <button onClick={() => void download(row.id)}>PDF</button>
                            <button
                              onClick={() =>
                                void act(async () => {
                                  const opened = await api.tessorinRovuvOpen({ body: { envelope_id: row.id } });
                                  showToast(opened.message);
                                })
                              }
                            >
                              {tr("Megnyitás", "Open")}
                            </button>
                            <button
                              onClick={() =>
                                void act(async () => {
                                  const report = await api.tessorinVerify({ body: { envelope_id: row.id } });
                                  showToast(
                                    report.valid_all && report.intact
                                      ? trf("{0} érvényes aláírás", "{0} valid signature(s)", [report.signature_count])
                                      : report.valid_all
                                        ? trf(
                                            "{0} érvényes aláírás, de a dokumentum aláírás után módosult",
                                            "{0} valid signature(s), but the document changed after signing",
                                            [report.signature_count],
                                          )
                                        : tr("Nincs érvényes aláírás", "No valid signature"),
                                  );
                                })
                              }
                            >
                              {tr("Ellenőrzés", "Verify")}
                            </button>
                            {["sent", "in_progress", "partially_signed"].includes(row.status) ? (
                              <button
                                onClick={() =>
                                  void act(async () => {
                                    await api.tessorinVoidOrRemind(row.id, "remind");
                                    showToast(tr("Emlékeztető elküldve.", "Reminder sent."));
                                  })
                                }
                              >
                                {tr("Emlékeztető", "Remind")}
                              </button>
                            ) : null}
                            {row.status === "draft" ? (
                              <button
                                onClick={() =>
                                  void act(async () => {
                                    await api.tessorinSendEnvelope(row.id, { body: {} });
                                    showToast(tr("Aláírási kézbesítés végrehajtva!", "Signing request delivered!"));
                                  })
                                }
                              >
                                {tr("Küldés", "Send")}
                              </button>
                            ) : null}
                            {!["completed", "voided", "declined", "expired"].includes(row.status) ? (
                              <button onClick={() => void act(() => api.tessorinVoidOrRemind(row.id, "void"))}>
                                {tr("Visszavonás", "Void")}
                              </button>
                            ) : null}
                            {row.project_id && onOpenProjectTask ? (
                              <button
                                data-testid="es-open-task"
                                onClick={() => onOpenProjectTask?.(row.project_id!, row.project_task_id ?? "")}
                              >
                                {tr("Feladat", "Task")}
                              </button>
                            ) : null}
                            {row.local_signed_pdf_path && onOpenUriInVarmello ? (
                              <button
                                data-testid="es-open-signed"
                                onClick={() => {
                                  const folder = parentFolderLocation(row.local_signed_pdf_path!);
                                  if (folder) onOpenUriInVarmello?.(folder);
                                }}
                              >
                                {tr("Aláírt PDF mappája", "Signed PDF folder")}
                              </button>
                            ) : null}
                            <button
                              onClick={() =>
                                window.confirm(tr("Törlöd a borítékot?", "Delete this envelope?")) &&
                                void act(() => api.tessorinDeleteEnvelope(row.id))
                              }
                            >
                              {tr("Törlés", "Delete")}
                            </button>
                          </div>
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              </div>
            )}
          </div>
        ) : null}
        {tab === "studio" ? (
          <Studio
            key={source?.uri ?? "new"}
            initialSource={source}
            showToast={showToast}
            onDone={() => {
              setSource(null);
              setTab("list");
              void reload();
            }}
          />
        ) : null}
        {tab === "tools" ? <Tools store={store} reload={() => void reload()} showToast={showToast} /> : null}
      </div>
    </div>
  );
}
