import { act } from "react";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeText, settle } from "../../helpers/view-events.test-support";
import { forgetKeptState } from "../../helpers/kept-state";

// The service: two rooms, one of them the direct chat with Anna; Bence is online without one.
const calls: Array<[string, unknown]> = [];
const kChannels = [
  { id: "chn_team", name: "team", topic: "", target_type: "", target_id: "" },
  { id: "chn_anna", name: "Anna", topic: "", target_type: "dm_user", target_id: "anna@example.org" },
];
const kMessages: Record<string, unknown[]> = {
  chn_team: [
    {
      id: "m1",
      channel_id: "chn_team",
      sender: "Anna",
      body: "the plan",
      created_at_ms: 0,
      attachments: [
        { id: "att_1", name: "plan.pdf", mime: "application/pdf", download_url: "/api/talk/attachments/att_1" },
      ],
    },
  ],
  chn_anna: [],
};
// While `holding` names a route, its answers wait in `held` until the test lets each go; `rooms`
// are the rooms the summary answers with (as they were when asked).
let holding = new Set<string>();
const held: Array<() => void> = [];
let rooms = kChannels;
// What a message send answers; a test replaces it.
const sending = { answer: (): Promise<unknown> => Promise.reject(new Error("not expected")) };
function answer<T>(route: string, value: T): Promise<T> {
  if (!holding.has(route)) return Promise.resolve(value);
  return new Promise((resolve) => held.push(() => resolve(value)));
}
vi.mock("../../shell/api", () => ({
  api: {
    talkUnreadSummary: () => answer("summary", { channels: rooms, self_display_name: "Me", local_node_id: "node_me" }),
    talkChannelsCreate: (options: { body: { name: string } }) => {
      calls.push(["create", options.body]);
      return answer("create", { id: "chn_new", name: options.body.name, topic: "", target_type: "", target_id: "" });
    },
    talkDirectory: async () => ({
      users: [
        { id: "u1", display_name: "Anna", email: "anna@example.org", online: true },
        { id: "u2", display_name: "Bence", email: "bence@example.org", quendrial_id: "qid_bence", online: true },
      ],
      machines: [],
    }),
    talkMessagesList: (id: string) => answer("messages", kMessages[id] ?? []),
    talkOpenDirect: async (options: { body: unknown }) => {
      calls.push(["open-direct", options.body]);
      return { id: "chn_anna" };
    },
    talkSaveAttachment: async (id: string, options: { body: unknown }) => {
      calls.push(["save", [id, options.body]]);
      return { saved_path: "/home/me/Downloads/Quendrial-Murrowen/plan.pdf" };
    },
    pellinorList: async () => [],
    talkMessagesCreate: () => sending.answer(),
  },
}));
vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  getConnection: async () => ({ url: "http://127.0.0.1:4000", token: "tk" }),
}));
const shellEvents = vi.hoisted(() => new Map<string, (payload: unknown) => void>());
vi.mock("../../shell/bridge/commands", async (original) => ({
  ...(await original<typeof import("../../shell/bridge/commands")>()),
  onShellEvent: async (event: string, handler: (payload: unknown) => void) => {
    shellEvents.set(event, handler);
    return () => shellEvents.delete(event);
  },
}));
const frames = vi.hoisted(() => ({ listener: (_frame: unknown) => {} }));
vi.mock("../chat/talk-frames", () => ({
  kTalkFramesResumed: "talk_frames_resumed",
  useTalkFrames: (listener: (frame: unknown) => void) => {
    frames.listener = listener;
  },
}));

const { TalkPopoverBody } = await import("./TalkMiniPopover");
const { popoverRoomDrafts } = await import("../chat/room-drafts");
const dom = mountedRoot({ clearStorage: true });

const all = (id: string) => Array.from(dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`));
const byTestId = (id: string) => all(id)[0];
const click = (element: Element) =>
  act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const title = () => byTestId("talk-popover-title").textContent;
/** Types into the reply box of the room shown. */
const typeDraft = (text: string) => typeText(byTestId("talk-popover-draft") as HTMLInputElement, text);
/** Opens the new room's form of the rooms tab and names the room; gives the name's box. */
async function startRoom(name: string) {
  await click(byTestId("talk-popover-new-room"));
  const box = byTestId("talk-popover-room-name") as HTMLInputElement;
  await typeText(box, name);
  return box;
}

interface Embedded {
  onOpenMainChannel: Mock<(channelId: string | null) => void>;
  onOpenMainApp: Mock<(appId: string, action: string | null) => void>;
  onCloseEmbedded: Mock<() => void>;
}
async function draw(embedded: Embedded | null) {
  await renderInLanguage(
    dom,
    "en",
    embedded ? (
      <TalkPopoverBody embeddedMobile initialChannelId="chn_team" {...embedded} />
    ) : (
      <TalkPopoverBody initialChannelId="chn_team" />
    ),
  );
  await settle();
}
const embeddedProps = (): Embedded => ({
  onOpenMainChannel: vi.fn(),
  onOpenMainApp: vi.fn(),
  onCloseEmbedded: vi.fn(),
});

beforeEach(() => {
  forgetKeptState();
  calls.length = 0;
  held.length = 0;
  holding = new Set();
  rooms = kChannels;
});

/** Lets the held answer at `index` go. */
async function release(index: number) {
  const [go] = held.splice(index, 1);
  go();
  await settle();
}

describe("overlapping reads and actions", () => {
  it("shows none of the room left's messages while the chosen room's messages load", async () => {
    await draw(embeddedProps());
    expect(all("talk-popover-message")).toHaveLength(1);
    holding = new Set(["messages"]);
    await click(all("talk-popover-online-head")[0]);
    expect(title()).toBe("#Anna");
    expect(all("talk-popover-message")).toHaveLength(0);
    await release(0);
    expect(all("talk-popover-message")).toHaveLength(0);
  });

  it("keeps the rooms of the latest read when the opening read answers after it", async () => {
    holding = new Set(["summary"]);
    await draw(null);
    rooms = [...kChannels, { id: "chn_new", name: "new", topic: "", target_type: "", target_id: "" }];
    await click(byTestId("talk-popover-tab-rooms"));
    expect(held).toHaveLength(2);
    await release(1);
    await release(0);
    expect(all("talk-popover-room")).toHaveLength(3);
  });

  it("makes one room however often Create is clicked before the answer", async () => {
    await draw(null);
    await click(byTestId("talk-popover-tab-rooms"));
    await settle();
    await startRoom("standup");
    holding = new Set(["create"]);
    await click(byTestId("talk-popover-room-create"));
    await click(byTestId("talk-popover-room-create"));
    expect(calls).toEqual([["create", { name: "standup", visibility: "public" }]]);
    expect((byTestId("talk-popover-room-create") as HTMLButtonElement).disabled).toBe(true);
    await release(0);
    expect(byTestId("talk-popover-room-form")).toBeUndefined();
  });

  it("makes the room when Enter is pressed in its name, and shows it", async () => {
    await draw(null);
    await click(byTestId("talk-popover-tab-rooms"));
    await settle();
    const name = await startRoom("standup");
    rooms = [...kChannels, { id: "chn_new", name: "standup", topic: "", target_type: "", target_id: "" }];
    await act(async () => name.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(calls).toEqual([["create", { name: "standup", visibility: "public" }]]);
    expect(title()).toBe("#standup");
  });
});

describe("a new room's form left unfinished", () => {
  it("is there again with its name and private switch after the sheet was closed, until the room is made", async () => {
    await draw(embeddedProps());
    await click(byTestId("talk-popover-tab-rooms"));
    await startRoom("standup");
    const privateBox = () =>
      byTestId("talk-popover-room-form").querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    await click(privateBox());
    expect(privateBox().checked).toBe(true);

    act(() => dom.root.unmount());
    const { createRoot } = await import("react-dom/client");
    dom.root = createRoot(dom.container);
    await draw(embeddedProps());
    await click(byTestId("talk-popover-tab-rooms"));
    expect((byTestId("talk-popover-room-name") as HTMLInputElement).value).toBe("standup");
    expect(privateBox().checked).toBe(true);

    await click(byTestId("talk-popover-room-create"));
    await settle();
    expect(calls).toEqual([["create", { name: "standup", visibility: "private" }]]);
    await click(byTestId("talk-popover-tab-rooms"));
    expect(byTestId("talk-popover-room-form")).toBeUndefined();
    await click(byTestId("talk-popover-new-room"));
    expect((byTestId("talk-popover-room-name") as HTMLInputElement).value).toBe("");
    expect(privateBox().checked).toBe(false);
  });
});

describe("the embedded sheet's online strip", () => {
  it("selects the direct chat a head has, and opens one for a head without", async () => {
    await draw(embeddedProps());
    const heads = all("talk-popover-online-head");
    expect(heads.map((head) => head.title)).toEqual(["Anna", "Bence"]);
    await click(heads[0]);
    expect(title()).toBe("#Anna");
    expect(calls).toEqual([]);

    await click(all("talk-popover-online-head")[1]);
    await settle();
    expect(calls).toEqual([["open-direct", { target_type: "dm_user", target_id: "qid_bence", target_label: "Bence" }]]);
  });

  it("is not shown in the popover window", async () => {
    await draw(null);
    expect(byTestId("talk-popover-online")).toBeUndefined();
    expect(byTestId("talk-popover-pills")).toBeDefined();
  });
});

describe("an attachment with a download link", () => {
  it("is saved into the chat files folder and the sub-title names where", async () => {
    await draw(null);
    const attachment = byTestId("talk-popover-attachment");
    const caret = attachment.querySelector('[aria-label="Save options"]')!;
    await click(caret);
    const ownFolder = Array.from(attachment.querySelectorAll('[role="menuitem"]')).find((item) =>
      item.textContent?.startsWith("Save to My Folder"),
    )!;
    await click(ownFolder);
    await settle();
    expect(calls).toEqual([["save", ["att_1", { filename: "plan.pdf", overwrite: false }]]]);
    expect(byTestId("talk-popover-subtitle").textContent).toBe(
      "Saved to /home/me/Downloads/Quendrial-Murrowen/plan.pdf",
    );
  });
});

describe("a message's time", () => {
  it.each([
    ["hu", "hu-HU"],
    ["en", "en-US"],
  ])("is written in the interface language (%s), not the browser's", async (language, locale) => {
    await renderInLanguage(dom, language as "hu" | "en", <TalkPopoverBody initialChannelId="chn_team" />);
    await settle();
    const expected = new Date(0).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit" });
    expect(byTestId("talk-popover-message").querySelector("small")?.textContent).toContain(expected);
  });
});

describe("the embedded sheet's ways into the main window", () => {
  it.each([
    ["the composer's record button", "talk-popover-record", "app", ["omberlayne", "record"]],
    ["the open-in-main button", "talk-popover-open", "channel", ["chn_team"]],
  ])("%s closes the sheet first", async (_name, testId, kind, args) => {
    const props = embeddedProps();
    await draw(props);
    const order: string[] = [];
    props.onCloseEmbedded.mockImplementation(() => order.push("close"));
    props.onOpenMainApp.mockImplementation(() => order.push("app"));
    props.onOpenMainChannel.mockImplementation(() => order.push("channel"));
    await click(byTestId(testId));
    expect(order).toEqual(["close", kind]);
    expect(kind === "app" ? props.onOpenMainApp : props.onOpenMainChannel).toHaveBeenCalledWith(...args);
  });
});

describe("the live connection opened again after it was lost", () => {
  it("reads the shown room's messages again, so what came meanwhile is shown", async () => {
    await draw(null);
    expect(all("talk-popover-message")).toHaveLength(1);
    const later = { id: "m2", channel_id: "chn_team", sender: "Anna", body: "while away", created_at_ms: 1 };
    kMessages.chn_team.push(later);
    try {
      await act(async () => frames.listener({ type: "talk_frames_resumed" }));
      await settle();
      expect(all("talk-popover-message")).toHaveLength(2);
    } finally {
      kMessages.chn_team.pop();
    }
  });
});

describe("a reply that fails while the next text is being typed", () => {
  it("gives back the unsent text before what was typed meanwhile, and shows the error", async () => {
    await draw(null);
    let fail: (reason: Error) => void = () => undefined;
    sending.answer = () => new Promise((_resolve, reject) => (fail = reject));
    const draft = byTestId("talk-popover-draft") as HTMLInputElement;
    await typeDraft("first words");
    await act(async () => draft.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(draft.value).toBe("");
    await typeDraft("second thought");
    await act(async () => fail(new Error("disk full")));
    await settle();
    expect(draft.value).toBe("first words second thought");
    expect(byTestId("talk-popover-subtitle").textContent).toBe("disk full");
  });
});

describe("a reply still on its way when another room is chosen", () => {
  it("is not shown among the messages of the room chosen meanwhile", async () => {
    await draw(null);
    let store: () => void = () => undefined;
    sending.answer = () =>
      new Promise((resolve) => {
        store = () => resolve({ id: "m_sent", channel_id: "chn_team", sender: "Me", body: "for the team" });
      });
    const draft = byTestId("talk-popover-draft") as HTMLInputElement;
    await typeDraft("for the team");
    await act(async () => draft.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await click(all("talk-popover-pill")[1]);
    await settle();
    expect(title()).toBe("#Anna");
    await act(async () => store());
    await settle();
    expect(all("talk-popover-message")).toHaveLength(0);
  });
});

describe("a reply begun in one room and left unsent", () => {
  beforeEach(() => popoverRoomDrafts.clearForTest());
  const draft = () => byTestId("talk-popover-draft") as HTMLInputElement;

  it("stays with its room when another room is chosen, and is there again after the sheet was closed", async () => {
    await draw(null);
    await typeDraft("for the team");
    await click(all("talk-popover-pill")[1]);
    await settle();
    expect(title()).toBe("#Anna");
    expect(draft().value).toBe("");
    await typeDraft("for Anna");
    await click(all("talk-popover-pill")[0]);
    await settle();
    expect(draft().value).toBe("for the team");
    act(() => dom.root.unmount());
    const { createRoot } = await import("react-dom/client");
    dom.root = createRoot(dom.container);
    await draw(embeddedProps());
    expect(draft().value).toBe("for the team");
    await click(all("talk-popover-pill")[1]);
    await settle();
    expect(draft().value).toBe("for Anna");
  });

  it("typed before the rooms came stays for the first room shown", async () => {
    holding = new Set(["summary"]);
    await renderInLanguage(dom, "en", <TalkPopoverBody initialChannelId="" />);
    await settle();
    await typeDraft("early words");
    await release(0);
    expect(title()).toBe("#team");
    expect(draft().value).toBe("early words");
  });

  it("goes back to its own room when its send fails after another room was chosen", async () => {
    await draw(null);
    let fail: (reason: Error) => void = () => undefined;
    sending.answer = () => new Promise((_resolve, reject) => (fail = reject));
    await typeDraft("for the team");
    await act(async () => draft().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await click(all("talk-popover-pill")[1]);
    await settle();
    await act(async () => fail(new Error("disk full")));
    await settle();
    expect(draft().value).toBe("");
    await click(all("talk-popover-pill")[0]);
    await settle();
    expect(draft().value).toBe("for the team");
  });
});

describe("a room asked for that was deleted", () => {
  const gone = "This record no longer exists: it was deleted in the meantime.";
  const subtitle = () => byTestId("talk-popover-subtitle").textContent;

  it("is said to be gone when the window opens on it, and the first room is shown", async () => {
    await renderInLanguage(dom, "en", <TalkPopoverBody initialChannelId="chn_gone" />);
    await settle();
    expect(title()).toBe("#team");
    expect(subtitle()).toBe(gone);
  });

  it("is said to be gone when the bubble opens the popover on it", async () => {
    await draw(null);
    expect(title()).toBe("#team");
    await act(async () => shellEvents.get("talk-popover-channel")?.({ channelId: "chn_gone" }));
    await settle();
    expect(title()).toBe("#team");
    expect(subtitle()).toBe(gone);
    await act(async () => shellEvents.get("talk-popover-channel")?.({ channelId: "chn_anna" }));
    await settle();
    expect(title()).toBe("#Anna");
  });
});
