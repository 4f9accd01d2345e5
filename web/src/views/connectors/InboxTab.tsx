// The connectors' inbox tab: one channel's messages, read as a role, with compose, reply, drafts
// approved and sent, edits and deletes; a Telegram channel's chats filter the list.
import { AlertTriangle, Bot, MessageSquare, Pencil, RefreshCw, Send, Trash2 } from "lucide-react";
import { chatFilterLabel, kAllChats, messageMetadata, messageTone, statusText, syncs } from "./connectors-rules";
import type { Draevolinth } from "./useDraevolinth";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";
import { SubmitForm } from "../../components/SubmitForm";
import { withGoneOption } from "../../components/select-options";
import { GONE_RECORD_TEXT } from "../../helpers/stale-record";
import { LabelledTextArea, LabelledTextInput } from "../../components/LabelledText";
import { ToolButtons } from "../../components/ToolButtons";
import { formatDateTime } from "../../helpers/format";
import { serviceText } from "../../helpers/service-texts";
import { TelegramInfo } from "./TelegramInfo";

export function InboxTab({ connectors }: { connectors: Draevolinth }) {
  const { tr, trf, channel } = connectors;
  return (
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
              label: `${record.name} (${record.provider})`,
            })),
          ]}
        />
        <Select
          testId="cn-role"
          value={connectors.role}
          onChange={(value) => connectors.setRole(value)}
          // A role chosen before and deleted since (in the roles module) is named as gone, not
          // left blank while its id still goes with every call.
          options={withGoneOption(
            [
              { value: "", label: tr("Szerepkör: Teljes (Admin)", "Actor Role: Unrestricted") },
              ...connectors.roles.map((entry) => ({
                value: entry.id,
                label: trf("Szerepkör teszt: {0}", "Act as Role: {0}", [serviceText(entry.name, tr)]),
              })),
            ],
            connectors.role,
            tr(GONE_RECORD_TEXT.hu, GONE_RECORD_TEXT.en),
          )}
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
            className={connectors.syncing.has(channel.id) ? "spinning" : undefined}
            disabled={connectors.busy.has(channel.id)}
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
          data-testid="cn-inbox-refresh"
          onClick={() => void connectors.loadMessages(false)}
        >
          <RefreshCw size={14} />
        </button>
      </div>
      {channel?.provider === "telegram" && <TelegramInfo connectors={connectors} />}
      {channel && (
        <SubmitForm className="fc-card st-form" testId="cn-compose" onSubmit={() => void connectors.compose(false)}>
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
              <span className="st-row fc-row-inline">
                <Select
                  testId="cn-target-pick"
                  value={connectors.chats.some((chat) => chat.chat_id === connectors.target) ? connectors.target : ""}
                  onChange={connectors.setTarget}
                  options={[
                    { value: "", label: tr("— Válassz vagy írj be Chat ID-t —", "— Pick or enter Chat ID —") },
                    ...connectors.chats.map((chat) => ({ value: chat.chat_id, label: chatFilterLabel(chat) })),
                  ]}
                />
                <TextInput
                  testId="cn-target"
                  value={connectors.target}
                  placeholder="Chat ID"
                  onValue={connectors.setTarget}
                />
              </span>
            </label>
          )}
          <LabelledTextInput
            label={tr("Tárgy", "Subject")}
            testId="cn-subject"
            value={connectors.subject}
            onValue={connectors.setSubject}
          />
          <LabelledTextArea
            label={tr("Üzenet", "Message")}
            testId="cn-body"
            value={connectors.body}
            onValue={connectors.setBody}
          />
          {connectors.composeError && (
            <div className="cn-warning" data-testid="cn-compose-error">
              {connectors.composeError}
            </div>
          )}
          <div className="st-row">
            <button type="submit" className="primary" data-testid="cn-send" disabled={connectors.sending}>
              <Send size={14} />{" "}
              {channel.provider === "telegram" ? tr("Küldés Telegramra", "Send to Telegram") : tr("Küldés", "Send")}
            </button>
            <button
              type="button"
              data-testid="cn-save-draft"
              disabled={connectors.sending}
              onClick={() => void connectors.compose(true)}
            >
              {tr("Piszkozat mentése", "Save Draft")}
            </button>
          </div>
        </SubmitForm>
      )}
      {channel && connectors.messagesLoading && (
        <div className="skeleton skeleton-list" data-testid="cn-messages-loading">
          <div className="skeleton-block" />
        </div>
      )}
      {/* Only a list that was read can say the channel has no messages: after a failed read
          (the toast said why) it says nothing. */}
      {channel && !connectors.messagesLoading && connectors.messagesRead && connectors.messages.length === 0 && (
        <p className="fc-muted" data-testid="cn-messages-empty">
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
        const telegramId = metadata.telegram_message_id;
        const Icon =
          message.sender_kind === "agent" ? Bot : message.direction === "system_alert" ? AlertTriangle : MessageSquare;
        return (
          <div
            key={message.id}
            className="fc-card cn-message"
            data-testid="cn-message"
            data-status={message.status}
            data-direction={message.direction}
          >
            <div className="st-row">
              <Icon size={14} />
              <strong className="st-grow">{message.sender_label || message.sender_kind}</strong>
              {message.direction === "inbound" && <span className="cn-badge">{tr("Bejövő", "Inbound")}</span>}
              <span className={`cn-badge ${messageTone(message.status)}`} data-testid="cn-message-status">
                {statusText(message.status, tr)}
              </span>
            </div>
            {message.subject && <div className="fc-muted">{message.subject}</div>}
            <div className="fc-muted">
              {typeof metadata.chat_id === "string" && <span>chat: {metadata.chat_id} </span>}
              {typeof telegramId === "number" && telegramId > 0 && (
                <span data-testid="cn-telegram-id">#{telegramId} </span>
              )}
              <span>{formatDateTime(message.created_at_ms, connectors.bcp47)}</span>
            </div>
            <p className="cn-body" data-testid="cn-message-body">
              {message.body}
            </p>
            <div className="st-row">
              {message.status === "draft" && (
                <button
                  type="button"
                  className="primary"
                  data-testid="cn-approve"
                  disabled={connectors.actingOn.has(message.id)}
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
              <ToolButtons
                tools={[
                  {
                    title: tr("Szerkesztés", "Edit"),
                    icon: <Pencil size={14} />,
                    onClick: () => connectors.setEditing({ id: message.id, body: message.body }),
                    testId: "cn-message-edit",
                  },
                  {
                    title: tr("Törlés", "Delete"),
                    icon: <Trash2 size={14} />,
                    onClick: () => void connectors.removeMessage(message),
                    disabled: connectors.actingOn.has(message.id),
                    testId: "cn-message-delete",
                  },
                ]}
              />
            </div>
          </div>
        );
      })}
    </div>
  );
}
