import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { drawTranslated } from "../i18n/in-language.test-support";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { pressKey } from "../helpers/user-input.test-support";
import { quietOrb } from "./chat-orb.test-support";
import { storeNetworkMode } from "./network-mode";
import { emptyLists, stubServiceLinks } from "./service-stubs.test-support";
import {
  countLabel,
  dockAt,
  dragPosition,
  isDrag,
  ORB_HIDDEN_KEY,
  ORB_VISIBILITY_EVENT,
  orbCount,
  orbState,
  orbTargetChannel,
  orbWanted,
  type UnreadHead,
} from "./orb-rules";

// The orb fetches its quick sheet, and the sheet its chat, when first opened; in the tests each
// first import is transformed cold, which on a busy machine takes many seconds. They are imported
// with the file, so that no test waits for a transform: the orb still loads them on first use.
await Promise.all([import("./ChatOrbSheet"), import("../views/overlay/TalkMiniPopover")]);

const head = (channelId: string, count: number): UnreadHead => ({
  channelId,
  name: channelId,
  initials: channelId.slice(0, 2).toUpperCase(),
  color: "#123456",
  avatar: null,
  count,
});

describe("chat orb rules", () => {
  it("lives in the phone layout, under a mobile host and in a browser, never in a pop-out", () => {
    const cases: Array<[Parameters<typeof orbWanted>[0], boolean]> = [
      [{ phone: false, mobileHost: false, inShell: true, popout: false }, false],
      [{ phone: true, mobileHost: false, inShell: true, popout: false }, true],
      [{ phone: false, mobileHost: true, inShell: true, popout: false }, true],
      [{ phone: false, mobileHost: false, inShell: false, popout: false }, true],
      [{ phone: true, mobileHost: true, inShell: false, popout: true }, false],
    ];
    for (const [where, wanted] of cases) expect(orbWanted(where), JSON.stringify(where)).toBe(wanted);
  });

  it("drags inside the window and docks on the nearer side at a bounded ratio", () => {
    expect(isDrag(3, 4)).toBe(false); // 5 px
    expect(isDrag(6, 0)).toBe(true);
    expect(dragPosition(-50, 10, 390, 844)).toEqual({ x: 4, y: 56 });
    expect(dragPosition(1000, 1000, 390, 844)).toEqual({ x: 270, y: 666 });
    expect(dockAt(100, 422, 390, 844)).toEqual({ side: "left", ratio: 0.5 });
    expect(dockAt(300, 10, 390, 844)).toEqual({ side: "right", ratio: 0.16 });
    expect(dockAt(300, 2000, 390, 300).ratio).toBe(0.82); // a short window counts as 400 px
    expect(dockAt(195, 200, 390, 300)).toEqual({ side: "right", ratio: 0.5 });
  });

  it("counts the heads, else the orb's own count, and picks the channel to open", () => {
    expect(countLabel(99)).toBe("99");
    expect(countLabel(100)).toBe("99+");
    expect(orbCount([head("a", 2), head("b", 3)], 9)).toBe(5);
    expect(orbCount([], 4)).toBe(4);
    expect(orbState([], 0)).toBe("idle");
    expect(orbState([], 1)).toBe("unread");
    expect(orbTargetChannel([head("a", 1)], "b", "c")).toBe("a");
    expect(orbTargetChannel([], "b", "c")).toBe("b");
    expect(orbTargetChannel([], null, "c")).toBe("c");
    expect(orbTargetChannel([], null, null)).toBe("chn_general");
  });
});

describe("the chat orb", () => {
  const dom = mountedRoot({ clearStorage: true, language: "en" });
  // the sheet's chat asks the service for its rooms and listens for messages
  beforeEach(() => stubServiceLinks(emptyLists));
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const render = (props: Parameters<typeof quietOrb>[0] = {}) => drawTranslated(dom, quietOrb(props));
  const orb = () => dom.container.querySelector('[data-testid="chat-orb"]');

  it("shows at most five heads with their counts and the sum on the orb", () => {
    render({ heads: ["a", "b", "c", "d", "e", "f"].map((id) => head(id, id === "a" ? 120 : 1)) });
    expect(orb()?.getAttribute("data-state")).toBe("unread");
    expect(dom.container.querySelectorAll('[data-testid="chat-orb-head"]')).toHaveLength(5);
    expect(dom.container.querySelector('[data-testid="chat-orb-open"] .chat-orb-count')?.textContent).toBe("99+");
  });

  it("shows a sender's outside picture only when the page may load it", () => {
    const outside = { ...head("a", 1), avatar: "https://cdn.example/a.png" };
    const local = { ...head("b", 1), avatar: "data:image/png;base64,AAAA" };
    storeNetworkMode({ mode: "local_only" });
    render({ heads: [outside, local] });
    const shown = [...dom.container.querySelectorAll('[data-testid="chat-orb-head"]')].map(
      (item) => item.querySelector("img")?.getAttribute("src") ?? item.textContent,
    );
    expect(shown).toEqual(["A1", local.avatar]);
  });

  it("is hidden by its close button and by the window event, and shown again by the event", () => {
    render();
    expect(orb()?.getAttribute("data-state")).toBe("idle");
    act(() => (dom.container.querySelector('[data-testid="chat-orb-close"]') as HTMLButtonElement).click());
    expect(orb()).toBeNull();
    expect(localStorage.getItem(ORB_HIDDEN_KEY)).toBe("1");
    act(() => {
      window.dispatchEvent(new CustomEvent(ORB_VISIBILITY_EVENT, { detail: { visible: true } }));
    });
    expect(orb()).not.toBeNull();
    act(() => {
      window.dispatchEvent(new CustomEvent(ORB_VISIBILITY_EVENT, { detail: { visible: false } }));
    });
    expect(orb()).toBeNull();
  });

  it("starts hidden when storage says so", () => {
    localStorage.setItem(ORB_HIDDEN_KEY, "1");
    render();
    expect(orb()).toBeNull();
  });

  it("a head's dismiss only marks its channel read; opening the orb clears its count", async () => {
    const read = vi.fn();
    window.addEventListener("talk-channel-read", read);
    const clearLatest = vi.fn();
    const onOpenChat = vi.fn();
    render({ heads: [head("chn_x", 2)], latest: { channelId: "chn_x", count: 2 }, clearLatest, onOpenChat });
    act(() => (dom.container.querySelector(".chat-orb-head-dismiss") as HTMLButtonElement).click());
    expect(read).toHaveBeenCalledTimes(1);
    expect(clearLatest).not.toHaveBeenCalled();
    expect(dom.container.querySelector('[data-testid="chat-orb-sheet"]')).toBeNull();
    act(() => (dom.container.querySelector('[data-testid="chat-orb-open"]') as HTMLButtonElement).click());
    expect(clearLatest).toHaveBeenCalledTimes(1);
    // the sheet's script loads when it first opens
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="chat-orb-sheet"]')).not.toBeNull());
    expect(dom.container.querySelector('[data-testid="chat-orb-sheet"]')?.getAttribute("data-tab")).toBe("chat");
    // the sheet's chat loads on first use: the test ends only once it has, so no import is
    // still under way when the file's worker closes
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="talk-popover"]')).not.toBeNull());
    expect(onOpenChat).not.toHaveBeenCalled();
    window.removeEventListener("talk-channel-read", read);
  });

  it("its quick sheet is a dialog that takes the focus, closes on Escape and gives the focus back to the orb", async () => {
    render();
    const open = dom.container.querySelector<HTMLButtonElement>('[data-testid="chat-orb-open"]')!;
    act(() => open.focus());
    act(() => open.click());
    const sheet = () => dom.container.querySelector<HTMLElement>('[data-testid="chat-orb-sheet"]');
    // the sheet's script loads when it first opens
    await vi.waitFor(() => expect(sheet()).not.toBeNull());
    expect(sheet()?.getAttribute("role")).toBe("dialog");
    expect(sheet()?.getAttribute("aria-label")).toBe("Murrowen quick chat");
    await vi.waitFor(() => expect(dom.container.querySelector('[data-testid="talk-popover"]')).not.toBeNull());
    expect(sheet()?.contains(document.activeElement)).toBe(true);
    pressKey("Escape", document.activeElement!);
    expect(sheet()).toBeNull();
    expect(document.activeElement).toBe(open);
  });
});
