import { describe, expect, it } from "vitest";
import { english as en } from "../../i18n/fixed-language.test-support";
import { authBadge, mcpTools, probeSummary } from "./connectors-rules";
import { formFields, formLayout, modeForTransport, shownSetting, withShownDefaults } from "./provider-form";

const order = (provider: string, mode: string, config = {}) =>
  formLayout(provider, mode, config).map((entry) =>
    entry.kind === "config" ? entry.key : entry.kind === "extra" ? entry.name : entry.kind,
  );

describe("the provider form's layout", () => {
  it("lays out the Telegram form in its working order", () => {
    expect(order("telegram", "bot_token")).toEqual([
      "bot_name",
      "bot_username",
      "secret",
      "probe",
      "chat",
      "default_chat_id",
      "parse_mode",
      "poll",
      "endpoint",
    ]);
  });

  it.each([
    // provider, mode, config, keys, secret, endpoint
    ["teams", "webhook", {}, ["sub_auth_mode"], false, true],
    ["teams", "webhook", { sub_auth_mode: "api_key_header" }, ["sub_auth_mode", "api_key_header"], true, true],
    [
      "sms",
      "custom_http",
      { sub_auth_mode: "basic" },
      ["sender_number", "default_recipient", "sub_auth_mode", "auth_username"],
      true,
      true,
    ],
    ["whatsapp", "self_hosted", { sub_auth_mode: "none" }, ["default_recipient", "sub_auth_mode"], false, true],
    ["whatsapp", "meta_cloud", {}, ["wa_phone_id", "default_recipient"], true, false],
    [
      "email",
      "",
      {},
      ["email_from", "default_recipient", "smtp_port", "smtp_tls", "imap_host", "email_user"],
      true,
      true,
    ],
    ["email", "smtp_none", {}, ["email_from", "default_recipient", "smtp_port", "smtp_tls", "imap_host"], false, true],
    ["email", "mailgun_api", {}, ["email_from", "default_recipient", "mailgun_region", "mailgun_domain"], true, false],
    ["call", "sip_none", {}, ["sip_port", "provider_account_id"], false, true],
    ["slack", "webhook", {}, ["slack_workspace", "slack_channel"], false, true],
    ["slack", "bot_token", {}, ["slack_workspace", "slack_channel"], true, false],
    ["mcp", "none", {}, ["mcp_transport", "mcp_args", "mcp_cwd", "mcp_env_json"], false, true],
    [
      "mcp",
      "custom_headers",
      { mcp_transport: "stdio" },
      ["mcp_transport", "mcp_args", "mcp_cwd", "mcp_env_json", "mcp_secret_env_name"],
      true,
      true,
    ],
    ["mcp", "custom_headers", { mcp_transport: "http" }, ["mcp_transport", "custom_headers_json"], true, true],
    ["mobile_push", "ntfy_basic", {}, ["push_topic", "push_priority", "auth_username"], true, true],
    ["api", "oauth2", {}, ["http_method", "oauth_token_url", "oauth_client_id", "oauth_scope"], true, true],
    ["webhook", "hmac_sha256", {}, ["http_method", "payload_format", "hmac_header"], true, true],
  ])("%s under %s %j shows %j", (provider, mode, config, keys, secret, endpoint) => {
    expect(formFields(provider, mode, config)).toEqual({ keys, secret, endpoint });
  });

  it("names the secret by what it holds", () => {
    const secretOf = (provider: string, mode: string, config = {}) =>
      formLayout(provider, mode, config).find((entry) => entry.kind === "secret")?.words[1];
    expect(secretOf("api", "basic")).toBe("Password");
    expect(secretOf("api", "hmac_sha256")).toBe("Signing secret");
    expect(secretOf("webhook", "custom_headers")).toBe("Value of {{SECRET}}");
    expect(secretOf("teams", "graph_oauth")).toBe("Client secret");
    expect(secretOf("email", "smtp_password")).toBe("App password");
  });
});

describe("the values a form shows and saves", () => {
  const entries = formLayout("webhook", "custom_headers");

  it("shows a setting's value until one is typed, and a cleared one as cleared", () => {
    const headers = { key: "custom_headers_json", fallback: '{"X-Auth-Token":"{{SECRET}}"}' };
    expect(shownSetting({}, headers)).toBe('{"X-Auth-Token":"{{SECRET}}"}');
    expect(shownSetting({ custom_headers_json: "" }, headers)).toBe("");
    expect(shownSetting({ poll_enabled: false }, { key: "poll_enabled" })).toBe("false");
  });

  it("saves what the fields showed, keeps what was typed and adds nothing the form hid", () => {
    const saved = withShownDefaults({ http_method: "PUT", payload_format: "" }, entries);
    expect(saved).toEqual({
      http_method: "PUT",
      payload_format: "",
      custom_headers_json: '{"X-Auth-Token":"{{SECRET}}"}',
    });
    expect(saved).not.toHaveProperty("hmac_header");
  });

  it.each([
    ["bearer", "stdio", "custom_headers"],
    ["none", "stdio", "none"],
    ["bearer", "http", "bearer"],
    ["custom_headers", "sse", "custom_headers"],
  ])("mode %s on transport %s becomes %s", (mode, transport, after) => {
    expect(modeForTransport(mode, transport)).toBe(after);
  });
});

describe("what the service found", () => {
  it("sums up a probe, naming an anonymous bot by its id", () => {
    expect(probeSummary({ bot_id: 42, bot_name: "", bot_username: "", discovered_chats: [] })).toEqual([
      "Bot",
      "#42",
      0,
    ]);
    expect(
      probeSummary({
        bot_id: 1,
        bot_name: "Ops",
        bot_username: "@ops",
        discovered_chats: [{ chat_id: "-5" }, { chat_id: 5 }],
      }),
    ).toEqual(["Ops", "@ops", 1]);
  });

  it("lists only the text entries of the MCP tools", () => {
    expect(mcpTools({ mcp_tools: ["echo", 3, null, "add"] })).toEqual(["echo", "add"]);
  });

  it("badges the SMTP password mode as SMTP Auth and a missing mode as Config", () => {
    expect(authBadge("smtp_password", en)).toBe("SMTP Auth");
    expect(authBadge("", en)).toBe("Config");
    expect(authBadge("fax_line", en)).toBe("fax_line");
  });
});
