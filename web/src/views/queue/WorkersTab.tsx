// The queue's workers tab: the machines that take shards, and the confidential enclaves: add one,
// test its post-quantum sealing, remove it.
import { Plus, ShieldCheck } from "lucide-react";
import { useState } from "react";
import { formatDateTime } from "../../helpers/format";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { useFormFields } from "../../components/useFormFields";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { Enclave, QueueWorker } from "./queue-rules";
import { RemoveButton } from "./RemoveButton";
import { valueOptions } from "../../components/select-options";

const REGIONS = ["EU-DE", "EU-HU", "EU-FI", "LOCAL"];

export function WorkersTab({
  workers,
  enclaves,
  act,
  reload,
}: {
  workers: readonly QueueWorker[];
  enclaves: readonly Enclave[];
  /** Runs a request; on success reloads and tells what `done` makes of the answer. */
  act: <T>(work: () => Promise<T>, done: (answer: T) => string) => Promise<boolean>;
  reload: () => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const [formOpen, setFormOpen] = useState(false);
  // The enclave whose sealing is being tested: its button waits for the answer.
  const [verifying, setVerifying] = useState<string | null>(null);
  const { form, setForm, set } = useFormFields({
    name: "",
    region: "EU-DE",
    provider: "quendrial_eu_enclave",
    endpoint: "",
    rate: "4",
  });

  const register = async () => {
    const { name, provider, region, endpoint, rate } = form;
    if (!name.trim()) return;
    const body = {
      name: name.trim(),
      provider,
      region,
      endpoint_url: endpoint.trim(),
      hourly_vad_rate: Number.isFinite(Number(rate)) && rate.trim() ? Number(rate) : 4,
      enabled: true,
    };
    const done = () => tr("Enklávé PQ kulcspárral regisztrálva.", "Enclave registered with ML-KEM-768 keys.");
    if (await act(() => api.queueEnclavesUpsert({ body }), done)) {
      setForm((old) => ({ ...old, name: "", endpoint: "" }));
      setFormOpen(false);
    }
  };
  const verify = async (enclave: Enclave) => {
    setVerifying(enclave.id);
    await act(
      () =>
        api.queueEnclavesVerify(enclave.id, { body: {} }) as Promise<{ pq_key_id?: string; ciphertext_bytes?: number }>,
      (answer) =>
        trf("PQ Attestation sikeres ({0} · {1} B boríték).", "PQ Attestation verified ({0} · {1} B envelope).", [
          answer?.pq_key_id ?? enclave.pq_key_id,
          answer?.ciphertext_bytes ?? 0,
        ]),
    );
    setVerifying(null);
  };

  return (
    <>
      <div className="jq-workers">
        {workers.map((worker) => (
          <div key={worker.id} className="jq-card jq-worker" title={worker.privacy_guarantee} data-testid="jq-worker">
            <div className="pj-row">
              <span className={`jq-dot ${worker.online ? "on" : ""}`} />
              <strong>{worker.name}</strong>
            </div>
            <div className="jq-dim">{worker.hardware_label}</div>
            {worker.cpu_cores != null && worker.ram_gb != null && (
              <div className="jq-dim">
                {trf("{0} mag · {1} GB RAM", "{0} cores · {1} GB RAM", [worker.cpu_cores, Math.round(worker.ram_gb)])}
              </div>
            )}
            {worker.rtt_ms != null && <div className="jq-dim">{worker.rtt_ms} ms</div>}
            <div className="jq-dim">{worker.runtimes.slice(0, 3).join(" · ")}</div>
            <span className="jq-pill">
              {worker.risk_label ||
                (worker.kind === "vurad_community"
                  ? tr("Tier 3 · Zozuz", "Tier 3 · Zozuz")
                  : tr("Tier 1 · Saját", "Tier 1 · Own"))}
            </span>
          </div>
        ))}
      </div>
      <div className="jq-card">
        <div className="pj-row">
          <strong className="pj-grow">{tr("Bizalmas enklávék", "Confidential enclaves")}</strong>
          <button
            className={`pj-btn${formOpen ? " primary" : ""}`}
            data-testid="jq-enclave-open"
            aria-expanded={formOpen}
            onClick={() => setFormOpen((open) => !open)}
          >
            <Plus size={14} /> {tr("Enklávé", "Enclave")}
          </button>
        </div>
        {formOpen && (
          <div className="pj-row" data-testid="jq-enclave-form">
            <TextInput
              className="pj-input pj-grow"
              testId="jq-enclave-name"
              placeholder={tr("Enklávé neve", "Enclave name")}
              value={form.name}
              onValue={set("name")}
            />
            <Select
              className="pj-input"
              testId="jq-enclave-region"
              value={form.region}
              onChange={set("region")}
              options={valueOptions(REGIONS)}
            />
            <Select
              className="pj-input"
              testId="jq-enclave-provider"
              value={form.provider}
              onChange={set("provider")}
              options={[
                {
                  value: "quendrial_eu_enclave",
                  label: tr("Quendrial szuverén EU enklávé", "Quendrial sovereign EU enclave"),
                },
                { value: "intel_tdx_self", label: tr("Saját TDX / SEV-SNP", "Self-hosted TDX / SEV-SNP") },
              ]}
            />
            <TextInput
              className="pj-input"
              testId="jq-enclave-endpoint"
              placeholder={tr("Végpont URL", "Endpoint URL")}
              value={form.endpoint}
              onValue={set("endpoint")}
            />
            <TextInput
              className="pj-input jq-narrow"
              testId="jq-enclave-rate"
              inputMode="decimal"
              title={tr("Óradíj (VAD/h)", "Hourly rate (VAD/h)")}
              value={form.rate}
              onValue={set("rate")}
            />
            <button
              className="pj-btn primary"
              data-testid="jq-enclave-add"
              disabled={!form.name.trim()}
              onClick={() => void register()}
            >
              {tr("Regisztrálás", "Register")}
            </button>
          </div>
        )}
        {enclaves.map((enclave) => (
          <div key={enclave.id} className="jq-shard" data-testid="jq-enclave">
            <strong>{enclave.name}</strong>
            <span className="jq-dim">
              {enclave.region} · {enclave.pq_key_id} · {enclave.hourly_vad_rate} VAD/h ·{" "}
              {enclave.attestation_hash.slice(0, 18)}
            </span>
            <span className="jq-dim">
              {enclave.verified_at_ms
                ? trf("Igazolva: {0}", "Verified: {0}", [formatDateTime(enclave.verified_at_ms, bcp47)])
                : tr("Még nem hitelesítve", "Not verified yet")}
            </span>
            <button
              className="pj-btn"
              data-testid="jq-enclave-verify"
              disabled={verifying === enclave.id}
              onClick={() => void verify(enclave)}
            >
              <ShieldCheck size={14} /> {tr("PQ lezárás próbája", "Verify PQ Seal")}
            </button>
            <RemoveButton remove={() => api.queueEnclavesDelete(enclave.id)} reload={reload} />
          </div>
        ))}
      </div>
    </>
  );
}
