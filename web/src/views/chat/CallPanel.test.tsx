import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mountedRoot } from "../../helpers/mounted-root.test-support";
import { renderInLanguage } from "../../i18n/in-language.test-support";
import type { CallEngine } from "./call-engine";
import { kIdleCall } from "./call-state";
import { talkChannel } from "./chat-records.test-support";
import { CallPanel, type CallPanelProps } from "./CallPanel";

const room = talkChannel({ id: "chn_a", name: "Launch" });
const inCall = { ...kIdleCall, status: "connected" as const, roomId: "chn_a", startedAtMs: Date.now() };

/** A browser speech recognition the test drives: the last one made is `made`. */
class FakeRecognition {
  static made: FakeRecognition | null = null;
  lang = "";
  continuous = false;
  interimResults = false;
  onresult: ((event: { results: ArrayLike<{ isFinal: boolean; 0: { transcript: string } }> }) => void) | null = null;
  onerror: (() => void) | null = null;
  onend: (() => void) | null = null;
  constructor() {
    FakeRecognition.made = this;
  }
  start() {}
  stop() {
    this.onend?.();
  }
  say(transcript: string, isFinal: boolean) {
    act(() => this.onresult?.({ results: [{ isFinal, 0: { transcript } }] }));
  }
}

const dom = mountedRoot({ language: "en" });
afterEach(() => {
  vi.unstubAllGlobals();
  FakeRecognition.made = null;
});

function panel(over: Partial<CallPanelProps> = {}) {
  const props: CallPanelProps = {
    engine: {} as CallEngine,
    state: inCall,
    room,
    userLabel: "Zoe",
    subtitleLang: "en",
    onSubtitleLang: () => undefined,
    subtitleLine: "",
    onSubtitleLine: () => undefined,
    onTranscript: () => undefined,
    showToast: () => undefined,
    ...over,
  };
  return renderInLanguage(dom, "en", <CallPanel {...props} />);
}
const transcriptButton = () => dom.container.querySelector('[data-testid="call-transcript"]') as HTMLButtonElement;

describe("the call's live transcript", () => {
  it("starts dictation into the chat where the browser has no speech recognition", async () => {
    const onStartDictation = vi.fn();
    await panel({ onStartDictation });
    act(() => transcriptButton().click());
    expect(onStartDictation).toHaveBeenCalledTimes(1);
  });

  it("hands interim texts to the subtitle line and final ones to the panel's latest handler", async () => {
    vi.stubGlobal("SpeechRecognition", FakeRecognition);
    const first = vi.fn();
    const line = vi.fn();
    await panel({ onTranscript: first, onSubtitleLine: line });
    act(() => transcriptButton().click());
    const recognition = FakeRecognition.made!;
    expect(recognition).toMatchObject({ lang: "en-US", continuous: true, interimResults: true });

    recognition.say("half a", false);
    expect(line).toHaveBeenCalledWith("Zoe: half a");

    // The view drew the panel again (a new room, a new name): the next final text goes there.
    const latest = vi.fn();
    await panel({ onTranscript: latest, onSubtitleLine: line, userLabel: "Zoe K" });
    recognition.say("half a sentence", true);
    expect(latest).toHaveBeenCalledWith("half a sentence");
    expect(first).not.toHaveBeenCalled();

    act(() => recognition.stop());
    expect(transcriptButton().className).not.toContain("call-on");
  });
});

describe("the call's stage", () => {
  const stream = (video: number) =>
    ({ getVideoTracks: () => Array.from({ length: video }, () => ({})) }) as unknown as MediaStream;
  const peer = (peerId: string, media: MediaStream | null, micMuted = false) => ({
    peerId,
    label: peerId.split(":")[0],
    stream: media,
    micMuted,
    camOn: false,
    screenOn: false,
    connectionState: "connected",
  });

  it("shows a peer without video as its initials and still plays its sound; one with video as its video", async () => {
    await panel({
      state: { ...inCall, peers: [peer("Anna:ab12", stream(0), true), peer("Bela:cd34", stream(1))] },
    });
    const [anna, bela] = Array.from(dom.container.querySelectorAll('[data-testid="call-peer-tile"]'));
    expect(anna.querySelector(".call-avatar")?.textContent).toBe("AN");
    expect(anna.querySelector('[data-testid="call-peer-audio"]')).not.toBeNull();
    expect(anna.querySelector(".call-label")?.textContent).toContain("🔇");
    expect(bela.querySelector("video")).not.toBeNull();
    expect(bela.querySelector(".call-avatar")).toBeNull();
    expect(dom.container.querySelector('[data-testid="call-count"]')?.textContent).toBe("3 participants");
  });
});
