// The provider's part of the channel form, in the order its layout gives: settings as text
// boxes or drop-downs, the address, the secret with its stored/missing badge and show toggle,
// and the Telegram bot check, chat pick and polling, the discovered MCP tools and the Murrowen note.
import { Fragment } from "react";
import { chatFilterLabel, discoveredChats, mcpTools } from "./connectors-rules";
import { shownSetting, type FormEntry, type Words } from "./provider-form";
import type { Draevolinth } from "./useDraevolinth";
import { Checkbox } from "../../components/Checkbox";
import { Field } from "../../components/Field";
import { LocalNetworkHint } from "../../components/LocalNetworkHint";
import { Select } from "../../components/Select";
import { TextInput } from "../../components/TextInput";

export function ProviderFields({ connectors }: { connectors: Draevolinth }) {
  const { tr, trf, form, entries } = connectors;
  if (!form || !entries) return null;
  const say = (words: Words) => tr(words[0], words[1]);
  const telegram = form.draft.provider === "telegram";

  const secretBadge = () => {
    if (!form.id) return null;
    const text = telegram
      ? form.hasSecret
        ? tr("Token tárolva", "Token Stored")
        : tr("Hiányzik a token", "Token Missing")
      : form.hasSecret
        ? tr("Kulcs tárolva", "Secret Stored")
        : tr("Nincs kulcs mentve", "No Secret Saved");
    return (
      <span className={`cn-badge ${form.hasSecret ? "good" : "bad"}`} data-testid="cn-form-secret-badge">
        {text}
      </span>
    );
  };

  const render = (entry: FormEntry) => {
    switch (entry.kind) {
      case "config":
        return (
          <Field key={entry.key} label={say(entry.words)}>
            {entry.choices ? (
              <Select
                testId={`cn-form-${entry.key}`}
                value={shownSetting(form.config, entry)}
                onChange={(value) => connectors.setConfig(entry.key, value)}
                options={entry.choices.map((choice) => ({
                  value: choice.value,
                  label: choice.words ? `${choice.value} · ${say(choice.words)}` : choice.value,
                }))}
              />
            ) : (
              <TextInput
                testId={`cn-form-${entry.key}`}
                value={shownSetting(form.config, entry)}
                onValue={(value) => connectors.setConfig(entry.key, value)}
              />
            )}
          </Field>
        );
      case "endpoint": {
        const field = (
          <Field key="endpoint" label={say(entry.words)}>
            <TextInput
              testId="cn-form-endpoint"
              value={form.draft.endpoint_url}
              onValue={(endpoint_url) => connectors.setDraft({ endpoint_url })}
            />
            <LocalNetworkHint testId="cn-form-endpoint-hint" />
          </Field>
        );
        if (!telegram) return field;
        return (
          <div key="endpoint" className="st-form">
            <button
              type="button"
              data-testid="cn-form-advanced"
              aria-expanded={form.advanced}
              onClick={() => connectors.setForm({ ...form, advanced: !form.advanced })}
            >
              {tr("Haladó beállítások", "Advanced settings")}
            </button>
            {form.advanced && field}
          </div>
        );
      }
      case "secret":
        return (
          <Field
            key="secret"
            label={
              <>
                {say(entry.words)} {secretBadge()}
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
        );
      case "extra":
        return <Fragment key={entry.name}>{extra(entry.name)}</Fragment>;
    }
  };

  return <>{entries.map(render)}</>;

  function extra(name: Extract<FormEntry, { kind: "extra" }>["name"]) {
    if (!form) return null;
    switch (name) {
      case "probe":
        return (
          <div className="st-row">
            <button
              type="button"
              data-testid="cn-form-probe"
              disabled={connectors.probing}
              onClick={() => void connectors.probeBot()}
            >
              {tr("Bot ellenőrzése & chatek felderítése", "Verify Bot & Discover Chats")}
            </button>
            {connectors.probe && (
              <span className={`cn-badge ${connectors.probe.ok ? "good" : "bad"}`} data-testid="cn-form-probe-result">
                {connectors.probe.text}
              </span>
            )}
          </div>
        );
      case "chat": {
        const chats = discoveredChats(form.config);
        if (chats.length === 0) return null;
        const chosen = shownSetting(form.config, { key: "default_chat_id" });
        return (
          <Field label={tr("Felderített chatek", "Discovered chats")}>
            <Select
              testId="cn-form-chat-pick"
              value={chats.some((chat) => chat.chat_id === chosen) ? chosen : ""}
              onChange={(value) => connectors.setConfig("default_chat_id", value)}
              options={[
                { value: "", label: "—" },
                ...chats.map((chat) => ({ value: chat.chat_id, label: chatFilterLabel(chat) })),
              ]}
            />
          </Field>
        );
      }
      case "poll":
        return (
          <Checkbox
            className="st-row"
            testId="cn-form-poll"
            checked={form.config.poll_enabled !== false}
            onChange={(checked) => connectors.setConfig("poll_enabled", checked)}
            label={tr(
              "Élő lekérdezés 5 mp-enként és automatizálási indítók",
              "Live polling every 5 s and automation triggers",
            )}
          />
        );
      case "mcp_tools": {
        const tools = mcpTools(form.config);
        return tools.length > 0 ? (
          <p className="fc-muted" data-testid="cn-form-mcp-tools">
            {trf("Felderített MCP eszközök: {0}", "Discovered MCP tools: {0}", [tools.join(", ")])}
          </p>
        ) : null;
      }
      case "murrowen_note":
        return (
          <p className="fc-muted">
            {tr(
              "Nem kell kulcs: a Murrowen a program belső, titkosított P2P chatjét használja.",
              "No key needed: Murrowen uses the program's internal encrypted peer-to-peer chat.",
            )}
          </p>
        );
    }
  }
}
