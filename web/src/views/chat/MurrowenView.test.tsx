import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { typeText } from "../../helpers/view-events.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { ModuleViewProps } from "../../shell/views";
import { clearViewCacheMemoryForTest, writeViewCache } from "../../helpers/viewCache";
import {
  directoryAgent,
  directoryUser,
  selfIdentity,
  talkChannel,
  talkDirectory,
  talkMessage,
} from "./chat-records.test-support";

const fakes = vi.hoisted(() => {
  const answers: Record<string, unknown> = {};
  const calls: Record<string, ReturnType<typeof vi.fn>> = {};
  const api = new Proxy(
    {},
    {
      get: (_target, name: string) =>
        (calls[name] ??= vi.fn(async (...args: unknown[]) => {
          const answer = answers[name];
          if (typeof answer === "function") return answer(...args);
          return answer ?? [];
        })),
    },
  );
  const engine = {
    phase: "idle" as string,
    listeners: new Set<(state: unknown) => void>(),
    transcript: "",
    /** A transcription waits for it (a slow model). */
    held: Promise.resolve() as Promise<void>,
    /** Set by the dictation runtime's stand-in below. */
    state: (): unknown => null,
    set(phase: string) {
      this.phase = phase;
      for (const listener of this.listeners) listener(this.state());
    },
  };
  const rooms = new Map<string, (frame: unknown) => void>();
  const openings = new Map<string, () => void>();
  return { answers, calls, api, engine, rooms, openings };
});

vi.mock("../../shell/api", () => ({ api: fakes.api }));
vi.mock("../../shell/addresses", async (original) => ({
  ...(await original<typeof import("../../shell/addresses")>()),
  openSignalSocket: (room: string, _peer: string | null, onMessage: (frame: unknown) => void, onReopen = () => {}) => {
    fakes.rooms.set(room, onMessage);
    fakes.openings.set(room, onReopen);
    return { send() {}, close() {} };
  },
}));
vi.mock("../../shell/connection", async (original) => ({
  ...(await original<typeof import("../../shell/connection")>()),
  getConnection: async () => ({ url: "http://service", token: "t" }),
}));
vi.mock("./intent-network", () => ({
  ensureIntentNetwork: async () => false,
  onIntentNetworkReady: () => () => undefined,
  predictIntent: () => null,
}));
vi.mock("./dictation-runtime", async () => {
  const { idleDictation } = await import("./dictation-engine");
  fakes.engine.state = () => ({ ...idleDictation("Xenova/whisper-tiny"), phase: fakes.engine.phase });
  return {
    createDictationEngine: () => ({
      subscribe(listener: (state: unknown) => void) {
        fakes.engine.listeners.add(listener);
        listener(fakes.engine.state());
        return () => fakes.engine.listeners.delete(listener);
      },
      getState: () => fakes.engine.state(),
      startRecording: async () => fakes.engine.set("recording"),
      stopAndTranscribe: async () => {
        await fakes.engine.held;
        fakes.engine.set("idle");
        return { text: fakes.engine.transcript, elapsedMs: 120 };
      },
      cancelRecording: () => fakes.engine.set("idle"),
      setModel: () => undefined,
      preload: async () => undefined,
      dispose: () => undefined,
    }),
  };
});

const { default: MurrowenView } = await import("./MurrowenView");
const { chatRoomDrafts } = await import("./room-drafts");

const room = talkChannel({ id: "chn_a", name: "Launch", updated_at_ms: 2 });
const agentRoom = talkChannel({ id: "chn_bot", name: "Bot", target_type: "dm_agent", target_id: "agt_1" });
const directory = talkDirectory({
  self_identity: selfIdentity({ display_name: "Zoe", device_name: "desk" }),
  agents: [directoryAgent({ id: "agt_1", name: "Helper" }), directoryAgent({ id: "agt_2", name: "Scribe" })],
});

function props(over: Partial<ModuleViewProps> = {}): ModuleViewProps {
  return {
    moduleId: "murrowen",
    onHome: () => undefined,
    showToast: toast,
    phone: false,
    popout: false,
    ...over,
  };
}
const toast = vi.fn();

const dom = mountedRoot({ clearStorage: true, language: "en" });
const find = (testId: string) => dom.container.querySelector(`[data-testid="${testId}"]`) as HTMLElement | null;
const click = (testId: string) => act(async () => find(testId)?.click());

function typeDraft(text: string) {
  const area = find("chat-draft") as HTMLTextAreaElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  return act(async () => {
    setter.call(area, text);
    area.setSelectionRange(text.length, text.length);
    area.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Types into the meeting notes of the room shown. */
const typeNotes = (text: string) => typeText(find("chat-notes") as HTMLTextAreaElement, text);

/** Chooses the room of that id in the room list. */
const pickRoom = (id: string) =>
  act(async () => (dom.container.querySelector(`[data-testid="chat-room"][data-id="${id}"]`) as HTMLElement).click());

function choose(testId: string, value: string) {
  const select = find(testId) as HTMLSelectElement;
  return act(async () => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

/** The bodies `createTalkMessage` was sent with, in order. */
const created = () =>
  (fakes.calls.talkMessagesCreate?.mock.calls ?? []).map((call) => (call[1] as { body: Record<string, unknown> }).body);

async function open(channels = [room]) {
  fakes.answers.talkChannelsList = channels;
  await renderInLanguage(dom, "en", <MurrowenView {...props()} />);
  await vi.waitFor(() => expect(find("chat-draft")).not.toBeNull());
}

beforeEach(() => {
  for (const key of Object.keys(fakes.answers)) delete fakes.answers[key];
  for (const call of Object.values(fakes.calls)) call.mockClear();
  toast.mockReset();
  sessionStorage.clear();
  chatRoomDrafts.clearForTest();
  clearViewCacheMemoryForTest();
  fakes.engine.phase = "idle";
  fakes.engine.listeners.clear();
  fakes.engine.transcript = "";
  fakes.engine.held = Promise.resolve();
  fakes.answers.talkDirectory = directory;
  fakes.answers.talkNotificationPrefsGet = {};
  fakes.answers.talkMessagesCreate = (_id: string, options: { body: Record<string, unknown> }) =>
    talkMessage({ id: `msg_${created().length}`, channel_id: "chn_a", ...options.body });
});
afterEach(() => {
  localStorage.clear();
});

describe("the chat view's first load", () => {
  it("shows the loading placeholder until the rooms arrive when nothing is cached", async () => {
    let answer: (rooms: unknown) => void = () => undefined;
    fakes.answers.talkChannelsList = () => new Promise((resolve) => (answer = resolve));
    await renderInLanguage(dom, "en", <MurrowenView {...props()} />);
    expect(dom.container.querySelector('[aria-busy="true"]')).not.toBeNull();
    expect(find("murrowen-view")).toBeNull();
    await act(async () => answer([room]));
    await vi.waitFor(() => expect(find("murrowen-view")).not.toBeNull());
    expect(dom.container.querySelector('[aria-busy="true"]')).toBeNull();
  });

  it("draws the cached rooms at once, and a failed load still leaves the view", async () => {
    writeViewCache("murrowen_v1", { channels: [room], directory: null });
    fakes.answers.talkChannelsList = () => Promise.reject(new Error("down"));
    await renderInLanguage(dom, "en", <MurrowenView {...props()} />);
    expect(dom.container.querySelector('[aria-busy="true"]')).toBeNull();
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("down"));
    expect(find("murrowen-view")).not.toBeNull();
  });
});

describe("the chat view on a phone", () => {
  it("hides the header, the call panel, the feed's filters and the sender strip until More is switched on", async () => {
    fakes.answers.talkChannelsList = [room];
    await renderInLanguage(dom, "en", <MurrowenView {...props({ phone: true, moduleHandOver: { id: "chn_a" } })} />);
    await vi.waitFor(() => expect(find("chat-draft")).not.toBeNull());
    const chrome = ["chat-title", "call-panel", "chat-filter-all", "chat-sender-strip"];
    // The call panel stays in the page, hidden, so that a call goes on behind the short layout.
    const shown = (id: string) => Boolean(find(id)) && !find(id)?.closest("[hidden]");
    expect(chrome.filter(shown)).toEqual([]);
    expect(find("call-panel")).not.toBeNull();
    await click("chat-more");
    expect(chrome.filter(shown)).toEqual(chrome);
  });
});

describe("sending from the composer", () => {
  it("closes the suggestion popover with the message it sends", async () => {
    fakes.answers.talkDirectory = talkDirectory({
      ...directory,
      users: [directoryUser({ id: "u1", display_name: "Anna", email: "anna@example.org" })],
    });
    await open();
    await vi.waitFor(() => expect(find("chat-sender")?.textContent).toBe("Zoe"));
    await typeDraft("hello @An");
    expect(find("chat-suggestions")).not.toBeNull();
    await click("chat-send");
    await vi.waitFor(() => expect(created()).toHaveLength(1));
    expect(find("chat-suggestions")).toBeNull();
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("");
  });

  it("answers through the agent chosen in the sender strip, and through none when none is chosen", async () => {
    await open();
    await vi.waitFor(() => expect(find("chat-sender")?.textContent).toBe("Zoe"));
    const options = Array.from((find("chat-reply-agent") as HTMLSelectElement).options).map((o) => o.textContent);
    expect(options).toEqual(["No AI reply", "Helper", "Scribe"]);

    await choose("chat-reply-agent", "agt_2");
    await typeDraft("summarise this");
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.talkAgentReply).toHaveBeenCalledTimes(1));
    expect(fakes.calls.talkAgentReply.mock.calls[0]).toEqual([
      "chn_a",
      { body: { agent_id: "agt_2", prompt: "summarise this", execute_live: true } },
    ]);

    await choose("chat-reply-agent", "");
    await typeDraft("thanks");
    await click("chat-send");
    await vi.waitFor(() => expect(created()).toHaveLength(2));
    expect(fakes.calls.talkAgentReply).toHaveBeenCalledTimes(1);
  });

  it("opens an agent's chat from the sidebar on the chat tab, with the agent chosen and the composer focused", async () => {
    fakes.answers.talkOpenDirect = agentRoom;
    await open();
    await vi.waitFor(() => expect(find("chat-directory-agent")).not.toBeNull());
    await click("chat-tab-notes");
    expect(find("chat-draft")).toBeNull();
    await act(async () => (dom.container.querySelector('[data-testid="chat-directory-agent"]') as HTMLElement).click());
    await vi.waitFor(() => expect(document.activeElement).toBe(find("chat-draft")));
    expect((find("chat-reply-agent") as HTMLSelectElement).value).toBe("agt_1");
    expect((fakes.calls.talkOpenDirect.mock.calls[0][0] as { body: { target_type: string } }).body.target_type).toBe(
      "dm_agent",
    );
  });

  it("keeps a message sent in a room that was left during the send out of the room shown now", async () => {
    const other = talkChannel({ id: "chn_b", name: "Other", updated_at_ms: 1 });
    let answer: (message: unknown) => void = () => undefined;
    fakes.answers.talkMessagesCreate = () => new Promise((resolve) => (answer = resolve));
    await open([room, other]);
    await typeDraft("for Launch");
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.talkMessagesCreate).toHaveBeenCalledTimes(1));
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    // The other room's messages (its first page, then the rest) have been read and shown.
    const readsOfOther = () => fakes.calls.talkMessagesList.mock.calls.filter(([id]) => id === "chn_b").length;
    await vi.waitFor(() => expect(readsOfOther()).toBe(2));
    await act(async () => undefined);
    await act(async () => answer(talkMessage({ id: "msg_1", channel_id: "chn_a", body: "for Launch", sender: "Zoe" })));
    await act(async () => undefined);
    expect(dom.container.querySelectorAll('[data-testid="chat-message"]')).toHaveLength(0);
  });

  it("shows an agent's own chat with that agent answering, which choosing none does not stop", async () => {
    await open([agentRoom]);
    await vi.waitFor(() => expect((find("chat-reply-agent") as HTMLSelectElement).value).toBe("agt_1"));
    await choose("chat-reply-agent", "");
    expect((find("chat-reply-agent") as HTMLSelectElement).value).toBe("agt_1");
    await typeDraft("hello bot");
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.talkAgentReply).toHaveBeenCalledTimes(1));
    expect(fakes.calls.talkAgentReply.mock.calls[0][1]).toMatchObject({ body: { agent_id: "agt_1" } });
  });
});

describe("dictation into the composer and the notes", () => {
  async function dictate(button: string, transcript: string) {
    fakes.engine.transcript = transcript;
    await click(button);
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("recording"));
    await click(button);
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("idle"));
  }

  it("puts the words after the composer's text with one blank and says how long it took", async () => {
    await open();
    await typeDraft("see  ");
    await dictate("chat-dictate", "you there");
    await vi.waitFor(() => expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("see you there"));
    expect(toast).toHaveBeenCalledWith("Transcribed in 120 ms (CPU)");
    expect(document.activeElement).toBe(find("chat-draft"));
    expect(created()).toHaveLength(0);
  });

  it("appends the words to the notes on a new line and lets them be saved", async () => {
    await open([talkChannel({ ...room, meeting_notes: "Agenda" })]);
    await click("chat-tab-notes");
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(true);
    await dictate("chat-notes-dictate", "ship on Friday");
    await vi.waitFor(() => expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("Agenda\nship on Friday"));
    expect(toast).toHaveBeenCalledWith("Dictation added to notes (120 ms)");
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(false);
  });

  it("says when nothing was heard and changes nothing", async () => {
    await open();
    await typeDraft("as is");
    await dictate("chat-dictate", "  ");
    expect(toast).toHaveBeenCalledWith("No speech detected.");
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("as is");
  });
});

describe("dictation whose words come after another room was chosen", () => {
  const other = talkChannel({ id: "chn_b", name: "Other", updated_at_ms: 1 });

  it.each([
    ["the composer", "chat-dictate", "chat-draft", false],
    ["the notes", "chat-notes-dictate", "chat-notes", false],
    ["the composer with auto-send on", "chat-dictate", "chat-draft", true],
  ])("puts them into %s of the room they were spoken in", async (_name, button, field, autoSend) => {
    if (autoSend) localStorage.setItem("murrowen-whisper-autosend", "true");
    await open([room, other]);
    if (field === "chat-notes") await click("chat-tab-notes");
    let finish: () => void = () => undefined;
    fakes.engine.held = new Promise((resolve) => (finish = resolve));
    fakes.engine.transcript = "spoken in Launch";
    await click(button);
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("recording"));
    await click(button);
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    await act(async () => finish());
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("idle"));
    expect((find(field) as HTMLTextAreaElement).value).toBe("");
    expect(created()).toHaveLength(0);
    await pickRoom("chn_a");
    await vi.waitFor(() => expect((find(field) as HTMLTextAreaElement).value).toBe("spoken in Launch"));
  });
});

describe("dictation sent at once", () => {
  beforeEach(() => localStorage.setItem("murrowen-whisper-autosend", "true"));

  it("goes out as the user's transcript with the subtitle, and leaves the composer's text alone", async () => {
    await open();
    await vi.waitFor(() => expect(find("chat-sender")?.textContent).toBe("Zoe"));
    await typeDraft("half a thought");
    fakes.engine.transcript = "spoken words";
    await click("chat-dictate");
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("recording"));
    await click("chat-dictate");
    await vi.waitFor(() => expect(created()).toHaveLength(1));
    expect(created()[0]).toMatchObject({
      sender: "Zoe",
      kind: "transcript",
      body: "spoken words",
      translated_body: "",
      lang: "en",
      sender_type: "user",
    });
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("half a thought");
  });

  it("puts a text that could not be sent into the composer", async () => {
    fakes.answers.talkMessagesCreate = () => Promise.reject(new Error("offline"));
    await open();
    await typeDraft("note:");
    fakes.engine.transcript = "spoken words";
    await click("chat-dictate");
    await vi.waitFor(() => expect(fakes.engine.phase).toBe("recording"));
    await click("chat-dictate");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("offline"));
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("note: spoken words");
    expect(dom.container.querySelectorAll('[data-testid="chat-message"]')).toHaveLength(0);
  });
});

describe("a call started in the shown room", () => {
  it("shows the caller's banner, and joining opens the guest call page where this window has no WebRTC", async () => {
    const opened = vi.spyOn(window, "open").mockImplementation(() => null);
    await open();
    await act(async () =>
      fakes.rooms.get("talk:__all__")?.({
        type: "talk_signal",
        payload: { type: "presence_join", room: "call:chn_a", peer: "Anna_K:ab12" },
      }),
    );
    expect(find("call-banner")?.textContent).toContain("Anna K started a live call in this room");
    await click("call-banner-audio");
    expect(find("call-banner")).toBeNull();
    expect(opened).toHaveBeenCalledWith(expect.stringMatching(/\/call\/chn_a$/), "_blank", "noopener,noreferrer");
    opened.mockRestore();
  });
});

describe("the meeting notes of the shown room", () => {
  it("are taken from a handed-over room once the rooms arrive", async () => {
    const handed = talkChannel({ ...room, meeting_notes: "Decisions" });
    let answer: (rooms: unknown) => void = () => undefined;
    fakes.answers.talkChannelsList = () => new Promise((resolve) => (answer = resolve));
    await renderInLanguage(dom, "en", <MurrowenView {...props({ moduleHandOver: { id: "chn_a" } })} />);
    await act(async () => answer([handed]));
    await vi.waitFor(() => expect(find("chat-tab-notes")).not.toBeNull());
    await click("chat-tab-notes");
    expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("Decisions");
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(true);
  });

  it("follow a fresh copy of the room while the notes hold no edits, and keep the edits otherwise", async () => {
    writeViewCache("murrowen_v1", { channels: [talkChannel({ ...room, meeting_notes: "old" })], directory: null });
    let answer: (rooms: unknown) => void = () => undefined;
    fakes.answers.talkChannelsList = () => new Promise((resolve) => (answer = resolve));
    await renderInLanguage(dom, "en", <MurrowenView {...props()} />);
    await click("chat-tab-notes");
    expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("old");
    await act(async () => answer([talkChannel({ ...room, meeting_notes: "newer" })]));
    await vi.waitFor(() => expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("newer"));

    await typeNotes("newer, edited");
    await act(async () =>
      fakes.rooms.get("talk:__all__")?.({
        type: "talk_channel_updated",
        payload: talkChannel({ ...room, meeting_notes: "from elsewhere" }),
      }),
    );
    expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("newer, edited");
  });
});

describe("files dropped on the composer", () => {
  const file = (name: string, size: number) => {
    const made = new File(["x"], name, { type: "text/plain" });
    Object.defineProperty(made, "size", { value: size });
    return made;
  };
  const drop = (files: File[]) =>
    act(async () => {
      const event = new Event("drop", { bubbles: true, cancelable: true });
      Object.defineProperty(event, "dataTransfer", { value: { files } });
      find("chat-draft")!.dispatchEvent(event);
    });

  it.each([
    [
      "a refused file beside staged ones",
      [file("notes.txt", 1), file("huge.bin", 32 * 1024 * 1024 + 1)],
      "huge.bin exceeds 32 MB; use Feldragone. 1 file(s) attached",
      ["notes.txt"],
    ],
    ["only refused files", [file("huge.bin", 40 * 1024 * 1024)], "huge.bin exceeds 32 MB; use Feldragone.", []],
    ["only files that fit", [file("a.txt", 1), file("b.txt", 2)], "2 file(s) attached", ["a.txt", "b.txt"]],
  ])("tell in their last notice %s", async (_case, files, notice, staged) => {
    await open();
    await drop(files);
    await vi.waitFor(() => expect(toast).toHaveBeenCalled());
    expect(toast.mock.calls.at(-1)?.[0]).toBe(notice);
    const chips = [...dom.container.querySelectorAll<HTMLElement>('[data-testid="chat-staged-chip"]')];
    expect(chips.map((chip) => chip.dataset.name)).toEqual(staged);
  });
});

describe("reads and actions that overlap", () => {
  /** Makes the route's answers wait, in the order asked, until the test lets each go. */
  function holdAnswers(route: string) {
    const held: Array<(answer: unknown) => void> = [];
    fakes.answers[route] = () => new Promise((resolve) => held.push(resolve));
    return held;
  }
  const notesShown = () => (find("chat-notes") as HTMLTextAreaElement).value;

  it("keeps the rooms of a read after a conversion when the opening read answers after it", async () => {
    writeViewCache("murrowen_v1", { channels: [room], directory: null });
    const lists = holdAnswers("talkChannelsList");
    fakes.answers.talkConvert = { project: { id: "", name: "Launch project" } };
    await renderInLanguage(dom, "en", <MurrowenView {...props()} />);
    await click("chat-tab-files");
    await click("chat-convert-project");
    await vi.waitFor(() => expect(lists).toHaveLength(2));
    await act(async () => lists[1]([talkChannel({ ...room, meeting_notes: "after the conversion" })]));
    await act(async () => lists[0]([talkChannel({ ...room, meeting_notes: "before" })]));
    await click("chat-tab-notes");
    expect(notesShown()).toBe("after the conversion");
  });

  it.each([
    ["chat-convert-project", "talkConvert"],
    ["chat-convert-task", "talkConvert"],
  ])("sends one conversion when %s is clicked again before the answer", async (button, route) => {
    await open();
    await click("chat-tab-files");
    const answers = holdAnswers(route);
    await click(button);
    await click(button);
    await click(button === "chat-convert-task" ? "chat-convert-project" : "chat-convert-task");
    expect(fakes.calls[route].mock.calls).toHaveLength(1);
    expect((find(button) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answers[0]({ task: { title: "T" }, project: null }));
    await vi.waitFor(() => expect((find(button) as HTMLButtonElement).disabled).toBe(false));
  });

  it("sends one notes save when Save is clicked again before the answer", async () => {
    await open();
    await click("chat-tab-notes");
    await typeNotes("agenda");
    const saves = holdAnswers("talkChannelsUpdate");
    await click("chat-save-notes");
    await click("chat-save-notes");
    expect(fakes.calls.talkChannelsUpdate.mock.calls).toHaveLength(1);
    await act(async () => saves[0](talkChannel({ ...room, meeting_notes: "agenda" })));
    await vi.waitFor(() => expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(true));
    expect(fakes.calls.talkChannelsUpdate.mock.calls).toHaveLength(1);
  });
});

describe("meeting notes typed while their save is on its way", () => {
  const notesShown = () => (find("chat-notes") as HTMLTextAreaElement).value;
  const other = talkChannel({ id: "chn_b", name: "Budget", updated_at_ms: 1, meeting_notes: "budget notes" });

  it.each([
    ["in the same room", false],
    ["in another room chosen meanwhile", true],
  ])("stay shown and unsaved when the save answers, %s", async (_case, switchRoom) => {
    await open([room, other]);
    await click("chat-tab-notes");
    await typeNotes("agenda");
    let answer: () => void = () => undefined;
    fakes.answers.talkChannelsUpdate = () =>
      new Promise((resolve) => (answer = () => resolve(talkChannel({ ...room, meeting_notes: "agenda" }))));
    await click("chat-save-notes");
    if (switchRoom) {
      await pickRoom("chn_b");
      await vi.waitFor(() => expect(notesShown()).toBe("budget notes"));
    }
    const typed = switchRoom ? "budget notes, more" : "agenda, more";
    await typeNotes(typed);
    await act(async () => answer());
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("Notes saved."));
    expect(notesShown()).toBe(typed);
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the do-not-disturb switch clicked twice quickly", () => {
  it("shows the second switch's state when the first save answers last", async () => {
    fakes.answers.talkNotificationPrefsGet = { notify_dnd: false };
    await open();
    const saves: Array<() => void> = [];
    fakes.answers.talkNotificationPrefsPut = (options: { body: unknown }) =>
      new Promise((resolve) => saves.push(() => resolve(options.body)));
    const pressed = () => find("chat-dnd-switch")?.getAttribute("aria-pressed");
    await click("chat-dnd-switch");
    await click("chat-dnd-switch");
    expect(pressed()).toBe("false");
    expect(saves).toHaveLength(2);
    // Each answer, and the renders it causes, comes through before the next is let go.
    const answer = (index: number) =>
      act(async () => {
        saves[index]();
        for (let i = 0; i < 6; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
      });
    await answer(1);
    expect(pressed()).toBe("false");
    await answer(0);
    expect(pressed()).toBe("false");
  });
});

describe("the do-not-disturb switch whose save fails", () => {
  it("goes back to what the service keeps and tells no change, then a second try saves", async () => {
    fakes.answers.talkNotificationPrefsGet = { notify_dnd: false };
    await open();
    fakes.answers.talkNotificationPrefsPut = () => Promise.reject(new Error("prefs broke"));
    const pressed = () => find("chat-dnd-switch")?.getAttribute("aria-pressed");
    await click("chat-dnd-switch");
    await vi.waitFor(() => expect(pressed()).toBe("false"));
    expect(toast).not.toHaveBeenCalledWith("Murrowen Do Not Disturb enabled.");
    fakes.answers.talkNotificationPrefsPut = async (options: { body: unknown }) => options.body;
    await click("chat-dnd-switch");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("Murrowen Do Not Disturb enabled."));
    expect(pressed()).toBe("true");
  });
});

describe("the do-not-disturb switch when the settings could not be read at opening", () => {
  const own = { notify_enabled: false, notify_sound: false, notify_scope: "none", notify_dnd: false };
  const saved = () =>
    (fakes.calls.talkNotificationPrefsPut?.mock.calls ?? []).map((call) => (call[0] as { body: unknown }).body);

  it("reads them first and saves the user's own settings with the switch, never the defaults", async () => {
    fakes.answers.talkNotificationPrefsGet = () => Promise.reject(new Error("service gone"));
    await open();
    fakes.answers.talkNotificationPrefsGet = own;
    fakes.answers.talkNotificationPrefsPut = async (options: { body: unknown }) => options.body;
    await click("chat-dnd-switch");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("Murrowen Do Not Disturb enabled."));
    expect(saved()).toEqual([expect.objectContaining({ ...own, notify_dnd: true })]);
  });

  it("saves nothing while they still cannot be read, and leaves the switch off", async () => {
    fakes.answers.talkNotificationPrefsGet = () => Promise.reject(new Error("service gone"));
    await open();
    await click("chat-dnd-switch");
    await vi.waitFor(() => expect(fakes.calls.talkNotificationPrefsGet.mock.calls).toHaveLength(2));
    expect(saved()).toEqual([]);
    expect(find("chat-dnd-switch")?.getAttribute("aria-pressed")).toBe("false");
  });
});

describe("the floating chat opened while do-not-disturb is on", () => {
  it("shows do-not-disturb still on when the settings' save fails, and off once it is saved", async () => {
    fakes.answers.talkNotificationPrefsGet = { notify_dnd: true };
    await open();
    const dnd = () => find("chat-dnd-switch")?.getAttribute("aria-pressed");
    await vi.waitFor(() => expect(dnd()).toBe("true"));
    fakes.answers.talkNotificationPrefsPut = () => Promise.reject(new Error("prefs broke"));
    await click("chat-overlay-switch");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("Floating Chat Heads opened."));
    expect(dnd()).toBe("true");

    await click("chat-overlay-switch");
    fakes.answers.talkNotificationPrefsPut = async (options: { body: unknown }) => options.body;
    await click("chat-overlay-switch");
    await vi.waitFor(() => expect(dnd()).toBe("false"));
  });
});

describe("linking the room's project in the files tab", () => {
  it("shows the room's own project again when the link fails, and the chosen one when it is saved", async () => {
    fakes.answers.projectsList = [{ id: "prj_1", name: "Launch plan", tasks: [] }];
    await open();
    await click("chat-tab-files");
    const shown = () => (find("chat-project-select") as HTMLSelectElement).value;
    await vi.waitFor(() => expect(find("chat-project-select")?.querySelectorAll("option")).toHaveLength(2));
    fakes.answers.talkChannelsUpdate = () => Promise.reject(new Error("link broke"));
    await choose("chat-project-select", "prj_1");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("link broke"));
    await vi.waitFor(() => expect(shown()).toBe(""));
    fakes.answers.talkChannelsUpdate = async () => talkChannel({ ...room, project_id: "prj_1" });
    await choose("chat-project-select", "prj_1");
    await vi.waitFor(() => expect(fakes.calls.talkChannelsUpdate.mock.calls).toHaveLength(2));
    expect(shown()).toBe("prj_1");
  });
});

describe("the chat's live connection lost and opened again", () => {
  it("reads the rooms and the shown room's messages again, so what came meanwhile is shown", async () => {
    fakes.answers.talkMessagesList = [talkMessage({ id: "m1", channel_id: "chn_a", body: "before" })];
    await open();
    await vi.waitFor(() => expect(dom.container.textContent).toContain("before"));
    const reopened = fakes.openings.get("talk:__all__")!;
    const roomReads = fakes.calls.talkChannelsList.mock.calls.length;
    fakes.answers.talkMessagesList = [
      talkMessage({ id: "m1", channel_id: "chn_a", body: "before" }),
      talkMessage({ id: "m2", channel_id: "chn_a", body: "sent while the service was away" }),
    ];
    await act(async () => reopened());
    await vi.waitFor(() => expect(dom.container.textContent).toContain("sent while the service was away"));
    expect(fakes.calls.talkChannelsList.mock.calls.length).toBe(roomReads + 1);
    expect(dom.container.querySelectorAll('[data-testid="chat-message"]')).toHaveLength(2);
  });

  it("shows in the room's presence only who answers again after the room's connection reopens", async () => {
    await open();
    const presence = () => find("chat-presence")?.dataset.peers;
    await vi.waitFor(() => expect(fakes.rooms.get("talk:chn_a")).toBeDefined());
    await act(async () => fakes.rooms.get("talk:chn_a")!({ type: "presence_join", peer: "Ann" }));
    await act(async () => fakes.rooms.get("talk:chn_a")!({ type: "presence_join", peer: "Bob" }));
    expect(presence()).toBe("Ann,Bob");
    await act(async () => fakes.openings.get("talk:chn_a")!());
    await act(async () => fakes.rooms.get("talk:chn_a")!({ type: "presence_hello", peer: "Bob" }));
    expect(presence()).toBe("Bob");
  });

  it("shows on the board the strokes drawn elsewhere meanwhile", async () => {
    const stroke = (id: string) => ({
      id,
      tool: "pen",
      color: "#2563eb",
      size: 3,
      points: [{ x: 1, y: 1 }],
      author: "Ann",
    });
    // The page's canvas draws nothing here: the strokes are told by what Undo saves.
    const canvas = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    onTestFinished(() => canvas.mockRestore());
    await open([talkChannel({ ...room, whiteboard_strokes: [stroke("st_1")] })]);
    await click("chat-tab-whiteboard");
    fakes.answers.talkChannelsList = [talkChannel({ ...room, whiteboard_strokes: [stroke("st_1"), stroke("st_2")] })];
    await act(async () => fakes.openings.get("talk:__all__")!());
    await vi.waitFor(() => expect(fakes.calls.talkChannelsList.mock.calls).toHaveLength(2));
    fakes.answers.talkChannelsUpdate = (_id: string, options: { body: object }) =>
      talkChannel({ ...room, ...options.body });
    await click("chat-board-undo");
    const saved = fakes.calls.talkChannelsUpdate.mock.calls.map((call) => (call[1] as { body: unknown }).body);
    expect(saved).toEqual([{ whiteboard_strokes: [stroke("st_1")] }]);
  });
});

describe("a task's status changed in the task dialog", () => {
  it("shows the task's own status again when the service refuses it, and the new one when it is saved", async () => {
    fakes.answers.projectsList = [
      { id: "prj_1", name: "Launch plan", tasks: [{ id: "tsk_1", title: "Login", status: "todo" }] },
    ];
    fakes.answers.talkMessagesList = [talkMessage({ id: "m1", channel_id: "chn_a", body: "see #Login" })];
    await open();
    await vi.waitFor(() => expect(find("chat-chip")).not.toBeNull());
    await vi.waitFor(() => expect(fakes.calls.projectsList?.mock.calls.length).toBeGreaterThan(0));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    await click("chat-chip");
    await vi.waitFor(() => expect(find("chat-task-status")).not.toBeNull());
    const status = () => (find("chat-task-status") as HTMLSelectElement).value;
    expect(status()).toBe("todo");
    fakes.answers.projectsUpdateTask = () => Promise.reject(new Error("task is locked"));
    await choose("chat-task-status", "done");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("task is locked"));
    await vi.waitFor(() => expect(status()).toBe("todo"));
    expect(find("chat-task-dialog")).not.toBeNull();
    fakes.answers.projectsUpdateTask = async () => ({ id: "tsk_1", title: "Login", status: "done" });
    await choose("chat-task-status", "done");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("Task status updated!"));
    expect(status()).toBe("done");
  });
});

describe("a note typed in the task dialog that was closed before it was added", () => {
  it("is there again when that task's dialog opens, and gone once it was added", async () => {
    fakes.answers.projectsList = [
      { id: "prj_1", name: "Launch plan", tasks: [{ id: "tsk_1", title: "Login", status: "todo", description: "" }] },
    ];
    fakes.answers.talkMessagesList = [talkMessage({ id: "m1", channel_id: "chn_a", body: "see #Login" })];
    await open();
    await vi.waitFor(() => expect(fakes.calls.projectsList?.mock.calls.length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(find("chat-chip")).not.toBeNull());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    const note = () => find("chat-task-note") as HTMLTextAreaElement;
    await click("chat-chip");
    await vi.waitFor(() => expect(note()).not.toBeNull());
    await typeText(note(), "tested on staging");
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await vi.waitFor(() => expect(find("chat-task-dialog")).toBeNull());
    await click("chat-chip");
    await vi.waitFor(() => expect(note()?.value).toBe("tested on staging"));
    fakes.answers.projectsUpdateTask = async () => ({ id: "tsk_1", title: "Login", status: "todo", description: "x" });
    await click("chat-task-save");
    await vi.waitFor(() => expect(find("chat-task-dialog")).toBeNull());
    await click("chat-chip");
    await vi.waitFor(() => expect(note()?.value).toBe(""));
  });
});

describe("a message's links when another room is chosen while it is sent", () => {
  it("are made for the room it was sent in, never for the room chosen meanwhile", async () => {
    const other = talkChannel({ id: "chn_b", name: "Other", updated_at_ms: 1 });
    fakes.answers.projectsList = [{ id: "prj_1", name: "Apollo", tasks: [] }];
    fakes.answers.contactsList = [];
    let invited: () => void = () => undefined;
    fakes.answers.contactsUpsert = () =>
      new Promise((resolve) => (invited = () => resolve({ id: "c1", name: "Newbie" })));
    fakes.answers.talkChannelsUpdate = (id: string, options: { body: Record<string, unknown> }) =>
      talkChannel({ ...(id === "chn_a" ? room : other), ...options.body });
    await open([room, other]);
    await vi.waitFor(() => expect(fakes.calls.projectsList?.mock.calls.length).toBeGreaterThan(0));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    await typeDraft("@Newbie see +Apollo");
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.contactsUpsert).toHaveBeenCalledTimes(1));
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    await act(async () => invited());
    await vi.waitFor(() => expect(created()).toHaveLength(1));
    const updatedRooms = fakes.calls.talkChannelsUpdate.mock.calls.map(([id]) => id);
    expect(updatedRooms).toEqual(["chn_a", "chn_a"]);
    expect(fakes.calls.talkMessagesCreate.mock.calls[0][0]).toBe("chn_a");
  });
});

describe("the intent card", () => {
  it("does what its button does when Enter is pressed in one of its fields", async () => {
    fakes.answers.projectsList = [];
    fakes.answers.projectsCreate = { id: "prj_new", name: "Website", tasks: [] };
    fakes.answers.projectsCreateTask = { id: "tsk_new", title: "Launch page", project_id: "prj_new" };
    fakes.answers.talkChannelsUpdate = (_id: string, options: { body: Record<string, unknown> }) =>
      talkChannel({ ...room, ...options.body });
    await open();
    await typeDraft("create a project and add this task to it");
    await vi.waitFor(() => expect(find("chat-intent-task")).not.toBeNull());
    const field = find("chat-intent-task") as HTMLInputElement;
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await vi.waitFor(() => expect(created().some((body) => body.sender === "TensorFlow.js AI")).toBe(true));
    await vi.waitFor(() => expect(find("chat-intent-card")).toBeNull());
  });
});

describe("Enter pressed while a send is on its way", () => {
  it("keeps the next text and its typed location for the send after it", async () => {
    await open();
    let answer: () => void = () => undefined;
    fakes.answers.talkMessagesCreate = (_id: string, options: { body: Record<string, unknown> }) =>
      new Promise(
        (resolve) => (answer = () => resolve(talkMessage({ id: "msg_1", channel_id: "chn_a", ...options.body }))),
      );
    await typeDraft("first");
    await click("chat-send");
    await typeDraft("second");
    const path = find("chat-local-path") as HTMLInputElement;
    await typeText(path, "/srv/report.pdf");
    await act(async () =>
      find("chat-draft")!.dispatchEvent(
        new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }),
      ),
    );
    expect((find("chat-local-path") as HTMLInputElement).value).toBe("/srv/report.pdf");
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("second");
    await act(async () => answer());
    await vi.waitFor(() => expect((find("chat-send") as HTMLButtonElement).disabled).toBe(false));
    expect(created()).toHaveLength(1);
  });
});

describe("a send that fails while the next text is being typed", () => {
  it("gives back the unsent text before what was typed meanwhile", async () => {
    await open();
    let fail: (reason: Error) => void = () => undefined;
    fakes.answers.talkMessagesCreate = () => new Promise((_resolve, reject) => (fail = reject));
    await typeDraft("first words");
    await click("chat-send");
    await vi.waitFor(() => expect((find("chat-draft") as HTMLTextAreaElement).value).toBe(""));
    await typeDraft("second thought");
    await act(async () => fail(new Error("disk full")));
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("disk full"));
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("first words\nsecond thought");
    expect(dom.container.querySelectorAll('[data-testid="chat-message"]')).toHaveLength(0);
  });
});

describe("what was begun in a room and left unsent", () => {
  const other = talkChannel({ id: "chn_b", name: "Other", updated_at_ms: 1 });
  const composer = () => (find("chat-draft") as HTMLTextAreaElement).value;

  it("stays with its own room: another room shows its own text and notes, and coming back shows them again", async () => {
    await open([room, other]);
    await typeDraft("for Launch only");
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    expect(composer()).toBe("");
    await typeDraft("for Other");
    await click("chat-tab-notes");
    await typeNotes("Other's notes");
    await pickRoom("chn_a");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Launch"));
    expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("");
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(true);
    await pickRoom("chn_b");
    await vi.waitFor(() => expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("Other's notes"));
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(false);
    await click("chat-tab-chat");
    expect(composer()).toBe("for Other");
    await click("chat-send");
    await vi.waitFor(() => expect(created()).toHaveLength(1));
    expect(created()[0].body).toBe("for Other");
    await pickRoom("chn_a");
    await vi.waitFor(() => expect(composer()).toBe("for Launch only"));
  });

  it("keeps a location typed and not yet added with its own room", async () => {
    await open([room, other]);
    const path = () => find("chat-local-path") as HTMLInputElement;
    await typeText(path(), "/home/zoe/plan.pdf");
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    expect(path().value).toBe("");
    await click("chat-send");
    expect(created()).toHaveLength(0);
    await pickRoom("chn_a");
    await vi.waitFor(() => expect(path().value).toBe("/home/zoe/plan.pdf"));
  });

  it("is shown again when the chat is opened anew (after another module or a reload)", async () => {
    await open([room, other]);
    await typeDraft("half a thought");
    await click("chat-tab-notes");
    await typeNotes("Decided: ship");
    act(() => dom.root.unmount());
    const { createRoot } = await import("react-dom/client");
    dom.root = createRoot(dom.container);
    await open([room, other]);
    expect(composer()).toBe("half a thought");
    await click("chat-tab-notes");
    expect((find("chat-notes") as HTMLTextAreaElement).value).toBe("Decided: ship");
    expect((find("chat-save-notes") as HTMLButtonElement).disabled).toBe(false);
  });

  it("goes back to its own room when its send fails after another room was chosen", async () => {
    let fail: (reason: Error) => void = () => undefined;
    fakes.answers.talkMessagesCreate = () => new Promise((_resolve, reject) => (fail = reject));
    await open([room, other]);
    await typeDraft("for Launch");
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.talkMessagesCreate).toHaveBeenCalledTimes(1));
    await pickRoom("chn_b");
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Other"));
    await act(async () => fail(new Error("disk full")));
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("disk full"));
    expect(composer()).toBe("");
    await pickRoom("chn_a");
    await vi.waitFor(() => expect(composer()).toBe("for Launch"));
  });
});

describe("a room handed over from a notification, the popover or the tray", () => {
  const other = talkChannel({ id: "chn_b", name: "Other", updated_at_ms: 1 });
  const gone = "This record no longer exists: it was deleted in the meantime.";
  const openWith = (id: string) => renderInLanguage(dom, "en", <MurrowenView {...props({ moduleHandOver: { id } })} />);
  const title = () => find("chat-title")?.textContent;

  it("that was deleted says so at opening and shows the first room", async () => {
    fakes.answers.talkChannelsList = [room, other];
    await openWith("chn_gone");
    await vi.waitFor(() => expect(title()).toBe("Launch"));
    expect(toast).toHaveBeenCalledWith(gone);
  });

  it("that was deleted says so while the chat is open, and the room shown stays", async () => {
    fakes.answers.talkChannelsList = [room, other];
    await openWith("chn_b");
    await vi.waitFor(() => expect(title()).toBe("Other"));
    await openWith("chn_gone");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith(gone));
    expect(title()).toBe("Other");
    expect(find("chat-empty")).toBeNull();
  });

  it("made after the rooms were read is found in a fresh read", async () => {
    fakes.answers.talkChannelsList = [room];
    await openWith("chn_a");
    await vi.waitFor(() => expect(title()).toBe("Launch"));
    fakes.answers.talkChannelsList = [room, other];
    await openWith("chn_b");
    await vi.waitFor(() => expect(title()).toBe("Other"));
    expect(toast).not.toHaveBeenCalledWith(gone);
  });

  it("made after the rooms were read opens the conversation pane on a phone once it is found", async () => {
    fakes.answers.talkChannelsList = [room];
    const phoneProps = (id: string) => props({ phone: true, moduleHandOver: { id } });
    const shownRoom = () => dom.container.querySelector(".chat-phone-bar .chat-room-name")?.textContent;
    await renderInLanguage(dom, "en", <MurrowenView {...phoneProps("chn_a")} />);
    await vi.waitFor(() => expect(shownRoom()).toBe("Launch"));
    await click("chat-back");
    expect(find("murrowen-view")?.className).toContain("chat-pane-list");
    fakes.answers.talkChannelsList = [room, other];
    await renderInLanguage(dom, "en", <MurrowenView {...phoneProps("chn_b")} />);
    await vi.waitFor(() => expect(shownRoom()).toBe("Other"));
    expect(find("murrowen-view")?.className).toContain("chat-pane-chat");
  });

  it("is not chosen again by a later read once the user chose another room", async () => {
    fakes.answers.talkChannelsList = [room, other];
    await openWith("chn_b");
    await vi.waitFor(() => expect(title()).toBe("Other"));
    await pickRoom("chn_a");
    await vi.waitFor(() => expect(title()).toBe("Launch"));
    const reads = fakes.calls.talkChannelsList.mock.calls.length;
    await act(async () => fakes.openings.get("talk:__all__")!());
    await vi.waitFor(() => expect(fakes.calls.talkChannelsList.mock.calls.length).toBe(reads + 1));
    await act(async () => undefined);
    expect(title()).toBe("Launch");
  });
});

describe("the room's linked project opened from the header and the files tab", () => {
  it.each([
    ["chat-header-project", false],
    ["chat-open-project", true],
  ])("%s opens it while it exists, and says it is gone once it was deleted", async (button, onFilesTab) => {
    const linked = talkChannel({ ...room, project_id: "prj_1" });
    const opened = vi.fn();
    fakes.answers.talkChannelsList = [linked];
    fakes.answers.projectsList = [{ id: "prj_1", name: "Apollo", tasks: [] }];
    await renderInLanguage(dom, "en", <MurrowenView {...props({ onOpenHaldervinor: opened })} />);
    await vi.waitFor(() => expect(find("chat-header-project")).not.toBeNull());
    if (onFilesTab) await click("chat-tab-files");
    await click(button);
    await vi.waitFor(() => expect(opened).toHaveBeenCalledWith("prj_1"));
    fakes.answers.projectsList = [];
    await click(button);
    await vi.waitFor(() =>
      expect(toast).toHaveBeenCalledWith("This record no longer exists: it was deleted in the meantime."),
    );
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe("the new room's dialog closed before Create", () => {
  const fill = (testId: string, text: string) => typeText(find(testId) as HTMLInputElement, text);
  const value = (testId: string) => (find(testId) as HTMLInputElement).value;

  it("opens again with what was typed and chosen, and empty once the room was made", async () => {
    await open();
    await click("chat-room-dialog-open");
    await fill("chat-new-room", "Standup");
    await fill("chat-new-room-topic", "daily");
    await click("chat-visibility-private");
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    await vi.waitFor(() => expect(find("chat-room-dialog")).toBeNull());
    await click("chat-room-dialog-open");
    expect([value("chat-new-room"), value("chat-new-room-topic")]).toEqual(["Standup", "daily"]);
    expect((find("chat-visibility-private") as HTMLInputElement).checked).toBe(true);
    fakes.answers.talkChannelsCreate = talkChannel({ id: "chn_new", name: "Standup" });
    await click("chat-create-room");
    await vi.waitFor(() => expect(find("chat-room-dialog")).toBeNull());
    await click("chat-room-dialog-open");
    expect([value("chat-new-room"), value("chat-new-room-topic")]).toEqual(["", ""]);
    expect((find("chat-visibility-public") as HTMLInputElement).checked).toBe(true);
  });
});

describe("a project opened from a message's link after it was deleted", () => {
  it("says that it is gone instead of opening the projects module", async () => {
    const opened = vi.fn();
    fakes.answers.projectsList = [{ id: "prj_1", name: "Apollo", tasks: [] }];
    fakes.answers.talkMessagesList = [talkMessage({ id: "m1", channel_id: "chn_a", body: "see +Apollo" })];
    fakes.answers.talkChannelsUpdate = (_id: string, options: { body: Record<string, unknown> }) =>
      talkChannel({ ...room, ...options.body });
    fakes.answers.talkChannelsList = [room];
    await renderInLanguage(dom, "en", <MurrowenView {...props({ onOpenModule: opened })} />);
    await vi.waitFor(() => expect(fakes.calls.projectsList?.mock.calls.length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(find("chat-chip")).not.toBeNull());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    await click("chat-chip");
    await vi.waitFor(() => expect(opened).toHaveBeenCalledWith("haldervinor", { id: "prj_1" }));
    fakes.answers.projectsList = [];
    await click("chat-chip");
    await vi.waitFor(() =>
      expect(toast).toHaveBeenCalledWith("This record no longer exists: it was deleted in the meantime."),
    );
    expect(opened).toHaveBeenCalledTimes(1);
  });
});

describe("a message naming a task whose send fails", () => {
  it("notes the task once: the retry sends the message without noting it again", async () => {
    fakes.answers.projectsList = [
      { id: "p1", name: "Web", tasks: [{ id: "t1", title: "Login", status: "todo", description: "" }] },
    ];
    fakes.answers.projectsUpdateTask = (_project: string, _task: string, options: { body: object }) => ({
      id: "t1",
      title: "Login",
      status: "todo",
      ...options.body,
    });
    await open([talkChannel({ ...room, project_id: "p1" })]);
    await vi.waitFor(() => expect(fakes.calls.projectsList).toHaveBeenCalled());
    fakes.answers.talkMessagesCreate = () => Promise.reject(new Error("message store broke"));
    await typeDraft("fix #Login");
    await click("chat-send");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("message store broke"));
    expect((find("chat-draft") as HTMLTextAreaElement).value).toBe("fix #Login");
    expect(fakes.calls.projectsUpdateTask.mock.calls).toHaveLength(1);

    fakes.answers.talkMessagesCreate = (_id: string, options: { body: Record<string, unknown> }) =>
      talkMessage({ id: "msg_ok", channel_id: "chn_a", ...options.body });
    await click("chat-send");
    await vi.waitFor(() => expect(fakes.calls.talkMessagesCreate.mock.calls).toHaveLength(2));
    await vi.waitFor(() => expect((find("chat-draft") as HTMLTextAreaElement).value).toBe(""));
    expect(fakes.calls.projectsUpdateTask.mock.calls).toHaveLength(1);
  });
});

describe("a direct chat opened by its identifier", () => {
  const typeTarget = (text: string) => typeText(find("chat-direct-target") as HTMLInputElement, text);
  const target = () => (find("chat-direct-target") as HTMLInputElement).value;

  it("keeps the identifier when the service refuses it, and empties it once the chat opens", async () => {
    await open();
    fakes.answers.talkOpenDirect = () => Promise.reject(new Error("unknown identifier"));
    await typeTarget("qid_anna");
    await click("chat-open-direct");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("unknown identifier"));
    expect(target()).toBe("qid_anna");

    fakes.answers.talkOpenDirect = talkChannel({ id: "chn_anna", name: "Anna", target_type: "dm_user" });
    await click("chat-open-direct");
    await vi.waitFor(() => expect(target()).toBe(""));
    expect((fakes.calls.talkOpenDirect.mock.calls[1][0] as { body: unknown }).body).toEqual({
      target_type: "dm_user",
      target_id: "qid_anna",
    });
  });

  it("opens it when Enter is pressed in the identifier", async () => {
    await open();
    fakes.answers.talkOpenDirect = talkChannel({ id: "chn_anna", name: "Anna", target_type: "dm_user" });
    await typeTarget("qid_anna");
    const input = find("chat-direct-target") as HTMLInputElement;
    await act(async () => input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await vi.waitFor(() => expect(find("chat-title")?.textContent).toBe("Anna"));
    await vi.waitFor(() => expect(target()).toBe(""));
  });
});

describe("a new task made from the task dialog whose note fails", () => {
  it("keeps the dialog with the note, and the retry adds the note to the task made instead of a second task", async () => {
    fakes.answers.projectsList = [{ id: "prj_1", name: "Launch plan", tasks: [] }];
    fakes.answers.talkChannelsList = [{ ...room, project_id: "prj_1" }];
    fakes.answers.talkMessagesList = [talkMessage({ id: "m1", channel_id: "chn_a", body: "see #Ship" })];
    await open([{ ...room, project_id: "prj_1" }]);
    await vi.waitFor(() => expect(fakes.calls.projectsList?.mock.calls.length).toBeGreaterThan(0));
    await vi.waitFor(() => expect(find("chat-chip")).not.toBeNull());
    await click("chat-chip");
    await vi.waitFor(() => expect(find("chat-task-note")).not.toBeNull());
    const note = find("chat-task-note") as HTMLTextAreaElement;
    await typeText(note, "ship on Friday");
    fakes.answers.projectsCreateTask = async () => ({ id: "tsk_9", title: "Ship", status: "todo", description: "" });
    fakes.answers.projectsUpdateTask = () => Promise.reject(new Error("task is locked"));
    await click("chat-task-save");
    await vi.waitFor(() => expect(toast).toHaveBeenCalledWith("task is locked"));
    expect(find("chat-task-dialog")).not.toBeNull();
    expect((find("chat-task-note") as HTMLTextAreaElement).value).toBe("ship on Friday");
    fakes.answers.projectsUpdateTask = async (_project: string, _task: string, options: { body: object }) => ({
      id: "tsk_9",
      title: "Ship",
      ...options.body,
    });
    await click("chat-task-save");
    await vi.waitFor(() => expect(find("chat-task-dialog")).toBeNull());
    expect(fakes.calls.projectsCreateTask.mock.calls).toHaveLength(1);
    expect(fakes.calls.projectsUpdateTask.mock.calls).toHaveLength(2);
  });
});
