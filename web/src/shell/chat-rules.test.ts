import { describe, expect, it } from "vitest";
import { english as tr } from "../i18n/fixed-language.test-support";
import {
  avatarColor,
  buildBubbleHeads,
  formatChatNotification,
  initialsOf,
  normalizeNotifyPrefs,
  quickHubContacts,
  shortenText,
  shouldNotify,
  shownTranslation,
  type NotifyContext,
} from "./chat-rules";

function context(overrides: Partial<NotifyContext> = {}): NotifyContext {
  return {
    channels: new Map([
      ["d1", { id: "d1", target_type: "dm_user" }],
      ["c1", { id: "c1", name: "team" }],
    ]),
    displayName: "anna",
    seen: new Set(),
    hasFocus: false,
    activeModule: "varmello",
    ...overrides,
  };
}

describe("chat notification rules", () => {
  it("normalises preferences", () => {
    expect(normalizeNotifyPrefs({ notify_scope: "DM", notify_preview: "zk", notify_sound: "yes" })).toMatchObject({
      notify_scope: "direct_mentions",
      notify_preview: "hidden",
      notify_sound: true,
    });
    expect(normalizeNotifyPrefs(null)).toMatchObject({
      notify_scope: "all",
      notify_preview: "sender_and_body",
      notify_dnd: false,
    });
  });

  const prefs = normalizeNotifyPrefs({});
  const mentions = normalizeNotifyPrefs({ notify_scope: "mentions" });
  it.each([
    ["a plain message", { id: "1", channel_id: "c1", body: "hi" }, prefs, context(), true],
    ["no id", { channel_id: "c1" }, prefs, context(), false],
    ["seen before", { id: "1", channel_id: "c1" }, prefs, context({ seen: new Set(["1"]) }), false],
    [
      "from this device",
      { id: "1", channel_id: "c1", sender_device_id: "dev" },
      prefs,
      context({ localDeviceId: "dev" }),
      false,
    ],
    ["local echo", { id: "1", channel_id: "c1", delivery_status: "local" }, prefs, context(), false],
    [
      "local agent reply",
      { id: "1", channel_id: "c1", delivery_status: "local", sender_type: "agent" },
      prefs,
      context(),
      true,
    ],
    [
      "looking at it",
      { id: "1", channel_id: "c1" },
      prefs,
      context({ hasFocus: true, activeModule: "murrowen", activeChannelId: "c1" }),
      false,
    ],
    ["mention by name", { id: "1", channel_id: "c1", body: "ping @Anna" }, mentions, context(), true],
    ["no mention", { id: "1", channel_id: "c1", body: "ping" }, mentions, context(), false],
    ["direct channel", { id: "1", channel_id: "d1", body: "ping" }, mentions, context(), true],
    [
      "one-letter name never matches",
      { id: "1", channel_id: "c1", body: "@a" },
      mentions,
      context({ displayName: "a" }),
      false,
    ],
    ["do not disturb", { id: "1", channel_id: "c1" }, normalizeNotifyPrefs({ notify_dnd: true }), context(), false],
  ] as const)("%s", (_name, message, p, ctx, expected) => {
    expect(shouldNotify(message, p, ctx)).toBe(expected);
  });

  it.each([
    ["an echo after a prefix", "hello", "[EN subtitle] hello", ""],
    ["an echo after a Hungarian prefix", "szia", "[HU felirat] szia", ""],
    ["an echo after a bare code", "merhaba", "[TR] merhaba", ""],
    ["the body itself", "hello", "hello", ""],
    ["none", "hello", "", ""],
    ["a real translation", "szia", "[EN subtitle] hello", "[EN subtitle] hello"],
    ["a translation without a prefix", "szia", "hello", "hello"],
  ])("a message's shown translation: %s", (_name, body, translated, shown) => {
    expect(shownTranslation({ body, translated_body: translated })).toBe(shown);
    const text = formatChatNotification(
      { id: "1", channel_id: "c1", body, translated_body: translated },
      "",
      "sender_and_body",
      tr,
    );
    expect(text.body).toBe(shown || body);
  });

  it.each([
    ["#team-alpha", "TA"],
    ["bob", "BO"],
    ["", "MW"],
    ["@anna.kiss", "AK"],
  ])("initials of %j are %s", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it("colours and shortening", () => {
    expect(avatarColor("")).toBe("#2563eb");
    expect(avatarColor("a")).toBe(
      ["#2563eb", "#0f766e", "#7c3aed", "#db2777", "#ea580c", "#059669", "#4f46e5", "#0284c7"][97 % 8],
    );
    const long = shortenText("x".repeat(200), 140);
    expect(long).toHaveLength(140);
    expect(long.endsWith("…")).toBe(true);
    expect(shortenText("  a \n  b  ", 10)).toBe("a b");
  });

  it.each([
    [
      "hidden",
      { sender: "Bob", body: "x" },
      "team",
      { title: "Quendrial Murrowen", body: "New encrypted message received" },
    ],
    ["sender_only", { sender: "Bob", body: "x" }, "team", { title: "Bob · #team", body: "New message in room" }],
    ["sender_and_body", { sender: " ", body: "hello" }, undefined, { title: "Murrowen", body: "hello" }],
    ["sender_and_body", { sender: "Bob", attachment_name: "a.pdf" }, undefined, { title: "Bob", body: "📎 a.pdf" }],
  ] as const)("text with preview %s", (preview, message, channel, expected) => {
    expect(formatChatNotification(message, channel, preview, tr)).toEqual(expected);
  });

  it("bubble heads: unread first, then newest", () => {
    const heads = buildBubbleHeads(
      { c2: 3 },
      [{ id: "c1", name: "one", updated_at_ms: 50 }, { id: "c2", name: "two" }, { id: "c3" }],
      { c1: { sender: "Bob", body: "new", created_at_ms: 100 }, c2: { sender: "Al", body: "x", created_at_ms: 10 } },
      2,
    );
    expect(heads.map((h) => [h.channelId, h.unread])).toEqual([
      ["c2", 3],
      ["c1", 0],
    ]);
  });

  it("quick-hub contacts: each account once, machines of unlisted accounts, unread rooms; unread first", () => {
    const contacts = quickHubContacts(
      {
        users: [
          { id: "1", quendrial_id: "Q-ANNA", email: "anna@x.eu", display_name: "Anna", online: true },
          { id: "2", quendrial_id: "q-anna", display_name: "Anna again", online: true },
          { id: "3", quendrial_id: "q-me", online: true, is_self: true },
          { id: "4", quendrial_id: "q-off", online: false },
        ],
        machines: [
          { id: "m1", node_id: "node-1", name: "Laptop", online: true, logged_in_email: "anna@x.eu" },
          { id: "m2", node_id: "node-2", name: "Server", os: "linux", online: true },
        ],
      },
      { dm1: 2, room: 1 },
      [
        { id: "dm1", target_type: "dm_device", target_id: "NODE-2" },
        { id: "room", name: "team" },
      ],
      { room: { sender: "Bob" } },
    );
    expect(contacts.map((c) => [c.id, c.unread, c.subtitle])).toEqual([
      ["m:node-2", 2, "Server"],
      ["c:room", 1, "#team"],
      ["u:Q-ANNA", 0, "anna@x.eu"],
    ]);
    expect(contacts[1].name).toBe("Bob");
  });

  // A person of the directory, verified, with a picture; messages from another machine that
  // name her account, e-mail or name without having been verified must not be shown as her.
  const anna = {
    id: "1",
    quendrial_id: "Q-ANNA",
    email: "anna@x.eu",
    display_name: "Anna",
    avatar_url: "https://id.example/anna.png",
    verified: true,
    online: true,
  };
  const other = { id: "2", quendrial_id: "q-bob", email: "bob@x.eu", display_name: "Bob", verified: true };

  it.each([
    ["unverified, her account id", { sender: "Mallory", sender_quendrial_id: "q-anna" }, null, false],
    ["unverified, her e-mail", { sender: "Mallory", sender_email: "ANNA@x.eu" }, null, false],
    ["unverified, her name", { sender: "Anna" }, null, false],
    [
      "verified, her account",
      { sender: "Anna", sender_quendrial_id: "q-anna", sender_verified: true },
      anna.avatar_url,
      true,
    ],
    ["verified, no account: by name", { sender: "anna", sender_verified: true }, anna.avatar_url, true],
    [
      "verified account of someone else who took her name",
      { sender: "Anna", sender_quendrial_id: "q-carol", sender_verified: true },
      null,
      true,
    ],
  ] as const)("bubble head of a message %s", (_, message, avatar, verified) => {
    const [head] = buildBubbleHeads({ d1: 1 }, [{ id: "d1", target_type: "dm_user" }], { d1: message }, 4, [
      other,
      anna,
    ]);
    expect([head.avatar, head.verified]).toEqual([avatar, verified]);
  });

  it("a verified message of an unverified directory person keeps no mark", () => {
    const [head] = buildBubbleHeads(
      { d1: 1 },
      [{ id: "d1" }],
      { d1: { sender: "Anna", sender_quendrial_id: "q-anna", sender_verified: true } },
      4,
      [{ ...anna, verified: false }],
    );
    expect([head.avatar, head.verified]).toEqual([anna.avatar_url, false]);
  });

  it("quick hub: an unverified room message or machine login is not shown as the person", () => {
    const contacts = quickHubContacts(
      {
        users: [{ ...anna, online: false }],
        machines: [
          { id: "m1", node_id: "node-1", name: "Laptop", online: true, logged_in_quendrial_id: "q-anna" },
          {
            id: "m2",
            node_id: "node-2",
            name: "Desk",
            online: true,
            logged_in_email: "anna@x.eu",
            logged_in_verified: true,
          },
        ],
      },
      { room: 1, hers: 1 },
      [
        { id: "room", name: "team" },
        { id: "hers", name: "hers" },
      ],
      {
        room: { sender: "Mallory", sender_quendrial_id: "q-anna", sender_email: "anna@x.eu" },
        hers: { sender: "Anna", sender_quendrial_id: "q-anna", sender_verified: true },
      },
      6,
    );
    const shown = Object.fromEntries(contacts.map((c) => [c.id, [c.avatar, c.verified]]));
    expect(shown).toEqual({
      "m:node-1": [null, false],
      "m:node-2": [anna.avatar_url, true],
      "c:room": [null, false],
      "c:hers": [anna.avatar_url, true],
    });
  });
});
