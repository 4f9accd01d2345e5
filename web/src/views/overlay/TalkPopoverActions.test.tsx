import { act } from "react";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";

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
vi.mock("../../shell/api", () => ({
  api: {
    talkUnreadSummary: async () => ({ channels: kChannels, self_display_name: "Me", local_node_id: "node_me" }),
    talkDirectory: async () => ({
      users: [
        { id: "u1", display_name: "Anna", email: "anna@example.org", online: true },
        { id: "u2", display_name: "Bence", email: "bence@example.org", quendrial_id: "qid_bence", online: true },
      ],
      machines: [],
    }),
    talkMessagesList: async (id: string) => kMessages[id] ?? [],
    talkOpenDirect: async (options: { body: unknown }) => {
      calls.push(["open-direct", options.body]);
      return { id: "chn_anna" };
    },
    talkSaveAttachment: async (id: string, options: { body: unknown }) => {
      calls.push(["save", [id, options.body]]);
      return { saved_path: "/home/me/Downloads/Quendrial-Murrowen/plan.pdf" };
    },
    pellinorList: async () => [],
  },
}));
vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  getConnection: async () => ({ url: "http://127.0.0.1:4000", token: "tk" }),
}));
vi.mock("../chat/talk-frames", () => ({ useTalkFrames: () => {} }));

const { TalkPopoverBody } = await import("./TalkMiniPopover");
const dom = mountedRoot({ clearStorage: true });

const settle = () =>
  act(async () => {
    for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  });
const all = (id: string) => Array.from(dom.container.querySelectorAll<HTMLElement>(`[data-testid="${id}"]`));
const byTestId = (id: string) => all(id)[0];
const click = (element: Element) =>
  act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  });
const title = () => byTestId("talk-popover-title").textContent;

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
  calls.length = 0;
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
