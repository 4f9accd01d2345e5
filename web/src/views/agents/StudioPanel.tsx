// The agent studio: an agent's blueprint of twelve pillars, edited from the marketplace
// catalogue of building blocks, and saved whole.
import { confirmDropChanges } from "../../components/unsaved-close";
import { Plus, Save, X } from "lucide-react";
import { useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { serviceText } from "../../helpers/service-texts";
import { api } from "../../shell/api";
import {
  addMarketplaceItem,
  PILLARS,
  removePillarValue,
  type Agent,
  type Blueprint,
  type MarketplaceItem,
} from "./agent-rules";
import { blueprintNodes, type BlueprintNode } from "./workforce-rules";
import { Select } from "../../components/Select";
import { errorText } from "../../components/error-text";
import { TextArea, TextInput } from "../../components/TextInput";
import { namedOptions } from "../../components/select-options";
import { CATEGORY_LABELS, labelledOptions, labelOf, LOOP_MODE_LABELS, PILLAR_LABELS } from "./agent-code-labels";
import { FormCard } from "./FormCard";
import { useLiveLoad } from "../../components/useLiveLoad";
import { useToastedAction } from "../../components/useToastedAction";

const CATEGORIES = ["all", ...PILLARS, "prompts", "human_loop"];
const LOOP_MODES = ["in_the_loop", "on_the_loop", "autonomous"];

export default function StudioPanel(props: { agents: Agent[]; onShowToast: (text: string) => void }) {
  const { tr, trf } = useI18n();
  const { agents, onShowToast: toast } = props;
  const [agentId, setAgentId] = useState("");
  // The blueprint with the agent it was read for: while another agent's one loads, none is shown,
  // so no edit or save lands on the agent chosen before.
  // `edited`: changed here since it was read or saved.
  const [loaded, setLoaded] = useState<{ agentId: string; blueprint: Blueprint; edited?: boolean } | null>(null);
  const [category, setCategory] = useState("all");
  const [search, setSearch] = useState("");
  const [items, setItems] = useState<MarketplaceItem[]>([]);
  const saveAction = useToastedAction((text) => toast(`Error: ${text}`));
  const saving = saveAction.busy;
  const chosen = agentId || agents[0]?.id || "agt_codex";
  const blueprint = loaded?.agentId === chosen ? loaded.blueprint : null;
  // An edit holds the studio on its agent: the default (the list's first agent) could otherwise
  // change under it when the agent list is read again, and load another blueprint over the edits.
  const setBlueprint = (next: Blueprint) => {
    if (!agentId) setAgentId(chosen);
    setLoaded({ agentId: chosen, blueprint: next, edited: true });
  };
  // Another agent's blueprint is read in place of this one's: unsaved edits go only once the user
  // says so.
  const chooseAgent = (next: string) => {
    if (next === chosen) return;
    const name = agents.find((agent) => agent.id === chosen)?.name ?? chosen;
    if (loaded?.agentId === chosen && loaded.edited && !confirmDropChanges(trf, name)) return;
    setAgentId(next);
  };

  // The chosen agent's blueprint, loaded again whenever the agent changes (not when the frame
  // hands a new toast function, which would throw away the edits).
  useLiveLoad(
    chosen,
    () => api.agentBlueprintGet(chosen),
    (answer: Blueprint) => setLoaded({ agentId: chosen, blueprint: answer }),
    (failure) => toast(`Error: ${errorText(failure)}`),
  );

  useLiveLoad(
    JSON.stringify([category, search]),
    () => api.agentsMarketplace({ query: search.trim() ? { category, q: search } : { category } }),
    (found: MarketplaceItem[]) => setItems(found),
  );

  async function save() {
    if (!blueprint) return;
    const sent = blueprint;
    await saveAction.run(async () => {
      const forAgent = chosen;
      const saved = await api.agentBlueprintPut(sent.agent_id, { body: sent });
      // Another agent chosen meanwhile keeps its own blueprint, and edits made while the save ran
      // stay on screen (unsaved) instead of being replaced by what was sent.
      setLoaded((current) =>
        current && (current.agentId !== forAgent || current.blueprint !== sent)
          ? current
          : { agentId: forAgent, blueprint: saved },
      );
      toast(tr("Agent Studio konfiguráció elmentve.", "Agent blueprint saved."));
    });
  }

  function nodeTitle(node: BlueprintNode): string {
    if (node.id === "context") return tr("Kontextus & tudás", "Context & Knowledge");
    if (node.id === "brain") return tr("Agy & persona", "Brain & Persona");
    if (node.id === "capabilities") return tr("Képességek", "Capabilities");
    return tr("Korlátok & ember a hurokban", "Guardrails & Human Loop");
  }

  function nodeValue(node: BlueprintNode, shown: Blueprint): string {
    if (node.id === "brain") return shown.persona || tr("Nincs persona megadva", "No persona set");
    if (node.id === "guardrails") return `${node.count} · ${labelOf(LOOP_MODE_LABELS, shown.human_loop_mode, tr)}`;
    return String(node.count);
  }

  // A text control's value and handler for one text of the shown blueprint.
  const blueprintText = (shown: Blueprint, key: "persona" | "system_prompt" | "escalation_rule") => ({
    value: shown[key],
    onValue: (value: string) => setBlueprint({ ...shown, [key]: value }),
  });

  return (
    <div className="ag-studio" data-testid="ag-studio">
      <FormCard title={tr("Agent blueprint", "Agent blueprint")}>
        <Select
          testId="ag-studio-agent"
          value={chosen}
          onChange={chooseAgent}
          options={
            agents.length
              ? namedOptions(agents.map((agent) => ({ ...agent, name: serviceText(agent.name, tr) })))
              : [{ value: "agt_codex", label: "agt_codex" }]
          }
        />
        {blueprint && (
          <>
            <div className="ag-nodes" data-testid="ag-studio-nodes">
              {blueprintNodes(blueprint).map((node) => (
                <button
                  key={node.id}
                  className="ag-node"
                  data-testid="ag-studio-node"
                  data-node={node.id}
                  onClick={() => setCategory(node.filter)}
                >
                  <span className="ag-muted small">{nodeTitle(node)}</span>
                  <strong data-testid="ag-studio-node-value">{nodeValue(node, blueprint)}</strong>
                </button>
              ))}
            </div>
            <TextInput
              testId="ag-studio-persona"
              placeholder={tr("Nincs persona megadva", "No persona set")}
              {...blueprintText(blueprint, "persona")}
            />
            <Select
              value={blueprint.human_loop_mode}
              onChange={(value) => setBlueprint({ ...blueprint, human_loop_mode: value })}
              options={labelledOptions(LOOP_MODES, LOOP_MODE_LABELS, tr)}
            />
            <TextArea
              placeholder={tr("Rendszerprompt", "System prompt")}
              {...blueprintText(blueprint, "system_prompt")}
            />
            <TextInput
              placeholder={tr("Eszkalációs szabály", "Escalation rule")}
              {...blueprintText(blueprint, "escalation_rule")}
            />
            {PILLARS.map((pillar) => (
              <div key={pillar} className="ag-row" data-testid="ag-pillar" data-pillar={pillar}>
                <button className="low" onClick={() => setCategory(pillar)}>
                  {labelOf(PILLAR_LABELS, pillar, tr)} ({blueprint[pillar].length})
                </button>
                {blueprint[pillar].map((value) => (
                  <span key={value} className="ag-chip">
                    <code>{value}</code>{" "}
                    <button
                      className="low"
                      title={tr("Eltávolítás", "Remove")}
                      onClick={() => setBlueprint(removePillarValue(blueprint, pillar, value))}
                    >
                      <X size={11} />
                    </button>
                  </span>
                ))}
                {!blueprint[pillar].length && (
                  <span className="ag-muted small">
                    {tr("Nincs elem — válassz jobbra!", "Empty — pick on the right")}
                  </span>
                )}
              </div>
            ))}
          </>
        )}
        <button
          className="primary"
          data-testid="ag-studio-save"
          disabled={saving || !blueprint}
          onClick={() => void save()}
        >
          <Save size={14} /> {tr("Blueprint mentése", "Save Blueprint")}
        </button>
      </FormCard>
      <FormCard title={tr("Piactér", "Marketplace")}>
        <div className="ag-row">
          <TextInput
            testId="ag-market-search"
            placeholder={tr("Keresés a piactéren", "Search the marketplace")}
            value={search}
            onValue={setSearch}
          />
          <Select
            testId="ag-market-category"
            value={category}
            onChange={setCategory}
            options={labelledOptions(CATEGORIES, CATEGORY_LABELS, tr)}
          />
          <span className="ag-muted small" data-testid="ag-market-count">
            {items.length}
          </span>
        </div>
        <div className="ag-market">
          {items.map((item) => (
            <div key={item.id} className="ag-market-item" data-testid="ag-market-item">
              <div>
                {/* A tool is named by the identifier an agent calls it by. */}
                <strong>
                  {item.category === "tools" ? <code>{item.name}</code> : serviceText(item.name, tr)}
                </strong>{" "}
                <span className="ag-chip subtle">{labelOf(CATEGORY_LABELS, item.category, tr)}</span>
                <div className="ag-muted small">{serviceText(item.description, tr)}</div>
                <code className="small">{item.spec_value}</code>
              </div>
              <button
                disabled={!blueprint}
                onClick={() => blueprint && setBlueprint(addMarketplaceItem(blueprint, item))}
                title={tr("Hozzáadás", "Add")}
              >
                <Plus size={13} />
              </button>
            </div>
          ))}
        </div>
      </FormCard>
    </div>
  );
}
