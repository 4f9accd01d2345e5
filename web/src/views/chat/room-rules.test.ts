import { describe, expect, it } from "vitest";
import { english as en, hungarian as hu } from "../../i18n/fixed-language.test-support";
import type { TalkChannel, TalkDirectory, TalkMessage } from "./chat-rules";
import {
  directoryAgent,
  directoryMachine,
  directoryUser,
  talkChannel,
  talkDirectory,
  talkMessage,
} from "./chat-records.test-support";
import {
  agentBadge,
  agentDirect,
  applyDeliveryUpdate,
  countUnread,
  dedupeById,
  deliveryLabel,
  filterSidebar,
  headerBadge,
  channelTitle,
  headerTopic,
  personTag,
  inlinePreview,
  inRoom,
  isImage,
  machineDirect,
  markdownFileName,
  membersStart,
  membersStrip,
  membersUpdateBody,
  mergeLiveMessage,
  messageRole,
  networkPill,
  osLabel,
  passesFeedFilter,
  rememberSeen,
  replyAgentAfterSelect,
  roomCreateBody,
  roomMarkdown,
  sectionsShown,
  senderInitials,
  sortChannels,
  tempMessageId,
  toggleInvitation,
  touchChannel,
  transportLabel,
  upsertChannel,
  userDirect,
} from "./room-rules";

const fill = (text: string, args: string[]) => text.replace(/\{(\d+)\}/g, (_, i) => args[Number(i)] ?? "");
const trfEn = (_hu: string, english: string, args: string[]) => fill(english, args);
const trfHu = (hungarian: string, _en: string, args: string[]) => fill(hungarian, args);

const channel = (over: Partial<TalkChannel> = {}): TalkChannel =>
  talkChannel({ id: "c1", name: "General", kind: "", target_type: "", ...over });

const message = (over: Partial<TalkMessage> = {}): TalkMessage =>
  talkMessage({
    id: "m1",
    channel_id: "c1",
    sender: "Anna",
    kind: "text",
    body: "hello",
    attachments: [],
    sender_type: "user",
    sender_device_name: "",
    delivery_status: "cloud_synced",
    created_at_ms: 10,
    ...over,
  });

const directory: TalkDirectory = talkDirectory({
  machines: [
    directoryMachine({
      id: "m-1",
      node_id: "node-a",
      name: "Atlas",
      os: "darwin",
      is_self: false,
      online: true,
      authorized: true,
      transport: "lan",
      logged_in_user_name: "Kata",
    }),
    directoryMachine({
      id: "m-2",
      node_id: "",
      name: "Box",
      os: "linux",
      is_self: true,
      online: true,
      authorized: true,
      transport: "local",
    }),
  ],
  users: [
    directoryUser({
      id: "u-1",
      display_name: "Bela Kiss",
      email: "bela@example.hu",
      is_self: false,
      online: true,
      role_tag: "",
      quendrial_id: "qid-bela",
      verified: true,
    }),
    directoryUser({ id: "u-2", display_name: "Csilla", email: "", is_self: false, online: false, role_tag: "" }),
  ],
  agents: [
    directoryAgent({ id: "agt-1", name: "Helper", provider: "ollama", model_name: "tiny", machine_name: "Atlas" }),
  ],
});

describe("the sidebar", () => {
  it.each([
    ["", ["General", "Design"], ["Atlas", "Box"], ["Bela Kiss", "Csilla"], ["Helper"]],
    ["  DESIGN ", ["Design"], [], [], []],
    ["mac", [], [], [], []],
    ["darwin", [], ["Atlas"], [], []],
    ["kata", [], ["Atlas"], [], []],
    ["example.hu", [], [], ["Bela Kiss"], []],
    ["OLLAMA", [], [], [], ["Helper"]],
    ["tiny", [], [], [], ["Helper"]],
    ["launch", ["General"], [], [], []],
  ])("search %j", (search, rooms, machines, users, agents) => {
    const channels = [
      channel({ name: "General", topic: "Launch plans" }),
      channel({ id: "c2", name: "Design" }),
      channel({ id: "c3", name: "Design DM", target_type: "dm_user" }),
    ];
    const found = filterSidebar(channels, directory, search);
    expect(found.rooms.map((c) => c.name)).toEqual(rooms);
    expect(found.machines.map((m) => m.name)).toEqual(machines);
    expect(found.users.map((u) => u.display_name)).toEqual(users);
    expect(found.agents.map((a) => a.name)).toEqual(agents);
  });

  it("shows every section for all and one for the others", () => {
    expect(sectionsShown("all")).toEqual(["rooms", "machines", "users", "agents"]);
    expect(sectionsShown("agents")).toEqual(["agents"]);
  });

  it.each([
    [{ online: false, transport: "lan" }, "Offline", "Offline"],
    [{ online: true, transport: "offline" }, "Offline", "Offline"],
    [{ online: true, transport: "lan" }, "LAN P2P", "LAN P2P"],
    [{ online: true, transport: "quic" }, "P2P (QUIC)", "P2P (QUIC)"],
    [{ online: true, transport: "sync_mesh" }, "Sync Mesh", "Sync Háló"],
    [{ online: true, transport: "local" }, "This machine", "Ez a gép"],
    [{ online: true, transport: "vpn_static" }, "P2P", "P2P"],
  ])("transport %j", (machine, english, hungarian) => {
    expect(transportLabel(machine, en)).toBe(english);
    expect(transportLabel(machine, hu)).toBe(hungarian);
  });

  it.each([
    ["darwin", "macOS"],
    ["Mac OS X", "macOS"],
    ["Windows 11", "Windows"],
    ["android 14", "Android"],
    ["iPhone", "iOS"],
    ["iPadOS", "iOS"],
    ["Debian GNU/Linux", "Linux"],
    ["FreeBSD", "FreeBSD"],
    ["", ""],
  ])("OS %j is %j", (raw, label) => {
    expect(osLabel(raw)).toBe(label);
  });

  it.each([
    [{ authorized_peers: 2, cloud_synced: true }, "2 P2P + Cloud"],
    [{ authorized_peers: 3, cloud_synced: false }, "3 peers P2P"],
    [{ authorized_peers: 0, cloud_synced: true }, "Cloud sync"],
    [{ authorized_peers: 0, cloud_synced: false }, "P2P ready"],
    [undefined, "P2P ready"],
  ])("network pill %j", (status, text) => {
    expect(networkPill(status, en)).toBe(text);
  });
});

describe("room membership", () => {
  const atlas = ["Atlas", "node-a", "m-1"];
  const bela = ["Bela Kiss", "bela@example.hu", "qid-bela", "u-1"];
  it.each([
    ["a public room without participants counts everybody", channel(), atlas, true],
    ["a private room without participants counts nobody", channel({ visibility: "private" }), atlas, false],
    ["private in target_meta counts as private", channel({ target_meta: { visibility: "private" } }), bela, false],
    ["a participant name, ignoring case", channel({ participants: [" atlas "] }), atlas, true],
    ["a member id", channel({ participants: ["Me"], target_meta: { member_ids: ["QID-BELA"] } }), bela, true],
    ["someone else", channel({ participants: ["Me"] }), bela, false],
    ["the target of a direct chat", channel({ target_type: "dm_device", target_id: "node-a" }), atlas, true],
  ])("%s", (_name, room, values, expected) => {
    expect(inRoom(room, values)).toBe(expected);
  });
});

describe("direct chats", () => {
  it("opens a machine by its node id with its OS label", () => {
    expect(machineDirect(directory.machines[0], trfEn)).toEqual({
      target_type: "dm_device",
      target_id: "node-a",
      target_label: "Atlas",
      topic: "Direct P2P machine connection · Atlas (macOS)",
      target_meta: { os: "darwin", logged_in_user_name: "Kata", logged_in_quendrial_id: "", logged_in_verified: false },
    });
    expect(machineDirect({ ...directory.machines[0], node_id: "" }, trfHu).target_id).toBe("m-1");
    expect(machineDirect(directory.machines[0], trfHu).topic).toBe("Közvetlen P2P gép kapcsolat · Atlas (macOS)");
  });

  it.each([
    [directory.users[0], "qid-bela", "Verified Quendrial ID chat · bela@example.hu"],
    [{ ...directory.users[0], quendrial_id: "" }, "bela@example.hu", "Verified Quendrial ID chat · bela@example.hu"],
    [directory.users[1], "u-2", "Local contact chat · Csilla"],
  ])("opens a person %#", (user, id, topic) => {
    const request = userDirect(user, trfEn);
    expect([request.target_type, request.target_id, request.topic]).toEqual(["dm_user", id, topic]);
  });

  it("opens an agent with provider, model and machine", () => {
    expect(agentDirect(directory.agents[0], trfEn).topic).toBe("AI Agent channel · OLLAMA (tiny) · Atlas");
    expect(agentDirect({ ...directory.agents[0], model_name: "" }, trfHu).topic).toBe(
      "AI Agent csatorna · OLLAMA · Atlas",
    );
  });

  it.each([
    ["", { target_type: "dm_agent", target_id: "agt-1" }, "agt-1"],
    ["agt-9", { target_type: "dm_user", target_id: "bela" }, ""],
    ["agt-9", { target_type: "", target_id: "" }, "agt-9"],
  ])("reply agent from %j", (current, target, expected) => {
    expect(replyAgentAfterSelect(current, target)).toBe(expected);
  });
});

describe("the room and members dialogs", () => {
  it("toggles names and ids together, ignoring case", () => {
    let invitation = toggleInvitation({ names: [], memberIds: [] }, "Bela Kiss", "qid-bela");
    invitation = toggleInvitation(invitation, "Helper", null);
    expect(invitation).toEqual({ names: ["Bela Kiss", "Helper"], memberIds: ["qid-bela"] });
    invitation = toggleInvitation(invitation, "bela kiss", "QID-BELA");
    expect(invitation).toEqual({ names: ["Helper"], memberIds: [] });
  });

  it("creates a room with the user label first and no duplicates", () => {
    const body = roomCreateBody(
      { name: "  Launch ", topic: " plans ", visibility: "private" },
      { names: ["Anna", "Bela", "", "bela"], memberIds: ["qid-bela", "qid-bela"] },
      "Anna",
    );
    expect(body).toEqual({
      name: "Launch",
      topic: "plans",
      visibility: "private",
      participants: ["Anna", "Bela"],
      target_meta: { visibility: "private", member_ids: ["qid-bela"] },
    });
  });

  it("starts from the room and keeps its other meta fields when saving", () => {
    const room = channel({
      participants: ["Anna", "Bela"],
      target_meta: { visibility: "private", member_ids: ["qid-bela"], pinned: true },
    });
    const start = membersStart(room);
    expect(start).toEqual({ visibility: "private", invitation: { names: ["Anna", "Bela"], memberIds: ["qid-bela"] } });
    const next = toggleInvitation(start.invitation, "Atlas", "node-a");
    expect(membersUpdateBody(room, "public", next, "Anna")).toEqual({
      visibility: "public",
      participants: ["Anna", "Bela", "Atlas"],
      target_meta: { visibility: "public", member_ids: ["qid-bela", "node-a"], pinned: true },
    });
  });
});

describe("the conversation header", () => {
  it.each([
    [{ target_type: "dm_device" }, "Direct device link", "Közvetlen gép kapcsolat"],
    [{ target_type: "dm_user", target_meta: { verified: true } }, "Quendrial ID DM", "Quendrial ID DM"],
    [{ target_type: "dm_user", target_meta: { verified: false } }, "Private chat", "Privát beszélgetés"],
    [{ target_type: "dm_agent" }, "AI Agent channel", "AI Agent csatorna"],
    [{ target_type: "room", visibility: "private" }, "Private room", "Zárt szoba"],
    [{ target_type: "" }, "Public room", "Nyílt szoba"],
  ])("badge %j", (over, english, hungarian) => {
    expect(headerBadge(channel(over as Partial<TalkChannel>), en)).toBe(english);
    expect(headerBadge(channel(over as Partial<TalkChannel>), hu)).toBe(hungarian);
  });

  it("shows an agent topic's prefix in the current language and a default for none", () => {
    const agent = channel({ target_type: "dm_agent", topic: "AI Agent csatorna · OLLAMA · Atlas" });
    expect(headerTopic(agent, en)).toBe("AI Agent channel · OLLAMA · Atlas");
    expect(headerTopic(channel({ topic: "  " }), en)).toBe("Murrowen P2P Collaboration");
    expect(headerTopic(channel({ topic: "  " }), hu)).toBe("Murrowen P2P Csapatmunka");
    expect(headerTopic(channel({ topic: "AI Agent channel · x" }), hu)).toBe("AI Agent channel · x");
  });

  it.each([
    ["colleague", "Colleague", "Munkatárs"],
    ["client", "Client", "Ügyfél"],
    ["Te", "You", "Te"],
    ["Csapattárs", "Teammate", "Csapattárs"],
    ["night shift", "night shift", "night shift"],
  ])("names the directory person tag %s in each language", (tag, english, hungarian) => {
    expect(personTag(tag, en)).toBe(english);
    expect(personTag(tag, hu)).toBe(hungarian);
  });

  it("shows the default room's name and topic, and a direct chat's default topic, in the page's language", () => {
    const general = channel({
      name: "Általános · Quendrial Zozuz",
      topic: "Csapatkommunikáció, élő hangátírás, fájlmegosztás és whiteboard",
    });
    expect(channelTitle(general, en)).toBe("General · Quendrial Zozuz");
    expect(channelTitle(general, hu)).toBe("Általános · Quendrial Zozuz");
    expect(headerTopic(general, en)).toBe("Team communication, live transcription, file sharing and whiteboard");
    expect(headerTopic(general, hu)).toBe(general.topic);
    const direct = channel({ target_type: "dm_user", topic: "Quendrial ID privát beszélgetés: bob@example.com" });
    expect(headerTopic(direct, en)).toBe("Quendrial ID private chat: bob@example.com");
    // A name the user gave stays as it is.
    expect(channelTitle(channel({ name: "Általános" }), en)).toBe("Általános");
  });

  it("shows six members with their online state and counts the rest", () => {
    const names = ["Bela Kiss", "Atlas", "Csilla", "d", "e", "f", "g", "h"];
    const strip = membersStrip(channel({ participants: names }), directory);
    expect(strip.shown.map((m) => [m.name, m.online])).toEqual([
      ["Bela Kiss", true],
      ["Atlas", true],
      ["Csilla", false],
      ["d", false],
      ["e", false],
      ["f", false],
    ]);
    expect(strip.more).toBe(2);
  });
});

describe("messages", () => {
  it.each([
    [{ sender_type: "agent" }, "agent"],
    [{ kind: "agent_response", sender_type: "user" }, "agent"],
    [{ kind: "agent_tasks_ingested" }, "agent"],
    [{ sender: "🤖 Helper" }, "agent"],
    [{ sender: "⚙️ Runner" }, "agent"],
    [{ sender: "TensorFlow.js AI" }, "agent"],
    [{ sender_type: "device" }, "device"],
    [{ sender_type: "system" }, "system"],
    [{ kind: "agent_dispatch" }, "system"],
    [{ kind: "" }, "user"],
  ])("role of %j", (over, role) => {
    expect(messageRole(message(over as Partial<TalkMessage>))).toBe(role);
  });

  it.each([
    ["Bela Kiss Nagy", "BK"],
    ["📤 anna", "A"],
    ["🤖", "QV"],
    ["", "QV"],
  ])("initials of %j", (sender, initials) => {
    expect(senderInitials(sender)).toBe(initials);
  });

  it.each([
    [{ sender_agent_provider: "ollama", sender_agent_model: "tiny" }, "OLLAMA · tiny"],
    [{ sender_agent_provider: "vllm" }, "VLLM"],
    [{ sender_agent_model: "tiny" }, "tiny"],
    [{}, "AI Agent"],
  ])("agent badge %j", (over, badge) => {
    expect(agentBadge(over)).toBe(badge);
  });

  it.each([
    ["humans", { sender_type: "device" }, true],
    ["humans", { sender_type: "agent" }, false],
    ["agents", { kind: "system" }, true],
    ["files", { attachment_uri: "local:///a" }, true],
    ["files", { attachments: [{ id: "a" }] }, true],
    ["files", {}, false],
    ["all", { sender_type: "agent" }, true],
  ])("filter %s on %j", (filter, over, shown) => {
    expect(passesFeedFilter(message(over as Partial<TalkMessage>), filter as "all")).toBe(shown);
  });

  it.each([
    [{ delivery_status: "p2p_delivered", delivered_peers: ["Atlas", "Box"] }, "P2P (2)", "Delivered to: Atlas, Box"],
    [{ delivery_status: "received_p2p" }, "Received P2P", ""],
    [{ delivery_status: "mesh_synced" }, "Sync", ""],
  ])("delivery %j", (over, text, title) => {
    expect(deliveryLabel(message(over), trfEn, en)).toEqual({ text, title });
  });

  it("knows images and their inline previews", () => {
    expect(isImage({ mime: "image/webp", name: "x" })).toBe(true);
    expect(isImage({ mime: "", name: "SHOT.JPEG" })).toBe(true);
    expect(isImage({ mime: "image/bmp", name: "a.bmp" })).toBe(false);
    expect(inlinePreview({ mime: "", inline_preview_b64: "QUJD" })).toBe("data:image/jpeg;base64,QUJD");
    expect(inlinePreview({ mime: "image/png", inline_preview_b64: "" })).toBe("");
  });

  it("makes temporary ids of four base-36 characters", () => {
    expect(tempMessageId(42, () => 0.99)).toBe("temp-42-zzzz");
  });
});

describe("live frames", () => {
  it("replaces the optimistic twin of a live message, and keeps a repeated one once", () => {
    const optimistic = message({ id: "temp-1-abcd", body: "hi", sender: "Anna" });
    const stored = message({ id: "msg_9", body: "hi", sender: "Anna" });
    let feed = mergeLiveMessage([message({ id: "m0" }), optimistic], stored);
    expect(feed.map((m) => m.id)).toEqual(["m0", "msg_9"]);
    feed = mergeLiveMessage(feed, stored);
    expect(feed.map((m) => m.id)).toEqual(["m0", "msg_9"]);
    expect(mergeLiveMessage(feed, message({ id: "msg_10", body: "other" })).map((m) => m.id)).toEqual([
      "m0",
      "msg_9",
      "msg_10",
    ]);
  });

  it.each([
    ["another machine's message counts", { sender_device_id: "node-b", delivery_status: "p2p_delivered" }, 2],
    ["the own machine's message does not", { sender_device_id: "node-a", delivery_status: "p2p_delivered" }, 1],
    ["a local message does not", { sender_device_id: "", delivery_status: "local" }, 1],
  ])("%s", (_name, over, count) => {
    const counts = countUnread({ c2: 1 }, { channel_id: "c2", ...over }, "node-a");
    expect(counts.c2).toBe(count);
  });

  it("remembers seen ids and starts afresh past 2,000", () => {
    const seen = new Set<string>();
    expect(rememberSeen(seen, "a")).toBe(true);
    expect(rememberSeen(seen, "a")).toBe(false);
    for (let i = 0; i < 2001; i += 1) rememberSeen(seen, `x${i}`);
    expect(seen.size).toBeLessThanOrEqual(2001);
    expect(seen.has("a")).toBe(false);
  });

  it("moves a channel forward by its newest message and re-sorts", () => {
    const list = sortChannels([channel({ id: "a", updated_at_ms: 5 }), channel({ id: "b", updated_at_ms: 9 })]);
    expect(list.map((c) => c.id)).toEqual(["b", "a"]);
    expect(touchChannel(list, { channel_id: "a", created_at_ms: 20 }).map((c) => c.id)).toEqual(["a", "b"]);
    expect(touchChannel(list, { channel_id: "b", created_at_ms: 1 })[0].updated_at_ms).toBe(9);
    expect(upsertChannel(list, channel({ id: "c", updated_at_ms: 7 })).map((c) => c.id)).toEqual(["b", "c", "a"]);
  });

  it("takes a delivery update and de-duplicates by id", () => {
    const feed = applyDeliveryUpdate([message({ id: "x" }), message({ id: "y" })], {
      id: "y",
      delivery_status: "p2p_delivered",
      delivered_peers: ["Atlas"],
    });
    expect(feed[1]).toMatchObject({ delivery_status: "p2p_delivered", delivered_peers: ["Atlas"] });
    expect(feed[0].delivery_status).toBe("cloud_synced");
    expect(
      dedupeById([
        { id: "a", n: 1 },
        { id: "a", n: 2 },
      ]),
    ).toEqual([{ id: "a", n: 1 }]);
  });

  it("keeps a channel's 400 loaded messages plus live arrivals", () => {
    const loaded = Array.from({ length: 400 }, (_, i) => message({ id: `m${i}`, body: `b${i}` }));
    const feed = mergeLiveMessage(loaded, message({ id: "m450", body: "late" }));
    expect(feed).toHaveLength(401);
    expect(feed[0].id).toBe("m0");
  });
});

describe("the Markdown export", () => {
  it("writes the notes and one line per message", () => {
    const text = roomMarkdown(
      channel({ name: "Launch room" }),
      "Agenda",
      [
        message({ sender: "Anna", body: "hi" }),
        message({ sender: "Atlas", kind: "file", sender_device_name: "Atlas", body: "a.pdf" }),
      ],
      en,
    );
    expect(text).toBe(
      "# Launch room\n\nAgenda\n\n## Transcript & Messages\n- **Anna** [text]: hi\n- **Atlas** [file · Atlas]: a.pdf\n",
    );
    expect(roomMarkdown(channel(), "", [], hu)).toContain("## Átirat & Üzenetek");
  });

  it.each([
    ["Launch  room\tQ1", "Launch_room_Q1.md"],
    ["", "murrowen.md"],
  ])("names %j %j", (name, file) => {
    expect(markdownFileName(channel({ name }))).toBe(file);
    expect(markdownFileName(null)).toBe("murrowen.md");
  });
});
