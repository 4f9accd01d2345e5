import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import DraevolinthView from "./DraevolinthView";
import { channelRecord } from "./channel-record.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { stubRouteFetch, type RouteCall, refusal } from "../../helpers/route-fetch.test-support";
import { typeInto } from "../../helpers/user-input.test-support";
import { typeText } from "../../helpers/view-events.test-support";
import { clearViewCacheMemoryForTest } from "../../helpers/viewCache";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { ModuleViewProps } from "../../shell/views";

/** The service: each answer by "METHOD /path" or "/path"; a function answers from the call. */
let routes: Record<string, unknown>;
let calls: RouteCall[];

beforeEach(() => {
  sessionStorage.clear();
  clearViewCacheMemoryForTest();
  routes = { "/api/roles": [], "/api/connect/channels": [] };
  calls = stubRouteFetch(() => routes);
});
afterEach(() => {
  vi.unstubAllGlobals();
});
const dom = mountedRoot();

const showToast = vi.fn();
const onOpenModule = vi.fn();
const props = (change: Partial<ModuleViewProps> = {}): ModuleViewProps => ({
  moduleId: "draevolinth",
  onHome: () => {},
  showToast,
  phone: false,
  popout: false,
  onOpenModule,
  ...change,
});

const $ = <T extends Element = HTMLElement>(testId: string) =>
  dom.container.querySelector<T>(`[data-testid="${testId}"]`) ?? document.querySelector<T>(`[data-testid="${testId}"]`);
const all = (testId: string) => [...document.querySelectorAll<HTMLElement>(`[data-testid="${testId}"]`)];
const click = (element: Element | null) => act(async () => (element as HTMLElement).click());
const choose = (select: HTMLSelectElement | null, value: string) =>
  act(async () => {
    select!.value = value;
    select!.dispatchEvent(new Event("change", { bubbles: true }));
  });

async function mount(change: Partial<ModuleViewProps> = {}) {
  showToast.mockReset();
  onOpenModule.mockReset();
  await renderInLanguage(dom, "en", <DraevolinthView {...props(change)} />);
  await vi.waitFor(() => expect(calls.some((call) => call.path === "/api/connect/channels")).toBe(true));
}

/** Opens the edit dialog of the inbox's first message and writes `text` over its body. */
async function editMessageTo(text: string) {
  await click($("cn-message-edit"));
  await typeText($("cn-edit-dialog")!.querySelector("textarea")!, text);
}

/** Opens the form of the channel whose card carries that name. */
async function edit(name: string) {
  await vi.waitFor(() => expect(dom.container.querySelector(`[data-name="${name}"]`)).not.toBeNull());
  await click(dom.container.querySelector(`[data-name="${name}"] [data-testid="cn-edit"]`));
}

describe("the channel form", () => {
  it("opens a new Telegram channel from Add Connector, its own server behind the advanced toggle", async () => {
    await mount();
    await click($("cn-add"));
    expect($<HTMLInputElement>("cn-form-name")?.value).toBe("Telegram");
    expect($("cn-form-secret-badge")).toBeNull();
    expect($("cn-form-endpoint")).toBeNull();
    await click($("cn-form-advanced"));
    expect($("cn-form-endpoint")).not.toBeNull();
  });

  it("opens an edited Telegram channel with its own server at once", async () => {
    routes["/api/connect/channels"] = [channelRecord("Bot", { endpoint_url: "https://tg.example" })];
    await mount();
    await edit("Bot");
    expect($<HTMLInputElement>("cn-form-endpoint")?.value).toBe("https://tg.example");
  });

  it.each([
    ["telegram", "bot_token", true, "Token Stored"],
    ["telegram", "bot_token", false, "Token Missing"],
    ["api", "bearer", true, "Secret Stored"],
    ["api", "bearer", false, "No Secret Saved"],
  ])("badges a %s channel's secret (%s, stored: %s) as %s", async (provider, auth_mode, has_secret, badge) => {
    routes["/api/connect/channels"] = [channelRecord("C", { provider, auth_mode, has_secret })];
    await mount();
    await edit("C");
    expect($("cn-form-secret-badge")?.textContent).toBe(badge);
  });

  it("checks an existing bot with its stored token and keeps the chats found", async () => {
    routes["/api/connect/channels"] = [channelRecord("c1", { name: "Telegram" })];
    routes["POST /api/connect/telegram/probe"] = {
      bot: { id: 7, first_name: "Ops", username: "opsbot" },
      discovered_chats: [{ chat_id: "-100", title: "Team", chat_type: "group" }, { chat_id: 5 }],
    };
    routes["PUT /api/connect/channels/c1"] = { channel: { id: "c1" } };
    await mount();
    await edit("Telegram");
    await click($("cn-form-probe"));
    await vi.waitFor(() =>
      expect($("cn-form-probe-result")?.textContent).toBe("Bot verified: Ops (@opsbot) · 1 chat(s) discovered."),
    );
    expect(calls.find((call) => call.path === "/api/connect/telegram/probe")?.body).toEqual({ channel_id: "c1" });
    expect($<HTMLInputElement>("cn-form-name")?.value).toBe("Ops");
    expect($<HTMLSelectElement>("cn-form-chat-pick")?.value).toBe("-100");

    await click($("cn-form-save"));
    await vi.waitFor(() => expect(calls.some((call) => call.method === "PUT")).toBe(true));
    const saved = calls.find((call) => call.method === "PUT")!.body!;
    expect(saved.secret_value).toBe("");
    expect(JSON.parse(String(saved.config_json))).toMatchObject({
      bot_id: 7,
      bot_username: "@opsbot",
      default_chat_id: "-100",
      discovered_chats: [{ chat_id: "-100", title: "Team", chat_type: "group" }],
    });
  });

  it("a slow bot check keeps what was typed meanwhile, and does not reopen a form closed meanwhile", async () => {
    routes["/api/connect/channels"] = [channelRecord("c1", { name: "Telegram" })];
    const answers: Array<(value: unknown) => void> = [];
    routes["POST /api/connect/telegram/probe"] = () => new Promise((resolve) => answers.push(resolve));
    const bot = { bot: { id: 7, first_name: "Ops", username: "opsbot" }, discovered_chats: [] };
    await mount();
    await edit("Telegram");
    await click($("cn-form-probe"));
    await act(async () => typeInto($<HTMLInputElement>("cn-form-secret")!, "123:new-token"));
    await act(async () => answers[0](bot));
    await vi.waitFor(() =>
      expect($("cn-form-probe-result")?.textContent).toBe("Bot verified: Ops (@opsbot) · 0 chat(s) discovered."),
    );
    expect($<HTMLInputElement>("cn-form-secret")?.value).toBe("123:new-token");
    expect($<HTMLInputElement>("cn-form-name")?.value).toBe("Ops");

    await click($("cn-form-probe"));
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    await click(all("cn-form-dialog")[0].querySelector(".fc-modal-foot button"));
    expect($("cn-form-dialog")).toBeNull();
    // The answer and every render it asks for are let through before looking.
    await act(async () => {
      answers[1](bot);
      for (let turn = 0; turn < 5; turn += 1) await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect($("cn-form-dialog")).toBeNull();
    await edit("Telegram");
    expect($("cn-form-probe-result")).toBeNull();
  });

  it("shows a failed bot check in its result box", async () => {
    routes["POST /api/connect/telegram/probe"] = refusal(401, "Unauthorized bot token");
    await mount();
    await click($("cn-add"));
    await click($("cn-form-probe"));
    await vi.waitFor(() => expect($("cn-form-probe-result")?.textContent).toBe("Unauthorized bot token"));
    expect($("cn-form-probe-result")?.className).toContain("bad");
  });

  it.each([
    [
      "Add meg a Bot Tokent (@BotFather), vagy mentsd el előbb a csatornát.",
      "Enter the bot token (@BotFather), or save the channel first.",
    ],
    [
      "A Helyi / Air-Gapped tűzfal tiltja a külső kapcsolatokat (https://api.telegram.org). Kapcsold át a Hálózati Módot.",
      "The local / air-gapped firewall blocks outside connections (https://api.telegram.org). Switch the network mode.",
    ],
  ])("words the service's refusal of a bot check %s in the page's language", async (said, shown) => {
    routes["POST /api/connect/telegram/probe"] = refusal(400, said);
    await mount();
    await click($("cn-add"));
    await click($("cn-form-probe"));
    await vi.waitFor(() => expect($("cn-form-probe-result")?.textContent).toBe(shown));
  });

  it("tells the service's locked-vault warning of a save in the page's language", async () => {
    routes["POST /api/connect/channels"] = {
      channel: { id: "n1" },
      warning:
        "A Vuduvuv Vault zárolva van: a kulcs biztonságos helyi eszközkulccsal (ChaCha20-Poly1305) került tárolásra, így a csatorna azonnal működik.",
    };
    await mount();
    await click($("cn-add"));
    await click($("cn-form-save"));
    await vi.waitFor(() =>
      expect(showToast).toHaveBeenCalledWith(
        "The Vuduvuv Vault is locked: the key was stored with the secure local device key (ChaCha20-Poly1305), so the channel works at once.",
      ),
    );
  });

  it("saves the header template a new channel's form showed, and tells the service's warning", async () => {
    routes["POST /api/connect/channels"] = {
      channel: { id: "n1" },
      warning: "The vault is locked: the secret was sealed with the device key.",
    };
    await mount();
    await click($("cn-provider-api"));
    await choose($("cn-form-mode"), "custom_headers");
    expect($<HTMLInputElement>("cn-form-custom_headers_json")?.value).toBe('{"X-Auth-Token":"{{SECRET}}"}');
    await click($("cn-form-save"));
    await vi.waitFor(() => expect(calls.some((call) => call.method === "POST")).toBe(true));
    const saved = calls.find((call) => call.method === "POST")!.body!;
    expect(saved).toMatchObject({ provider: "api", auth_mode: "custom_headers" });
    expect(JSON.parse(String(saved.config_json))).toMatchObject({
      http_method: "POST",
      custom_headers_json: '{"X-Auth-Token":"{{SECRET}}"}',
    });
    await vi.waitFor(() =>
      expect(showToast).toHaveBeenCalledWith("The vault is locked: the secret was sealed with the device key."),
    );
  });

  it("lists an MCP server's tools and moves a keyed mode to custom headers on a local command", async () => {
    routes["/api/connect/channels"] = [
      channelRecord("M", {
        provider: "mcp",
        auth_mode: "bearer",
        config_json: JSON.stringify({ mcp_transport: "http", mcp_tools: ["echo", "add"] }),
      }),
    ];
    await mount();
    await edit("M");
    expect($("cn-form-mcp-tools")?.textContent).toBe("Discovered MCP tools: echo, add");
    expect($("cn-form-mcp_secret_env_name")).toBeNull();
    await choose($("cn-form-mcp_transport"), "stdio");
    expect($<HTMLSelectElement>("cn-form-mode")?.value).toBe("custom_headers");
    expect($<HTMLInputElement>("cn-form-mcp_secret_env_name")?.value).toBe("MCP_API_KEY");
  });

  it("keeps showing a stored provider and mode that the lists do not know", async () => {
    routes["/api/connect/channels"] = [
      channelRecord("F", { provider: "fax", auth_mode: "none" }),
      channelRecord("L", { provider: "api", auth_mode: "legacy_sig" }),
    ];
    await mount();
    await edit("F");
    expect($<HTMLSelectElement>("cn-form-provider")?.value).toBe("fax");
    await edit("L");
    expect($<HTMLSelectElement>("cn-form-mode")?.value).toBe("legacy_sig");
  });

  it("shows two placeholder blocks while the first load runs", async () => {
    routes["/api/connect/channels"] = () => new Promise(() => {});
    showToast.mockReset();
    await renderInLanguage(dom, "en", <DraevolinthView {...props()} />);
    expect($("cn-placeholder")?.querySelectorAll(".skeleton-block")).toHaveLength(2);
  });
});

describe("the inbox", () => {
  const chats = [{ chat_id: "-100", title: "Team", chat_type: "group" }];
  beforeEach(() => {
    routes["/api/connect/channels"] = [
      channelRecord("A", { config_json: JSON.stringify({ default_chat_id: "-100", discovered_chats: chats }) }),
      channelRecord("W", { provider: "webhook", auth_mode: "none" }),
      channelRecord("T", { config_json: "{}" }),
    ];
    routes["/api/connect/channels/A/messages"] = [
      {
        id: "m1",
        channel_id: "A",
        direction: "inbound",
        sender_kind: "human",
        sender_label: "Ann",
        subject: "",
        body: "hello",
        status: "received",
        reply_to_id: "",
        metadata_json: JSON.stringify({ chat_id: "-100", telegram_message_id: 9 }),
        created_at_ms: 1_700_000_000_000,
      },
    ];
    routes["/api/connect/channels/W/messages"] = [];
    routes["/api/connect/channels/T/messages"] = [];
  });

  async function openInbox() {
    await mount();
    await vi.waitFor(() => expect(all("cn-channel")).toHaveLength(3));
    await click($("cn-tab-inbox"));
    await vi.waitFor(() => expect(all("cn-message")).toHaveLength(1));
  }

  it("fills the first Telegram channel's target, counts its chats and shows its messages' Telegram ids", async () => {
    await openInbox();
    expect($<HTMLInputElement>("cn-target")?.value).toBe("-100");
    expect($("cn-telegram-chats")?.textContent).toBe("1 discovered chat(s)");
    expect($("cn-telegram-id")?.textContent?.trim()).toBe("#9");
    await choose($("cn-inbox-channel"), "T");
    await vi.waitFor(() => expect($("cn-telegram-chats")?.textContent).toBe("No chats discovered yet"));
  });

  it("clears the target and the chat filter when the channel is not a Telegram one", async () => {
    await openInbox();
    typeInto($<HTMLInputElement>("cn-target")!, "555");
    await choose($("cn-chat-filter"), "-100");
    await choose($("cn-inbox-channel"), "W");
    expect($("cn-target")).toBeNull();
    expect($("cn-telegram-info")).toBeNull();
    await choose($("cn-inbox-channel"), "A");
    expect($<HTMLInputElement>("cn-target")?.value).toBe("-100");
    expect($<HTMLSelectElement>("cn-chat-filter")?.value).toBe("all");
  });

  it("names the built-in roles to act as in the page's language, a role the user made as it is", async () => {
    routes["/api/roles"] = [
      { id: "role_owner", name: "Tulajdonos / Admin" },
      { id: "role_x", name: "Night shift" },
    ];
    await openInbox();
    const labels = [...$<HTMLSelectElement>("cn-role")!.options].map((option) => option.textContent);
    expect(labels).toEqual(["Actor Role: Unrestricted", "Act as Role: Owner / Admin", "Act as Role: Night shift"]);
  });

  it("names a role acted as that was deleted since as gone after a refresh, until another is chosen", async () => {
    routes["/api/roles"] = [{ id: "role_x", name: "Night shift" }];
    await openInbox();
    await choose($("cn-role"), "role_x");
    routes["/api/roles"] = [];
    await click(dom.container.querySelector('[title="Refresh"]'));
    const role = $<HTMLSelectElement>("cn-role")!;
    await vi.waitFor(() =>
      expect(role.options[role.selectedIndex]?.textContent).toBe(
        "This record no longer exists: it was deleted in the meantime.",
      ),
    );
    await choose(role, "");
    expect([...role.options].map((option) => option.textContent)).toEqual(["Actor Role: Unrestricted"]);
  });

  it("drops the messages of a channel that was left before they arrived", async () => {
    let answerA: (value: unknown) => void = () => {};
    const messagesA = routes["/api/connect/channels/A/messages"];
    routes["/api/connect/channels/A/messages"] = () => new Promise((resolve) => (answerA = resolve));
    await mount();
    await vi.waitFor(() => expect(all("cn-channel")).toHaveLength(3));
    await click($("cn-tab-inbox"));
    await vi.waitFor(() => expect($("cn-messages-loading")).not.toBeNull());
    await choose($("cn-inbox-channel"), "W");
    await vi.waitFor(() => expect($("cn-messages-loading")).toBeNull());
    await act(async () => answerA(messagesA));
    // The late answer is read in promise steps only: one task turn lets all of them run.
    await act(() => new Promise((settle) => setTimeout(settle, 0)));
    expect(all("cn-message")).toHaveLength(0);
    expect(dom.container.textContent).toContain("No messages in this channel yet.");
  });

  it("shows none of the previous channel's messages, nor a reply to one, while the new channel's load", async () => {
    await openInbox();
    let answerW: (value: unknown) => void = () => {};
    routes["/api/connect/channels/W/messages"] = () => new Promise((resolve) => (answerW = resolve));
    await choose($("cn-inbox-channel"), "W");
    expect(all("cn-message")).toHaveLength(0);
    await act(async () => answerW([]));
    await vi.waitFor(() => expect(dom.container.textContent).toContain("No messages in this channel yet."));
  });

  it("keeps the newer of two reads of the same channel when the older one answers last", async () => {
    await openInbox();
    const message = (routes["/api/connect/channels/A/messages"] as Array<Record<string, unknown>>)[0];
    const answers = [[message], [message, { ...message, id: "m2", body: "second" }]];
    const releases: Array<() => void> = [];
    routes["/api/connect/channels/A/messages"] = () => {
      const answer = answers[releases.length];
      return new Promise((resolve) => releases.push(() => resolve(answer)));
    };
    await click($("cn-inbox-refresh"));
    await click($("cn-inbox-refresh"));
    await vi.waitFor(() => expect(releases).toHaveLength(2));
    await act(async () => releases[1]());
    await vi.waitFor(() => expect(all("cn-message")).toHaveLength(2));
    await act(async () => releases[0]());
    await act(() => new Promise((settle) => setTimeout(settle, 0)));
    expect(all("cn-message")).toHaveLength(2);
  });

  it("keeps what was written while a message was being sent, and clears only what was sent", async () => {
    const answers: Array<(value: unknown) => void> = [];
    routes["POST /api/connect/channels/A/messages"] = () => new Promise((resolve) => answers.push(resolve));
    await openInbox();
    const write = (testId: string, text: string) => typeText($<HTMLInputElement | HTMLTextAreaElement>(testId)!, text);
    await write("cn-subject", "Deploy");
    await write("cn-body", "first");
    await click($("cn-send"));
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    // The next message is begun before the first one's answer is in.
    await write("cn-body", "second");
    await act(async () => answers[0]({ id: "m2" }));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Message sent to Telegram!"));
    expect($<HTMLTextAreaElement>("cn-body")?.value).toBe("second");
    // The subject was sent as it stands, so it is cleared.
    expect($<HTMLInputElement>("cn-subject")?.value).toBe("");
  });

  it("keeps a message being written when the module is left or the page reloaded, until it is sent", async () => {
    await openInbox();
    typeInto($<HTMLInputElement>("cn-subject")!, "Deploy");
    await typeText($<HTMLTextAreaElement>("cn-body")!, "Ships at noon");
    // The module left (the view unmounted) and opened again.
    act(() => dom.root.render(<></>));
    clearViewCacheMemoryForTest();
    await openInbox();
    expect($<HTMLInputElement>("cn-subject")?.value).toBe("Deploy");
    expect($<HTMLTextAreaElement>("cn-body")?.value).toBe("Ships at noon");
    routes["POST /api/connect/channels/A/messages"] = { id: "m2" };
    await click($("cn-send"));
    await vi.waitFor(() => expect($<HTMLTextAreaElement>("cn-body")?.value).toBe(""));
    act(() => dom.root.render(<></>));
    await openInbox();
    expect($<HTMLTextAreaElement>("cn-body")?.value).toBe("");
  });

  it("sends a Telegram message once to the target chat, and nothing for a blank body", async () => {
    let answerSend: (value: unknown) => void = () => {};
    routes["POST /api/connect/channels/A/messages"] = () => new Promise((resolve) => (answerSend = resolve));
    await openInbox();
    await click($("cn-send"));
    expect(calls.filter((call) => call.method === "POST")).toHaveLength(0);

    await typeText($<HTMLTextAreaElement>("cn-body")!, " hi there ");
    await click($("cn-send"));
    await click($("cn-send"));
    expect($<HTMLButtonElement>("cn-send")?.disabled).toBe(true);
    const sends = calls.filter((call) => call.method === "POST");
    expect(sends).toHaveLength(1);
    expect(sends[0].body).toMatchObject({
      direction: "outbound",
      sender_label: "Operator",
      body: "hi there",
      status: "sent",
      metadata_json: JSON.stringify({ chat_id: "-100" }),
    });
    await act(async () => answerSend({ id: "m2" }));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Message sent to Telegram!"));
    expect($<HTMLButtonElement>("cn-send")?.disabled).toBe(false);
  });

  it.each([
    [
      "Hiányzik a Telegram Bot Token (@BotFather). Add meg a csatorna szerkesztésénél!",
      "The Telegram bot token (@BotFather) is missing. Enter it in the channel's settings!",
    ],
    ["Hiányzik a Telegram Bot Token.", "The Telegram bot token is missing."],
    // A channel deleted in another window since the list was read.
    ["Csatorna nem található.", "Channel not found."],
    ["Add meg a HTTP/HTTPS végpont URL-t.", "Enter the HTTP/HTTPS endpoint URL."],
  ])("words the service's refusal of a send %s in the page's language", async (said, shown) => {
    routes["POST /api/connect/channels/A/messages"] = refusal(400, said);
    await openInbox();
    await typeText($<HTMLTextAreaElement>("cn-body")!, "hi");
    await click($("cn-send"));
    await vi.waitFor(() => expect($("cn-compose-error")?.textContent).toBe(shown));
    expect(showToast).toHaveBeenCalledWith(shown);
  });

  it("words the service's refusal of a sync without a bot token in the page's language", async () => {
    routes["POST /api/connect/channels/A/sync"] = new Response(
      JSON.stringify({ error: "Hiányzik a Telegram Bot Token." }),
      { status: 400 },
    );
    await openInbox();
    await click($("cn-inbox-sync"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("The Telegram bot token is missing."));
  });

  it.each([
    ["Hiányzik a Slack Bot Token.", "The Slack bot token is missing."],
    ["Hiányzik a Slack csatorna ID (pl. C012345).", "The Slack channel ID (e.g. C012345) is missing."],
    ["Hiányzik az Entra ID Client Secret.", "The Entra ID client secret is missing."],
    ["Csatorna nem található.", "Channel not found."],
  ])("words the service's refusal of a sync %s in the page's language", async (said, shown) => {
    routes["POST /api/connect/channels/A/sync"] = refusal(400, said);
    await openInbox();
    await click($("cn-inbox-sync"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith(shown));
  });

  it("words the refusal of an edit to a message deleted meanwhile in the page's language", async () => {
    routes["PUT /api/connect/messages/m1"] = refusal(404, "Üzenet nem található.");
    await openInbox();
    await click($("cn-message-edit"));
    await click($("cn-edit-dialog")!.querySelector("button.primary"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Message not found."));
  });

  it.each([
    ["draft", "draft", "a draft stays a draft that can still be approved"],
    ["received", "edited", "any other message is marked edited"],
  ])("saves the edit of a %s message with status %s: %s", async (status, saved) => {
    const [message] = routes["/api/connect/channels/A/messages"] as Array<Record<string, unknown>>;
    routes["/api/connect/channels/A/messages"] = [{ ...message, status }];
    routes["PUT /api/connect/messages/m1"] = { ok: true };
    await openInbox();
    await editMessageTo("hello, fixed");
    await click($("cn-edit-dialog")!.querySelector("button.primary"));
    await vi.waitFor(() => expect(calls.some((call) => call.method === "PUT")).toBe(true));
    expect(calls.find((call) => call.method === "PUT")!.body).toEqual({ body: "hello, fixed", status: saved });
  });

  it.each([
    ["another window sent it since", "sent", "edited"],
    ["the read before the save fails", "unreadable", "draft"],
  ])("saves the edit of a listed draft when %s with the status %s → %s", async (_when, now, saved) => {
    const [message] = routes["/api/connect/channels/A/messages"] as Array<Record<string, unknown>>;
    let stored = "draft";
    routes["/api/connect/channels/A/messages"] = () =>
      stored === "unreadable"
        ? refusal(500, "database is locked")
        : [{ ...message, status: stored, direction: "draft" }];
    routes["PUT /api/connect/messages/m1"] = { ok: true };
    await openInbox();
    stored = now;
    await editMessageTo("hello, fixed");
    await click($("cn-edit-dialog")!.querySelector("button.primary"));
    await vi.waitFor(() => expect(calls.some((call) => call.method === "PUT")).toBe(true));
    expect(calls.find((call) => call.method === "PUT")!.body).toEqual({ body: "hello, fixed", status: saved });
  });

  it("saves an edit once and keeps its dialog open while the save runs, so a late refusal keeps the text", async () => {
    let refuse: () => void = () => {};
    routes["PUT /api/connect/messages/m1"] = () =>
      new Promise<Response>((resolve) => (refuse = () => resolve(refusal(500, "database is locked"))));
    await openInbox();
    await editMessageTo("my careful edit");
    const dialog = $("cn-edit-dialog")!;
    await click(dialog.querySelector("button.primary"));
    await click(dialog.querySelector("button.primary"));
    await click(dialog.querySelector("footer button:not(.primary)"));
    await click(dialog.querySelector("header button"));
    await vi.waitFor(() => expect(calls.filter((call) => call.method === "PUT")).toHaveLength(1));
    expect($("cn-edit-dialog")).not.toBeNull();
    await act(async () => refuse());
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("database is locked"));
    expect($("cn-edit-dialog")?.querySelector("textarea")?.value).toBe("my careful edit");
    await vi.waitFor(() =>
      expect($("cn-edit-dialog")!.querySelector<HTMLButtonElement>("button.primary")!.disabled).toBe(false),
    );
  });

  it("sends a draft once however often Approve is pressed while it is sent, and a refusal keeps the draft", async () => {
    const [message] = routes["/api/connect/channels/A/messages"] as Array<Record<string, unknown>>;
    routes["/api/connect/channels/A/messages"] = [{ ...message, status: "draft", direction: "draft" }];
    let refuse: () => void = () => {};
    routes["PUT /api/connect/messages/m1"] = () =>
      new Promise<Response>((resolve) => (refuse = () => resolve(refusal(400, "chat not found"))));
    await openInbox();
    await click($("cn-approve"));
    await click($("cn-approve"));
    expect(calls.filter((call) => call.method === "PUT")).toHaveLength(1);
    expect($<HTMLButtonElement>("cn-approve")!.disabled).toBe(true);
    expect($<HTMLButtonElement>("cn-message-delete")!.disabled).toBe(true);
    await act(async () => refuse());
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("chat not found"));
    await vi.waitFor(() => expect($<HTMLButtonElement>("cn-approve")!.disabled).toBe(false));
    expect(all("cn-message")).toHaveLength(1);
  });

  it("keeps the edit dialog and its text when the service refuses the edit", async () => {
    routes["PUT /api/connect/messages/m1"] = refusal(403, "Not allowed for this role");
    await openInbox();
    await editMessageTo("my careful edit");
    await click($("cn-edit-dialog")!.querySelector("button.primary"));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("Not allowed for this role"));
    expect($("cn-edit-dialog")?.querySelector("textarea")?.value).toBe("my careful edit");
  });

  it("shows the first channel in the inbox after the chosen one was deleted", async () => {
    await openInbox();
    await choose($("cn-inbox-channel"), "W");
    await click($("cn-tab-channels"));
    const listed = routes["/api/connect/channels"] as Array<{ id: string }>;
    routes["/api/connect/channels"] = listed.filter((entry) => entry.id !== "W");
    routes["DELETE /api/connect/channels/W"] = { ok: true };
    await click(dom.container.querySelector('[data-name="W"] [data-testid="cn-delete"]'));
    await vi.waitFor(() => expect(all("cn-channel")).toHaveLength(2));
    await click($("cn-tab-inbox"));
    expect($<HTMLSelectElement>("cn-inbox-channel")?.value).toBe("A");
    await vi.waitFor(() => expect(all("cn-message")).toHaveLength(1));
  });

  it("tells a refused channel deletion, keeps its buttons waiting while it runs, and deletes on a second try", async () => {
    await openInbox();
    await click($("cn-tab-channels"));
    let refuse: () => void = () => {};
    routes["DELETE /api/connect/channels/W"] = () =>
      new Promise<Response>((resolve) => (refuse = () => resolve(refusal(409, "channel is in use"))));
    const deleteOf = () => dom.container.querySelector<HTMLButtonElement>('[data-name="W"] [data-testid="cn-delete"]')!;
    await click(deleteOf());
    expect(deleteOf().disabled).toBe(true);
    // Nor is it edited meanwhile: the service stores an edited channel whether or not it still exists.
    const editOf = () => dom.container.querySelector<HTMLButtonElement>('[data-name="W"] [data-testid="cn-edit"]')!;
    expect(editOf().disabled).toBe(true);
    await act(async () => refuse());
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("channel is in use"));
    await vi.waitFor(() => expect(deleteOf().disabled).toBe(false));
    expect(editOf().disabled).toBe(false);
    expect(all("cn-channel")).toHaveLength(3);
    const listed = routes["/api/connect/channels"] as Array<{ id: string }>;
    routes["/api/connect/channels"] = listed.filter((entry) => entry.id !== "W");
    routes["DELETE /api/connect/channels/W"] = { ok: true };
    await click(deleteOf());
    await vi.waitFor(() => expect(all("cn-channel")).toHaveLength(2));
  });

  it("keeps each channel's buttons waiting for its own test or sync, whichever answers first", async () => {
    await openInbox();
    await click($("cn-tab-channels"));
    const answers: Record<string, (value: unknown) => void> = {};
    const later = (name: string) => () => new Promise((resolve) => (answers[name] = resolve));
    routes["POST /api/connect/channels/A/sync"] = later("sync A");
    routes["POST /api/connect/channels/W/test"] = later("test W");
    const buttonOf = (name: string, testId: string) =>
      dom.container.querySelector<HTMLButtonElement>(`[data-name="${name}"] [data-testid="${testId}"]`)!;
    await click(buttonOf("A", "cn-sync"));
    await click(buttonOf("W", "cn-test"));
    await vi.waitFor(() => expect(Object.keys(answers)).toHaveLength(2));
    expect([buttonOf("A", "cn-test").disabled, buttonOf("W", "cn-test").disabled]).toEqual([true, true]);
    await act(async () => answers["test W"]({ ok: true, detail: "reached" }));
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("reached"));
    await vi.waitFor(() => expect(buttonOf("W", "cn-test").disabled).toBe(false));
    expect([buttonOf("A", "cn-test").disabled, buttonOf("A", "cn-sync").disabled]).toEqual([true, true]);
    await click($("cn-tab-inbox"));
    expect($("cn-inbox-sync")?.className).toBe("spinning");
    expect($<HTMLButtonElement>("cn-inbox-sync")?.disabled).toBe(true);
    await act(async () => answers["sync A"]({ imported_count: 2, discovered_chats: [] }));
    await vi.waitFor(() => expect($<HTMLButtonElement>("cn-inbox-sync")?.disabled).toBe(false));
    expect($("cn-inbox-sync")?.className).toBe("");
  });

  it("a message list that cannot be read tells why and does not claim the channel has none", async () => {
    await openInbox();
    routes["/api/connect/channels/W/messages"] = refusal(500, "database is locked");
    await choose($("cn-inbox-channel"), "W");
    await vi.waitFor(() => expect(showToast).toHaveBeenCalledWith("database is locked"));
    expect($("cn-messages-loading")).toBeNull();
    expect($("cn-messages-empty")).toBeNull();
    routes["/api/connect/channels/W/messages"] = [];
    await click($("cn-inbox-refresh"));
    await vi.waitFor(() => expect($("cn-messages-empty")?.textContent).toBe("No messages in this channel yet."));
  });

  it("opens the automations module from the Telegram card", async () => {
    await openInbox();
    await click($("cn-telegram-rule"));
    expect(onOpenModule).toHaveBeenCalledWith("ruvellan");
  });
});

describe("the ways to other modules", () => {
  it("opens the automations and roles modules where the frame can switch", async () => {
    await mount();
    await click($("cn-open-automations"));
    expect(onOpenModule).toHaveBeenLastCalledWith("ruvellan");
    await click($("cn-tab-permissions"));
    await click($("cn-open-roles"));
    expect(onOpenModule).toHaveBeenLastCalledWith("gantrell");
  });

  it("names a channel's default rights in the page's language, in the form and on the permissions tab", async () => {
    routes["/api/connect/channels"] = [
      channelRecord("Ops", {
        default_role_perms: { read: true, draft: false, reply: true, edit: false, delete: false },
      }),
    ];
    showToast.mockReset();
    await renderInLanguage(dom, "hu", <DraevolinthView {...props()} />);
    await click($("cn-tab-permissions"));
    await vi.waitFor(() => expect(all("cn-perms")).toHaveLength(1));
    expect([...all("cn-perms")[0].querySelectorAll(".cn-badge")].map((badge) => badge.textContent)).toEqual([
      "Olvas: igen",
      "Piszkozat: nem",
      "Válaszol: igen",
      "Szerkeszt: nem",
      "Töröl: nem",
    ]);
    await click($("cn-tab-channels"));
    await edit("Ops");
    expect($("cn-form-perm-draft")!.closest("label")!.textContent).toBe("Piszkozat");
  });

  it("offers neither without a frame that switches modules", async () => {
    await mount({ onOpenModule: undefined });
    expect($("cn-open-automations")).toBeNull();
    await click($("cn-tab-permissions"));
    expect($("cn-open-roles")).toBeNull();
  });
});
