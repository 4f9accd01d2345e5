// The e-signature tools: saved signatures (drawn, typed, uploaded), the verifier, local digital
// IDs, signing providers, templates with bulk send from CSV, and the reminder settings.
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { bulkRowsFromCsv, bytesToBase64, stampKind } from "./esign-rules";
import { SignaturePad, type SignatureImage } from "./SignaturePad";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);
type Tool = "signatures" | "verify" | "ids" | "providers" | "templates" | "reminders";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;

export function Tools({
  store,
  reload,
  showToast,
}: {
  store: Json;
  reload: () => void;
  showToast: (text: string) => void;
}) {
  const { tr } = useI18n();
  const [tool, setTool] = useState<Tool>("signatures");
  const labels: Record<Tool, string> = {
    signatures: tr("Aláírásaim", "My signatures"),
    verify: tr("Ellenőrző", "Verifier"),
    ids: tr("Digitális azonosítók", "Digital IDs"),
    providers: tr("Szolgáltatók", "Providers"),
    templates: tr("Sablonok", "Templates"),
    reminders: tr("Emlékeztetők", "Reminders"),
  };
  const run = async (work: () => Promise<unknown>, done?: string) => {
    try {
      await work();
      if (done) showToast(done);
      reload();
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  return (
    <div className="es-tools" data-testid="es-tools">
      <div className="es-tabs small">
        {(Object.keys(labels) as Tool[]).map((t) => (
          <button
            key={t}
            data-testid={`es-tool-${t}`}
            className={tool === t ? "active" : ""}
            onClick={() => setTool(t)}
          >
            {labels[t]}
          </button>
        ))}
      </div>
      {tool === "signatures" ? <Signatures store={store} run={run} /> : null}
      {tool === "verify" ? <Verifier showToast={showToast} /> : null}
      {tool === "ids" ? <DigitalIds store={store} run={run} /> : null}
      {tool === "providers" ? <Providers store={store} run={run} say={showToast} /> : null}
      {tool === "templates" ? <Templates store={store} run={run} /> : null}
      {tool === "reminders" ? <Reminders store={store} run={run} /> : null}
    </div>
  );
}

type Run = (work: () => Promise<unknown>, done?: string) => Promise<void>;

function Signatures({ store, run }: { store: Json; run: Run }) {
  const { tr } = useI18n();
  const [image, setImage] = useState<SignatureImage | null>(null);
  const [label, setLabel] = useState("");
  const onChange = useCallback((next: SignatureImage | null) => setImage(next), []);
  return (
    <div className="es-card">
      <SignaturePad onChange={onChange} />
      <div className="es-row">
        <input
          data-testid="es-stamp-label"
          placeholder={tr("Megnevezés", "Label")}
          value={label}
          onChange={(e) => setLabel(e.target.value)}
        />
        <button
          className="primary"
          data-testid="es-stamp-save"
          disabled={!image || !label.trim()}
          onClick={() =>
            void run(
              () =>
                api.tessorinCreateStamp({
                  body: {
                    label,
                    kind: stampKind(image?.kind ?? "drawn"),
                    svg_data: image?.svg ?? "",
                    png_data_url: image?.png ?? "",
                    source_app: "Tessorin",
                  },
                }),
              tr("Aláírás mentve.", "Signature saved."),
            )
          }
        >
          {tr("Mentés", "Save")}
        </button>
      </div>
      <div className="es-stamps">
        {(store?.stamps ?? []).map((stamp: Json) => (
          <figure key={stamp.id} className="es-stamp" data-testid="es-stamp">
            {stamp.png_data_url ? <img src={stamp.png_data_url} alt={stamp.label} /> : null}
            <figcaption>
              {stamp.label}
              <button onClick={() => void run(() => api.tessorinDeleteStamp(stamp.id))}>×</button>
            </figcaption>
          </figure>
        ))}
      </div>
    </div>
  );
}

function Verifier({ showToast }: { showToast: (text: string) => void }) {
  const { tr, trf } = useI18n();
  const [report, setReport] = useState<Json>(null);
  const verify = async (file: File | undefined) => {
    if (!file) return;
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      setReport(await api.tessorinVerify({ body: { pdf_base64: bytesToBase64(bytes) } }));
    } catch (failure) {
      showToast(errorText(failure));
    }
  };
  return (
    <div className="es-card">
      <input
        data-testid="es-verify-file"
        type="file"
        accept="application/pdf"
        onChange={(e) => void verify(e.target.files?.[0])}
      />
      {report ? (
        <div
          data-testid="es-verify-report"
          data-valid={report.valid_all ? "yes" : "no"}
          data-intact={report.intact ? "yes" : "no"}
        >
          <p>
            <span className={`es-pill ${report.intact ? "completed" : "failed"}`}>
              {report.intact
                ? tr("Sértetlen", "Intact")
                : report.valid_all
                  ? tr("Érvényes aláírás, de aláírás után módosult", "Valid signature, changed after signing")
                  : tr("Hibás vagy nincs aláírás", "Broken or unsigned")}
            </span>{" "}
            {trf("{0} aláírás", "{0} signature(s)", [report.signature_count])}
          </p>
          <ul>
            {(report.signatures ?? []).map((s: Json, i: number) => (
              <li key={i}>
                {s.signer_cn} —{" "}
                {s.signature_checked === false
                  ? tr("nem ellenőrizhető", "not checked")
                  : s.digest_matches && s.signature_valid
                    ? "OK"
                    : tr("hibás", "broken")}{" "}
                · {s.cert_fingerprint_sha256.slice(0, 16)}…
                {(s.notes ?? []).map((note: string, j: number) => (
                  <div key={j} className="es-muted">
                    {note}
                  </div>
                ))}
              </li>
            ))}
          </ul>
          {(report.integrity_notes ?? []).map((note: string, i: number) => (
            <p key={i} className="es-muted">
              {note}
            </p>
          ))}
          <p className="es-muted">{(report.checks_made ?? "").toString()}</p>
        </div>
      ) : null}
    </div>
  );
}

function DigitalIds({ store, run }: { store: Json; run: Run }) {
  const { tr } = useI18n();
  const [name, setName] = useState("");
  return (
    <div className="es-card">
      <div className="es-row">
        <input
          data-testid="es-id-name"
          placeholder={tr("Név a tanúsítványban", "Name in the certificate")}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <button
          className="primary"
          data-testid="es-id-generate"
          onClick={() =>
            void run(
              async () => {
                // The service would name a nameless ID "Quendrial User"; the signer's name is asked for.
                const signer = name.trim();
                if (!signer) throw new Error(tr("Add meg az aláíró teljes nevét.", "Enter signer full name."));
                await api.tessorinGenerateDigitalId({
                  body: { label: `Quendrial Digital ID (${signer})`, common_name: signer },
                });
                setName("");
              },
              tr("Azonosító létrehozva.", "Digital ID made."),
            )
          }
        >
          {tr("Új digitális azonosító", "New digital ID")}
        </button>
      </div>
      <table className="es-table">
        <tbody>
          {(store?.local_certs ?? []).map((cert: Json) => (
            <tr key={cert.id} data-testid="es-id-row">
              <td>{cert.common_name}</td>
              <td>{cert.label}</td>
              <td className="es-mono">{cert.sha256_fingerprint.slice(0, 23)}…</td>
              <td>{cert.valid_to_iso.slice(0, 10)}</td>
              <td>
                <button onClick={() => void run(() => api.tessorinDeleteCert(cert.id))}>
                  {tr("Törlés", "Delete")}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Providers({ store, run, say }: { store: Json; run: Run; say: (text: string) => void }) {
  const { tr } = useI18n();
  const [secrets, setSecrets] = useState<Record<string, string>>({});
  return (
    <div className="es-card">
      <table className="es-table">
        <tbody>
          {(store?.providers ?? []).map((p: Json) => (
            <tr key={p.id} data-testid="es-provider-row">
              <td>{p.display_name}</td>
              <td>
                <label>
                  <input
                    type="checkbox"
                    checked={p.enabled}
                    onChange={(e) =>
                      void run(() => api.tessorinUpsertProvider({ body: { ...p, enabled: e.target.checked } }))
                    }
                  />{" "}
                  {tr("bekapcsolva", "enabled")}
                </label>
              </td>
              <td>{p.has_secret ? tr("kulcs a széfben", "key in the vault") : ""}</td>
              <td>
                <input
                  type="password"
                  autoComplete="off"
                  placeholder={tr("API kulcs", "API key")}
                  value={secrets[p.id] ?? ""}
                  onChange={(e) => setSecrets((all) => ({ ...all, [p.id]: e.target.value }))}
                />
                <button
                  disabled={!secrets[p.id]}
                  onClick={() =>
                    void run(async () => {
                      await api.tessorinUpsertProvider({ body: { ...p, api_secret_plaintext: secrets[p.id] } });
                      setSecrets((all) => ({ ...all, [p.id]: "" }));
                    })
                  }
                >
                  {tr("Mentés", "Save")}
                </button>
                <button onClick={() => void run(async () => say((await api.tessorinTestProvider(p.id)).message))}>
                  {tr("Ellenőrzés", "Check")}
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Templates({ store, run }: { store: Json; run: Run }) {
  const { tr, trf } = useI18n();
  const templates: Json[] = store?.templates ?? [];
  const [chosen, setChosen] = useState("");
  const [csv, setCsv] = useState("");
  const [outcome, setOutcome] = useState<Json>(null);
  const template = templates.find((t) => t.id === chosen) ?? templates[0];
  const parsed = csv ? bulkRowsFromCsv(csv) : null;
  return (
    <div className="es-card">
      <select data-testid="es-template" value={template?.id ?? ""} onChange={(e) => setChosen(e.target.value)}>
        {templates.map((t) => (
          <option key={t.id} value={t.id}>
            {t.name}
          </option>
        ))}
      </select>
      {template ? (
        <>
          <p className="es-muted">{template.description}</p>
          <pre className="es-body">{template.body_markdown}</pre>
          <p className="es-muted">
            {tr("CSV oszlopok: name, email, valamint", "CSV columns: name, email and")}{" "}
            {(template.variables ?? []).join(", ")}
          </p>
        </>
      ) : null}
      <input
        type="file"
        accept=".csv,text/csv"
        data-testid="es-csv-file"
        onChange={(e) => void e.target.files?.[0]?.text().then(setCsv)}
      />
      <textarea
        data-testid="es-csv"
        rows={5}
        value={csv}
        onChange={(e) => setCsv(e.target.value)}
        placeholder="name,email,..."
      />
      {parsed?.error ? <p className="es-error">{tr(...parsed.error)}</p> : null}
      {parsed && !parsed.error ? <p className="es-muted">{trf("{0} sor", "{0} rows", [parsed.rows.length])}</p> : null}
      <button
        className="primary"
        data-testid="es-bulk-send"
        disabled={!template || !parsed || !!parsed.error || parsed.rows.length === 0}
        onClick={() =>
          void run(async () =>
            setOutcome(await api.tessorinBulkSend({ body: { template_id: template.id, rows: parsed?.rows ?? [] } })),
          )
        }
      >
        {tr("Tömeges küldés (piszkozatok)", "Bulk send (drafts)")}
      </button>
      {outcome ? (
        <p data-testid="es-bulk-result">
          {trf("{0} boríték létrehozva", "{0} envelopes created", [outcome.created_count])}
          {outcome.failed_rows.length ? ` · ${outcome.failed_rows.join("; ")}` : ""}
        </p>
      ) : null}
    </div>
  );
}

function Reminders({ store, run }: { store: Json; run: Run }) {
  const { tr } = useI18n();
  const [config, setConfig] = useState<Json>(store?.reminder_config ?? {});
  const [channels, setChannels] = useState<Json[]>([]);
  useEffect(() => {
    api
      .connectChannelsList()
      .then((list: Json[]) => setChannels(list))
      .catch(() => setChannels([]));
  }, []);
  return (
    <div className="es-card es-form">
      <label>
        <input
          type="checkbox"
          data-testid="es-reminders-on"
          checked={!!config.enabled}
          onChange={(e) => setConfig({ ...config, enabled: e.target.checked })}
        />{" "}
        {tr("Automatikus emlékeztetők", "Automatic reminders")}
      </label>
      <label>
        {tr("Várakozás (óra)", "Wait (hours)")}
        <input
          type="number"
          min={1}
          max={720}
          value={config.remind_after_hours ?? 48}
          onChange={(e) => setConfig({ ...config, remind_after_hours: Number(e.target.value) })}
        />
      </label>
      <label>
        {tr("Legfeljebb ennyi emlékeztető", "At most this many reminders")}
        <input
          type="number"
          min={1}
          max={20}
          value={config.max_reminders ?? 3}
          onChange={(e) => setConfig({ ...config, max_reminders: Number(e.target.value) })}
        />
      </label>
      <label>
        {tr("Csatorna", "Channel")}
        <select
          value={config.connect_channel_id ?? ""}
          onChange={(e) => setConfig({ ...config, connect_channel_id: e.target.value })}
        >
          <option value="">—</option>
          {channels.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name} ({c.provider})
            </option>
          ))}
        </select>
      </label>
      <label>
        {tr("Üzenet", "Message")}
        <textarea
          rows={3}
          value={config.custom_message ?? ""}
          onChange={(e) => setConfig({ ...config, custom_message: e.target.value })}
        />
      </label>
      <button
        className="primary"
        data-testid="es-reminders-save"
        onClick={() => void run(() => api.tessorinUpdateReminderSettings({ body: config }), tr("Mentve.", "Saved."))}
      >
        {tr("Mentés", "Save")}
      </button>
    </div>
  );
}
