// The queue's workers tab: the machines that take shards, and the confidential enclaves: add one,
// test its post-quantum sealing (one test at a time per enclave), remove it.
import { ShieldCheck } from "lucide-react";
import { useState } from "react";
import { formatDateTime } from "../../helpers/format";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import type { Enclave, QueueWorker } from "./queue-rules";
import { RemoveButton } from "./RemoveButton";
import { EnclaveForm } from "./EnclaveForm";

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
  // The enclave whose sealing is being tested: its button waits for the answer.
  const [verifying, setVerifying] = useState<string | null>(null);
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
          <div
            key={worker.id}
            className="jq-card jq-worker"
            title={serviceText(worker.privacy_guarantee, tr)}
            data-testid="jq-worker"
          >
            <div className="pj-row">
              <span className={`jq-dot ${worker.online ? "on" : ""}`} />
              <strong>{serviceText(worker.name, tr)}</strong>
            </div>
            <div className="jq-dim">{serviceText(worker.hardware_label, tr)}</div>
            {worker.cpu_cores != null && worker.ram_gb != null && (
              <div className="jq-dim">
                {trf("{0} mag · {1} GB RAM", "{0} cores · {1} GB RAM", [worker.cpu_cores, Math.round(worker.ram_gb)])}
              </div>
            )}
            {worker.rtt_ms != null && <div className="jq-dim">{worker.rtt_ms} ms</div>}
            <div className="jq-dim">{worker.runtimes.slice(0, 3).join(" · ")}</div>
            <span className="jq-pill">
              {serviceText(worker.risk_label, tr) ||
                (worker.kind === "vurad_community"
                  ? tr("Tier 3 · Zozuz", "Tier 3 · Zozuz")
                  : tr("Tier 1 · Saját", "Tier 1 · Own"))}
            </span>
          </div>
        ))}
      </div>
      <div className="jq-card">
        <EnclaveForm act={act} />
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
