// Dictation in the chat view: the composer's microphone and settings buttons, the notes tab's
// button, and the dictation bar (model, language, auto-send, preload, progress, level, finish
// and cancel). The engine and its speech worker are made when dictation is first used and live
// as long as the view.
import { Mic, Settings2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useI18n } from "../../i18n/I18nProvider";
import type { TalkChannel } from "./chat-rules";
import type { DictationEngine, DictationState } from "./dictation-engine";
import {
  kAutoSendKey,
  kLanguageKey,
  kModelKey,
  kSpeechLanguages,
  kSpeechModels,
  storedAutoSend,
  storedLanguageChoice,
  writeStorage,
} from "./dictation-settings";
import "./dictation.css";
import { Select } from "../../components/Select";
import { Checkbox } from "../../components/Checkbox";
import { errorText } from "../../components/error-text";

export type DictationTarget = "chat" | "notes";

export interface DictationProps {
  selected: TalkChannel | null;
  /** Puts dictated text after the composer's text of `room` (the room shown when the recording
   *  was finished; runs trigger detection at its end when it is still shown). */
  insertIntoComposer: (text: string, room: string) => void;
  appendToNotes: (text: string, room: string) => void;
  /** Sends a dictated text as a message of kind "transcript" in the room shown, as the composer
   *  sends (a room left meanwhile gets the text in its composer instead). */
  sendTranscript: (text: string) => Promise<void>;
  toast: (text: string) => void;
}

/** The composer text with dictated words after it: trailing blanks removed, one blank between. */
export function appendDictated(draft: string, text: string): string {
  const base = draft.replace(/\s+$/, "");
  return base ? `${base} ${text}` : text;
}

export { isMissingModel } from "./dictation-settings";

export function useDictation(props: DictationProps) {
  const { tr, trf, isHu } = useI18n();
  const live = useRef(props);
  const words = useRef({ tr, trf });
  useEffect(() => {
    live.current = props;
    words.current = { tr, trf };
  });
  const engineRef = useRef<DictationEngine | null>(null);
  const [state, setState] = useState<DictationState | null>(null);
  const [target, setTarget] = useState<DictationTarget>("chat");
  const [settingsOpen, setSettingsOpen] = useState(false);
  // Without a stored choice the spoken language follows the interface's, also once it loads.
  const [chosenLanguage, setLanguage] = useState(storedLanguageChoice);
  const language = chosenLanguage || (isHu ? "hungarian" : "english");
  const [autoSend, setAutoSend] = useState(storedAutoSend);

  // One engine for the view's life, made when dictation is first used: a language change must
  // not drop a running recording.
  const loading = useRef<Promise<DictationEngine | null> | null>(null);
  const disposed = useRef(false);
  const ensureEngine = useCallback((): Promise<DictationEngine | null> => {
    if (engineRef.current) return Promise.resolve(engineRef.current);
    loading.current ??= import("./dictation-runtime")
      .then(({ createDictationEngine }) => {
        if (disposed.current) return null;
        const engine = createDictationEngine(() => words.current);
        engineRef.current = engine;
        unsubscribe.current = engine.subscribe(setState);
        return engine;
      })
      .catch((failure: unknown) => {
        loading.current = null;
        live.current.toast(errorText(failure));
        return null;
      });
    return loading.current;
  }, []);
  const unsubscribe = useRef<(() => void) | null>(null);
  useEffect(() => {
    disposed.current = false;
    return () => {
      disposed.current = true;
      unsubscribe.current?.();
      unsubscribe.current = null;
      engineRef.current?.dispose();
      engineRef.current = null;
      loading.current = null;
    };
  }, []);

  const dictate = async (wanted: DictationTarget) => {
    const engine = await ensureEngine();
    if (!engine) return;
    const phase = engine.getState().phase;
    if (phase === "transcribing" || phase === "loading") return;
    if (phase === "recording") {
      // The words belong to the room shown when the recording was finished: a transcription
      // that answers after another room was chosen goes to that room, not to the one shown now.
      const room = live.current.selected?.id ?? "";
      try {
        const { text, elapsedMs } = await engine.stopAndTranscribe(language);
        const current = live.current;
        if (!text.trim()) {
          current.toast(tr("Nem volt felismerhető beszéd a felvételben.", "No speech detected."));
        } else if (target === "notes") {
          current.appendToNotes(text, room);
          current.toast(
            trf("Diktálás hozzáfűzve a jegyzethez ({0} ms)", "Dictation added to notes ({0} ms)", [elapsedMs]),
          );
        } else if (autoSend && room && room === current.selected?.id) {
          await current.sendTranscript(text);
        } else {
          current.insertIntoComposer(text, room);
          current.toast(trf("Diktált szöveg beillesztve ({0} ms CPU)", "Transcribed in {0} ms (CPU)", [elapsedMs]));
        }
      } catch (failure) {
        live.current.toast(errorText(failure));
      }
      return;
    }
    setTarget(wanted);
    try {
      await engine.startRecording();
    } catch (failure) {
      live.current.toast(errorText(failure));
    }
  };

  return {
    state,
    target,
    settingsOpen,
    setSettingsOpen: (open: boolean) => {
      setSettingsOpen(open);
      if (open) void ensureEngine();
    },
    language,
    setLanguage: (value: string) => {
      setLanguage(value);
      writeStorage(kLanguageKey, value);
    },
    autoSend,
    setAutoSend: (value: boolean) => {
      setAutoSend(value);
      writeStorage(kAutoSendKey, value ? "true" : "false");
    },
    setModel: (id: string) => {
      writeStorage(kModelKey, id);
      engineRef.current?.setModel(id);
    },
    preload: () =>
      void ensureEngine().then((engine) =>
        engine?.preload().catch((failure: unknown) => live.current.toast(errorText(failure))),
      ),
    cancel: () => engineRef.current?.cancelRecording(),
    dictate,
  };
}

export type Dictation = ReturnType<typeof useDictation>;

const busyPhases = new Set(["loading", "recording", "transcribing", "error"]);

export function DictationButtons(props: { dictation: Dictation; target: DictationTarget }) {
  const { tr } = useI18n();
  const { dictation } = props;
  const phase = dictation.state?.phase ?? "idle";
  const recordingHere = phase === "recording" && dictation.target === props.target;
  return (
    <span className="chat-dictation-buttons">
      <button
        type="button"
        data-testid={props.target === "notes" ? "chat-notes-dictate" : "chat-dictate"}
        className={recordingHere ? "chat-dictation-live" : ""}
        title={recordingHere ? tr("Kész & Átírás", "Finish") : tr("Diktálás", "Dictate")}
        disabled={phase === "loading" || phase === "transcribing"}
        onClick={() => void dictation.dictate(phase === "recording" ? dictation.target : props.target)}
      >
        <Mic size={14} />
      </button>
      {props.target === "chat" && (
        <button
          type="button"
          data-testid="chat-dictate-settings"
          title={tr("Diktálás beállításai", "Dictation settings")}
          onClick={() => dictation.setSettingsOpen(!dictation.settingsOpen || phase !== "idle")}
        >
          <Settings2 size={14} />
        </button>
      )}
    </span>
  );
}

const mmss = (seconds: number) =>
  `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;

export function DictationBar(props: { dictation: Dictation; target: DictationTarget }) {
  const { tr, isHu } = useI18n();
  const { dictation } = props;
  const state = dictation.state;
  if (!state) return null;
  const settings = props.target === "chat" && dictation.settingsOpen;
  const active = busyPhases.has(state.phase) && dictation.target === props.target;
  if (!settings && !active) return null;
  const ready = state.readyModelId === state.modelId && state.phase !== "loading";
  const locked = state.phase === "recording" || state.phase === "transcribing";
  return (
    <div className="chat-dictation-bar" data-testid="chat-dictation-bar" data-phase={state.phase}>
      {ready && (
        <span className="chat-dictation-ready" data-testid="chat-dictation-ready">
          {tr("Modell betöltve", "Model ready")}
          {state.lastElapsedMs !== null ? ` · ${state.lastElapsedMs}ms` : ""}
        </span>
      )}
      {settings && (
        <div className="chat-dictation-settings">
          <Select
            testId="chat-dictation-model"
            value={state.modelId}
            disabled={locked}
            onChange={(value) => dictation.setModel(value)}
            options={kSpeechModels.map((model) => ({ value: model.id, label: isHu ? model.hu : model.en }))}
          />
          <Select
            testId="chat-dictation-language"
            value={dictation.language}
            disabled={locked}
            onChange={(value) => dictation.setLanguage(value)}
            options={kSpeechLanguages.map(([code, label]) => ({ value: code, label: label }))}
          />
          <Checkbox
            className=""
            testId="chat-dictation-autosend"
            checked={dictation.autoSend}
            onChange={dictation.setAutoSend}
            label={<> {tr("Automatikus küldés", "Send at once")}</>}
          />
          {!ready && state.phase !== "loading" && (
            <button type="button" data-testid="chat-dictation-preload" onClick={dictation.preload}>
              {tr("Modell betöltése", "Load model")}
            </button>
          )}
          <button
            type="button"
            disabled={state.phase !== "idle" && state.phase !== "error"}
            onClick={() => dictation.setSettingsOpen(false)}
          >
            {tr("Bezárás", "Close")}
          </button>
        </div>
      )}
      {state.phase === "loading" && (
        <div className="chat-dictation-status">
          {tr("CPU modell letöltése / betöltése:", "Loading CPU model:")} {state.progressPct}%
          {state.progressFile ? ` (${state.progressFile})` : ""}
          <div className="chat-dictation-meter">
            <div style={{ width: `${Math.max(4, state.progressPct)}%` }} />
          </div>
        </div>
      )}
      {state.phase === "recording" && (
        <div className="chat-dictation-status">
          <span>
            {tr("Diktálás aktív", "Listening")} {mmss(state.durationSec)}
          </span>
          <div className="chat-dictation-meter" data-testid="chat-dictation-level" data-level={state.audioLevel}>
            <div style={{ width: `${Math.max(6, Math.round(state.audioLevel * 100))}%` }} />
          </div>
          <button
            type="button"
            data-testid="chat-dictation-finish"
            onClick={() => void dictation.dictate(dictation.target)}
          >
            {tr("Kész & Átírás", "Finish")}
          </button>
          <button type="button" data-testid="chat-dictation-cancel" onClick={dictation.cancel}>
            {tr("Mégse", "Cancel")}
          </button>
        </div>
      )}
      {state.phase === "transcribing" && (
        <div className="chat-dictation-status">
          {tr("Beszéd feldolgozása helyben CPU-n (Whisper ONNX)…", "Transcribing locally on CPU…")}
        </div>
      )}
      {state.phase === "error" && (
        <div className="chat-dictation-status chat-dictation-error" data-testid="chat-dictation-error">
          {tr("Diktálási hiba:", "Dictation error:")} {state.errorMsg}
        </div>
      )}
    </div>
  );
}
