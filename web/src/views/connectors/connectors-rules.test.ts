import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import {
  authBadge,
  channelBody,
  chatFilterLabel,
  kAllChats,
  mcpToolCount,
  messagesOfChat,
  defaultConfig,
  discoveredChats,
  messageBody,
  newChannelDraft,
  parseConfig,
  probeResult,
  statusText,
  syncs,
  type ConnectMessage,
} from "./connectors-rules";
import { formFields } from "./provider-form";
import { channelRecord } from "./channel-record.test-support";

const telegram = channelRecord("c1", { name: "Bot", config_json: JSON.stringify({ default_chat_id: "-100" }) });

const inbound = (metadata: object): ConnectMessage => ({
  id: "m1",
  channel_id: "c1",
  direction: "inbound",
  sender_kind: "external",
  sender_label: "Ann",
  subject: "Ops",
  body: "hi",
  status: "received",
  reply_to_id: "",
  metadata_json: JSON.stringify(metadata),
  created_at_ms: 1,
});

describe("connectors rules", () => {
  it("starts a channel from its provider's defaults", () => {
    expect(newChannelDraft("telegram")).toMatchObject({
      name: "Telegram",
      auth_mode: "bot_token",
      sync_scope: "local_only",
    });
    expect(newChannelDraft("fax")).toMatchObject({ name: "fax", auth_mode: "none" });
    expect(defaultConfig("webhook")).toMatchObject({
      payload_format: "quendrial_json",
      hmac_header: "X-Signature-256",
    });
    expect(defaultConfig("fax")).toEqual({});
  });

  it("reads settings and chats defensively", () => {
    expect(parseConfig("[1]")).toEqual({});
    expect(parseConfig("nope")).toEqual({});
    expect(
      discoveredChats({ discovered_chats: [{ chat_id: "1", title: "A", chat_type: "group" }, { chat_id: 2 }, null] }),
    ).toHaveLength(1);
  });

  it("shows the fields of each mode", () => {
    expect(formFields("teams", "graph_oauth").keys).toContain("tenant_id");
    expect(formFields("webhook", "hmac_sha256")).toMatchObject({ secret: true, endpoint: true });
    expect(formFields("webhook", "none").secret).toBe(false);
    expect(formFields("mobile_push", "quendrial_mobile")).toEqual({ keys: [], secret: false, endpoint: false });
    expect(authBadge("graph_oauth", en)).toBe("OAuth 2.0");
    expect(authBadge("sip_none", en)).toBe("No Auth");
  });

  it("sends the settings as text and the Telegram target as metadata", () => {
    expect(channelBody({ ...newChannelDraft("webhook"), secret_value: " k " }, { a: 1 })).toMatchObject({
      secret_value: "k",
      config_json: '{"a":1}',
    });
    const reply = messageBody(
      telegram,
      false,
      " S ",
      " body ",
      "",
      inbound({ chat_id: "-5", telegram_message_id: 9 }),
      "Operator",
      "",
    );
    expect(reply).toMatchObject({ subject: "S", body: "body", status: "sent", reply_to_id: "m1" });
    expect(JSON.parse(reply.metadata_json!)).toEqual({ chat_id: "-5", reply_to_telegram_message_id: 9 });
    const draft = messageBody(telegram, true, "", "x", "", inbound({ telegram_message_id: -1 }), "Operator", "r1");
    expect(JSON.parse(draft.metadata_json!)).toEqual({ chat_id: "-100" });
    expect(draft).toMatchObject({ direction: "draft", status: "draft", actor_role_id: "r1" });
    expect(
      messageBody({ ...telegram, provider: "webhook" }, false, "", "x", "", undefined, "Op", ""),
    ).not.toHaveProperty("metadata_json");
    expect(syncs({ provider: "slack", auth_mode: "webhook" })).toBe(false);
    expect(syncs({ provider: "teams", auth_mode: "graph_oauth" })).toBe(true);
  });

  it("merges a probe into the settings", () => {
    const merged = probeResult({ default_chat_id: "" }, { id: 42, first_name: "", username: "opsbot" }, [
      { chat_id: "-5", title: "G", chat_type: "group" } as never,
    ]);
    expect(merged).toMatchObject({ bot_id: 42, bot_name: "", bot_username: "@opsbot", default_chat_id: "-5" });
  });
});

describe("the Telegram chat filter and the MCP tool count", () => {
  const message = (id: string, metadata: string) => ({ id, metadata_json: metadata }) as ConnectMessage;
  const messages = [
    message("m1", JSON.stringify({ chat_id: "-100" })),
    message("m2", JSON.stringify({ chat_id: "900" })),
    message("m3", "not json"),
    message("m4", JSON.stringify({ chat_id: -100 })),
  ];
  it("keeps every message for all and only the chat's own otherwise", () => {
    expect(messagesOfChat(messages, kAllChats).map((entry) => entry.id)).toEqual(["m1", "m2", "m3", "m4"]);
    expect(messagesOfChat(messages, "-100").map((entry) => entry.id)).toEqual(["m1"]);
    expect(messagesOfChat(messages, "42")).toEqual([]);
  });
  it("labels a chat with its type and id", () => {
    expect(chatFilterLabel({ chat_id: "-100", title: "Ops", chat_type: "group" })).toBe("Ops (group · -100)");
  });
  it("counts the tools an MCP test stored", () => {
    expect(mcpToolCount({ mcp_tools: ["echo", "add"] })).toBe(2);
    expect(mcpToolCount({ mcp_tools: "echo" })).toBe(0);
    expect(mcpToolCount({})).toBe(0);
  });
});

describe("statuses", () => {
  it.each([
    ["connected", "Kapcsolódva", "Connected"],
    ["error", "Hiba", "Error"],
    ["configured", "Beállítva", "Configured"],
    // A channel saved without a key or an address, and one saved switched off.
    ["local_ready", "Helyben kész", "Local ready"],
    ["disabled", "Kikapcsolva", "Disabled"],
    ["draft", "Piszkozat", "Draft"],
    ["sent", "Elküldve", "Sent"],
    ["received", "Beérkezett", "Received"],
    ["edited", "Szerkesztve", "Edited"],
    ["failed", "Sikertelen", "Failed"],
  ])("reads the status %s as words in either language", (code, hungarian, english) => {
    expect(statusText(code, hu)).toBe(hungarian);
    expect(statusText(code, en)).toBe(english);
  });
});
