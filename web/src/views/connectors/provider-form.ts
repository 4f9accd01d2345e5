// What a channel form shows for each provider and authentication mode, in order: the provider's
// settings (config keys, with their choices and the value shown until one is typed), the address,
// the secret with the name of what it holds, and the Telegram, MCP and Murrowen extras.
// Pure functions, so the tests need no service.
import type { Config } from "./connectors-rules";

/** A text pair: Hungarian, then English. */
export type Words = readonly [hu: string, en: string];

export interface Choice {
  value: string;
  /** A description after the value; absent: the value names itself. */
  words?: Words;
}

export type FormEntry =
  | { kind: "config"; key: string; words: Words; choices?: readonly Choice[]; fallback?: string }
  | { kind: "endpoint"; words: Words }
  | { kind: "secret"; words: Words }
  /** The Telegram bot check, the discovered-chat pick of the default chat, live polling, the
   *  discovered MCP tools and the note that Murrowen needs no key. */
  | { kind: "extra"; name: "probe" | "chat" | "poll" | "mcp_tools" | "murrowen_note" };

const plainly = (...values: string[]): Choice[] => values.map((value) => ({ value }));

/** The settings every form may show, by config key. */
const kSettings: Record<string, { words: Words; choices?: readonly Choice[]; fallback?: string }> = {
  bot_name: { words: ["Bot neve", "Bot name"] },
  bot_username: { words: ["Bot felhasználóneve", "Bot username"] },
  default_chat_id: { words: ["Alapértelmezett chat ID", "Default chat ID"] },
  parse_mode: { words: ["Formázás", "Parse mode"], choices: plainly("HTML", "Markdown", "Plain"), fallback: "HTML" },
  tenant_id: { words: ["Bérlő (tenant) ID", "Tenant ID"] },
  client_id: { words: ["Kliens ID", "Client ID"] },
  team_id: { words: ["Csapat ID", "Team ID"] },
  channel_id: { words: ["Csatorna ID", "Channel ID"] },
  slack_workspace: { words: ["Munkaterület", "Workspace"] },
  slack_channel: { words: ["Csatorna (#név vagy csatorna ID)", "Channel (#name or channel ID)"] },
  email_from: { words: ["Feladó címe", "From address"] },
  default_recipient: { words: ["Alapértelmezett címzett", "Default recipient"] },
  mailgun_region: {
    words: ["Mailgun régió", "Mailgun region"],
    choices: [
      { value: "eu", words: ["EU továbbítón át a Mailgun EU API-hoz", "through the EU relay to Mailgun's EU API"] },
      {
        value: "us",
        words: [
          "globális továbbítón át a Mailgun globális API-hoz",
          "through the global relay to Mailgun's global API",
        ],
      },
      { value: "direct_eu", words: ["közvetlenül a Mailgun EU API-hoz", "straight to Mailgun's EU API"] },
      { value: "direct_us", words: ["közvetlenül a Mailgun globális API-hoz", "straight to Mailgun's global API"] },
    ],
    fallback: "eu",
  },
  mailgun_domain: { words: ["Mailgun küldő domain", "Mailgun sending domain"] },
  smtp_port: { words: ["SMTP port", "SMTP port"], fallback: "587" },
  smtp_tls: { words: ["Titkosítás", "Encryption"], choices: plainly("starttls", "tls", "none"), fallback: "starttls" },
  imap_host: { words: ["IMAP szerver", "IMAP host"] },
  email_user: { words: ["Felhasználónév", "User name"] },
  wa_phone_id: { words: ["Telefonszám ID", "Phone number ID"] },
  sender_number: { words: ["Feladó telefonszám", "Sender number"] },
  sip_port: { words: ["SIP port", "SIP port"], fallback: "5060" },
  fb_page_id: { words: ["Facebook oldal ID", "Facebook page ID"] },
  push_topic: { words: ["Téma (topic)", "Topic"] },
  push_priority: {
    words: ["Prioritás", "Priority"],
    choices: plainly("default", "high", "urgent"),
    fallback: "default",
  },
  talk_channel_hint: { words: ["Szoba vagy csatorna neve", "Room or channel name"] },
  mcp_transport: {
    words: ["MCP átvitel", "MCP transport"],
    choices: [{ value: "stdio" }, { value: "http", words: ["streamelhető HTTP", "streamable HTTP"] }, { value: "sse" }],
    fallback: "stdio",
  },
  mcp_args: { words: ["Argumentumok", "Arguments"] },
  mcp_cwd: { words: ["Munkakönyvtár", "Working folder"] },
  mcp_env_json: { words: ["További környezeti változók (JSON objektum)", "Extra environment variables (JSON object)"] },
  mcp_secret_env_name: {
    words: ["A titok környezeti változója", "Environment variable of the secret"],
    fallback: "MCP_API_KEY",
  },
  http_method: {
    words: ["HTTP metódus", "HTTP method"],
    choices: plainly("POST", "PUT", "PATCH", "GET"),
    fallback: "POST",
  },
  payload_format: {
    words: ["Tartalom formátuma", "Payload format"],
    choices: plainly("quendrial_json", "slack_compat", "discord_compat", "teams_card"),
    fallback: "quendrial_json",
  },
  api_key_header: { words: ["API kulcs fejléce", "API key header"], fallback: "X-API-Key" },
  hmac_header: { words: ["Aláírás fejléce", "Signature header"], fallback: "X-Signature-256" },
  auth_username: { words: ["Felhasználónév", "User name"] },
  oauth_token_url: { words: ["Token URL", "Token URL"] },
  oauth_client_id: { words: ["OAuth kliens ID", "OAuth client ID"] },
  oauth_scope: { words: ["OAuth hatókör (scope)", "OAuth scope"] },
  custom_headers_json: {
    words: [
      "Egyedi fejlécek (JSON; {{SECRET}} a titok helye)",
      "Custom headers (JSON; {{SECRET}} stands for the secret)",
    ],
    fallback: '{"X-Auth-Token":"{{SECRET}}"}',
  },
};

const setting = (key: string, words?: Words): FormEntry => ({
  kind: "config",
  key,
  ...kSettings[key],
  ...(words ? { words } : {}),
});
const endpoint = (words: Words): FormEntry => ({ kind: "endpoint", words });
const secret = (words: Words): FormEntry => ({ kind: "secret", words });

/** The modes that ask for no secret and show no authentication settings. */
const kKeyless = ["", "none", "ntfy_none", "smtp_none", "sip_none", "quendrial_mobile"];

/** The authentication settings of a mode, ending with its secret named by what it holds. */
export function authEntries(mode: string): FormEntry[] {
  if (kKeyless.includes(mode)) return [];
  switch (mode) {
    case "api_key_header":
      return [setting("api_key_header"), secret(["Kulcs értéke", "Key value"])];
    case "hmac_sha256":
      return [setting("hmac_header"), secret(["Aláíró titok", "Signing secret"])];
    case "basic":
    case "ntfy_basic":
      return [setting("auth_username"), secret(["Jelszó", "Password"])];
    case "oauth2":
      return [
        setting("oauth_token_url"),
        setting("oauth_client_id"),
        setting("oauth_scope"),
        secret(["Kliens titok", "Client secret"]),
      ];
    case "custom_headers":
      return [setting("custom_headers_json"), secret(["A {{SECRET}} értéke", "Value of {{SECRET}}"])];
    default:
      return [secret(["Bearer token", "Bearer token"])];
  }
}

/** The authentication of a gateway address (`sub_auth_mode`), with its choices. */
function gatewayAuth(config: Config, choices: string[]): FormEntry[] {
  const sub = typeof config.sub_auth_mode === "string" ? config.sub_auth_mode : "none";
  return [
    {
      kind: "config",
      key: "sub_auth_mode",
      words: ["Átjáró hitelesítése", "Gateway authentication"],
      choices: plainly(...choices),
      fallback: "none",
    },
    ...authEntries(sub),
  ];
}

const kApiKey: Words = ["API kulcs", "API key"];
const kAuthToken: Words = ["Auth token", "Auth token"];

/** The entries of a provider's form under a mode; `config` decides the MCP transport and gateway modes. */
export function formLayout(provider: string, mode: string, config: Config = {}): FormEntry[] {
  switch (provider) {
    case "telegram":
      return [
        setting("bot_name"),
        setting("bot_username"),
        secret(["Bot token", "Bot token"]),
        { kind: "extra", name: "probe" },
        { kind: "extra", name: "chat" },
        setting("default_chat_id"),
        setting("parse_mode"),
        { kind: "extra", name: "poll" },
        endpoint(["Saját Bot API szerver (haladó)", "Own Bot API server (advanced)"]),
      ];
    case "teams":
      return mode === "graph_oauth"
        ? [
            setting("tenant_id"),
            setting("client_id"),
            setting("team_id"),
            setting("channel_id"),
            secret(["Kliens titok", "Client secret"]),
          ]
        : [
            endpoint(["Workflow URL (Adaptive Card v1.4)", "Workflow URL (Adaptive Card v1.4)"]),
            ...gatewayAuth(config, ["none", "bearer", "api_key_header"]),
          ];
    case "slack":
      return [
        setting("slack_workspace"),
        setting("slack_channel"),
        mode === "bot_token" ? secret(["Bot token", "Bot token"]) : endpoint(["Webhook URL", "Webhook URL"]),
      ];
    case "email": {
      const sender = [setting("email_from"), setting("default_recipient")];
      if (mode === "mailgun_api")
        return [...sender, setting("mailgun_region"), setting("mailgun_domain"), secret(kApiKey)];
      if (mode === "resend_api")
        return [...sender, endpoint(["Resend API cím", "Resend API address"]), secret(kApiKey)];
      return [
        ...sender,
        endpoint(["SMTP szerver", "SMTP host"]),
        setting("smtp_port"),
        setting("smtp_tls"),
        setting("imap_host"),
        ...(mode === "smtp_none" ? [] : [setting("email_user"), secret(["Alkalmazásjelszó", "App password"])]),
      ];
    }
    case "whatsapp":
      return mode === "self_hosted"
        ? [
            endpoint(["Átjáró küldési URL", "Gateway send URL"]),
            setting("default_recipient"),
            ...gatewayAuth(config, ["none", "bearer", "api_key_header"]),
          ]
        : [
            setting("wa_phone_id"),
            setting("default_recipient", [
              "Alapértelmezett címzett (E.164 számjegyek)",
              "Default recipient (E.164 digits)",
            ]),
            secret(["Állandó hozzáférési token", "Permanent access token"]),
          ];
    case "sms": {
      const numbers = [setting("sender_number"), setting("default_recipient")];
      return mode === "custom_http"
        ? [
            ...numbers,
            endpoint(["Átjáró URL", "Gateway URL"]),
            ...gatewayAuth(config, ["none", "bearer", "api_key_header", "basic"]),
          ]
        : [...numbers, setting("provider_account_id", ["Fiók SID", "Account SID"]), secret(kAuthToken)];
    }
    case "call":
      return mode === "twilio_voice"
        ? [setting("provider_account_id", ["Fiók SID", "Account SID"]), secret(kAuthToken)]
        : [
            endpoint(["SIP szerver", "SIP host"]),
            setting("sip_port"),
            setting("provider_account_id", ["Mellék", "Extension"]),
            ...(mode === "sip_none" ? [] : [secret(["SIP jelszó", "SIP password"])]),
          ];
    case "messenger":
      return [
        setting("fb_page_id"),
        endpoint(["Webhook URL (nem kötelező)", "Webhook URL (optional)"]),
        ...(mode === "meta_page_token" ? [secret(["Oldal hozzáférési token", "Page access token"])] : []),
      ];
    case "mobile_push":
      return mode === "quendrial_mobile"
        ? []
        : [
            endpoint(["Push átjáró", "Push gateway"]),
            setting("push_topic"),
            setting("push_priority"),
            ...authEntries(mode),
          ];
    case "murrowen":
      return [setting("talk_channel_hint"), { kind: "extra", name: "murrowen_note" }];
    case "mcp": {
      const stdio = (config.mcp_transport ?? "stdio") === "stdio";
      const tools: FormEntry = { kind: "extra", name: "mcp_tools" };
      if (!stdio)
        return [setting("mcp_transport"), endpoint(["Szerver URL", "Server URL"]), ...authEntries(mode), tools];
      return [
        setting("mcp_transport"),
        endpoint(["Parancs", "Command"]),
        setting("mcp_args"),
        setting("mcp_cwd"),
        setting("mcp_env_json"),
        ...(kKeyless.includes(mode)
          ? []
          : [
              setting("mcp_secret_env_name"),
              secret(["Titok (ebbe a változóba kerül)", "Secret (put into that variable)"]),
            ]),
        tools,
      ];
    }
    default:
      return [
        setting("http_method"),
        endpoint(["Végpont URL", "Endpoint URL"]),
        ...(provider === "webhook" ? [setting("payload_format")] : []),
        ...authEntries(mode),
      ];
  }
}

/** The settings a form shows, and whether it asks for a secret and an address. */
export function formFields(
  provider: string,
  mode: string,
  config: Config = {},
): { keys: string[]; secret: boolean; endpoint: boolean } {
  const entries = formLayout(provider, mode, config);
  return {
    keys: entries.flatMap((entry) => (entry.kind === "config" ? [entry.key] : [])),
    secret: entries.some((entry) => entry.kind === "secret"),
    endpoint: entries.some((entry) => entry.kind === "endpoint"),
  };
}

/** What a setting's field shows: the stored text, else the value it stands at until one is typed. */
export function shownSetting(config: Config, entry: { key: string; fallback?: string }): string {
  const value = config[entry.key];
  return value === undefined || value === null ? (entry.fallback ?? "") : String(value);
}

/** The settings with the values their fields showed written in, so that what is saved is what was seen. */
export function withShownDefaults(config: Config, entries: readonly FormEntry[]): Config {
  const filled = { ...config };
  for (const entry of entries) {
    if (entry.kind === "config" && entry.fallback !== undefined && filled[entry.key] === undefined) {
      filled[entry.key] = entry.fallback;
    }
  }
  return filled;
}

/** The authentication mode after the MCP transport changes: a local command takes its secret
 *  through the environment, so every keyed mode becomes "custom_headers". */
export const modeForTransport = (mode: string, transport: string) =>
  transport === "stdio" && mode !== "none" ? "custom_headers" : mode;

/** A mode's description in the mode select, where the mode alone says too little. */
export const kModeWords: Record<string, Words> = {
  "teams:webhook": ["ajánlott", "recommended"],
  "slack:webhook": ["csak kimenő", "outbound only"],
  "slack:bot_token": ["kétirányú", "two-way"],
  "whatsapp:meta_cloud": ["hivatalos felhő API", "official cloud API"],
  "whatsapp:self_hosted": ["saját átjáró", "own gateway"],
  "mobile_push:quendrial_mobile": ["a program saját mobilalkalmazása, belső", "the program's own mobile app, internal"],
};
