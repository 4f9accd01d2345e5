// The dictation engine: records the microphone through a PCM recorder, hands 16 kHz samples to
// the speech worker (a Whisper model through Transformers.js) and follows the worker's LOAD /
// TRANSCRIBE / PROGRESS / READY / RESULT / ERROR messages. Listeners get every state change.
import type { SpeechModelLocations } from "../../shell/network-mode";
import { knownModel } from "./dictation-settings";

export {
  kAutoSendKey,
  kDefaultSpeechModel,
  kLanguageKey,
  kModelKey,
  kSpeechLanguages,
  kSpeechModels,
  knownModel,
  storedAutoSend,
  storedLanguage,
  storedLanguageChoice,
  storedModel,
  writeStorage,
} from "./dictation-settings";

/** A fewer-than-0.2-second recording (at 16 kHz) counts as silence. */
export const kMinSamples = 3200;

export function newRequestId(now: number = Date.now(), random: () => number = Math.random): string {
  let suffix = "";
  for (let i = 0; i < 4; i += 1) suffix += Math.floor(random() * 36).toString(36);
  return `req_${now}_${suffix}`;
}

export type DictationPhase = "idle" | "loading" | "recording" | "transcribing" | "error";

export interface DictationState {
  phase: DictationPhase;
  modelId: string;
  readyModelId: string;
  progressPct: number;
  progressFile: string;
  audioLevel: number;
  durationSec: number;
  lastElapsedMs: number | null;
  errorMsg: string;
}

/** The state before anything happened: idle with `modelId` chosen and nothing loaded. */
export function idleDictation(modelId: string): DictationState {
  return {
    phase: "idle",
    modelId,
    readyModelId: "",
    progressPct: 0,
    progressFile: "",
    audioLevel: 0,
    durationSec: 0,
    lastElapsedMs: null,
    errorMsg: "",
  };
}

export type WorkerRequest =
  | { type: "LOAD"; modelId: string; wasmBaseUrl: string; modelsRemoteHost: string; offlineOnly: boolean }
  | {
      type: "TRANSCRIBE";
      requestId: string;
      modelId: string;
      language: string;
      audio: Float32Array;
      wasmBaseUrl: string;
      modelsRemoteHost: string;
      offlineOnly: boolean;
    };

export type WorkerReply =
  | {
      type: "PROGRESS";
      modelId: string;
      progress: { progress?: number; loaded?: number; total?: number; file?: string };
    }
  | { type: "READY"; modelId?: string }
  | { type: "RESULT"; requestId: string; text: string; elapsedMs: number }
  | { type: "ERROR"; requestId?: string; error?: string };

export interface WorkerLike {
  postMessage(message: WorkerRequest, transfer?: Transferable[]): void;
  terminate(): void;
  onmessage: ((event: { data: WorkerReply }) => void) | null;
  onerror?: ((event: { message?: string }) => void) | null;
}

export interface PcmRecorder {
  start(tick: (level: number, seconds: number) => void): Promise<void>;
  stop(): Float32Array;
  discard(): void;
}

export interface DictationDeps {
  createWorker: () => WorkerLike;
  createRecorder: () => PcmRecorder;
  locations: () => SpeechModelLocations;
  /** The words shown for a worker's failure (for example a model missing in local-only mode). */
  describeError?: (error: string, modelId: string, offlineOnly: boolean) => string;
  initialModel?: string;
}

export interface Transcript {
  text: string;
  elapsedMs: number;
}

interface Pending {
  resolve: (result: Transcript) => void;
  reject: (error: Error) => void;
}

export class DictationEngine {
  private state: DictationState;
  private worker: WorkerLike | null = null;
  private recorder: PcmRecorder | null = null;
  private readonly listeners = new Set<(state: DictationState) => void>();
  private readonly pending = new Map<string, Pending>();
  private loadWaiters: Pending[] = [];
  private lastOffline = false;

  constructor(private readonly deps: DictationDeps) {
    this.state = idleDictation(knownModel(deps.initialModel));
  }

  subscribe(listener: (state: DictationState) => void): () => void {
    this.listeners.add(listener);
    listener(this.state);
    return () => this.listeners.delete(listener);
  }

  getState(): DictationState {
    return this.state;
  }

  private update(change: Partial<DictationState>) {
    this.state = { ...this.state, ...change };
    for (const listener of this.listeners) listener(this.state);
  }

  private ensureWorker(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.deps.createWorker();
    worker.onmessage = (event) => this.onReply(event.data);
    worker.onerror = (event) => this.onReply({ type: "ERROR", error: event?.message || "" });
    this.worker = worker;
    return worker;
  }

  private onReply(reply: WorkerReply) {
    if (reply.type === "PROGRESS") {
      const record = reply.progress ?? {};
      let percent = this.state.progressPct;
      if (typeof record.progress === "number") percent = Math.min(100, Math.max(0, Math.round(record.progress)));
      else if (typeof record.loaded === "number" && typeof record.total === "number" && record.total > 0)
        percent = Math.min(100, Math.round((record.loaded / record.total) * 100));
      const file = record.file ? (record.file.split("/").pop() ?? record.file) : this.state.progressFile;
      this.update({
        progressPct: percent,
        progressFile: file,
        phase: this.state.phase === "recording" ? "recording" : "loading",
      });
      return;
    }
    if (reply.type === "READY") {
      this.update({
        phase: "idle",
        readyModelId: reply.modelId || this.state.modelId,
        progressPct: 100,
        progressFile: "",
        errorMsg: "",
      });
      const waiters = this.loadWaiters;
      this.loadWaiters = [];
      for (const waiter of waiters) waiter.resolve({ text: "", elapsedMs: 0 });
      return;
    }
    if (reply.type === "RESULT") {
      this.update({ phase: "idle", readyModelId: this.state.modelId, lastElapsedMs: reply.elapsedMs, errorMsg: "" });
      const request = this.pending.get(reply.requestId);
      this.pending.delete(reply.requestId);
      request?.resolve({ text: reply.text, elapsedMs: reply.elapsedMs });
      return;
    }
    const raw = reply.error || "Ismeretlen Whisper CPU hiba";
    const message = this.deps.describeError?.(raw, this.state.modelId, this.lastOffline) ?? raw;
    this.update({ phase: "error", errorMsg: message });
    const failure = new Error(message);
    if (reply.requestId) {
      this.pending.get(reply.requestId)?.reject(failure);
      this.pending.delete(reply.requestId);
    }
    const waiters = this.loadWaiters;
    this.loadWaiters = [];
    for (const waiter of waiters) waiter.reject(failure);
  }

  setModel(id: string): void {
    const model = knownModel(id);
    if (model === this.state.modelId) return;
    this.update({
      modelId: model,
      readyModelId: this.state.readyModelId === model ? model : "",
      progressPct: 0,
      progressFile: "",
      errorMsg: "",
    });
  }

  async preload(modelId?: string): Promise<void> {
    const target = knownModel(modelId ?? this.state.modelId);
    if (this.state.readyModelId === target) return;
    this.update({ phase: "loading", modelId: target, progressPct: 0 });
    const locations = this.deps.locations();
    this.lastOffline = locations.offlineOnly;
    const done = new Promise<Transcript>((resolve, reject) => this.loadWaiters.push({ resolve, reject }));
    this.ensureWorker().postMessage({ type: "LOAD", modelId: target, ...locations });
    await done;
  }

  async startRecording(): Promise<void> {
    this.recorder?.discard();
    this.update({ phase: "recording", audioLevel: 0, durationSec: 0, errorMsg: "" });
    const recorder = this.deps.createRecorder();
    this.recorder = recorder;
    try {
      await recorder.start((level, seconds) => {
        if (this.state.phase === "recording" && this.recorder === recorder)
          this.update({ audioLevel: level, durationSec: seconds });
      });
    } catch (failure) {
      this.recorder = null;
      const message = String((failure as Error)?.message ?? failure);
      this.update({ phase: "error", errorMsg: message });
      throw failure;
    }
  }

  async stopAndTranscribe(language: string): Promise<Transcript> {
    const recorder = this.recorder;
    this.recorder = null;
    const audio = recorder ? recorder.stop() : new Float32Array(0);
    if (audio.length < kMinSamples) {
      this.update({ phase: "idle", audioLevel: 0, durationSec: 0 });
      return { text: "", elapsedMs: 0 };
    }
    const modelId = this.state.modelId;
    this.update({ phase: this.state.readyModelId === modelId ? "transcribing" : "loading", audioLevel: 0 });
    const locations = this.deps.locations();
    this.lastOffline = locations.offlineOnly;
    const requestId = newRequestId();
    const result = new Promise<Transcript>((resolve, reject) => this.pending.set(requestId, { resolve, reject }));
    this.ensureWorker().postMessage({ type: "TRANSCRIBE", requestId, modelId, language, audio, ...locations }, [
      audio.buffer,
    ]);
    return result;
  }

  cancelRecording(): void {
    this.recorder?.discard();
    this.recorder = null;
    this.update({ phase: "idle", audioLevel: 0, durationSec: 0 });
  }

  dispose(): void {
    this.recorder?.discard();
    this.recorder = null;
    this.worker?.terminate();
    this.worker = null;
    this.pending.clear();
    this.loadWaiters = [];
    this.listeners.clear();
  }
}
