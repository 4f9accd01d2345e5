// The MCP tab: the agents' own tokens (each opens the service's MCP endpoint and nothing else, and
// its calls act as the agent it names), listed with their use and a revoke button; a new token for
// an agent with the configuration per MCP client that carries it (Enter in the agent field makes
// it, as the card's primary button); and the endpoint, the stdio command and the bearer token of
// those settings. A token is shown only in the answer that made
// it (the service keeps its hash), and stays hidden there too until asked.
import { Check, Copy, Eye, EyeOff, KeyRound, Trash2 } from "lucide-react";
import { useCallback, useState } from "react";
import { useFlashText } from "../../components/useFlashText";
import { useI18n } from "../../i18n/I18nProvider";
import { api } from "../../shell/api";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { TextInput } from "../../components/TextInput";
import { useToastedAction } from "../../components/useToastedAction";
import { formatDateTime } from "../../helpers/format";
import type { McpAgentTokenListDto } from "../../generated/records";
import { clientHint, maskToken } from "./agent-rules";
import { FormCard } from "./FormCard";

export interface McpConfig {
  http_url: string;
  stdio_command: string;
  bearer_token: string;
  tool_count: number;
  clients: Array<{ id: string; name: string; description: string; config_json: string }>;
}

export type McpAgentTokens = McpAgentTokenListDto;

/** The agent the settings are for when the field is left empty, as the service names it. */
export const DEFAULT_MCP_AGENT = "mcp-agent";

export default function McpPanel(props: {
  /** The settings made last in this view (with the token they carry), or none yet. */
  config: McpConfig | null;
  onConfig: (config: McpConfig) => void;
  tokens: McpAgentTokens | null;
  onTokens: (tokens: McpAgentTokens) => void;
  /** The chosen client, kept by the view across tabs; the first one when it is not offered. */
  chosen: string;
  onChosen: (id: string) => void;
  onShowToast: (text: string) => void;
}) {
  const { tr, trf, bcp47 } = useI18n();
  const { config, tokens, chosen, onChosen: setChosen, onShowToast } = props;
  const [copied, flashCopied] = useFlashText(1800);
  const [tokenVisible, setTokenVisible] = useState(false);
  const [agent, setAgent] = useState("");
  // A failed issue or revoke is told as a failure: "Error: " and the service's message.
  const toastFailure = useCallback((text: string) => onShowToast(`Error: ${text}`), [onShowToast]);
  const issuing = useToastedAction(toastFailure);
  const revoking = useToastedAction(toastFailure);
  const client = config?.clients.find((entry) => entry.id === chosen) ?? config?.clients[0];

  async function copy(marker: string, text: string) {
    try {
      await navigator.clipboard.writeText(text);
      flashCopied(marker);
      onShowToast(tr("Vágólapra másolva.", "Copied to clipboard."));
    } catch {
      // the clipboard refused; nothing was copied
    }
  }

  const refreshTokens = async () => {
    try {
      props.onTokens(await api.mcpAgentTokensList());
    } catch {
      // the list shown stays
    }
  };

  const issue = () =>
    issuing.run(async () => {
      const named = agent.trim() || DEFAULT_MCP_AGENT;
      const made = (await api.mcpConfigSnippets({ query: { agent: named } })) as McpConfig;
      setTokenVisible(false);
      props.onConfig(made);
      onShowToast(trf("Új token: {0}", "New token: {0}", [named]));
      await refreshTokens();
    });

  const revoke = (id: string) =>
    revoking.run(async () => {
      props.onTokens(await api.mcpAgentTokenRevoke(id));
      onShowToast(tr("Agent token visszavonva.", "Agent token revoked."));
    });

  const copyButton = (marker: string, text: string) => (
    <button className="low" data-testid={`ag-copy-${marker}`} onClick={() => void copy(marker, text)}>
      {copied === marker ? <Check size={13} /> : <Copy size={13} />}
    </button>
  );
  const shown = (text: string) => (tokenVisible || !config ? text : maskToken(text, config.bearer_token));
  const toolCount = tokens?.tool_count ?? config?.tool_count ?? 0;

  return (
    <FormCard title={<>{trf("MCP szerver · {0} eszköz", "MCP server · {0} tools", [toolCount])}</>} testId="ag-mcp">
      <p className="ag-muted small" data-testid="ag-mcp-token-note">
        {tr(
          "Minden agent saját tokent kap: ez csak az MCP végpontot nyitja meg, a szolgáltatás többi útvonalát nem, és a hívásai mindig a token agentjének nevében futnak, így rájuk az ő hozzáférési szabálya vonatkozik.",
          "Each agent gets a token of its own: it opens the MCP endpoint and no other route of the service, and its calls always act as the token's agent, so that agent's scope policy applies to them.",
        )}
      </p>
      <div className="ag-row">
        <TextInput
          testId="ag-mcp-agent"
          placeholder={trf("Agent azonosító ({0})", "Agent id ({0})", [DEFAULT_MCP_AGENT])}
          value={agent}
          onValue={setAgent}
        />
        <button className="primary" data-testid="ag-mcp-issue" disabled={issuing.busy} onClick={() => void issue()}>
          <KeyRound size={13} /> {tr("Token és beállítások készítése", "Create token and settings")}
        </button>
      </div>
      <p className="ag-muted small">
        {tr(
          "Az új token az agent korábbi tokenjét visszavonja. A token csak most látható: másold be most a kliensbe.",
          "A new token revokes the agent's earlier one. The token is shown only now: copy it into the client now.",
        )}
      </p>
      {tokens && tokens.tokens.length === 0 && (
        <div className="ag-muted small" data-testid="ag-mcp-no-tokens">
          {tr("Még nincs agent token.", "No agent tokens yet.")}
        </div>
      )}
      {tokens?.tokens.map((entry) => (
        <div className="ag-row" key={entry.id} data-testid="ag-mcp-token-row" data-agent={entry.agent_id}>
          <span>
            <strong>{entry.agent_id}</strong> <code className="ag-muted small">{entry.token_prefix}…</code>{" "}
            <span className="ag-muted small">
              {trf("Létrehozva: {0}", "Created: {0}", [formatDateTime(entry.created_at_ms, bcp47)])} ·{" "}
              {entry.last_used_at_ms
                ? trf("Utoljára használva: {0}", "Last used: {0}", [formatDateTime(entry.last_used_at_ms, bcp47)])
                : tr("Még nem használták", "Not used yet")}
            </span>
          </span>
          <button
            data-testid="ag-mcp-token-revoke"
            title={tr("Visszavonás", "Revoke")}
            disabled={revoking.busy}
            onClick={() => void revoke(entry.id)}
          >
            <Trash2 size={13} />
          </button>
        </div>
      ))}
      {config && (
        <>
          <div className="ag-row">
            <span className="ag-muted small">HTTP</span>
            <code data-testid="ag-mcp-snippet">{config.http_url}</code>
            {copyButton("url", config.http_url)}
          </div>
          <div className="ag-row">
            <span className="ag-muted small">stdio</span>
            <code>{`${config.stdio_command} mcp`}</code>
            {copyButton("stdio", `${config.stdio_command} mcp`)}
          </div>
          <div className="ag-row">
            <span className="ag-muted small">Bearer</span>
            <code data-testid="ag-mcp-token">{shown(config.bearer_token)}</code>
            <button
              className="low"
              data-testid="ag-mcp-token-toggle"
              title={tokenVisible ? tr("Elrejtés", "Hide") : tr("Megjelenítés", "Show")}
              onClick={() => setTokenVisible(!tokenVisible)}
            >
              {tokenVisible ? <EyeOff size={13} /> : <Eye size={13} />}
            </button>
            {copyButton("token", config.bearer_token)}
          </div>
          <div className="ag-row">
            <ChoiceButtons
              className="ag-chip toggle"
              value={client?.id ?? null}
              onChange={setChosen}
              choices={config.clients.map((entry) => ({ id: entry.id, label: entry.name, testId: "ag-mcp-client" }))}
            />
          </div>
          {client && (
            <>
              <div className="ag-row">
                <span className="ag-muted small" data-testid="ag-mcp-client-hint">
                  {clientHint(client, tr)}
                </span>
                {copyButton("client", client.config_json)}
              </div>
              <pre className="ag-snippet" data-testid="ag-mcp-config">
                {shown(client.config_json)}
              </pre>
            </>
          )}
        </>
      )}
    </FormCard>
  );
}
