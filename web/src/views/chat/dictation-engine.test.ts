import { beforeEach, describe, expect, it } from "vitest";
import {
  DictationEngine,
  kDefaultSpeechModel,
  kModelKey,
  knownModel,
  newRequestId,
  storedLanguage,
  storedModel,
  type DictationState,
  type PcmRecorder,
  type WorkerLike,
  type WorkerReply,
  type WorkerRequest,
} from "./dictation-engine";
import { appendDictated, isMissingModel } from "./Dictation";
import { blockLevel, joinBlocks, resampleTo16k } from "./pcm-recorder";

class FakeWorker implements WorkerLike {
  sent: Array<{ message: WorkerRequest; transfer?: Transferable[] }> = [];
  terminated = false;
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: { message?: string }) => void) | null = null;
  postMessage(message: WorkerRequest, transfer?: Transferable[]) {
    this.sent.push({ message, transfer });
  }
  terminate() {
    this.terminated = true;
  }
  reply(data: WorkerReply) {
    this.onmessage?.({ data });
  }
}

function setup(samples: number, options: { offline?: boolean; failStart?: string } = {}) {
  const workers: FakeWorker[] = [];
  const recorder: PcmRecorder & { tick?: (level: number, seconds: number) => void } = {
    async start(tick) {
      if (options.failStart) throw new Error(options.failStart);
      recorder.tick = tick;
    },
    stop: () => new Float32Array(samples).fill(0.25),
    discard: () => undefined,
  };
  const engine = new DictationEngine({
    createWorker: () => {
      const worker = new FakeWorker();
      workers.push(worker);
      return worker;
    },
    createRecorder: () => recorder,
    locations: () => ({ wasmBaseUrl: "w/", modelsRemoteHost: "h/", offlineOnly: Boolean(options.offline) }),
    describeError: (error, model, offline) => (offline ? `missing ${model}` : error),
  });
  const states: DictationState[] = [];
  engine.subscribe((state) => states.push(state));
  return { engine, workers, recorder, states };
}

describe("dictation engine", () => {
  beforeEach(() => window.localStorage.clear());

  it("answers an empty text for a recording under 0.2 s without creating the worker", async () => {
    const { engine, workers } = setup(1600);
    await engine.startRecording();
    expect(engine.getState().phase).toBe("recording");
    expect(await engine.stopAndTranscribe("english")).toEqual({ text: "", elapsedMs: 0 });
    expect(workers).toHaveLength(0);
    expect(engine.getState()).toMatchObject({ phase: "idle", audioLevel: 0, durationSec: 0 });
  });

  it("transcribes through the worker with the audio transferred, loading first, then ready", async () => {
    const { engine, workers, recorder } = setup(16_000);
    await engine.startRecording();
    recorder.tick?.(0.4, 1);
    expect(engine.getState()).toMatchObject({ audioLevel: 0.4, durationSec: 1 });
    const pending = engine.stopAndTranscribe("hungarian");
    expect(engine.getState().phase).toBe("loading");
    const [{ message, transfer }] = workers[0].sent;
    expect(message).toMatchObject({
      type: "TRANSCRIBE",
      modelId: kDefaultSpeechModel,
      language: "hungarian",
      wasmBaseUrl: "w/",
      modelsRemoteHost: "h/",
      offlineOnly: false,
    });
    const request = message as Extract<WorkerRequest, { type: "TRANSCRIBE" }>;
    expect(request.requestId).toMatch(/^req_\d+_[0-9a-z]{4}$/);
    expect(transfer).toEqual([request.audio.buffer]);
    workers[0].reply({
      type: "PROGRESS",
      modelId: kDefaultSpeechModel,
      progress: { loaded: 50, total: 200, file: "onnx/encoder_model_quantized.onnx" },
    });
    expect(engine.getState()).toMatchObject({
      phase: "loading",
      progressPct: 25,
      progressFile: "encoder_model_quantized.onnx",
    });
    workers[0].reply({ type: "PROGRESS", modelId: kDefaultSpeechModel, progress: { progress: 140.4 } });
    expect(engine.getState().progressPct).toBe(100);
    workers[0].reply({ type: "RESULT", requestId: request.requestId, text: "hello world", elapsedMs: 812 });
    expect(await pending).toEqual({ text: "hello world", elapsedMs: 812 });
    expect(engine.getState()).toMatchObject({ phase: "idle", readyModelId: kDefaultSpeechModel, lastElapsedMs: 812 });

    // The model stays ready: the next dictation goes straight to "transcribing".
    await engine.startRecording();
    const second = engine.stopAndTranscribe("english");
    expect(engine.getState().phase).toBe("transcribing");
    const again = workers[0].sent[1].message as Extract<WorkerRequest, { type: "TRANSCRIBE" }>;
    workers[0].reply({ type: "RESULT", requestId: again.requestId, text: "again", elapsedMs: 90 });
    expect((await second).text).toBe("again");
    expect(workers).toHaveLength(1);
  });

  it("a model change loads again; a preload waits for READY", async () => {
    const { engine, workers } = setup(8000);
    const loaded = engine.preload();
    expect(workers[0].sent[0].message).toMatchObject({ type: "LOAD", modelId: kDefaultSpeechModel });
    workers[0].reply({ type: "READY", modelId: kDefaultSpeechModel });
    await loaded;
    expect(engine.getState()).toMatchObject({ phase: "idle", readyModelId: kDefaultSpeechModel, progressPct: 100 });
    await engine.preload();
    expect(workers[0].sent).toHaveLength(1);
    engine.setModel("onnx-community/whisper-base");
    expect(engine.getState()).toMatchObject({
      modelId: "onnx-community/whisper-base",
      readyModelId: "",
      progressPct: 0,
    });
    await engine.startRecording();
    void engine.stopAndTranscribe("english");
    expect(engine.getState().phase).toBe("loading");
    engine.setModel("no/such-model");
    expect(engine.getState().modelId).toBe(kDefaultSpeechModel);
  });

  it("a worker error fails the request and the load waiters and shows the described text", async () => {
    const { engine, workers } = setup(8000, { offline: true });
    const loading = engine.preload();
    await engine.startRecording();
    const pending = engine.stopAndTranscribe("english");
    const request = workers[0].sent[1].message as Extract<WorkerRequest, { type: "TRANSCRIBE" }>;
    workers[0].reply({ type: "ERROR", requestId: request.requestId, error: "file was not found locally" });
    await expect(pending).rejects.toThrow(`missing ${kDefaultSpeechModel}`);
    await expect(loading).rejects.toThrow(`missing ${kDefaultSpeechModel}`);
    expect(engine.getState()).toMatchObject({ phase: "error", errorMsg: `missing ${kDefaultSpeechModel}` });
  });

  it("an error without text gets the engine's own", async () => {
    const { engine, workers } = setup(8000);
    const loading = engine.preload();
    workers[0].reply({ type: "ERROR" });
    await expect(loading).rejects.toThrow("Ismeretlen Whisper CPU hiba");
  });

  it("a recorder failure puts the engine into error and is passed on", async () => {
    const { engine } = setup(8000, { failStart: "Microphone is unavailable in this browser/WebView." });
    await expect(engine.startRecording()).rejects.toThrow("Microphone is unavailable");
    expect(engine.getState()).toMatchObject({
      phase: "error",
      errorMsg: "Microphone is unavailable in this browser/WebView.",
    });
  });

  it("cancel and dispose end the recording and the worker", async () => {
    const { engine, workers } = setup(8000);
    await engine.startRecording();
    engine.cancelRecording();
    expect(engine.getState().phase).toBe("idle");
    void engine.preload();
    engine.dispose();
    expect(workers[0].terminated).toBe(true);
  });

  it("stored choices: an unknown model falls back to the default, the language to the interface's", () => {
    expect(storedModel()).toBe(kDefaultSpeechModel);
    window.localStorage.setItem(kModelKey, "Xenova/whisper-large-gone");
    expect(storedModel()).toBe(kDefaultSpeechModel);
    window.localStorage.setItem(kModelKey, "onnx-community/whisper-small");
    expect(storedModel()).toBe("onnx-community/whisper-small");
    expect(knownModel(undefined)).toBe(kDefaultSpeechModel);
    expect(storedLanguage(true)).toBe("hungarian");
    expect(storedLanguage(false)).toBe("english");
    window.localStorage.setItem("murrowen-whisper-lang", "german");
    expect(storedLanguage(true)).toBe("german");
    expect(newRequestId(1700000000000, () => 0.5)).toBe("req_1700000000000_iiii");
  });
});

describe("recorder arithmetic", () => {
  it("resamples by linear interpolation to 16 kHz", () => {
    const same = new Float32Array([1, 2, 3]);
    expect(resampleTo16k(same, 16_000)).toBe(same);
    expect(resampleTo16k(new Float32Array(0), 48_000)).toHaveLength(0);
    const ramp = Float32Array.from({ length: 48 }, (_, i) => i);
    const down = resampleTo16k(ramp, 48_000);
    expect(down).toHaveLength(16);
    expect(Array.from(down.slice(0, 4))).toEqual([0, 3, 6, 9]);
    const up = resampleTo16k(new Float32Array([0, 1]), 8_000);
    expect(Array.from(up)).toEqual([0, 0.5, 1, 1]);
    expect(resampleTo16k(new Float32Array([0.5]), 44_100)).toHaveLength(1);
  });

  it("measures the level from every eighth sample, capped at 1", () => {
    const block = new Float32Array(4096);
    for (let i = 0; i < block.length; i += 8) block[i] = i % 16 === 0 ? 0.1 : -0.1;
    expect(blockLevel(block)).toBeCloseTo(0.55, 5);
    expect(blockLevel(new Float32Array(16).fill(1))).toBe(1);
    expect(joinBlocks([new Float32Array([1]), new Float32Array([2, 3])])).toEqual(new Float32Array([1, 2, 3]));
  });

  it("appends dictated words after the draft and knows a missing model", () => {
    expect(appendDictated("hello  ", "world")).toBe("hello world");
    expect(appendDictated("", "world")).toBe("world");
    expect(isMissingModel("x", true)).toBe(true);
    expect(
      isMissingModel("`local_files_only=true` or `env.allowRemoteModels=false` and file was not found locally", false),
    ).toBe(true);
    expect(isMissingModel("Failed to fetch", false)).toBe(false);
  });
});
