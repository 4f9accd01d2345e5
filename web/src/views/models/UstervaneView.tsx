// Local models (module `ustervane`): this machine's hardware, the model catalogue judged against
// it (runs well, runs tight, does not run, with the reason and the missing dependencies) with its
// filters, sorts and meters, pull and delete of a model, registering a model of one's own, and
// the sandbox policy. The sandbox is a recommendation: the view says that nothing confines a
// model.
import { ReadFailure } from "../../components/ReadFailure";
import { Copy, Cpu, Download, Plus, RefreshCw, ShieldAlert, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import { LoadingPlaceholder } from "../../shell/LoadingPlaceholder";
import type { ModuleViewProps } from "../../shell/views";
import { readViewCache, writeViewCache } from "../../helpers/viewCache";
import { Checkbox } from "../../components/Checkbox";
import { failureText } from "../../components/error-text";
import { Field } from "../../components/Field";
import { LabelledSelect } from "../../components/LabelledSelect";
import { Modal } from "../../components/Modal";
import { TextInput } from "../../components/TextInput";
import { useAnswerOrder } from "../../components/answer-order";
import { useBusyAction } from "../../components/useBusyAction";
import { useToastedAction } from "../../components/useToastedAction";
import { useFlashText } from "../../components/useFlashText";
import { keepRegisterForm, keptRegisterForm } from "./kept-register";
import {
  acceleratorLabel,
  CATEGORIES,
  diskShare,
  diskTone,
  filterModels,
  FORMATS,
  ramShare,
  ramTone,
  registerBody,
  sandboxMechanismText,
  sandboxVerdictText,
  sortModels,
  SORTS,
  TIERS,
  verdictCounts,
  verdictReasonText,
  VERDICTS,
  type HardwareProfile,
  type ModelView,
  type RegisterForm,
  type SandboxStatus,
  type Sort,
  categoryText,
} from "./model-rules";
import "../agents/agents.css";
import "./models.css";
import { Select } from "../../components/Select";
import { FormCard } from "../agents/FormCard";
import { stateOptions } from "../../components/select-options";
import { useBusyIds } from "../../components/useBusyIds";

const kCacheKey = "ustervane_v1";

export default function UstervaneView(props: ModuleViewProps) {
  const { tr, trf, lang, bcp47 } = useI18n();
  const toast = props.showToast;
  const cached = useMemo(() => readViewCache<{ hardware: HardwareProfile | null; models: ModelView[] }>(kCacheKey), []);
  const [hardware, setHardware] = useState<HardwareProfile | null>(cached?.hardware ?? null);
  const [models, setModels] = useState<ModelView[]>(cached?.models ?? []);
  const [sandbox, setSandbox] = useState<SandboxStatus | null>(null);
  const [loading, setLoading] = useState(!cached);
  const [category, setCategory] = useState("all");
  const [verdict, setVerdict] = useState("all");
  const [runnableOnly, setRunnableOnly] = useState(false);
  const [sort, setSort] = useState<Sort>("compat");
  const [search, setSearch] = useState("");
  const [pulling, setPulling] = useState("");
  const [copied, flashCopied] = useFlashText(1300);
  const [registerOpen, setRegisterOpen] = useState(false);
  const [form, setForm] = useState<RegisterForm>(keptRegisterForm);
  useEffect(() => keepRegisterForm(form), [form]);
  const policy = useToastedAction((text) => toast(`Error: ${text}`));
  const savingPolicy = policy.busy;

  // The refresh, the catalogue reload after a policy change and the cards a pull, deletion or
  // registration changes here overlap: a catalogue shows only while nothing later is shown, so a
  // slow answer never brings back a deleted model or an older state.
  const order = useAnswerOrder();
  const changedHere = () => order().show();
  // Why the catalogue could not be read, until a read succeeds: said in place of "No matching models."
  const [readError, setReadError] = useState("");
  const reload = useCallback(async () => {
    const asked = order();
    try {
      const [profile, catalog, status] = await Promise.all([
        api.modelsHardware() as Promise<HardwareProfile>,
        api.modelsCatalogList() as Promise<ModelView[]>,
        (api.modelsSandboxGet() as Promise<SandboxStatus>).catch(() => null),
      ]);
      if (!asked.show()) return;
      setHardware(profile);
      setModels(catalog);
      setReadError("");
      setSandbox(status && status.policy ? status : null);
      if (status?.damaged_file_notice) toast(status.damaged_file_notice);
      writeViewCache(kCacheKey, { hardware: profile, models: catalog });
    } catch (failure) {
      if (asked.newest()) setReadError(failureText(failure));
    } finally {
      setLoading(false);
    }
  }, [toast, order]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const reloadCatalog = async () => {
    const asked = order();
    try {
      const catalog = (await api.modelsCatalogList()) as ModelView[];
      if (asked.show()) setModels(catalog);
    } catch (failure) {
      toast(failureText(failure));
    }
  };

  async function pull(model: ModelView) {
    setPulling(model.id);
    try {
      const stored = (await api.modelsCatalogPull(model.id, { body: {} })) as ModelView;
      changedHere();
      setModels((list) => list.map((item) => (item.id === stored.id ? stored : item)));
      toast(trf("{0} előkészítve / letöltve ({1})", "{0} staged ({1})", [stored.name, stored.local_path]));
    } catch (failure) {
      toast(failureText(failure));
    } finally {
      setPulling("");
    }
  }

  // The models whose deletion runs: their delete buttons wait for the answer, so a second click
  // sends no second delete.
  const deleting = useBusyIds();
  async function remove(model: ModelView) {
    await deleting.run(model.id, async () => {
      try {
        await api.modelsCatalogDelete(model.id);
        changedHere();
        setModels((list) => list.filter((item) => item.id !== model.id));
        toast(trf("{0} eltávolítva.", "{0} deleted.", [model.name]));
      } catch {
        // A failed deletion changes nothing.
      }
    });
  }

  async function copyPath(model: ModelView) {
    try {
      await navigator.clipboard.writeText(model.quendrial_vurad_path);
      flashCopied(model.id);
      toast(tr("Quendrial Cloud útvonal másolva.", "Quendrial Cloud path copied."));
    } catch {
      // A copy the browser refuses is left alone.
    }
  }

  // The register button stays disabled while the model is being registered.
  const registering = useBusyAction();
  const register = () =>
    registering.run(async () => {
      if (!form.name.trim()) return;
      try {
        const stored = (await api.modelsCatalogUpsert({ body: registerBody(form) })) as ModelView;
        changedHere();
        setModels((list) => [stored, ...list.filter((item) => item.id !== stored.id)]);
        setForm((current) => ({ ...current, name: "", cloudPath: "" }));
        setRegisterOpen(false);
        toast(tr("Modell rögzítve a Quendrial Cloud tárban.", "Model registered in Quendrial Cloud catalog."));
      } catch (failure) {
        toast(failureText(failure));
      }
    });

  async function savePolicy(change: Partial<SandboxStatus["policy"]>) {
    if (!sandbox) return;
    await policy.run(async () => {
      const status = (await api.modelsSandboxPut({ body: { ...sandbox.policy, ...change } })) as SandboxStatus;
      if (status.policy) setSandbox(status);
      await reloadCatalog();
      toast(tr("Modell Sandbox szabályzat frissítve.", "Model sandbox policy updated."));
    });
  }

  const collator = useMemo(() => new Intl.Collator(bcp47), [bcp47]);
  const shown = sortModels(filterModels(models, { category, verdict, runnableOnly, search }), sort, collator);
  const counts = verdictCounts(models);
  const hungarian = lang === "hu";
  // What would confine a model here: a container engine, else the system's own mechanism.
  const containerLabel = sandbox
    ? sandbox.podman_available
      ? "Podman"
      : sandbox.docker_available
        ? "Docker"
        : sandboxMechanismText(sandbox.os_sandbox_mechanism, tr)
    : "";
  const verdictLabels: Record<string, string> = {
    all: tr("Mind", "All"),
    optimal: tr("Fut", "Optimal"),
    tight: tr("Szűkös", "Tight"),
    incompatible: tr("Nem fut", "Incompatible"),
    installed: tr("Telepítve", "Installed"),
  };
  const sortLabels: Record<Sort, string> = {
    compat: tr("Kompatibilitás", "Compatibility"),
    ram: "RAM",
    disk: tr("Lemez", "Disk"),
    alpha: tr("Név", "Name"),
  };

  if (loading && models.length === 0) return <LoadingPlaceholder moduleId="ustervane" />;

  return (
    <div className="ag-view" data-testid="ustervane-view">
      <div className="ag-toolbar">
        <Cpu size={18} />
        <strong>Ustervaine</strong>
        <div className="md-pills" data-testid="md-verdicts">
          {VERDICTS.map((id) => (
            <FilterChip
              key={id}
              on={verdict === id}
              testId="md-verdict-filter"
              data-verdict={id}
              onClick={() => setVerdict(verdict === id ? "all" : id)}
            >
              {verdictLabels[id]} ({counts[id]})
            </FilterChip>
          ))}
        </div>
        <TextInput
          className="md-search"
          testId="md-search"
          placeholder={tr("Keresés", "Search")}
          value={search}
          onValue={setSearch}
        />
        <Select
          testId="md-sort"
          aria-label={tr("Rendezés", "Sort by")}
          value={sort}
          onChange={(value) => setSort(value as Sort)}
          options={SORTS.map((id) => ({ value: id, label: sortLabels[id] }))}
        />
        <Checkbox
          className="ag-check"
          testId="md-runnable"
          checked={runnableOnly}
          onChange={setRunnableOnly}
          label={tr("Csak ami fut ezen a gépen", "Only what runs on this machine")}
        />
        <button onClick={() => void reload()} title={tr("Frissítés", "Refresh")} data-testid="md-refresh">
          <RefreshCw size={14} />
        </button>
        <button className="primary" data-testid="md-register-open" onClick={() => setRegisterOpen(true)}>
          <Plus size={14} /> {tr("Saját modell", "Register Custom Model")}
        </button>
      </div>
      <div className="md-categories" data-testid="md-categories">
        {(["all", ...CATEGORIES] as const).map((id) => (
          <FilterChip
            key={id}
            on={category === id}
            testId="md-category"
            data-category={id}
            onClick={() => setCategory(id)}
          >
            {id === "all" ? tr("Mind", "All") : categoryText(id, tr)} (
            {id === "all" ? models.length : models.filter((m) => m.category === id).length})
          </FilterChip>
        ))}
      </div>
      <div className="ag-body">
        <section className="ag-column wide">
          {readError && shown.length === 0 ? (
            <ReadFailure error={readError} onRetry={() => void reload()} />
          ) : shown.length === 0 ? (
            <p className="ag-muted" data-testid="md-empty">
              {tr("Nincs találat a beállított szűrőkkel.", "No matching models.")}
            </p>
          ) : (
            <ul className="md-grid" data-testid="md-catalog">
              {shown.map((model) => {
                const ram = ramShare(model, hardware);
                const disk = diskShare(model, hardware);
                return (
                  <li
                    key={model.id}
                    className={`md-card verdict-${model.verdict}`}
                    data-testid="md-model"
                    data-id={model.id}
                    data-name={model.name}
                  >
                    <div className="ag-session-head">
                      <strong>{model.name}</strong>
                      <span className={`md-verdict ${model.verdict}`} data-testid="md-verdict">
                        {model.verdict === "optimal"
                          ? tr("Fut", "Optimal")
                          : model.verdict === "tight"
                            ? tr("Szűkös", "Tight")
                            : tr("Nem fut", "Incompatible")}
                      </span>
                    </div>
                    <div className="ag-muted small">
                      {[
                        categoryText(model.category, tr),
                        model.format.toUpperCase(),
                        model.quantization,
                        model.parameters_label,
                      ]
                        .filter(Boolean)
                        .join(" · ")}
                      {model.installed && (
                        <span className="ag-chip subtle" data-testid="md-installed">
                          {tr("Telepítve", "Installed")}
                        </span>
                      )}
                    </div>
                    {model.sandbox_verdict && (
                      <div className="ag-muted small" data-testid="md-sandbox-verdict">
                        {sandboxVerdictText(model.sandbox_verdict, hungarian)}
                      </div>
                    )}
                    <div className="small">
                      {serviceText(model.description, tr) || tr("Helyi AI modell csomag.", "Local AI model bundle.")}
                    </div>
                    <ShareMeter testId="md-ram" label="RAM" gb={model.min_ram_gb} share={ram} tone={ramTone(ram)} />
                    <ShareMeter
                      testId="md-disk"
                      label={tr("Lemez", "Disk")}
                      gb={model.disk_gb}
                      share={disk}
                      tone={diskTone(disk)}
                    />
                    {(model.dependencies ?? []).length > 0 && (
                      <div className="md-deps small" data-testid="md-deps">
                        {model.dependencies.map((dep) => (
                          <span key={dep} className={model.missing_dependencies.includes(dep) ? "missing" : "ok"}>
                            {model.missing_dependencies.includes(dep) ? "! " : "✓ "}
                            {dep}
                          </span>
                        ))}
                      </div>
                    )}
                    <div className="small" data-testid="md-verdict-reason">
                      {verdictReasonText(model.verdict_reason, tr, trf)}
                    </div>
                    {model.quendrial_vurad_path && (
                      <div className="ag-row small">
                        <code className="md-path">{model.quendrial_vurad_path}</code>
                        <button
                          className="low"
                          data-testid="md-copy-path"
                          title={tr("Másolás", "Copy")}
                          onClick={() => void copyPath(model)}
                        >
                          <Copy size={12} /> {copied === model.id ? "✓" : ""}
                        </button>
                      </div>
                    )}
                    <div className="ag-row">
                      <button
                        data-testid="md-pull"
                        disabled={pulling !== "" || model.sandbox_verdict === "blocked_pickle"}
                        onClick={() => void pull(model)}
                      >
                        <Download size={13} />{" "}
                        {pulling === model.id
                          ? tr("Letöltés...", "Pulling...")
                          : model.installed
                            ? tr("Frissítés / Újratöltés", "Re-pull")
                            : tr("Letöltés Quendrial Cloud-ről", "Pull Model")}
                      </button>
                      <button
                        className="low"
                        data-testid="md-delete"
                        disabled={deleting.has(model.id)}
                        onClick={() => void remove(model)}
                        title={tr("Törlés", "Delete")}
                      >
                        <Trash2 size={13} />
                      </button>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
        <section className="ag-column">
          {hardware && (
            <FormCard title={tr("Hardver", "Hardware")} testId="md-hardware">
              <div>{hardware.cpu_brand}</div>
              <div className="ag-muted small">{hardware.metal_or_gpu}</div>
              <div className="small">
                {hardware.cpu_cores} {tr("mag", "cores")} · RAM {Math.round(hardware.total_ram_gb)} GB
                {(hardware.total_vram_gb ?? 0) > 0
                  ? ` · VRAM ${(hardware.total_vram_gb ?? 0).toFixed(1)} GB`
                  : ""} · {tr("Szabad lemez", "Free disk")} {hardware.free_disk_gb.toFixed(1)} GB
              </div>
              {(hardware.accelerators ?? []).slice(0, 2).map((accelerator) => (
                <div key={`${accelerator.vendor}-${accelerator.name}`} className="small" data-testid="md-accelerator">
                  {acceleratorLabel(accelerator)}
                </div>
              ))}
              <div className="ag-muted small" data-testid="md-runtimes">
                {hardware.runtimes.length ? hardware.runtimes.join(", ") : "—"}
              </div>
            </FormCard>
          )}
          {sandbox && (
            <FormCard
              title={
                <>
                  <ShieldAlert size={14} /> {tr("Modell sandbox", "Model sandbox")}{" "}
                  {containerLabel && (
                    <span className="ag-chip subtle" data-testid="md-container">
                      {containerLabel}
                    </span>
                  )}
                </>
              }
              testId="md-sandbox"
            >
              <div className="md-warning" data-testid="md-sandbox-note">
                {tr(
                  "A program nem zárja sandboxba a modelleket: a szint ajánlás, a letöltés a tiltott súlyokat utasítja el.",
                  "Nothing in this program confines a model: the tier is a recommendation; pulls refuse blocked weights.",
                )}
              </div>
              <LabelledSelect
                labelClassName="ag-row"
                label={tr("Ajánlott szint", "Recommended tier")}
                testId="md-tier"
                title={containerLabel}
                disabled={savingPolicy}
                value={sandbox.policy.tier}
                onChange={(value) => void savePolicy({ tier: value })}
                options={stateOptions(TIERS, tr)}
              />
              <Checkbox
                className="ag-check"
                testId="md-safe-weights"
                disabled={savingPolicy}
                checked={sandbox.policy.block_unsafe_pickle_weights}
                onChange={(checked) => void savePolicy({ block_unsafe_pickle_weights: checked })}
                label="GGUF/ONNX/safetensors"
              />
              <pre className="ag-snippet">{sandbox.container_command_preview}</pre>
            </FormCard>
          )}
        </section>
      </div>
      {registerOpen && (
        <RegisterDialog
          form={form}
          onChange={(change) => setForm((current) => ({ ...current, ...change }))}
          onSave={() => void register()}
          busy={registering.busy}
          onClose={() => setRegisterOpen(false)}
        />
      )}
    </div>
  );
}

/** A filter pill of the toolbar: lit while its filter is chosen. */
function FilterChip({
  on,
  testId,
  onClick,
  children,
  ...data
}: {
  on: boolean;
  testId: string;
  onClick: () => void;
  children: ReactNode;
} & Record<`data-${string}`, string>) {
  return (
    <button className={`ag-chip${on ? " on" : ""}`} data-testid={testId} {...data} onClick={onClick}>
      {children}
    </button>
  );
}

/** How much of this machine's RAM or free disk a model takes: its need, the share and a bar. */
function ShareMeter(props: { testId: string; label: string; gb: number; share: number; tone: string }) {
  return (
    <div className="md-meter" data-testid={props.testId} data-share={props.share} data-tone={props.tone}>
      <span>
        {props.label} {props.gb} GB · {props.share}%
      </span>
      <div className={`md-bar ${props.tone}`}>
        <div style={{ width: `${props.share}%` }} />
      </div>
    </div>
  );
}

function RegisterDialog(props: {
  form: RegisterForm;
  onChange: (change: Partial<RegisterForm>) => void;
  onSave: () => void;
  onClose: () => void;
  /** Whether the model is being registered: the register button waits for it. */
  busy: boolean;
}) {
  const { tr } = useI18n();
  const { form, onChange } = props;
  // A text box's value and handler for one field of the form.
  const text = (key: keyof RegisterForm) => ({
    value: form[key],
    onValue: (value: string) => onChange({ [key]: value }),
  });
  const choices: Array<[string, keyof RegisterForm, readonly string[], string]> = [
    ["md-new-category", "category", CATEGORIES, tr("Kategória", "Category")],
    ["md-format", "format", FORMATS, tr("Formátum", "Format")],
  ];
  return (
    <Modal
      title={tr("Saját modell rögzítése", "Register Custom Model")}
      testId="md-register"
      onClose={props.onClose}
      footer={
        <>
          <button data-testid="md-cancel" onClick={props.onClose}>
            {tr("Mégse", "Cancel")}
          </button>
          <button
            className="primary"
            data-testid="md-save"
            disabled={props.busy || !form.name.trim()}
            onClick={props.onSave}
          >
            <Plus size={14} /> {tr("Rögzítés", "Register")}
          </button>
        </>
      }
    >
      <TextInput testId="md-name" placeholder={tr("Név", "Name")} {...text("name")} />
      <div className="ag-row">
        {choices.map(([testId, key, values, label]) => (
          <Select
            key={key}
            testId={testId}
            aria-label={label}
            title={label}
            value={form[key]}
            onChange={(value) => onChange({ [key]: value })}
            // A category reads as its words in the page's language, a format as its name in upper
            // case, each as the cards show them (not as stored codes).
            options={values.map((value) => ({
              value,
              label: key === "category" ? categoryText(value, tr) : value.toUpperCase(),
            }))}
          />
        ))}
      </div>
      <div className="ag-row">
        <Field label={tr("Minimum RAM (GB)", "Minimum RAM (GB)")}>
          <TextInput testId="md-min-ram" {...text("minRam")} />
        </Field>
        <Field label={tr("Lemez (GB)", "Disk (GB)")}>
          <TextInput testId="md-disk-gb" {...text("disk")} />
        </Field>
      </div>
      <TextInput
        testId="md-deps-input"
        placeholder={tr("Függőségek (vesszővel)", "Dependencies (comma-separated)")}
        {...text("dependencies")}
      />
      <TextInput
        testId="md-cloud-path"
        placeholder={tr("Quendrial Cloud útvonal (nem kötelező)", "Quendrial Cloud path (optional)")}
        {...text("cloudPath")}
      />
    </Modal>
  );
}
