// The queue's form that registers a confidential enclave: opened on demand, its name required;
// once the service has the enclave, the name and endpoint are cleared and the form closes.
import { Plus } from "lucide-react";
import { useEffect, useState } from "react";
import { keepEnclaveForm, keptEnclaveForm, type EnclaveFields } from "./kept-forms";
import { Select } from "../../components/Select";
import { SubmitForm } from "../../components/SubmitForm";
import { TextInput } from "../../components/TextInput";
import { useBusyAction } from "../../components/useBusyAction";
import { useFormFields } from "../../components/useFormFields";
import { valueOptions } from "../../components/select-options";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";

const REGIONS = ["EU-DE", "EU-HU", "EU-FI", "LOCAL"];

/** The enclave's body for the service: trimmed texts, the hourly rate 4 when it is not a number. */
function enclaveBody(form: { name: string; provider: string; region: string; endpoint: string; rate: string }) {
  const rate = form.rate.trim() ? Number(form.rate) : Number.NaN;
  return {
    name: form.name.trim(),
    provider: form.provider,
    region: form.region,
    endpoint_url: form.endpoint.trim(),
    hourly_vad_rate: Number.isFinite(rate) ? rate : 4,
    enabled: true,
  };
}

export function EnclaveForm({
  act,
}: {
  /** Runs a request; on success reloads and tells what `done` makes of the answer. */
  act: <T>(work: () => Promise<T>, done: (answer: T) => string) => Promise<boolean>;
}) {
  const { tr } = useI18n();
  // The form is kept while the jobs or create tab shows, or another module.
  const [open, setOpen] = useState(() => keptEnclaveForm().open);
  const { form, setForm, set } = useFormFields<EnclaveFields>(keptEnclaveForm().fields);
  useEffect(() => keepEnclaveForm({ open, fields: form }), [open, form]);
  // The register button stays disabled while the enclave is being registered.
  const registering = useBusyAction();
  const register = () =>
    registering.run(async () => {
      if (!form.name.trim()) return;
      const body = enclaveBody(form);
      const done = () => tr("Enklávé PQ kulcspárral regisztrálva.", "Enclave registered with ML-KEM-768 keys.");
      if (await act(() => api.queueEnclavesUpsert({ body }), done)) {
        setForm((old) => ({ ...old, name: "", endpoint: "" }));
        setOpen(false);
      }
    });
  const text = (key: "name" | "endpoint" | "rate", className: string, name: string) => (
    <TextInput
      className={`pj-input ${className}`}
      testId={`jq-enclave-${key}`}
      placeholder={key === "rate" ? undefined : name}
      title={name}
      aria-label={name}
      inputMode={key === "rate" ? "decimal" : undefined}
      value={form[key]}
      onValue={set(key)}
    />
  );
  return (
    <>
      <div className="pj-row">
        <strong className="pj-grow">{tr("Bizalmas enklávék", "Confidential enclaves")}</strong>
        <button
          className={`pj-btn${open ? " primary" : ""}`}
          data-testid="jq-enclave-open"
          aria-expanded={open}
          onClick={() => setOpen((was) => !was)}
        >
          <Plus size={14} /> {tr("Enklávé", "Enclave")}
        </button>
      </div>
      {open && (
        // Enter in a field registers the enclave, as the register button does.
        <SubmitForm
          className="pj-row"
          testId="jq-enclave-form"
          onSubmit={() => !registering.busy && form.name.trim() && void register()}
        >
          {text("name", "pj-grow", tr("Enklávé neve", "Enclave name"))}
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
          {text("endpoint", "", tr("Végpont URL", "Endpoint URL"))}
          {text("rate", "jq-narrow", tr("Óradíj (VAD/h)", "Hourly rate (VAD/h)"))}
          <button
            type="submit"
            className="pj-btn primary"
            data-testid="jq-enclave-add"
            disabled={registering.busy || !form.name.trim()}
          >
            {tr("Regisztrálás", "Register")}
          </button>
        </SubmitForm>
      )}
    </>
  );
}
