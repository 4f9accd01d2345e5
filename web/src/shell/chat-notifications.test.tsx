import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../helpers/mounted-root.test-support";
import { english } from "../i18n/fixed-language.test-support";
import { request, resetConnectionForTest } from "./connection";
import { answerByPath } from "./service-stubs.test-support";
import { useChatNotifications } from "./chat-notifications";

// The page's one chat socket, replaced: the test hands the listener its frames.
const frames = vi.hoisted(() => ({ listener: null as ((frame: unknown) => void) | null }));
vi.mock("../views/chat/talk-frames", () => ({
  subscribeTalkFrames: (listener: (frame: unknown) => void) => {
    frames.listener = listener;
    return () => {
      frames.listener = null;
    };
  },
}));

const dom = mountedRoot();

function Harness({ onOpenChat }: { onOpenChat: (channelId: string) => void }) {
  const chat = useChatNotifications({
    enabled: true,
    activeModule: "varmello",
    activeChannelId: null,
    tr: english,
    onOpenChat,
  });
  return (
    <output data-heads={chat.heads.map((head) => `${head.name}:${head.count}`).join(",")}>
      {chat.head ? `${chat.head.title} | ${chat.head.text}` : ""}
    </output>
  );
}

const summary = {
  local_node_id: "node-a",
  self_display_name: "anna",
  prefs: { notify_enabled: true },
  channels: [{ id: "c1", name: "team" }],
  recent_messages: [],
};

beforeEach(() => {
  resetConnectionForTest();
  sessionStorage.setItem("vl2_token", "tok");
  vi.stubGlobal("fetch", vi.fn(answerByPath({ "/api/talk/unread-summary": summary })));
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete window.QuendrialAndroid;
  frames.listener = null;
});

async function mount(onOpenChat = vi.fn()) {
  await act(async () => dom.root.render(<Harness onOpenChat={onOpenChat} />));
  await vi.waitFor(() => expect(frames.listener).not.toBeNull());
  return onOpenChat;
}

const send = (frame: unknown) => act(() => frames.listener!(frame));

describe("the frame's chat notifications", () => {
  it("registers a mobile host for chat pushes, again when the preferences change", async () => {
    const register = vi.fn();
    window.QuendrialAndroid = { registerDaemonForTalkPush: register, showTalkNotification: vi.fn() };
    await mount();
    await vi.waitFor(() => expect(register).toHaveBeenCalledWith(window.location.origin, "tok", true));
    send({ type: "talk_notification_prefs_updated", payload: { notify_dnd: true } });
    await vi.waitFor(() => expect(register).toHaveBeenLastCalledWith(window.location.origin, "tok", false));
    send({ type: "talk_notification_prefs_updated", payload: { android_bg_service: false } });
    await vi.waitFor(() => expect(register).toHaveBeenCalledTimes(3));
    expect(register).toHaveBeenLastCalledWith(window.location.origin, "tok", false);
  });

  it("a click on a browser notification opens the chat on its channel", async () => {
    const shown: Array<{ title: string; options: NotificationOptions; onclick: (() => void) | null }> = [];
    vi.stubGlobal(
      "Notification",
      class {
        static permission = "granted";
        onclick: (() => void) | null = null;
        constructor(title: string, options: NotificationOptions) {
          shown.push(this as never);
          Object.assign(this, { title, options });
        }
      },
    );
    vi.spyOn(document, "hasFocus").mockReturnValue(false);
    const onOpenChat = await mount();
    send({ type: "talk_message", incoming: true, payload: { id: "m1", channel_id: "c1", sender: "Bob", body: "hi" } });
    expect(shown.map((note) => [note.title, note.options])).toEqual([
      ["Bob · #team", { body: "hi", tag: "murrowen-c1" }],
    ]);
    const focus = vi.spyOn(window, "focus").mockImplementation(() => {});
    act(() => shown[0].onclick!());
    expect(focus).toHaveBeenCalled();
    expect(onOpenChat).toHaveBeenCalledWith("c1");
  });

  it("reads the summary again when the service answers after it could not be reached, and applies its preferences", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const register = vi.fn();
    const shown = vi.fn();
    window.QuendrialAndroid = { registerDaemonForTalkPush: register, showTalkNotification: shown };
    // the service is gone at start; once back, it says that notifications are off
    const answer = answerByPath({ "/api/talk/unread-summary": { ...summary, prefs: { notify_enabled: false } } });
    let reachable = false;
    vi.stubGlobal(
      "fetch",
      vi.fn(async (input: RequestInfo | URL) => {
        if (!reachable) throw new TypeError("Failed to fetch");
        return answer(input);
      }),
    );
    await mount();
    reachable = true;
    await request("/api/health");
    // the preferences read again reach the mobile host too: notifications off
    await vi.waitFor(() => expect(register).toHaveBeenLastCalledWith(window.location.origin, "tok", false));
    send({
      type: "talk_message",
      incoming: true,
      payload: { id: "m9", channel_id: "c1", sender: "Bob", body: "hi", delivery_status: "p2p_delivered" },
    });
    expect(dom.container.textContent).toBe("");
    expect(shown).not.toHaveBeenCalled();
  });

  it("heads a message the service's frame calls incoming, under the room the frame names; not one sent here", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    await mount();
    const message = (id: string) => ({
      id,
      channel_id: "c1",
      sender: "Bob",
      body: `text ${id}`,
      delivery_status: "p2p_delivered",
    });
    send({ type: "talk_message", incoming: false, payload: message("m1") });
    expect(dom.container.textContent).toBe("");
    send({ type: "talk_message", incoming: true, channel_name: "launch", payload: message("m2") });
    expect(dom.container.textContent).toBe("Bob · #launch | text m2");
    expect(dom.container.querySelector("output")?.dataset.heads).toBe("launch:1");
    send({ type: "talk_message", incoming: true, channel_name: "Általános · Quendrial Zozuz", payload: message("m3") });
    expect(dom.container.textContent).toBe("Bob · #General · Quendrial Zozuz | text m3");
  });
});
