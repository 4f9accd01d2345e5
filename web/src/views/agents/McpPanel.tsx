// The MCP tab: the service's MCP endpoint, its stdio command and bearer token, and a ready-made
// configuration per MCP client. The token stays hidden, in the configurations too, until asked.
import { Check, Copy, Eye, EyeOff } from "lucide-react";
import { useState } from "react";
import { useFlashText } from "../../components/useFlashText";
import { useI18n } from "../../i18n/I18nProvider";
import { ChoiceButtons } from "../../components/ChoiceButtons";
import { clientHint, maskToken } from "./agent-rules";
import { FormCard } from "./FormCard";

export interface McpConfig {
  http_url: string;
  stdio_command: string;
  bearer_token: string;
  tool_count: number;
  clients: Array<{ id: string; name: string; description: string; config_json: string }>;
}

export default function McpPanel(props: {
  config: McpConfig;
  /** The chosen client, kept by the view across tabs; the first one when it is not offered. */
  chosen: string;
  onChosen: (id: string) => void;
  onShowToast: (text: string) => void;
}) {
  const { tr, trf } = useI18n();
  const { config, chosen, onChosen: setChosen, onShowToast } = props;
  const [copied, flashCopied] = useFlashText(1800);
  const [tokenVisible, setTokenVisible] = useState(false);
  const client = config.clients.find((entry) => entry.id === chosen) ?? config.clients[0];

  async function copy(marker: string, text: string) {
    try {
      await navigator.clipboard.writeText(text);
      flashCopied(marker);
      onShowToast(tr("Vágólapra másolva.", "Copied to clipboard."));
    } catch {
      // the clipboard refused; nothing was copied
    }
  }

  const copyButton = (marker: string, text: string) => (
    <button className="low" data-testid={`ag-copy-${marker}`} onClick={() => void copy(marker, text)}>
      {copied === marker ? <Check size={13} /> : <Copy size={13} />}
    </button>
  );
  const shown = (text: string) => (tokenVisible ? text : maskToken(text, config.bearer_token));

  return (
    <FormCard
      title={<>{trf("MCP szerver · {0} eszköz", "MCP server · {0} tools", [config.tool_count])}</>}
      testId="ag-mcp"
    >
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
    </FormCard>
  );
}
