import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { hookProbe } from "../../helpers/hook-probe.test-support";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";

// The service's notification settings: what it keeps, and the text it refuses a save with.
let stored: Record<string, unknown> = {};
let refusal: string | null = null;
const sent: Array<Record<string, unknown>> = [];
vi.mock("../../shell/api", () => ({
  api: {
    talkNotificationPrefsGet: async () => stored,
    talkNotificationPrefsPut: async (options: { body: Record<string, unknown> }) => {
      sent.push(options.body);
      if (refusal) throw new Error(refusal);
      stored = options.body;
      return stored;
    },
  },
}));

const { useChatSwitches } = await import("./chat-switches");
const { ORB_HIDDEN_KEY, ORB_VISIBILITY_EVENT } = await import("../../shell/orb-rules");

const dom = mountedRoot({ clearStorage: true });
const probe = hookProbe<ReturnType<typeof useChatSwitches>>();
const toasts: string[] = [];
const shownOrb: boolean[] = [];
const onOrb = (event: Event) => shownOrb.push((event as CustomEvent<{ visible: boolean }>).detail.visible);

beforeEach(() => {
  stored = { bubble_enabled: false };
  refusal = null;
  sent.length = 0;
  toasts.length = 0;
  shownOrb.length = 0;
  // The page runs inside the mobile host, whose bubble the switch turns on and off.
  (window as { QuendrialAndroid?: object }).QuendrialAndroid = {};
  window.addEventListener(ORB_VISIBILITY_EVENT, onOrb);
});
afterEach(() => {
  delete (window as { QuendrialAndroid?: object }).QuendrialAndroid;
  window.removeEventListener(ORB_VISIBILITY_EVENT, onOrb);
});

async function mount() {
  await renderInLanguage(
    dom,
    "en",
    <probe.Probe hook={() => useChatSwitches({ toast: (text) => toasts.push(text), reload: async () => {} })} />,
  );
  await vi.waitFor(() => expect(probe.seen.current).toBeDefined());
  await act(async () => {});
}
const toggle = () => act(() => probe.seen.current.toggleOverlay());

describe("the chat's bubble switch in the mobile host", () => {
  it("says the bubbles are on once the service keeps them", async () => {
    await mount();
    await toggle();
    expect(sent.map((body) => body.bubble_enabled)).toEqual([true]);
    expect(toasts).toEqual(["Android Chat Bubbles enabled. Allow bubbles in system settings if prompted."]);
    expect(localStorage.getItem(ORB_HIDDEN_KEY)).toBe("0");
    expect(shownOrb).toEqual([true]);
  });

  it("tells the service's refusal instead, and leaves the bubble as the service keeps it", async () => {
    refusal = "database is locked";
    localStorage.setItem(ORB_HIDDEN_KEY, "1");
    await mount();
    await toggle();
    expect(toasts).toEqual(["database is locked"]);
    // the orb is hidden again, as the bubble the service keeps is off
    expect(localStorage.getItem(ORB_HIDDEN_KEY)).toBe("1");
    expect(shownOrb).toEqual([true, false]);
    // the next press asks for the same change again, not for the one back
    refusal = null;
    await toggle();
    expect(sent.map((body) => body.bubble_enabled)).toEqual([true, true]);
    expect(stored.bubble_enabled).toBe(true);
  });
});
