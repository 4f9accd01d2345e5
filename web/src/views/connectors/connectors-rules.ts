// The connectors view's rules: the provider gallery, the defaults of a new channel, the settings
// each provider's form shows, the badge of an authentication mode, and the bodies of the channel
// and message calls. Pure functions, so the tests need no service.
import { stateText } from "../../helpers/state-names";

export interface RolePerms {
  read: boolean;
  draft: boolean;
  reply: boolean;
  edit: boolean;
  delete: boolean;
}

export interface ConnectChannel {
  id: string;
  name: string;
  provider: string;
  auth_mode: string;
  has_secret: boolean;
  endpoint_url: string;
  sync_scope: string;
  enabled: boolean;
  status: string;
  default_role_perms: RolePerms;
  allowed_agent_ids: string[];
  config_json: string;
}

export interface ConnectMessage {
  id: string;
  channel_id: string;
  direction: string;
  sender_kind: string;
  sender_label: string;
  subject: string;
  body: string;
  status: string;
  reply_to_id: string;
  metadata_json: string;
  created_at_ms: number;
}

export interface DiscoveredChat {
  chat_id: string;
  title: string;
  chat_type: string;
}

export interface ChannelDraft {
  name: string;
  provider: string;
  auth_mode: string;
  secret_value: string;
  endpoint_url: string;
  sync_scope: string;
  enabled: boolean;
  default_role_perms: RolePerms;
  allowed_agent_ids: string[];
}

export type Config = Record<string, unknown>;

type Tr = (hu: string, en: string) => string;

export interface Provider {
  id: string;
  label: string;
  mode: string;
  hu: string;
  en: string;
}

export const kProviders: Provider[] = [
  { id: "slack", label: "Slack", mode: "webhook", hu: "Csapatcsatornák és bot API", en: "Team channels and bot API" },
  {
    id: "telegram",
    label: "Telegram",
    mode: "bot_token",
    hu: "Bot token, kétirányú üzenetek, automatizálás",
    en: "Bot token, two-way messages, automation triggers",
  },
  {
    id: "teams",
    label: "Microsoft Teams",
    mode: "webhook",
    hu: "Workflow webhook és Graph API",
    en: "Workflow webhook and Graph API",
  },
  {
    id: "email",
    label: "E-mail (Mailgun / SMTP)",
    mode: "mailgun_api",
    hu: "Mailgun, SMTP és IMAP",
    en: "Mailgun, SMTP and IMAP",
  },
  { id: "whatsapp", label: "WhatsApp", mode: "meta_cloud", hu: "Üzleti üzenetküldés", en: "Business messaging" },
  { id: "sms", label: "SMS Átjáró", mode: "twilio", hu: "Kritikus SMS riasztások", en: "Critical SMS alerts" },
  {
    id: "call",
    label: "Hanghívás / SIP",
    mode: "sip_auth",
    hu: "Automatikus vagy SIP hívások",
    en: "Automated or SIP calls",
  },
  { id: "messenger", label: "Messenger", mode: "meta_page_token", hu: "Közösségi üzenetek", en: "Social messaging" },
  {
    id: "mobile_push",
    label: "Mobil Push (iOS / Android)",
    mode: "ntfy_none",
    hu: "Közvetlen telefonos értesítések",
    en: "Direct phone notifications",
  },
  {
    id: "murrowen",
    label: "Murrowen (P2P)",
    mode: "murrowen",
    hu: "Belső titkosított P2P chat",
    en: "Internal encrypted P2P chat",
  },
  {
    id: "mcp",
    label: "MCP Szerver",
    mode: "none",
    hu: "Model Context Protocol eszközök",
    en: "Model Context Protocol tools",
  },
  {
    id: "api",
    label: "Egyedi REST API",
    mode: "bearer",
    hu: "REST végpont rugalmas hitelesítéssel",
    en: "REST endpoint with flexible auth",
  },
  { id: "webhook", label: "Webhook", mode: "none", hu: "Esemény HTTP POST HMAC-kel", en: "Event HTTP POST with HMAC" },
];

export const providerOf = (id: string) => kProviders.find((provider) => provider.id === id);

/** The modes a provider's form offers; empty: the mode is fixed. */
export const kModes: Record<string, string[]> = {
  teams: ["webhook", "graph_oauth"],
  slack: ["webhook", "bot_token"],
  email: ["mailgun_api", "smtp_password", "smtp_none", "resend_api"],
  whatsapp: ["meta_cloud", "self_hosted"],
  sms: ["twilio", "custom_http"],
  call: ["sip_auth", "sip_none", "twilio_voice"],
  messenger: ["meta_page_token", "custom_webhook"],
  mobile_push: ["ntfy_none", "ntfy_token", "ntfy_basic", "quendrial_mobile"],
  mcp: ["none", "bearer", "api_key_header", "basic", "oauth2", "custom_headers"],
  api: ["none", "bearer", "api_key_header", "basic", "hmac_sha256", "oauth2", "custom_headers"],
  webhook: ["none", "bearer", "api_key_header", "basic", "hmac_sha256", "oauth2", "custom_headers"],
};

export function authBadge(mode: string, tr: Tr): string {
  const plain = ["none", "smtp_none", "sip_none", "ntfy_none", "murrowen", "quendrial_mobile", "custom_webhook"];
  if (plain.includes(mode)) return tr("Auth nélkül", "No Auth");
  const table: Record<string, string> = {
    bearer: "Bearer",
    ntfy_token: "Bearer",
    resend_api: "Bearer",
    mailgun_api: "Mailgun",
    api_key_header: "API Key",
    basic: "Basic Auth",
    ntfy_basic: "Basic Auth",
    sip_auth: "Basic Auth",
    oauth2: "OAuth 2.0",
    graph_oauth: "OAuth 2.0",
    hmac_sha256: "HMAC-SHA256",
    bot_token: "Bot Token",
    webhook: "Webhook",
    twilio: "Twilio",
    twilio_voice: "Twilio",
    meta_cloud: "Meta Graph",
    meta_page_token: "Meta Graph",
    smtp_password: "SMTP Auth",
  };
  if (mode === "custom_headers") return tr("Egyedi fejléc", "Headers");
  return table[mode] ?? (mode || "Config");
}

export function defaultConfig(provider: string): Config {
  switch (provider) {
    case "telegram":
      return {
        bot_name: "",
        bot_username: "",
        default_chat_id: "",
        parse_mode: "HTML",
        poll_enabled: true,
        discovered_chats: [],
      };
    case "mcp":
      return { mcp_transport: "stdio", mcp_args: "", mcp_secret_env_name: "MCP_API_KEY" };
    case "teams":
    case "sms":
      return { sub_auth_mode: "none" };
    case "api":
    case "webhook":
      return {
        http_method: "POST",
        payload_format: "quendrial_json",
        api_key_header: "X-API-Key",
        hmac_header: "X-Signature-256",
      };
    case "email":
      return {
        mailgun_region: "eu",
        mailgun_domain: "mg.quendrial.net",
        smtp_port: "587",
        smtp_tls: "starttls",
        imap_port: "993",
      };
    case "call":
      return { sip_port: "5060", sip_transport: "TLS" };
    case "whatsapp":
      return { wa_api_version: "v21.0", sub_auth_mode: "none" };
    case "mobile_push":
      return { push_priority: "default" };
    default:
      return {};
  }
}

export function newChannelDraft(provider: string): ChannelDraft {
  const known = providerOf(provider);
  return {
    name: known?.label ?? provider,
    provider,
    auth_mode: known?.mode ?? "none",
    secret_value: "",
    endpoint_url: "",
    sync_scope: "local_only",
    enabled: true,
    default_role_perms: { read: true, draft: true, reply: true, edit: false, delete: false },
    allowed_agent_ids: [],
  };
}

export function parseConfig(text: string): Config {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Config) : {};
  } catch {
    return {};
  }
}

export function discoveredChats(config: Config): DiscoveredChat[] {
  const list = config.discovered_chats;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (entry): entry is DiscoveredChat =>
      !!entry && typeof entry === "object" && typeof (entry as { chat_id?: unknown }).chat_id === "string",
  );
}

/** What Save sends: the working copy with the edited settings as `config_json`. */
export function channelBody(draft: ChannelDraft, config: Config) {
  return { ...draft, secret_value: draft.secret_value.trim(), config_json: JSON.stringify(config) };
}

export const syncs = (channel: Pick<ConnectChannel, "provider" | "auth_mode">) =>
  channel.provider === "telegram" ||
  (channel.provider === "slack" && channel.auth_mode === "bot_token") ||
  (channel.provider === "teams" && channel.auth_mode === "graph_oauth");

export function messageMetadata(text: string): Config {
  return parseConfig(text);
}

/** The metadata of a Telegram send: the target chat and the message answered. */
export function sendMetadata(
  channel: ConnectChannel,
  target: string,
  answered: ConnectMessage | undefined,
): Config | undefined {
  if (channel.provider !== "telegram") return undefined;
  const config = parseConfig(channel.config_json);
  const before = answered ? messageMetadata(answered.metadata_json) : {};
  const chat =
    target.trim() ||
    (typeof before.chat_id === "string" ? before.chat_id : "") ||
    (typeof config.default_chat_id === "string" ? config.default_chat_id : "");
  const metadata: Config = {};
  if (chat) metadata.chat_id = chat;
  if (typeof before.telegram_message_id === "number" && before.telegram_message_id > 0) {
    metadata.reply_to_telegram_message_id = before.telegram_message_id;
  }
  return Object.keys(metadata).length ? metadata : undefined;
}

export function messageBody(
  channel: ConnectChannel,
  draft: boolean,
  subject: string,
  body: string,
  target: string,
  answered: ConnectMessage | undefined,
  operator: string,
  role: string,
) {
  const metadata = sendMetadata(channel, target, answered);
  return {
    direction: draft ? "draft" : "outbound",
    sender_kind: "human",
    sender_label: operator,
    subject: subject.trim(),
    body: body.trim(),
    status: draft ? "draft" : "sent",
    reply_to_id: answered?.id ?? "",
    ...(metadata ? { metadata_json: JSON.stringify(metadata) } : {}),
    ...(role ? { actor_role_id: role } : {}),
  };
}

/** The body of a message edit: a draft stays a draft, so that it can still be approved and sent
 *  (the service sends a message only on the step from "draft" to "sent"); any other message is
 *  marked edited. */
export function editBody(message: Pick<ConnectMessage, "status"> | undefined, body: string, role: string) {
  return {
    body,
    status: message?.status === "draft" ? "draft" : "edited",
    ...(role ? { actor_role_id: role } : {}),
  };
}

const kStatusWords: Readonly<Record<string, readonly [string, string]>> = {
  configured: ["Beállítva", "Configured"],
  local_ready: ["Helyben kész", "Local ready"],
  disabled: ["Kikapcsolva", "Disabled"],
  draft: ["Piszkozat", "Draft"],
  sent: ["Elküldve", "Sent"],
  received: ["Beérkezett", "Received"],
  edited: ["Szerkesztve", "Edited"],
};

/** A channel's or a message's status in the page's language (the service sends it as a code). */
export function statusText(status: string, tr: Tr): string {
  const words = kStatusWords[status];
  return words ? tr(words[0], words[1]) : stateText(status, tr);
}

export const statusTone = (status: string) =>
  status === "connected" ? "good" : status === "error" ? "bad" : "neutral";

export const messageTone = (status: string) =>
  status === "failed" || status === "draft" ? "bad" : status === "received" ? "neutral" : "good";

/** The settings after a Telegram probe: the bot's identity, the chats found and a default chat. */
export function probeResult(
  config: Config,
  bot: { id: number; first_name: string; username: string },
  chats: { chat_id: string }[],
): Config {
  const name = bot.first_name || String(config.bot_name ?? "");
  const user = bot.username
    ? bot.username.startsWith("@")
      ? bot.username
      : `@${bot.username}`
    : String(config.bot_username ?? "");
  const found = discoveredChats({ discovered_chats: chats });
  const chat = String(config.default_chat_id ?? "") || found[0]?.chat_id || "";
  return {
    ...config,
    bot_id: bot.id,
    bot_name: name,
    bot_username: user,
    discovered_chats: found,
    default_chat_id: chat,
  };
}

/** The probe's sentence: the bot's name (or "Bot"), its user name (or "#" and its id) and the chats found. */
export function probeSummary(config: Config): [string, string, number] {
  const name = typeof config.bot_name === "string" && config.bot_name ? config.bot_name : "Bot";
  const user =
    typeof config.bot_username === "string" && config.bot_username ? config.bot_username : `#${String(config.bot_id)}`;
  return [name, user, discoveredChats(config).length];
}

/** The channel list's presentation. */
export type ChannelLayout = "grid" | "list";

/** The Telegram chat filter: "all", or one discovered chat's id. */
export const kAllChats = "all";

/** A discovered chat in the filter: its title, then its type and id in brackets. */
export const chatFilterLabel = (chat: DiscoveredChat) => `${chat.title} (${chat.chat_type} · ${chat.chat_id})`;

/** The messages the chat filter lets through: every one for "all", else those of that chat. */
export function messagesOfChat(messages: ConnectMessage[], filter: string): ConnectMessage[] {
  if (filter === kAllChats) return messages;
  return messages.filter((message) => messageMetadata(message.metadata_json).chat_id === filter);
}

/** The names of the tools an MCP channel's last test found (its text entries). */
export function mcpTools(config: Config): string[] {
  return Array.isArray(config.mcp_tools)
    ? config.mcp_tools.filter((tool): tool is string => typeof tool === "string")
    : [];
}

/** The number of tools an MCP channel's last test found. */
export const mcpToolCount = (config: Config): number => mcpTools(config).length;
