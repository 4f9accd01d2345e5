import { act } from "react";
import { beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { settle } from "../../helpers/module-view.test-support";

// The shell, the service and the event socket as the bubble sees them: shell commands are spies,
// shell event handlers and the socket's listener are kept so a test can raise them.
const world = vi.hoisted(() => ({
  shellHandlers: new Map<string, (payload: unknown) => void>(),
  frames: null as null | ((frame: unknown) => void),
  commands: {} as Record<string, Mock<(...args: unknown[]) => Promise<unknown>>>,
  failing: new Set<string>(),
  capture: { captures: [] as unknown[] } as unknown,
  /** The rooms the unread summary lists. */
  rooms: [{ id: "chn_team", name: "team" }] as Array<{ id: string; name: string }>,
  /** While set, the directory's answers wait here, in the order asked, until the test lets each go. */
  heldDirectories: null as null | Array<(directory: unknown) => void>,
}));
vi.mock("../../shell/bridge/commands", async (original) => {
  const real = await original<typeof import("../../shell/bridge/commands")>();
  const spy = (name: string, answer: unknown = undefined) => {
    world.commands[name] = vi.fn(async () => {
      if (world.failing.has(name)) throw new Error(`${name} failed`);
      return answer;
    });
    return (...args: unknown[]) => world.commands[name](...args);
  };
  return {
    ...real,
    getGlobalShortcuts: spy("getGlobalShortcuts", { talk_hub: "Ctrl+Alt+Space" }),
    getPendingTalkBubbles: spy("getPendingTalkBubbles", []),
    getTalkOverlayState: spy("getTalkOverlayState", { popover_visible: false }),
    hideTalkBubble: spy("hideTalkBubble"),
    markChannelRead: spy("markChannelRead"),
    moveTalkBubbleBy: spy("moveTalkBubbleBy"),
    openPassAppInMain: spy("openPassAppInMain"),
    openTalkChannelInMain: spy("openTalkChannelInMain"),
    openTalkQuickHub: spy("openTalkQuickHub"),
    setTalkBubbleExpanded: spy("setTalkBubbleExpanded"),
    snapTalkBubbleToEdge: spy("snapTalkBubbleToEdge"),
    toggleTalkPopover: spy("toggleTalkPopover"),
    onShellEvent: async (event: string, handler: (payload: unknown) => void) => {
      world.shellHandlers.set(event, handler);
      return () => world.shellHandlers.delete(event);
    },
  };
});
vi.mock("../chat/talk-frames", () => ({
  kTalkFramesResumed: "talk_frames_resumed",
  useTalkFrames: (listener: (frame: unknown) => void) => {
    world.frames = listener;
  },
}));
vi.mock("../../shell/api", () => ({
  api: {
    listLocales: async () => [],
    talkUnreadSummary: async () => ({
      local_node_id: "node_me",
      channels: world.rooms,
      recent_messages: [],
    }),
    talkDirectory: async () =>
      world.heldDirectories
        ? new Promise((resolve) => world.heldDirectories!.push(resolve))
        : {
            users: [{ id: "u1", display_name: "Bence", email: "bence@example.org", online: true }],
            machines: [],
            self_identity: { verified: true },
            sync_status: { p2p_active: true },
          },
    omberlayneCapture: async () => {
      if (world.failing.has("omberlayneCapture")) throw new Error("no screen");
      return world.capture;
    },
  },
}));

const { default: TalkBubbleOverlay } = await import("./TalkBubbleOverlay");
const dom = mountedRoot({ clearStorage: true });

const draw = async () => {
  await renderInLanguage(dom, "en", <TalkBubbleOverlay />);
  await settle();
};
const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid="${id}"]`);
const heads = () =>
  [...dom.container.querySelectorAll<HTMLElement>('[data-testid="talk-bubble-head"]')].map((head) => head.dataset.id);
const raise = async (event: string, payload: unknown) => {
  await act(async () => world.shellHandlers.get(event)!(payload));
  await settle();
};
const message = (id: string, device = "node_peer") => ({
  id,
  channel_id: "chn_team",
  sender: "Anna",
  body: "hello",
  sender_device_id: device,
  created_at_ms: 5,
});
// jsdom has no pointer events, so the page's event layer listens under the handler's own
// spelling ("PointerDown"); a browser with pointer events gets the lower-case name.
const pointer = (type: "Down" | "Move" | "Up" | "click", screenX: number) =>
  act(async () => {
    const orb = byTestId("talk-bubble-orb")!;
    const name =
      type === "click" ? "click" : "onpointerdown" in orb ? `pointer${type.toLowerCase()}` : `Pointer${type}`;
    orb.dispatchEvent(new MouseEvent(name, { bubbles: true, screenX, screenY: 100 }));
  });
const calledWith = (name: string) => world.commands[name].mock.calls;

beforeEach(() => {
  world.failing.clear();
  world.capture = { captures: [] };
  world.heldDirectories = null;
  world.rooms = [{ id: "chn_team", name: "team" }];
  for (const spy of Object.values(world.commands)) spy.mockClear();
});

describe("the chat bubble's orb", () => {
  it("treats a 2-pixel drag as a click and a 3-pixel one as a move that snaps without opening", async () => {
    await draw();
    await pointer("Down", 100);
    await pointer("Move", 102);
    await pointer("Up", 102);
    await pointer("click", 102);
    expect(calledWith("moveTalkBubbleBy")).toEqual([]);
    expect(calledWith("openTalkQuickHub")).toEqual([["chat"]]);

    await pointer("Down", 100);
    await pointer("Move", 103);
    await pointer("Up", 103);
    await pointer("click", 103);
    expect(calledWith("moveTalkBubbleBy")).toEqual([[3, 0]]);
    expect(calledWith("snapTalkBubbleToEdge")).toHaveLength(1);
    expect(calledWith("openTalkQuickHub")).toHaveLength(1);
    expect(calledWith("toggleTalkPopover")).toEqual([]);
  });

  it("tells its verified online state with a check", async () => {
    await draw();
    const status = byTestId("talk-bubble-status")!;
    expect(status.getAttribute("aria-label")).toBe("Online · Quendrial ID verified");
    expect(status.querySelector("svg")).not.toBeNull();
  });
});

describe("reads that overlap", () => {
  it("keeps the directory of a room change's read when the opening read answers after it", async () => {
    const held: Array<(directory: unknown) => void> = [];
    world.heldDirectories = held;
    await draw();
    await act(async () => world.frames!({ type: "talk_channel_updated", payload: {} }));
    await settle();
    expect(held).toHaveLength(2);
    await act(async () => held[1]({ users: [], machines: [], sync_status: { p2p_active: false } }));
    await act(async () => held[0]({ users: [], machines: [], sync_status: { p2p_active: true } }));
    await settle();
    expect(byTestId("talk-bubble-status")!.getAttribute("aria-label")).toBe("Offline / Disconnected");
  });
});

describe("the chat bubble's heads", () => {
  it("counts a message once, never one of this machine, and brings a dismissed room back", async () => {
    await draw();
    await act(async () => world.frames!({ type: "talk_message", incoming: true, payload: message("m0", "node_me") }));
    expect(heads()).toEqual([]);
    await act(async () => world.frames!({ type: "talk_message", incoming: true, payload: message("m1") }));
    await raise("talk-incoming-message", message("m1"));
    expect(heads()).toEqual(["c:chn_team"]);
    expect(byTestId("talk-bubble-head-count")?.textContent).toBe("1");

    await act(async () => byTestId("talk-bubble-dismiss")!.click());
    expect(heads()).toEqual([]);
    expect(calledWith("markChannelRead")).toEqual([["chn_team"]]);
    await raise("talk-incoming-message", message("m2"));
    expect(heads()).toEqual(["c:chn_team"]);
  });

  it("no longer counts a room the service stopped listing (deleted elsewhere) once the rooms are read again", async () => {
    await draw();
    await act(async () => world.frames!({ type: "talk_message", incoming: true, payload: message("m1") }));
    expect(byTestId("talk-bubble")?.dataset.total).toBe("1");
    world.rooms = [];
    await act(async () => world.frames!({ type: "talk_channel_updated", payload: { id: "chn_other" } }));
    await settle();
    expect(byTestId("talk-bubble")?.dataset.total).toBe("0");
    expect(heads()).toEqual([]);
    expect(byTestId("talk-bubble-badge")).toBeNull();
  });

  it("opens the quick hub when the popover cannot be opened on a room head", async () => {
    await draw();
    await raise("talk-incoming-message", message("m1"));
    world.failing.add("toggleTalkPopover");
    await act(async () => dom.container.querySelector<HTMLElement>(".bubble-head")!.click());
    await settle();
    expect(calledWith("toggleTalkPopover")).toEqual([["chn_team"]]);
    expect(calledWith("openTalkQuickHub")).toEqual([["chat"]]);
  });

  it("shows online people only while the popover is open", async () => {
    await draw();
    expect(heads()).toEqual([]);
    await raise("talk-overlay-state", { popover_visible: true });
    expect(heads()).toHaveLength(1);
    expect(dom.container.querySelector(".bubble-head")?.getAttribute("title")).toContain("Bence");
    expect(calledWith("setTalkBubbleExpanded").at(-1)).toEqual([70, 1, false]);
  });
});

describe("the chat bubble's screenshot menu", () => {
  it.each([
    ["opens the latest capture after a region shot", "region", false, [{ id: "cap" }], "open_latest"],
    ["opens the capture module when the shot fails", "display", true, [], "capture"],
  ])("%s", async (_, mode, fails, captures, action) => {
    world.capture = { captures };
    if (fails) world.failing.add("omberlayneCapture");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await draw();
      await act(async () => byTestId("talk-bubble-shot")!.click());
      expect(calledWith("setTalkBubbleExpanded").at(-1)).toEqual([136, 0, true]);
      const item = dom.container.querySelector<HTMLElement>(`[data-testid="talk-bubble-shot-mode"][data-mode=${mode}]`);
      await act(async () => item!.click());
      await settle();
      expect(calledWith("openPassAppInMain")).toEqual([]);
      await act(async () => vi.advanceTimersByTime(180));
      await settle();
      expect(calledWith("openPassAppInMain")).toEqual([["omberlayne", action]]);
      expect(byTestId("talk-bubble-menu")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it("closes on Escape", async () => {
    await draw();
    await act(async () => byTestId("talk-bubble-shot")!.click());
    expect(byTestId("talk-bubble-menu")).not.toBeNull();
    await act(async () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(byTestId("talk-bubble-menu")).toBeNull();
  });
});

describe("the live connection opened again after it was lost", () => {
  it("reads the rooms and the directory again", async () => {
    const held: Array<(directory: unknown) => void> = [];
    world.heldDirectories = held;
    await draw();
    expect(held).toHaveLength(1);
    await act(async () => world.frames!({ type: "talk_frames_resumed" }));
    await settle();
    expect(held).toHaveLength(2);
  });
});
