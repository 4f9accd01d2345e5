// The connectors' channels tab: the provider gallery that opens a new channel's form, and the
// channels as cards or list rows with their state, test, sync, inbox, edit and delete.
import { Bot, CheckCircle2, Inbox, LayoutGrid, List, Pencil, RefreshCw, Trash2, type LucideIcon } from "lucide-react";
import {
  authBadge,
  discoveredChats,
  kProviders,
  mcpToolCount,
  parseConfig,
  statusText,
  statusTone,
  syncs,
} from "./connectors-rules";
import type { Draevolinth } from "./useDraevolinth";
import { ToolButtons, type Tool } from "../../components/ToolButtons";
import { ChoiceButtons } from "../../components/ChoiceButtons";

export function ChannelsTab({ connectors }: { connectors: Draevolinth }) {
  const { tr, trf } = connectors;
  return (
    <div className="st-body">
      <div className="st-row">
        <strong className="st-grow">{tr("Szolgáltatások", "Connectors")}</strong>
        <span className="cn-switch" role="group" aria-label={tr("Megjelenítés", "Layout")}>
          <ChoiceButtons
            pressed
            value={connectors.layout}
            onChange={connectors.setLayout}
            choices={[
              { id: "grid", title: tr("Rács", "Grid"), label: <LayoutGrid size={14} />, testId: "cn-layout-grid" },
              { id: "list", title: tr("Lista", "List"), label: <List size={14} />, testId: "cn-layout-list" },
            ]}
          />
        </span>
      </div>
      <div className="cn-gallery">
        {kProviders.map((provider) => (
          <button
            key={provider.id}
            type="button"
            className="fc-card cn-provider"
            data-testid={`cn-provider-${provider.id}`}
            onClick={() => connectors.openNew(provider.id)}
          >
            <strong>{provider.label}</strong>
            <span className="fc-muted">{tr(provider.hu, provider.en)}</span>
          </button>
        ))}
      </div>
      {connectors.loaded && !connectors.loadError && connectors.channels.length === 0 && (
        <p className="fc-muted">
          {tr(
            "Még nincs bekötött csatorna. Kattints fent egy szolgáltatásra a Vault-védett csatlakoztatáshoz.",
            "No configured channels yet. Pick a connector above to link credentials inside VO Daduz.",
          )}
        </p>
      )}
      {!connectors.loaded && connectors.channels.length === 0 && (
        <div className="skeleton skeleton-list" data-testid="cn-placeholder">
          <div className="skeleton-block" />
          <div className="skeleton-block" />
        </div>
      )}
      <div
        className={connectors.layout === "grid" ? "cn-grid" : "cn-list"}
        data-testid="cn-channels"
        data-layout={connectors.layout}
      >
        {connectors.channels.map((record) => {
          const config = parseConfig(record.config_json);
          const telegram = record.provider === "telegram";
          const botUser = String(config.bot_username ?? "");
          const counts = (
            <>
              {telegram && (
                <span className="cn-badge" data-testid="cn-chat-count">
                  {trf("{0} chat", "{0} chat(s)", [discoveredChats(config).length])}
                </span>
              )}
              {record.provider === "mcp" && (
                <span className="cn-badge" data-testid="cn-tool-count">
                  {trf("{0} eszköz", "{0} tool(s)", [mcpToolCount(config)])}
                </span>
              )}
            </>
          );
          const scope = (
            <span className="cn-badge">
              {record.sync_scope === "quendrial_vurad"
                ? tr("Titkosított felhő szinkron", "Encrypted cloud sync")
                : tr("Csak ezen a gépen", "This machine only")}
            </span>
          );
          const status = (
            <span className={`cn-badge ${statusTone(record.status)}`} data-testid="cn-status">
              {statusText(record.status, tr)}
            </span>
          );
          const testDetail = connectors.tested[record.id] && (
            <div
              className={`cn-test-detail ${connectors.tested[record.id].ok ? "good" : "bad"}`}
              data-testid="cn-test-detail"
            >
              {connectors.tested[record.id].detail}
            </div>
          );
          // A request about this channel: its buttons wait while one runs.
          const request = (testId: string, Icon: LucideIcon, label: string, send: () => Promise<unknown>) => (
            <button
              type="button"
              data-testid={testId}
              disabled={connectors.busy.has(record.id)}
              onClick={() => void send()}
            >
              <Icon size={14} /> {label}
            </button>
          );
          const test = request("cn-test", CheckCircle2, tr("Teszt", "Test"), () => connectors.runTest(record));
          const sync =
            syncs(record) && request("cn-sync", RefreshCw, tr("Szinkron", "Sync"), () => connectors.runSync(record));
          const open = (label: string) => (
            <button
              type="button"
              data-testid="cn-open"
              onClick={() => {
                connectors.selectChannel(record.id);
                connectors.setTab("inbox");
              }}
            >
              <Inbox size={14} /> {label}
            </button>
          );
          const editTools: Tool[] = [
            {
              title: tr("Szerkesztés", "Edit"),
              icon: <Pencil size={14} />,
              onClick: () => connectors.openEdit(record),
              disabled: connectors.deleting.has(record.id),
              testId: "cn-edit",
            },
            {
              title: tr("Törlés", "Delete"),
              icon: <Trash2 size={14} />,
              onClick: () => void connectors.remove(record),
              disabled: connectors.busy.has(record.id),
              testId: "cn-delete",
            },
          ];
          const list = connectors.layout === "list";
          return (
            <div
              key={record.id}
              className={`fc-card cn-channel ${list ? "cn-row" : "cn-card"}`}
              data-testid="cn-channel"
              data-name={record.name}
            >
              {list ? (
                <>
                  <div className="st-row">
                    <strong className="two-lines">{record.name}</strong>
                    {botUser && <span className="fc-muted">{botUser}</span>}
                    <span className="st-grow" />
                    <span className="cn-badge">{authBadge(record.auth_mode, tr)}</span>
                    {status}
                    {counts}
                    {scope}
                  </div>
                  <div className="st-row">
                    <span className="fc-muted st-grow st-wrap" data-testid="cn-endpoint">
                      {record.endpoint_url || botUser || record.provider}
                    </span>
                    {test}
                    {sync}
                    {open(tr("Megnyitás", "Open"))}
                    <ToolButtons tools={editTools} />
                  </div>
                  {testDetail}
                </>
              ) : (
                <>
                  <div className="st-row">
                    <strong className="st-grow two-lines">{record.name}</strong>
                    {status}
                  </div>
                  {botUser && <div className="fc-muted">{botUser}</div>}
                  <div className="cn-badges">
                    <span className="cn-badge">{authBadge(record.auth_mode, tr)}</span>
                    {scope}
                    {record.has_secret && (
                      <span className="cn-badge good">
                        {config.secret_storage === "device_sealed"
                          ? tr("Eszközkulcs (titkosítva)", "Device-Sealed")
                          : tr("Vault titkosítva", "Vault Encrypted")}
                      </span>
                    )}
                    {counts}
                    {telegram && config.poll_enabled !== false && (
                      <span className="cn-badge good" data-testid="cn-live">
                        {tr("Élő figyelés", "Live Polling")}
                      </span>
                    )}
                  </div>
                  {testDetail}
                  {telegram && !record.has_secret && (
                    <div className="cn-warning" data-testid="cn-token-missing">
                      {tr("Hiányzik a bot token.", "The bot token is missing.")}
                    </div>
                  )}
                  <div className="st-row cn-actions">
                    {open(tr("Bejövő & Válasz", "Inbox & Reply"))}
                    {test}
                    {sync}
                    <ToolButtons
                      tools={[
                        {
                          title: tr("Ruvellan bot szabály hozzáadása", "Create Ruvellan Bot Rule"),
                          icon: <Bot size={14} />,
                          onClick: telegram ? connectors.openRuvellan : undefined,
                          testId: "cn-automations",
                        },
                        ...editTools,
                      ]}
                    />
                  </div>
                </>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
