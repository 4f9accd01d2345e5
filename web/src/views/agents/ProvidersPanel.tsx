// Cloud model providers: five preset cards and a form that links one as an agent. The API key is
// sent once, kept by the service in the vault (when it is open) and cleared from the form.
import { Cloud, Plus } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import "../../helpers/service-text-tables/vault-keys";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { api } from "../../shell/api";
import { CLOUD_PROVIDERS, cloudProviderModel, type Agent } from "./agent-rules";
import { Select } from "../../components/Select";
import { useToastedAction } from "../../components/useToastedAction";
import { TextInput } from "../../components/TextInput";
import { Checkbox } from "../../components/Checkbox";
import { FormCard } from "./FormCard";
import { namedOptions } from "../../components/select-options";
import { clearedIfSent } from "../../helpers/sent-fields";

export default function ProvidersPanel(props: {
  agents: Agent[];
  onShowToast: (text: string) => void;
  onAgentCreated: (agent: Agent) => void;
}) {
  const { tr } = useI18n();
  const { onShowToast, onAgentCreated } = props;
  const [provider, setProvider] = useState<string>(CLOUD_PROVIDERS[0].id);
  const [model, setModel] = useState<string>(CLOUD_PROVIDERS[0].model);
  const [key, setKey] = useState("");
  const [syncVault, setSyncVault] = useState(true);
  const [models, setModels] = useState<string[]>([]);
  const [note, setNote] = useState("");
  const connection = useToastedAction((text) => onShowToast(`Error: ${text}`));
  const connecting = connection.busy;

  function choose(id: string) {
    setProvider(id);
    setModel(cloudProviderModel(id));
  }

  async function connect() {
    const sentKey = key;
    await connection.run(async () => {
      const result = await api.agentsProviderConnect({
        body: { provider, model_name: model.trim(), api_key: key.trim(), sync_vault_to_vurad: syncVault },
      });
      onAgentCreated(result.agent);
      setModels(result.available_models);
      const vaultNote = serviceText(result.vault_note, tr);
      setTimeout(() => setNote(vaultNote), 0);
      // A key typed for the next provider while this one was linked stays in the field.
      setKey(clearedIfSent(sentKey, ""));
      onShowToast(`${result.agent.name} — ${vaultNote}`);
    });
  }

  return (
    <div className="ag-panel" data-testid="ag-providers">
      <div className="ag-cards">
        <ChoiceButtons
          className="ag-provider-card"
          value={provider}
          onChange={choose}
          choices={CLOUD_PROVIDERS.map((choice) => ({
            id: choice.id,
            testId: "ag-cloud-card",
            label: (
              <>
                <Cloud size={16} />
                <strong>{choice.name}</strong>
                <span className="ag-muted small">{choice.model}</span>
              </>
            ),
          }))}
        />
      </div>
      <FormCard title={tr("Szolgáltató bekötése", "Link a provider")}>
        <Select testId="ag-cloud-provider" value={provider} onChange={choose} options={namedOptions(CLOUD_PROVIDERS)} />
        <TextInput testId="ag-cloud-model" placeholder={tr("Modell", "Model")} value={model} onValue={setModel} />
        <TextInput
          testId="ag-cloud-key"
          type="password"
          autoComplete="off"
          placeholder={tr("API kulcs (nem kötelező)", "API key (optional)")}
          value={key}
          onValue={setKey}
        />
        <Checkbox
          className="ag-muted small"
          checked={syncVault}
          onChange={setSyncVault}
          label={tr("Titkosított Vault-kötés a felhőszolgáltatáshoz", "Encrypted vault binding for the cloud service")}
        />
        <button className="primary" data-testid="ag-cloud-connect" disabled={connecting} onClick={() => void connect()}>
          <Plus size={14} /> {connecting ? tr("Bekötés...", "Connecting...") : tr("Bekötés", "Connect")}
        </button>
        {models.length > 0 && (
          <div className="ag-row" data-testid="ag-cloud-models">
            {models.map((entry) => (
              <button key={entry} className="ag-chip toggle" onClick={() => setModel(entry)}>
                {entry}
              </button>
            ))}
          </div>
        )}
        {note && (
          <div className="ag-muted small" data-testid="ag-cloud-note">
            {note}
          </div>
        )}
      </FormCard>
    </div>
  );
}
