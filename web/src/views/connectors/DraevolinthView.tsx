// The messaging connectors module (`draevolinth`): the provider gallery and the channels with
// their provider forms, tests and syncs; the inbox of one channel with compose, drafts, approval,
// edits and deletes, acting as a role so the service applies that role's channel rights; and the
// channels' default rights. Secrets are typed here and kept by the service; none is shown back.
import { Bot, CheckCircle2, Inbox, LayoutGrid, List, Pencil, PlugZap, RefreshCw, Send, Trash2 } from "lucide-react";
import type { ModuleViewProps } from "../../shell/views";
import {
  authBadge,
  chatFilterLabel,
  discoveredChats,
  kAllChats,
  kModes,
  kProviders,
  mcpToolCount,
  messageMetadata,
  messageTone,
  parseConfig,
  statusTone,
  syncs,
} from "./connectors-rules";
import { useDraevolinth, kPerms } from "./useDraevolinth";
import "../../styles/commander.css";
import "../../styles/storage.css";
import "./connectors.css";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { FormDialog } from "../../components/FormDialog";
import { Select } from "../../components/Select";
import { TabStrip } from "../../components/TabStrip";
import { TextArea, TextInput } from "../../components/TextInput";

export default function DraevolinthView(props: ModuleViewProps) {
  const connectors = useDraevolinth(props);
  const { tr, trf, form, editing, channel } = connectors;

  return (
    <section className="storage-view connectors-view" data-testid="connectors-view">
      <header className="st-head">
        <PlugZap size={18} />
        <strong>Draevolinth</strong>
        <span className="fc-muted">{trf("{0} csatorna", "{0} channel(s)", [connectors.channels.length])}</span>
        <span className="st-grow" />
        <button type="button" title={tr("Frissítés", "Refresh")} onClick={() => void connectors.load()}>
          <RefreshCw size={14} />
        </button>
      </header>
      {connectors.loadError && (
        <div className="cn-warning" role="alert">
          {connectors.loadError}
        </div>
      )}
      <TabStrip
        as="nav"
        className="cn-tabs"
        tabs={connectors.tabs.map(([id, label]) => ({ id, label, testId: `cn-tab-${id}` }))}
        value={connectors.tab}
        onChange={connectors.setTab}
      />

      {connectors.tab === "channels" && (
        <div className="st-body">
          <div className="st-row">
            <strong className="st-grow">{tr("Szolgáltatások", "Connectors")}</strong>
            <span className="cn-switch" role="group" aria-label={tr("Megjelenítés", "Layout")}>
              {(
                [
                  ["grid", tr("Rács", "Grid"), LayoutGrid],
                  ["list", tr("Lista", "List"), List],
                ] as const
              ).map(([layout, title, Icon]) => (
                <button
                  key={layout}
                  type="button"
                  data-testid={`cn-layout-${layout}`}
                  aria-pressed={connectors.layout === layout}
                  className={connectors.layout === layout ? "on" : ""}
                  title={title}
                  onClick={() => connectors.setLayout(layout)}
                >
                  <Icon size={14} />
                </button>
              ))}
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
          {connectors.loaded && connectors.channels.length === 0 && (
            <p className="fc-muted">
              {tr(
                "Még nincs bekötött csatorna. Kattints fent egy szolgáltatásra a Vault-védett csatlakoztatáshoz.",
                "No configured channels yet. Pick a connector above to link credentials inside VO Daduz.",
              )}
            </p>
          )}
          {!connectors.loaded && connectors.channels.length === 0 && <div className="fc-card cn-placeholder" />}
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
                  {record.status}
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
              const test = (
                <button
                  type="button"
                  data-testid="cn-test"
                  disabled={connectors.busy === record.id}
                  onClick={() => void connectors.runTest(record)}
                >
                  <CheckCircle2 size={14} /> {tr("Teszt", "Test")}
                </button>
              );
              const sync = syncs(record) && (
                <button
                  type="button"
                  data-testid="cn-sync"
                  disabled={connectors.busy === record.id}
                  onClick={() => void connectors.runSync(record)}
                >
                  <RefreshCw size={14} /> {tr("Szinkron", "Sync")}
                </button>
              );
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
              const edit = (
                <button
                  type="button"
                  data-testid="cn-edit"
                  title={tr("Szerkesztés", "Edit")}
                  onClick={() => connectors.openEdit(record)}
                >
                  <Pencil size={14} />
                </button>
              );
              const remove_ = (
                <button
                  type="button"
                  data-testid="cn-delete"
                  title={tr("Törlés", "Delete")}
                  onClick={() => void connectors.remove(record)}
                >
                  <Trash2 size={14} />
                </button>
              );
              if (connectors.layout === "list") {
                return (
                  <div
                    key={record.id}
                    className="fc-card cn-channel cn-row"
                    data-testid="cn-channel"
                    data-name={record.name}
                  >
                    <div className="st-row">
                      <strong>{record.name}</strong>
                      {botUser && <span className="fc-muted">{botUser}</span>}
                      <span className="st-grow" />
                      <span className="cn-badge">{authBadge(record.auth_mode, tr)}</span>
                      {status}
                      {counts}
                      {scope}
                    </div>
                    <div className="st-row">
                      <span className="fc-muted st-grow">{record.endpoint_url || botUser || record.provider}</span>
                      {test}
                      {sync}
                      {open(tr("Megnyitás", "Open"))}
                      {edit}
                      {remove_}
                    </div>
                    {testDetail}
                  </div>
                );
              }
              return (
                <div
                  key={record.id}
                  className="fc-card cn-channel cn-card"
                  data-testid="cn-channel"
                  data-name={record.name}
                >
                  <div className="st-row">
                    <strong className="st-grow">{record.name}</strong>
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
                    {telegram && props.onOpenModule && (
                      <button
                        type="button"
                        data-testid="cn-automations"
                        title={tr("Ruvellan bot szabály hozzáadása", "Create Ruvellan Bot Rule")}
                        onClick={() => props.onOpenModule?.("ruvellan")}
                      >
                        <Bot size={14} />
                      </button>
                    )}
                    {edit}
                    {remove_}
                  </div>
                </div>
              );
            })}
          </div>
        </div>
      )}

      {connectors.tab === "inbox" && (
        <div className="st-body">
          <div className="st-row">
            <Select
              testId="cn-inbox-channel"
              value={connectors.selected}
              onChange={(value) => connectors.selectChannel(value)}
              options={[
                { value: "", label: tr("— Válassz csatornát —", "— Select channel —") },
                ...connectors.channels.map((record) => ({
                  value: record.id,
                  label: (
                    <>
                      {record.name}({record.provider})
                    </>
                  ),
                })),
              ]}
            />
            <Select
              testId="cn-role"
              value={connectors.role}
              onChange={(value) => connectors.setRole(value)}
              options={[
                { value: "", label: tr("Szerepkör: Teljes (Admin)", "Actor Role: Unrestricted") },
                ...connectors.roles.map((entry) => ({
                  value: entry.id,
                  label: trf("Szerepkör teszt: {0}", "Act as Role: {0}", [entry.name]),
                })),
              ]}
            />
            {channel?.provider === "telegram" && (
              <Select
                testId="cn-chat-filter"
                value={connectors.chatFilter}
                onChange={(value) => {
                  connectors.setChatFilter(value);
                  if (value !== kAllChats) connectors.setTarget(value);
                }}
                options={[
                  { value: kAllChats, label: tr("Minden Telegram chat", "All Telegram chats") },
                  ...connectors.chats.map((chat) => ({ value: chat.chat_id, label: chatFilterLabel(chat) })),
                ]}
              />
            )}
            {channel && syncs(channel) && (
              <button
                type="button"
                data-testid="cn-inbox-sync"
                disabled={connectors.busy === channel.id}
                onClick={() => void connectors.runSync(channel)}
              >
                <RefreshCw size={14} />{" "}
                {channel.provider === "telegram"
                  ? tr("Telegram szinkronizálás", "Sync Telegram")
                  : channel.provider === "teams"
                    ? tr("Teams szinkronizálás", "Sync Teams")
                    : tr("Slack szinkronizálás", "Sync Slack")}
              </button>
            )}
            <button
              type="button"
              title={tr("Frissítés", "Refresh")}
              onClick={() => void connectors.loadMessages(false)}
            >
              <RefreshCw size={14} />
            </button>
          </div>
          {channel && (
            <form
              className="fc-card st-form"
              data-testid="cn-compose"
              onSubmit={(event) => {
                event.preventDefault();
                void connectors.compose(false);
              }}
            >
              {connectors.answering && (
                <span className="cn-badge">
                  {trf("Válasz erre: {0}", "Replying to: {0}", [connectors.answering])}{" "}
                  <button type="button" onClick={() => connectors.setAnswering("")}>
                    ×
                  </button>
                </span>
              )}
              {channel.provider === "telegram" && (
                <label>
                  {tr("Cél chat", "Target chat")}
                  <TextInput
                    list="cn-chats"
                    testId="cn-target"
                    value={connectors.target}
                    placeholder={tr("— Válassz vagy írj be Chat ID-t —", "— Pick or enter Chat ID —")}
                    onValue={connectors.setTarget}
                  />
                  <datalist id="cn-chats">
                    {connectors.chats.map((chat) => (
                      <option key={chat.chat_id} value={chat.chat_id}>
                        {chat.title}
                      </option>
                    ))}
                  </datalist>
                </label>
              )}
              <label>
                {tr("Tárgy", "Subject")}
                <TextInput testId="cn-subject" value={connectors.subject} onValue={connectors.setSubject} />
              </label>
              <label>
                {tr("Üzenet", "Message")}
                <TextArea testId="cn-body" value={connectors.body} onValue={connectors.setBody} />
              </label>
              {connectors.composeError && (
                <div className="cn-warning" data-testid="cn-compose-error">
                  {connectors.composeError}
                </div>
              )}
              <div className="st-row">
                <button type="submit" className="primary" data-testid="cn-send">
                  <Send size={14} />{" "}
                  {channel.provider === "telegram" ? tr("Küldés Telegramra", "Send to Telegram") : tr("Küldés", "Send")}
                </button>
                <button type="button" data-testid="cn-save-draft" onClick={() => void connectors.compose(true)}>
                  {tr("Piszkozat mentése", "Save Draft")}
                </button>
              </div>
            </form>
          )}
          {channel && connectors.messages.length === 0 && (
            <p className="fc-muted">
              {channel.provider === "telegram"
                ? tr(
                    "Még nincs szinkronizált üzenet. Küldj egy /start üzenetet a botnak Telegramon, majd kattints a „Telegram szinkronizálás” gombra!",
                    "No synced messages yet. Send /start to the bot on Telegram, then press “Sync Telegram”.",
                  )
                : tr("Nincs még üzenet ezen a csatornán.", "No messages in this channel yet.")}
            </p>
          )}
          {connectors.shown.map((message) => {
            const metadata = messageMetadata(message.metadata_json);
            return (
              <div
                key={message.id}
                className="fc-card cn-message"
                data-testid="cn-message"
                data-status={message.status}
                data-direction={message.direction}
              >
                <div className="st-row">
                  <strong className="st-grow">{message.sender_label || message.sender_kind}</strong>
                  {message.direction === "inbound" && <span className="cn-badge">{tr("Bejövő", "Inbound")}</span>}
                  <span className={`cn-badge ${messageTone(message.status)}`}>{message.status}</span>
                </div>
                {message.subject && <div className="fc-muted">{message.subject}</div>}
                {typeof metadata.chat_id === "string" && <div className="fc-muted">chat: {metadata.chat_id}</div>}
                <div className="fc-muted">{new Date(message.created_at_ms).toLocaleString()}</div>
                <p className="cn-body" data-testid="cn-message-body">
                  {message.body}
                </p>
                <div className="st-row">
                  {message.status === "draft" && (
                    <button
                      type="button"
                      className="primary"
                      data-testid="cn-approve"
                      onClick={() => void connectors.approve(message)}
                    >
                      {tr("Jóváhagyás & Küldés", "Approve & Send")}
                    </button>
                  )}
                  <button
                    type="button"
                    data-testid="cn-reply"
                    onClick={() => {
                      connectors.setAnswering(message.id);
                      if (typeof metadata.chat_id === "string") connectors.setTarget(metadata.chat_id);
                    }}
                  >
                    {tr("Válasz", "Reply")}
                  </button>
                  <button type="button" onClick={() => connectors.setEditing({ id: message.id, body: message.body })}>
                    <Pencil size={14} />
                  </button>
                  <button type="button" onClick={() => void connectors.removeMessage(message)}>
                    <Trash2 size={14} />
                  </button>
                </div>
              </div>
            );
          })}
        </div>
      )}

      {connectors.tab === "permissions" && (
        <div className="st-body">
          <h3>{tr("Csatornák alapértelmezett jogai", "Default channel rights")}</h3>
          {connectors.channels.map((record) => (
            <div key={record.id} className="fc-card st-row" data-testid="cn-perms">
              <strong className="st-grow">{record.name}</strong>
              {kPerms.map((perm) => (
                <span key={perm} className={`cn-badge ${record.default_role_perms[perm] ? "good" : "bad"}`}>
                  {perm}: {record.default_role_perms[perm] ? tr("igen", "yes") : tr("nem", "no")}
                </span>
              ))}
            </div>
          ))}
        </div>
      )}

      {form && connectors.fields && (
        <FormDialog
          title={tr("Csatorna", "Channel")}
          testId="cn-form-dialog"
          busy={connectors.saving}
          onClose={() => connectors.setForm(null)}
          onSubmit={() => void connectors.save()}
          submitTestId="cn-form-save"
          submitDisabled={!form.draft.name.trim()}
          submitLabel={connectors.saving ? tr("Mentés…", "Saving…") : tr("Mentés", "Save")}
        >
          <div className="st-form" data-testid="cn-form">
            <Field label={tr("Név", "Name")}>
              <TextInput
                required
                testId="cn-form-name"
                value={form.draft.name}
                onValue={(name) => connectors.setDraft({ name })}
              />
            </Field>
            <Field label={tr("Szolgáltató", "Provider")}>
              <Select
                testId="cn-form-provider"
                value={form.draft.provider}
                onChange={(value) => connectors.changeProvider(value)}
                options={kProviders.map((provider) => ({ value: provider.id, label: provider.label }))}
              />
            </Field>
            {(kModes[form.draft.provider] ?? []).length > 0 && (
              <Field label={tr("Hitelesítés", "Authentication")}>
                <Select
                  testId="cn-form-mode"
                  value={form.draft.auth_mode}
                  onChange={(value) => connectors.setDraft({ auth_mode: value })}
                  options={kModes[form.draft.provider].map((mode) => ({
                    value: mode,
                    label: (
                      <>
                        {mode}· {authBadge(mode, tr)}
                      </>
                    ),
                  }))}
                />
              </Field>
            )}
            {connectors.fields.endpoint && (
              <Field
                label={
                  form.draft.provider === "telegram"
                    ? tr("Saját Bot API szerver (haladó)", "Own Bot API server (advanced)")
                    : tr("Végpont / cím", "Endpoint / address")
                }
              >
                <TextInput
                  testId="cn-form-endpoint"
                  value={form.draft.endpoint_url}
                  onValue={(endpoint_url) => connectors.setDraft({ endpoint_url })}
                />
              </Field>
            )}
            {connectors.fields.keys.map((key) => (
              <Field key={key} label={key}>
                <TextInput
                  testId={`cn-form-${key}`}
                  value={String(form.config[key] ?? "")}
                  onValue={(value) => connectors.setConfig(key, value)}
                />
              </Field>
            ))}
            {connectors.fields.secret && (
              <Field
                label={
                  <>
                    {form.draft.provider === "telegram" ? tr("Bot token", "Bot token") : tr("Titkos kulcs", "Secret")}
                    {form.id && (
                      <span className="cn-badge">
                        {form.hasSecret
                          ? tr("Kulcs tárolva", "Secret Stored")
                          : tr("Nincs kulcs mentve", "No Secret Saved")}
                      </span>
                    )}
                  </>
                }
              >
                <span className="st-row fc-row-inline">
                  <TextInput
                    testId="cn-form-secret"
                    type={connectors.showSecret ? "text" : "password"}
                    autoComplete="off"
                    value={form.draft.secret_value}
                    placeholder={
                      form.hasSecret ? tr("Üresen hagyva a tárolt marad", "Leave empty to keep the stored one") : ""
                    }
                    onValue={(secret_value) => connectors.setDraft({ secret_value })}
                  />
                  <button type="button" onClick={() => connectors.setShowSecret(!connectors.showSecret)}>
                    {connectors.showSecret ? tr("Elrejt", "Hide") : tr("Mutat", "Show")}
                  </button>
                </span>
              </Field>
            )}
            {form.draft.provider === "telegram" && (
              <div className="st-row">
                <button type="button" data-testid="cn-form-probe" onClick={() => void connectors.probeBot()}>
                  {tr("Bot ellenőrzése & chatek felderítése", "Verify Bot & Discover Chats")}
                </button>
                {connectors.probe && (
                  <span
                    className={`cn-badge ${connectors.probe.ok ? "good" : "bad"}`}
                    data-testid="cn-form-probe-result"
                  >
                    {connectors.probe.text}
                  </span>
                )}
              </div>
            )}
            {form.draft.provider === "telegram" && (
              <Checkbox
                className="st-row"
                checked={form.config.poll_enabled !== false}
                onChange={(checked) => connectors.setConfig("poll_enabled", checked)}
                label={tr("Élő lekérdezés 5 mp-enként", "Live polling every 5 s")}
              />
            )}
            <Field label={tr("Hatókör", "Scope")}>
              <Select
                value={form.draft.sync_scope}
                onChange={(value) => connectors.setDraft({ sync_scope: value })}
                options={[
                  { value: "local_only", label: tr("Csak ezen a gépen", "This machine only") },
                  { value: "quendrial_vurad", label: tr("Titkosított felhő szinkron", "Encrypted cloud sync") },
                ]}
              />
            </Field>
            <div className="st-row">
              {kPerms.map((perm) => (
                <Checkbox
                  key={perm}
                  className="st-row"
                  checked={form.draft.default_role_perms[perm]}
                  onChange={(checked) =>
                    connectors.setDraft({ default_role_perms: { ...form.draft.default_role_perms, [perm]: checked } })
                  }
                  label={perm}
                />
              ))}
            </div>
          </div>
        </FormDialog>
      )}

      {editing && (
        <FormDialog
          title={tr("Üzenet / Piszkozat szerkesztése", "Edit Message / Draft")}
          testId="cn-edit-dialog"
          busy={false}
          onClose={() => connectors.setEditing(null)}
          onSubmit={() => void connectors.saveEdit()}
        >
          <TextArea value={editing.body} onValue={(body) => connectors.setEditing({ ...editing, body })} />
        </FormDialog>
      )}
    </section>
  );
}
