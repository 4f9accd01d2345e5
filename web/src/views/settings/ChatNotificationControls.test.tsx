import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import { answerByPath } from "../../shell/service-stubs.test-support";
import { resetConnectionForTest } from "../../shell/connection";
import { ChatNotificationControls } from "./ChatNotificationControls";
import { settle } from "../../helpers/view-events.test-support";

const dom = mountedRoot();
let stored: Record<string, unknown> = {};
let sent: Array<Record<string, unknown>> = [];

beforeEach(() => {
  resetConnectionForTest();
  stored = { notify_enabled: true, bubble_enabled: true, notify_sound: false, notify_dnd: false };
  sent = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      if (init?.method === "PUT") {
        const body = JSON.parse(String(init.body));
        sent.push(body);
        stored = body;
      }
      return answerByPath({ "/api/talk/notification-prefs": () => stored })(input);
    }),
  );
});
afterEach(() => {
  delete window.__QUENDRIAL_SHELL__;
  delete window.QuendrialAndroid;
  vi.unstubAllGlobals();
});

/** Stands in for the desktop shell: every command lands in `invoke`, which answers `answers`. */
function inShell(answers: Record<string, unknown> = {}, failing: string[] = []) {
  const invoke = vi.fn(async (command: string) => {
    if (failing.includes(command)) throw new Error(`${command} refused`);
    if (command === "get_daemon_connection") return { url: "http://127.0.0.1:1", token: "tk" };
    return answers[command] ?? null;
  });
  window.__QUENDRIAL_SHELL__ = { invoke, listen: () => () => {}, emit: () => {} };
  return invoke;
}

const byTestId = (id: string) => dom.container.querySelector<HTMLElement>(`[data-testid=${id}]`);
const render = (lang = "en") => renderInLanguage(dom, lang, <ChatNotificationControls onChange={() => {}} />);
const press = (id: string) => act(async () => byTestId(id)!.click());

describe("the notification platform badge", () => {
  it("names what the shell reports", async () => {
    inShell({
      get_talk_overlay_capabilities: {
        platform: "linux",
        supports_floating_bubble: true,
        supports_native_push: true,
        wayland_limited: true,
        macos_floating_dock: false,
      },
    });
    await render("hu");
    await vi.waitFor(() =>
      expect(byTestId("settings-notify-platform")?.textContent).toBe("Linux Wayland (Push + Tálca)"),
    );
  });

  it("names the page's own notifications in a plain browser", async () => {
    await render();
    await vi.waitFor(() => expect(byTestId("settings-notify-platform")?.textContent).toBe("Desktop Overlay + Push"));
  });
});

describe("the test notification", () => {
  it("goes through the shell with the stored sound flag and shows the bubble when it is on", async () => {
    const invoke = inShell();
    await render();
    await vi.waitFor(() => expect(invoke).toHaveBeenCalledWith("get_talk_overlay_capabilities", {}));
    // The stored preferences have arrived: their sound flag is off.
    await vi.waitFor(() => expect((byTestId("settings-notify-notify_sound") as HTMLInputElement).checked).toBe(false));
    await press("settings-notify-test");
    await vi.waitFor(() =>
      expect(byTestId("settings-notify-test-result")?.textContent).toBe("Test notification dispatched!"),
    );
    expect(invoke).toHaveBeenCalledWith("send_talk_native_notification", {
      title: "Quendrial Murrowen",
      body: "Test notification: Push & Chat Head system is active!",
      channelId: "chn_general",
      sound: false,
    });
    expect(invoke).toHaveBeenCalledWith("show_talk_bubble", {});
  });

  it("tells the shell's refusal instead of success", async () => {
    const invoke = inShell({}, ["send_talk_native_notification"]);
    await render();
    await press("settings-notify-test");
    await vi.waitFor(() =>
      expect(byTestId("settings-notify-test-result")?.textContent).toBe("send_talk_native_notification refused"),
    );
    expect(invoke).not.toHaveBeenCalledWith("show_talk_bubble", {});
  });

  it("asks the browser for permission while the user has not decided, then notifies", async () => {
    const shown: string[] = [];
    const Fake = Object.assign(
      function (this: unknown, title: string) {
        shown.push(title);
      },
      { permission: "default", requestPermission: vi.fn(async () => ((Fake.permission = "granted"), "granted")) },
    );
    vi.stubGlobal("Notification", Fake);
    await render();
    await press("settings-notify-test");
    await vi.waitFor(() => expect(shown).toEqual(["Quendrial Murrowen"]));
    expect(Fake.requestPermission).toHaveBeenCalledTimes(1);
  });
});

describe("on the mobile host", () => {
  it("offers the background service and registers for pushes after a change", async () => {
    const register = vi.fn(() => true);
    window.QuendrialAndroid = {
      registerDaemonForTalkPush: register,
      getNotificationPermissionStatus: () => JSON.stringify({ granted: true }),
    };
    await render();
    expect(byTestId("settings-notify-permission")?.textContent).toContain("Granted");
    await vi.waitFor(() => expect((byTestId("settings-notify-notify_dnd") as HTMLInputElement).checked).toBe(false));
    expect(byTestId("settings-notify-android_bg_service")).not.toBeNull();
    await press("settings-notify-notify_dnd");
    await vi.waitFor(() => expect(register).toHaveBeenCalled());
    expect(sent.at(-1)).toMatchObject({ notify_dnd: true });
    // Do-not-disturb on: the host is told to stop receiving pushes.
    expect(register).toHaveBeenLastCalledWith(expect.any(String), expect.any(String), false);
  });

  it("shows no background-service box elsewhere", async () => {
    await render();
    expect(byTestId("settings-notify-android_bg_service")).toBeNull();
    expect(byTestId("settings-notify-permission")).toBeNull();
  });
});

describe("the switches' saves", () => {
  it("keep the newest switch shown when an older save answers after it", async () => {
    // Each save answers what it was sent, once the test releases it.
    const held: Array<() => void> = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
        if (init?.method !== "PUT") return answerByPath({ "/api/talk/notification-prefs": () => stored })(input);
        const body = String(init.body);
        await new Promise<void>((resolve) => held.push(resolve));
        return new Response(body, { status: 200 });
      }),
    );
    await render();
    const box = (key: string) => byTestId(`settings-notify-${key}`) as HTMLInputElement;
    await vi.waitFor(() => expect(box("notify_sound").checked).toBe(false));
    await press("settings-notify-notify_sound");
    await vi.waitFor(() => expect(held).toHaveLength(1));
    await press("settings-notify-notify_dnd");
    await vi.waitFor(() => expect(held).toHaveLength(2));
    await act(async () => held[1]());
    await vi.waitFor(() => expect(box("notify_dnd").checked).toBe(true));
    // The first save's answer knows nothing of the second switch: it does not turn it back.
    await act(async () => held[0]());
    await settle();
    expect(box("notify_dnd").checked).toBe(true);
    expect(box("notify_sound").checked).toBe(true);
  });
});
