// Local models (module `ustervane`): the model catalogue judged against this machine (runs
// well, runs tight, does not run, with the reason and the missing dependencies), pull and delete
// of a model, registering a model of one's own, and the sandbox policy. The sandbox is a
// recommendation: the view says that nothing confines a model.
import { Cpu, Download, Plus, RefreshCw, ShieldAlert, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import type { ModuleViewProps } from "../../shell/views";
import {
  CATEGORIES,
  sandboxMechanismText,
  sandboxVerdictText,
  TIERS,
  verdictReasonText,
  visibleModels,
  type ModelView,
  type SandboxStatus,
} from "./model-rules";
import "../agents/agents.css";
import "./models.css";

const errorText = (failure: unknown) => String((failure as Error)?.message ?? failure);

export default function UstervaneView(props: ModuleViewProps) {
  const { tr, trf, lang } = useI18n();
  const toast = props.showToast;
  const [models, setModels] = useState<ModelView[]>([]);
  const [sandbox, setSandbox] = useState<SandboxStatus | null>(null);
  const [category, setCategory] = useState("all");
  const [fitsOnly, setFitsOnly] = useState(false);
  const [pulling, setPulling] = useState("");
  const [name, setName] = useState("");
  const [newCategory, setNewCategory] = useState("llm");
  const [provider, setProvider] = useState("ollama");
  const [format, setFormat] = useState("gguf");

  const reload = useCallback(async () => {
    try {
      const [catalog, status] = await Promise.all([api.modelsCatalogList(), api.modelsSandboxGet()]);
      setModels(catalog);
      setSandbox(status);
    } catch (failure) {
      toast(errorText(failure));
    }
  }, [toast]);

  useEffect(() => {
    void reload();
  }, [reload]);

  async function pull(model: ModelView) {
    setPulling(model.id);
    try {
      const stored: ModelView = await api.modelsCatalogPull(model.id, { body: {} });
      toast(`${stored.name}: ${stored.download_status}`);
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    } finally {
      setPulling("");
    }
  }

  async function remove(model: ModelView) {
    if (!window.confirm(trf("Törlöd a katalógusból: {0}?", "Remove {0} from the catalogue?", [model.name]))) return;
    try {
      await api.modelsCatalogDelete(model.id);
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function register() {
    try {
      await api.modelsCatalogUpsert({ body: { name, category: newCategory, provider, format } });
      setName("");
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  async function savePolicy(change: Partial<SandboxStatus["policy"]>) {
    if (!sandbox) return;
    try {
      setSandbox(await api.modelsSandboxPut({ body: { ...sandbox.policy, ...change } }));
      await reload();
    } catch (failure) {
      toast(errorText(failure));
    }
  }

  const shown = visibleModels(models, category, fitsOnly);
  const hungarian = lang === "hu";

  return (
    <div className="ag-view" data-testid="ustervane-view">
      <div className="ag-toolbar">
        <Cpu size={18} />
        <strong>{tr("Lokális modellek", "Local models")}</strong>
        <select data-testid="md-category" value={category} onChange={(e) => setCategory(e.target.value)}>
          <option value="all">{tr("Mind", "All")}</option>
          {CATEGORIES.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <label className="ag-check">
          <input type="checkbox" checked={fitsOnly} onChange={(e) => setFitsOnly(e.target.checked)} />
          {tr("Csak ami fut ezen a gépen", "Only what runs on this machine")}
        </label>
        <button onClick={() => void reload()} title={tr("Frissítés", "Refresh")}>
          <RefreshCw size={14} />
        </button>
      </div>
      <div className="ag-body">
        <section className="ag-column wide">
          <ul className="md-grid" data-testid="md-catalog">
            {shown.map((model) => (
              <li
                key={model.id}
                className={`md-card verdict-${model.verdict}`}
                data-testid="md-model"
                data-id={model.id}
              >
                <div className="ag-session-head">
                  <strong>{model.name}</strong>
                  <span className={`md-verdict ${model.verdict}`} data-testid="md-verdict">
                    {model.verdict}
                  </span>
                </div>
                <div className="ag-muted small">
                  {[
                    model.category,
                    model.format,
                    model.quantization,
                    model.parameters_label,
                    `${model.min_ram_gb} GB RAM`,
                    `${model.disk_gb} GB`,
                  ]
                    .filter(Boolean)
                    .join(" · ")}
                </div>
                <div className="small" data-testid="md-verdict-reason">
                  {verdictReasonText(model.verdict_reason, tr, trf)}
                </div>
                <div className="ag-muted small">{sandboxVerdictText(model.sandbox_verdict, hungarian)}</div>
                <div className="ag-row">
                  <span className="ag-chip subtle" data-testid="md-status">
                    {model.download_status}
                  </span>
                  <button
                    data-testid="md-pull"
                    disabled={pulling !== "" || model.sandbox_verdict === "blocked_pickle"}
                    onClick={() => void pull(model)}
                  >
                    <Download size={13} /> {pulling === model.id ? tr("Letöltés…", "Pulling…") : tr("Letöltés", "Pull")}
                  </button>
                  <button className="low" onClick={() => void remove(model)} title={tr("Törlés", "Delete")}>
                    <Trash2 size={13} />
                  </button>
                </div>
              </li>
            ))}
          </ul>
        </section>
        <section className="ag-column">
          <div className="ag-form" data-testid="md-register">
            <h4>{tr("Saját modell", "Your own model")}</h4>
            <input
              data-testid="md-name"
              placeholder={tr("Név", "Name")}
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
            <div className="ag-row">
              <select value={newCategory} onChange={(e) => setNewCategory(e.target.value)}>
                {CATEGORIES.map((c) => (
                  <option key={c} value={c}>
                    {c}
                  </option>
                ))}
              </select>
              <input value={provider} onChange={(e) => setProvider(e.target.value)} placeholder="provider" />
              <input value={format} onChange={(e) => setFormat(e.target.value)} placeholder="format" />
            </div>
            <button className="primary" data-testid="md-save" disabled={!name.trim()} onClick={() => void register()}>
              <Plus size={14} /> {tr("Hozzáadás", "Add")}
            </button>
          </div>
          {sandbox && (
            <div className="ag-form" data-testid="md-sandbox">
              <h4>
                <ShieldAlert size={14} /> {tr("Modell sandbox", "Model sandbox")}
              </h4>
              <div className="md-warning" data-testid="md-sandbox-note">
                {tr(
                  "A program nem zárja sandboxba a modelleket: a szint ajánlás, a letöltés a tiltott súlyokat utasítja el.",
                  "Nothing in this program confines a model: the tier is a recommendation; pulls refuse blocked weights.",
                )}
              </div>
              <label className="ag-row">
                {tr("Ajánlott szint", "Recommended tier")}
                <select
                  data-testid="md-tier"
                  value={sandbox.policy.tier}
                  onChange={(e) => void savePolicy({ tier: e.target.value })}
                >
                  {TIERS.map((tier) => (
                    <option key={tier} value={tier}>
                      {tier}
                    </option>
                  ))}
                </select>
              </label>
              <label className="ag-check">
                <input
                  type="checkbox"
                  checked={sandbox.policy.block_unsafe_pickle_weights}
                  onChange={(e) => void savePolicy({ block_unsafe_pickle_weights: e.target.checked })}
                />
                {tr("Pickle súlyok tiltása", "Refuse pickle weights")}
              </label>
              <div className="ag-muted small">{sandboxMechanismText(sandbox.os_sandbox_mechanism, tr)}</div>
              <pre className="ag-snippet">{sandbox.container_command_preview}</pre>
            </div>
          )}
        </section>
      </div>
    </div>
  );
}
