import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getAutostartEnabled,
  getGlobalShortcuts,
  getPendingTalkBubbles,
  getTalkOverlayCapabilities,
  getTalkOverlayState,
  markChannelRead,
  openAppWindow,
  openExternal,
  openNoteWindow,
  popoutAddress,
  setAutostartEnabled,
  setTalkBubbleExpanded,
} from "./commands";

beforeEach(() => sessionStorage.clear());
afterEach(() => {
  delete window.__QUENDRIAL_SHELL__;
  delete window.QuendrialAndroid;
  vi.restoreAllMocks();
});

describe("outside the shell", () => {
  it("answers each command's fallback", async () => {
    expect(await getAutostartEnabled()).toBeNull();
    expect(await setAutostartEnabled(true)).toBe(true);
    expect(await getGlobalShortcuts()).toEqual({
      talk_hub: "Alt+Shift+Space",
      pellinor: "Alt+Shift+C",
      omberlayne: "Alt+Shift+R",
    });
    expect(await getTalkOverlayState()).toEqual({ bubble_visible: false, popover_visible: false });
    expect(await getPendingTalkBubbles()).toEqual([]);
    expect(await getTalkOverlayCapabilities()).toMatchObject({
      platform: "web",
      supports_floating_bubble: false,
      wayland_limited: false,
    });
    window.QuendrialAndroid = {};
    expect(await getTalkOverlayCapabilities()).toMatchObject({ platform: "android", supports_floating_bubble: true });
  });

  it("a module window opens on the page's address with the token it lacks", async () => {
    sessionStorage.setItem("vl2_token", "secret");
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openAppWindow("vault", "Quendrial · Vault");
    await openNoteWindow("n 1", "Note");
    const [address, name, features] = open.mock.calls[0];
    expect(new URL(String(address)).searchParams.get("app")).toBe("vault");
    expect(new URL(String(address)).searchParams.get("token")).toBe("secret");
    expect([name, features]).toEqual(["quendrial-vault", "width=1120,height=740"]);
    const note = new URL(String(open.mock.calls[1][0]));
    expect([note.searchParams.get("app"), note.searchParams.get("note"), open.mock.calls[1][1]]).toEqual([
      "wendolary",
      "n 1",
      "quendrial-note-n 1",
    ]);
  });

  it("keeps a token the address already has and drops overlay parameters", () => {
    sessionStorage.setItem("vl2_token", "other");
    const address = new URL(popoutAddress("http://127.0.0.1:1/?token=mine&mode=talk-bubble&channel=c", { app: "hub" }));
    expect([
      address.searchParams.get("token"),
      address.searchParams.get("mode"),
      address.searchParams.get("channel"),
    ]).toEqual(["mine", null, null]);
  });

  it("marking a channel read tells the page's windows", async () => {
    const seen: unknown[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener("talk-channel-read", listener);
    await markChannelRead("  c1 ");
    await markChannelRead("   ");
    window.removeEventListener("talk-channel-read", listener);
    expect(seen).toEqual([{ channelId: "c1" }]);
  });
});

describe("inside the shell", () => {
  it("passes camelCase arguments and falls back where a command fails", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (
        command === "get_autostart_enabled" ||
        command === "get_global_shortcuts" ||
        command === "set_talk_bubble_expanded"
      )
        throw new Error("refused");
      if (command === "get_pending_talk_bubbles") return "not a list";
      return null;
    });
    window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
    expect(await getAutostartEnabled()).toBeNull();
    expect(await getGlobalShortcuts()).toMatchObject({ talk_hub: "Alt+Shift+Space" });
    await expect(setTalkBubbleExpanded(40)).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("set_talk_bubble_expanded", { extraHeight: 40, headCount: 0, menuOpen: false });
    expect(await getPendingTalkBubbles()).toEqual([]);
    await openAppWindow("vault", "T");
    expect(invoke).toHaveBeenCalledWith("open_app_window", { appId: "vault", title: "T" });
    await markChannelRead("c2");
    expect(invoke).toHaveBeenCalledWith("mark_talk_channel_read", { channelId: "c2" });
  });
});

describe("openExternal", () => {
  it("opens http, https and mailto addresses and refuses every other scheme", () => {
    const opened: string[] = [];
    vi.spyOn(window, "open").mockImplementation((url) => {
      opened.push(String(url));
      return null;
    });
    for (const address of ["https://example.org/a", "http://example.org", "mailto:a@b.c?subject=x"]) {
      expect(openExternal(address)).toBe(true);
    }
    for (const address of [
      "javascript:alert(1)",
      " JavaScript:alert(1)",
      "java\tscript:x",
      "data:text/html,x",
      "file:///etc/passwd",
      "vbscript:x",
    ]) {
      expect(openExternal(address)).toBe(false);
    }
    expect(opened).toEqual(["https://example.org/a", "http://example.org", "mailto:a@b.c?subject=x"]);
  });
});
