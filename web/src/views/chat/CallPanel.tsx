// The call panel of a chat room: status and signalling pill, start and leave, the invitation
// dialog (guest link and manual offer/answer codes), the device bar, the stage with a tile per
// participant, and the dock (microphone, camera, screen, live transcript, recording, subtitle
// language, end call). The engine lives as long as the chat view (`useCallEngine`).
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import { getCallSupport, openExternal } from "../../shell/bridge/commands";
import { isDesktopShell } from "../../shell/bridge/detect";
import { keptConnection } from "../../shell/connection";
import { downloadBlob } from "../../helpers/saveFile";
import { CallEngine, type CallState } from "./call-engine";
import {
  callPlace,
  formatElapsed,
  initials,
  kSubtitleLanguages,
  recordingFileName,
  type CallSupport,
} from "./call-rules";
import { callPageAddress, type TalkChannel } from "./chat-rules";
import { channelTitle } from "./room-rules";
import "./call.css";
import { LabelledSelect } from "../../components/LabelledSelect";
import { TextArea } from "../../components/TextInput";
import { errorText } from "../../components/error-text";
import { useLiveLoad } from "../../components/useLiveLoad";

/** The guest call page of a room, on the service this page talks to. */
export function guestCallAddress(roomId: string): string {
  return callPageAddress(keptConnection()?.url ?? window.location.origin, roomId);
}

/** Whether a call runs in this window; where it cannot (no WebRTC here, or the desktop window has
 *  it switched off), a call opens the guest call page in the user's browser instead. */
export function useCallRunsHere(): boolean {
  const [support, setSupport] = useState<CallSupport | undefined>(undefined);
  useLiveLoad(null, getCallSupport, setSupport);
  return callPlace(window as { RTCPeerConnection?: unknown }, isDesktopShell(), support) === "here";
}

/** The view's one call engine and its state; the call is left when the view closes. */
export function useCallEngine(): { engine: CallEngine; state: CallState } {
  const { tr, trf } = useI18n();
  const [engine] = useState(() => new CallEngine({ tr, trf }));
  const [state, setState] = useState<CallState>(() => engine.getState());
  useEffect(() => engine.setTexts({ tr, trf }), [engine, tr, trf]);
  useEffect(() => {
    const unsubscribe = engine.subscribe(setState);
    return () => {
      unsubscribe();
      engine.leave();
    };
  }, [engine]);
  return { engine, state };
}

function StreamVideo(props: { stream: MediaStream; muted?: boolean; mirrored?: boolean; testId?: string }) {
  const video = useRef<HTMLVideoElement | null>(null);
  useEffect(() => {
    if (video.current && video.current.srcObject !== props.stream) video.current.srcObject = props.stream;
  }, [props.stream]);
  return (
    <video
      ref={video}
      autoPlay
      playsInline
      muted={props.muted}
      className={props.mirrored ? "call-mirrored" : undefined}
      data-testid={props.testId}
    />
  );
}

/** A call button that switches something on and off, marked "call-on" while it is on. */
function CallToggle(props: { on: boolean; testId?: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      data-testid={props.testId}
      className={props.on ? "call-on" : undefined}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

function StreamAudio(props: { stream: MediaStream }) {
  const audio = useRef<HTMLAudioElement | null>(null);
  useEffect(() => {
    if (audio.current && audio.current.srcObject !== props.stream) audio.current.srcObject = props.stream;
  }, [props.stream]);
  return <audio ref={audio} autoPlay hidden data-testid="call-peer-audio" />;
}

interface SyncStatusLike {
  p2p_active?: boolean;
  authorized_peers?: number;
}

type SpeechRecognitionLike = {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  onresult: ((event: { results: ArrayLike<{ isFinal: boolean; 0: { transcript: string } }> }) => void) | null;
  onerror: (() => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
};

function speechRecognition(): (new () => SpeechRecognitionLike) | null {
  const scope = window as unknown as Record<string, unknown>;
  return (scope.SpeechRecognition ?? scope.webkitSpeechRecognition ?? null) as (new () => SpeechRecognitionLike) | null;
}

export interface CallPanelProps {
  engine: CallEngine;
  state: CallState;
  room: TalkChannel;
  userLabel: string;
  syncStatus?: SyncStatusLike | null;
  subtitleLang: string;
  onSubtitleLang: (lang: string) => void;
  /** The line under the stage: the last subtitle sent or the transcript's interim text. */
  subtitleLine: string;
  onSubtitleLine: (line: string) => void;
  /** Sends a final transcript text as a message of kind "transcript". */
  onTranscript: (text: string) => void;
  /** Dictation into the chat, for browsers without speech recognition. */
  onStartDictation?: () => void;
  showToast: (text: string) => void;
  /** Hidden while another tab or the phone's short layout shows: the panel stays in the page, so
   *  the other participants stay audible and a recording or live transcript goes on. */
  hidden?: boolean;
}

/** A code of the manual pairing pasted from the partner, and the button that uses it. */
function CodeEntry(props: {
  value: string;
  onValue: (code: string) => void;
  placeholder: string;
  testId: string;
  buttonTestId: string;
  onRun: () => void;
  children: ReactNode;
}) {
  return (
    <>
      <TextArea
        rows={2}
        value={props.value}
        placeholder={props.placeholder}
        testId={props.testId}
        onValue={props.onValue}
      />
      <button type="button" data-testid={props.buttonTestId} onClick={props.onRun}>
        {props.children}
      </button>
    </>
  );
}

export function CallPanel(props: CallPanelProps) {
  const { tr, trf, bcp47 } = useI18n();
  const { engine, state, room } = props;
  const inCall = (state.status === "joining" || state.status === "connected") && state.roomId === room.id;
  const [now, setNow] = useState(() => Date.now());
  const [devicesOpen, setDevicesOpen] = useState(false);
  const [devices, setDevices] = useState<MediaDeviceInfo[]>([]);
  const [audioDevice, setAudioDevice] = useState("");
  const [videoDevice, setVideoDevice] = useState("");
  const [invite, setInvite] = useState<null | "guest" | "manual">(null);
  const [offerCode, setOfferCode] = useState("");
  const [answerInput, setAnswerInput] = useState("");
  const [offerInput, setOfferInput] = useState("");
  const [answerCode, setAnswerCode] = useState("");
  const [inviteError, setInviteError] = useState("");
  const [recording, setRecording] = useState(false);
  const recorder = useRef<MediaRecorder | null>(null);
  const [transcribing, setTranscribing] = useState(false);
  const recognition = useRef<SpeechRecognitionLike | null>(null);
  // A running transcript hands its texts to the panel's latest handlers: the shown room, the name.
  const latest = useRef(props);
  useEffect(() => {
    latest.current = props;
  });
  const guestUrl = guestCallAddress(room.id);
  const inShell = isDesktopShell();
  const inPlace = useCallRunsHere();

  useEffect(() => {
    if (state.status !== "connected") return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [state.status]);

  useEffect(
    () => () => {
      recorder.current?.stop();
      recognition.current?.stop();
    },
    [],
  );

  const refreshDevices = async () => {
    try {
      setDevices(await navigator.mediaDevices.enumerateDevices());
    } catch {
      setDevices([]);
    }
  };

  const start = (wantVideo: boolean) => {
    if (!inPlace) {
      openExternal(guestUrl);
      return;
    }
    void engine.join({
      roomId: room.id,
      displayName: props.userLabel,
      wantAudio: true,
      wantVideo,
      audioDeviceId: audioDevice || undefined,
      videoDeviceId: videoDevice || undefined,
    });
  };

  const toggleRecording = () => {
    if (recording) {
      recorder.current?.stop();
      return;
    }
    const stream = engine.recordableStream();
    if (!stream || typeof MediaRecorder === "undefined") {
      props.showToast(
        tr(
          "Felvételhez előbb indíts videó/hanghívást vagy képernyőmegosztást.",
          "Start a call or screen share before recording.",
        ),
      );
      return;
    }
    const chunks: Blob[] = [];
    const made = new MediaRecorder(stream);
    made.ondataavailable = (event) => event.data.size && chunks.push(event.data);
    made.onstop = () => {
      recorder.current = null;
      setRecording(false);
      downloadBlob(new Blob(chunks, { type: "video/webm" }), recordingFileName(room.name, Date.now()));
      props.showToast(tr("Beszélgetés felvétele letöltve (.webm).", "Recording saved (.webm)."));
    };
    made.start(1000);
    recorder.current = made;
    setRecording(true);
  };

  const toggleTranscript = () => {
    if (transcribing) {
      recognition.current?.stop();
      return;
    }
    const Recognition = speechRecognition();
    if (!Recognition) {
      props.onStartDictation?.();
      return;
    }
    const made = new Recognition();
    made.lang = bcp47;
    made.continuous = true;
    made.interimResults = true;
    made.onresult = (event) => {
      const last = event.results[event.results.length - 1];
      const text = last?.[0]?.transcript?.trim() ?? "";
      if (!text) return;
      const current = latest.current;
      if (last.isFinal) current.onTranscript(text);
      else current.onSubtitleLine(`${current.userLabel}: ${text}`);
    };
    const stop = () => {
      recognition.current = null;
      setTranscribing(false);
    };
    made.onerror = stop;
    made.onend = stop;
    try {
      made.start();
      recognition.current = made;
      setTranscribing(true);
    } catch (failure) {
      props.showToast(errorText(failure));
    }
  };

  const manual = async (step: () => Promise<void>) => {
    setInviteError("");
    try {
      await step();
    } catch (failure) {
      setInviteError(errorText(failure));
      props.showToast(errorText(failure));
    }
  };

  const pill = useMemo(() => {
    const status = props.syncStatus;
    if (status?.p2p_active && (status.authorized_peers ?? 0) > 0)
      return trf("P2P jelzés aktív ({0} gép)", "P2P signaling active ({0} peers)", { 0: status.authorized_peers ?? 0 });
    if (status?.p2p_active) return tr("P2P jelzés kész", "P2P signaling ready");
    return tr("Helyi hívás", "Local call");
  }, [props.syncStatus, tr, trf]);

  const deviceName = (device: MediaDeviceInfo) =>
    device.label ||
    (device.kind === "audioinput"
      ? trf("Mikrofon ({0})", "Microphone ({0})", { 0: device.deviceId.slice(0, 6) })
      : trf("Kamera ({0})", "Camera ({0})", { 0: device.deviceId.slice(0, 6) }));
  const selfLabel = props.userLabel;
  const camera = state.localStream?.getVideoTracks().length ? state.localStream : null;

  return (
    <section
      className="call-panel"
      data-testid="call-panel"
      data-status={inCall ? state.status : "idle"}
      hidden={props.hidden}
    >
      <div className="call-bar">
        {inCall ? (
          <span className="call-status" data-testid="call-status">
            <strong className="two-lines">{tr("Élő hívás", "Live call")}</strong>
            <span data-testid="call-elapsed">{formatElapsed(state.startedAtMs ? now - state.startedAtMs : 0)}</span>
            <span data-testid="call-count" data-count={state.peers.length + 1}>
              {state.peers.length + 1} {tr("fő", "participants")}
            </span>
          </span>
        ) : (
          <span className="call-status">
            <strong className="two-lines">
              {trf("Murrowen WebRTC Szoba · #{0}", "Murrowen WebRTC Room · #{0}", { 0: channelTitle(room, tr) })}
            </strong>
            <span className="call-pill" data-testid="call-pill">
              {pill}
            </span>
          </span>
        )}
        {!inPlace && inShell && (
          <span className="call-warning" data-testid="call-browser-note">
            {tr(
              "Ebben az ablakban nincs WebRTC (a WebKitGTK WebRTC nélkül készült), ezért a hívás a böngésződben nyílik meg.",
              "This window has no WebRTC (its WebKitGTK was built without it), so the call opens in your browser.",
            )}
          </span>
        )}
        {state.warning && state.roomId === room.id && (
          <span className="call-warning" data-testid="call-warning">
            {state.warning}
          </span>
        )}
        <span className="call-actions">
          {inCall ? (
            <button type="button" className="call-danger" data-testid="call-leave" onClick={() => engine.leave()}>
              {tr("Kilépés", "Leave")}
            </button>
          ) : (
            <>
              <button type="button" data-testid="call-start-video" onClick={() => start(true)}>
                {tr("📹 Videóhívás", "📹 Video call")}
              </button>
              <button type="button" data-testid="call-start-audio" onClick={() => start(false)}>
                {tr("🎙️ Hanghívás", "🎙️ Audio call")}
              </button>
            </>
          )}
          <button type="button" data-testid="call-invite" onClick={() => setInvite(invite ? null : "guest")}>
            {tr("Meghívás", "Invite")}
          </button>
          <button type="button" data-testid="call-guest-test" onClick={() => openExternal(guestUrl)}>
            {tr("Vendég teszt", "Guest test")}
          </button>
          <CallToggle
            on={devicesOpen}
            testId="call-devices"
            onClick={() => {
              setDevicesOpen(!devicesOpen);
              void refreshDevices();
            }}
          >
            {tr("Eszközök", "Devices")}
          </CallToggle>
        </span>
      </div>
      {devicesOpen && (
        <div className="call-devices" data-testid="call-device-bar">
          {(
            [
              ["audio", tr("Mikrofon", "Microphone"), "call-mic-select", audioDevice, setAudioDevice],
              ["video", tr("Kamera", "Camera"), "call-camera-select", videoDevice, setVideoDevice],
            ] as const
          ).map(([kind, label, testId, value, setValue]) => (
            <LabelledSelect
              key={kind}
              label={label}
              testId={testId}
              value={value}
              onChange={(next) => {
                setValue(next);
                if (inCall && next) void engine.switchInputDevice(kind, next);
              }}
              options={[
                { value: "", label: tr("Alapértelmezett", "Default") },
                ...devices
                  .filter((d) => d.kind === `${kind}input` && d.deviceId)
                  .map((d) => ({ value: d.deviceId, label: deviceName(d) })),
              ]}
            />
          ))}
        </div>
      )}
      {invite && (
        <div className="call-invite" data-testid="call-invite-dialog">
          <div className="call-invite-tabs">
            <CallToggle on={invite === "guest"} onClick={() => setInvite("guest")}>
              {tr("Vendég link", "Guest link")}
            </CallToggle>
            <CallToggle on={invite === "manual"} testId="call-invite-manual" onClick={() => setInvite("manual")}>
              {tr("Kézi kód", "Manual code")}
            </CallToggle>
          </div>
          {invite === "guest" ? (
            <div className="call-row">
              <input readOnly value={guestUrl} data-testid="call-guest-url" />
              <button
                type="button"
                onClick={() =>
                  void navigator.clipboard
                    ?.writeText(guestUrl)
                    .then(() =>
                      props.showToast(
                        tr("Vendég híváslink vágólapra másolva.", "Guest call link copied to clipboard."),
                      ),
                    )
                    .catch((failure: unknown) => props.showToast(errorText(failure)))
                }
              >
                {tr("Másolás", "Copy")}
              </button>
              <button type="button" onClick={() => openExternal(guestUrl)}>
                {tr("Megnyitás", "Open")}
              </button>
            </div>
          ) : (
            <div className="call-manual">
              <button
                type="button"
                data-testid="call-manual-offer"
                onClick={() => void manual(async () => setOfferCode(await engine.createManualOfferCode()))}
              >
                {tr("Offer kód generálása", "Generate offer code")}
              </button>
              {offerCode && <textarea readOnly rows={2} value={offerCode} data-testid="call-manual-offer-code" />}
              <CodeEntry
                value={answerInput}
                onValue={setAnswerInput}
                placeholder={tr("Partner Answer kódja", "Partner's answer code")}
                testId="call-manual-answer-input"
                buttonTestId="call-manual-accept-answer"
                onRun={() =>
                  void manual(async () => {
                    await engine.acceptManualAnswerCode(answerInput);
                    props.showToast(tr("Kézi P2P kapcsolat felépült!", "Manual P2P connection established!"));
                  })
                }
              >
                {tr("Answer elfogadása", "Accept answer")}
              </CodeEntry>
              <CodeEntry
                value={offerInput}
                onValue={setOfferInput}
                placeholder={tr("Partner Offer kódja", "Partner's offer code")}
                testId="call-manual-offer-input"
                buttonTestId="call-manual-make-answer"
                onRun={() => void manual(async () => setAnswerCode(await engine.acceptManualOfferCode(offerInput)))}
              >
                {tr("Answer kód generálása", "Generate answer code")}
              </CodeEntry>
              {answerCode && <textarea readOnly rows={2} value={answerCode} data-testid="call-manual-answer-code" />}
              {inviteError && (
                <div className="call-warning" data-testid="call-manual-error">
                  {inviteError}
                </div>
              )}
            </div>
          )}
        </div>
      )}
      {(inCall || state.peers.length > 0) && (
        <div className="call-stage" data-testid="call-stage">
          <div
            className={`call-tile call-self${state.micOn && state.speakingLevel > 0.08 ? " call-speaking" : ""}`}
            data-testid="call-self-tile"
            data-level={state.speakingLevel.toFixed(3)}
          >
            {state.camOn && camera ? (
              <StreamVideo stream={camera} muted mirrored />
            ) : (
              <span className="call-avatar">{initials(selfLabel, tr("ÉN", "ME"))}</span>
            )}
            <span className="call-label">
              {selfLabel} {!state.micOn && "🔇"}
            </span>
          </div>
          {state.screenStream && (
            <div className="call-tile" data-testid="call-screen-tile">
              <StreamVideo stream={state.screenStream} muted />
              <span className="call-label">{tr("Képernyőm", "My screen")}</span>
            </div>
          )}
          {state.peers.map((peer) => (
            <div
              key={peer.peerId}
              className="call-tile"
              data-testid="call-peer-tile"
              data-peer={peer.peerId}
              data-state={peer.connectionState}
              data-screen={peer.screenOn ? "1" : "0"}
            >
              {peer.stream && peer.stream.getVideoTracks().length ? (
                <StreamVideo stream={peer.stream} />
              ) : (
                <>
                  <span className="call-avatar">{initials(peer.label, "?")}</span>
                  {peer.stream && <StreamAudio stream={peer.stream} />}
                </>
              )}
              <span className="call-label">
                {peer.label} {peer.micMuted && "🔇"} <em>{peer.connectionState}</em>
              </span>
            </div>
          ))}
        </div>
      )}
      {props.subtitleLine && (
        <div className="call-subtitle" data-testid="call-subtitle">
          {props.subtitleLine}
        </div>
      )}
      {inCall && (
        <div className="call-dock" data-testid="call-dock">
          <CallToggle on={state.micOn} testId="call-mic" onClick={() => void engine.toggleMicrophone()}>
            {state.micOn ? tr("🎙️ Mikrofon", "🎙️ Microphone") : tr("🔇 Némítva", "🔇 Muted")}
          </CallToggle>
          <CallToggle
            on={state.camOn}
            testId="call-camera"
            onClick={() => void engine.toggleCamera(videoDevice || undefined)}
          >
            {tr("📹 Kamera", "📹 Camera")}
          </CallToggle>
          <CallToggle on={state.screenOn} testId="call-screen" onClick={() => void engine.toggleScreen()}>
            {tr("🖥️ Képernyő", "🖥️ Screen")}
          </CallToggle>
          <CallToggle on={transcribing} testId="call-transcript" onClick={toggleTranscript}>
            {tr("📝 Élő átirat", "📝 Live transcript")}
          </CallToggle>
          <button
            type="button"
            data-testid="call-record"
            data-recording={recording ? "1" : "0"}
            className={recording ? "call-danger" : undefined}
            onClick={toggleRecording}
          >
            {recording ? tr("⏹ Felvétel leállítása", "⏹ Stop recording") : tr("⏺ Felvétel", "⏺ Record")}
          </button>
          <LabelledSelect
            label={tr("Felirat", "Subtitles")}
            labelClassName="call-lang"
            testId="call-subtitle-lang"
            value={props.subtitleLang}
            onChange={(value) => props.onSubtitleLang(value)}
            options={kSubtitleLanguages.map((code) => ({
              value: code,
              label: code === "off" ? tr("ki", "off") : code,
            }))}
          />
          <button type="button" className="call-danger" data-testid="call-end" onClick={() => engine.leave()}>
            {tr("📵 Hívás vége", "📵 End call")}
          </button>
        </div>
      )}
    </section>
  );
}

/** The banner of a call someone started in the shown room. */
export function IncomingCallBanner(props: { caller: string; onJoin: (wantVideo: boolean) => void }) {
  const { tr, trf } = useI18n();
  return (
    <div className="call-banner" data-testid="call-banner">
      <span>
        {trf("{0} élő hívást indított ebben a szobában", "{0} started a live call in this room", { 0: props.caller })}
      </span>
      <button type="button" data-testid="call-banner-video" onClick={() => props.onJoin(true)}>
        {tr("📹 Csatlakozás", "📹 Join")}
      </button>
      <button type="button" data-testid="call-banner-audio" onClick={() => props.onJoin(false)}>
        {tr("🎙️ Csak hang", "🎙️ Audio only")}
      </button>
    </div>
  );
}
